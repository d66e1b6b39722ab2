#!/usr/bin/env bash
# A libmariadb.dll left in the current folder and in a folder on PATH is never loaded by the
# program; the same DLL beside the program is. The stand-in DLL marks its own loading.
#   dll_planting.sh RUNNER PROGRAM.exe PLANTED.dll
set -euo pipefail
runner="$1"
program="$2"
planted="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
    echo "DLL planting: $*" >&2
    exit 1
}

mkdir -p "$work/program" "$work/current" "$work/on-path"
cp "$program" "$work/program/"
cp "$planted" "$work/current/libmariadb.dll"
cp "$planted" "$work/on-path/libmariadb.dll"
run() {
    (cd "$work/current" && WINEPATH="$("$runner" winepath -w "$work/on-path")" \
        "$runner" "$work/program/$(basename "$program")" scan-mysql 127.0.0.1 1 library cleaner \
        2>&1 >/dev/null) || true
}

output="$(run)"
grep -q "MySQL support requires the MySQL client library" <<<"$output" ||
    fail "the program did not miss its client: $output"
for folder in current on-path; do
    [ ! -e "$work/$folder/libmariadb.dll.loaded" ] || fail "the DLL in $folder was loaded"
done

cp "$planted" "$work/program/libmariadb.dll"
run >/dev/null
[ -e "$work/program/libmariadb.dll.loaded" ] || fail "the DLL beside the program was not loaded"
echo "DLL planting check passed"
