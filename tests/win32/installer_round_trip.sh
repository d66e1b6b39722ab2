#!/usr/bin/env bash
# The Windows installer as a user meets it: installed silently into a fresh wine prefix, the
# installed program started, uninstalled again; then only the user's backup sets may be left.
#   installer_round_trip.sh SETUP.exe PREFIX_FOLDER
set -euo pipefail
installer="$1"
export WINEPREFIX="$2"
runner="$(cd "$(dirname "$0")/../.." && pwd)/cmake/windows/wine-run"
product="Sonavelt Library Cleaner"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\org.sonavelt.librarycleaner'

fail() {
    echo "installer round trip: $*" >&2
    exit 1
}
stop_prefix() { wineserver -k 2>/dev/null || true; }
trap stop_prefix EXIT
stop_prefix
rm -rf "$WINEPREFIX"
"$runner" wineboot --init >/dev/null 2>&1 || fail "wineboot failed"
"$runner" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null

# A Windows folder of the prefix as a Linux path.
folder() { "$runner" winepath -u "$("$runner" cmd /c echo "%$1%")" 2>/dev/null; }
local_appdata="$(folder LOCALAPPDATA)"
start_menu="$(folder APPDATA)/Microsoft/Windows/Start Menu/Programs"
installed="$local_appdata/Programs/$product"

"$runner" "$installer" /S || fail "the silent install failed"
# The MySQL client beside the program, with its licence, notices and source.
for file in sonavelt-library-cleaner.exe sonavelt-library-cleaner-cli.exe uninstall.exe LICENSE.txt libmariadb.dll \
    libmariadb/NOTICE.txt libmariadb/COPYING.LIB libmariadb/zlib-LICENSE.txt \
    libmariadb/debian-copyright.txt libmariadb/mariadb-connector-c-3.3.*-source.tar.gz; do
    compgen -G "$installed/$file" >/dev/null || fail "$file is not in $installed"
done
[ -f "$start_menu/$product.lnk" ] || fail "no Start-menu entry in $start_menu"
entry="$("$runner" reg query "$key")" || fail "no entry in the list of installed programs"
for value in "DisplayName  *REG_SZ  *$product\$" "DisplayVersion  *REG_SZ  *1.0.0\$" \
    "Publisher  *REG_SZ  *The Sonavelt Library Cleaner developers\$" \
    "DisplayIcon  *REG_SZ  *.*\\\\sonavelt-library-cleaner.exe,0\$" \
    "UninstallString  *REG_SZ  *\".*\\\\uninstall.exe\"\$" "EstimatedSize  *REG_DWORD  *0x"; do
    grep -q "$value" <<<"$entry" || fail "the entry lacks $value: $entry"
done
size_kib=$(($(sed -n 's/.*EstimatedSize *REG_DWORD *\(0x[0-9a-f]*\).*/\1/p' <<<"$entry")))
program_kib=$(($(stat -c %s "$installed/sonavelt-library-cleaner.exe") / 1024))
[ "$size_kib" -ge "$program_kib" ] || fail "EstimatedSize $size_kib KiB < the program's $program_kib KiB"

# The command-line program runs from its folder, which is now on the user's PATH.
version="$("$runner" "$("$runner" winepath -w "$installed/sonavelt-library-cleaner-cli.exe")" --version | tr -d '\r')"
[ "$version" = "sonavelt-library-cleaner-cli 1.0.0" ] || fail "the installed command line says: $version"
path_value="$("$runner" reg query 'HKCU\Environment' /v Path)" || fail "no PATH of the user's"
grep -qF "$("$runner" winepath -w "$installed")" <<<"$path_value" ||
    fail "the install folder is not on the user's PATH: $path_value"

# The installed program starts and stays up (no display: wine's null driver).
status=0
timeout 8 "$runner" "$("$runner" winepath -w "$installed/sonavelt-library-cleaner.exe")" || status=$?
[ "$status" -eq 124 ] || fail "the installed program ended with status $status instead of staying up"
stop_prefix
wineserver -w 2>/dev/null || true

# A backup set the program wrote, and something of the user's beside the program.
backups="$local_appdata/$product/backups"
mkdir -p "$backups"
echo '{}' >"$backups/orphaned-entries-20261216-120000.json"

# The uninstaller copies itself away and returns at once; its copy does the work.
"$runner" "$("$runner" winepath -w "$installed/uninstall.exe")" /S || fail "the uninstaller failed"
for _ in $(seq 1 120); do
    [ -e "$installed" ] || break
    sleep 0.5
done
[ ! -e "$installed" ] || fail "the install folder is still there: $(ls -A "$installed")"
[ ! -e "$start_menu/$product.lnk" ] || fail "the Start-menu entry is still there"
if "$runner" reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
[ -f "$backups/orphaned-entries-20261216-120000.json" ] || fail "the backup set was removed"
# Nothing else of the program in the prefix's files or its registry.
left="$(cd "$WINEPREFIX/drive_c" && find . \( -iname '*sonavelt*' -o -iname '*librarycleaner*' \) \
    -not -path "./users/*/AppData/Local/$product" -not -path "./users/*/AppData/Local/$product/*")"
[ -z "$left" ] || fail "left behind: $left"
if grep -qi 'librarycleaner\|Sonavelt' "$WINEPREFIX"/*.reg; then
    fail "left in the registry: $(grep -i 'librarycleaner\|Sonavelt' "$WINEPREFIX"/*.reg)"
fi
echo "installer round trip passed"
