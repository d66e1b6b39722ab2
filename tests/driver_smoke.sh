#!/usr/bin/env bash
# Scans and cleans a small database through the headless driver, as the benchmarks do.
# The arguments are the driver's command line: the Windows build puts wine's runner first.
set -euo pipefail
driver=("$@")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

sqlite3 "$work/tracks.db" <<'SQL'
CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);
CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO tracks2 VALUES (1), (2);
INSERT INTO libraries VALUES (1, 'Rock'), (2, 'Jazz');
CREATE TABLE library_1 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
CREATE TABLE library_2 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
INSERT INTO library_1 VALUES (1, 1, 'a'), (2, 5, 'b'), (3, NULL, 'c');
INSERT INTO library_2 VALUES (1, 2, 'd'), (2, 6, 'e');
SQL

expect() {
    if [ "$1" != "$2" ]; then
        echo "expected '$2', got '$1'" >&2
        exit 1
    fi
}
expect "$("${driver[@]}" scan "$work/tracks.db")" "libraries=2 tracks=2 orphans=2"
expect "$("${driver[@]}" clean "$work/tracks.db" "$work/backups")" \
    "libraries=2 tracks=2 orphans=2 deleted=2 files=4"
expect "$("${driver[@]}" scan "$work/tracks.db")" "libraries=2 tracks=2 orphans=0"
expect "$(ls "$work/backups" | wc -l)" "4"
# The set puts back what the cleanup deleted, and a second time nothing.
record="$(cd "$work/backups" && ls deleted-rows-*.rows)"
stamp="${record#deleted-rows-}"
stamp="${stamp%.rows}"
expect "$("${driver[@]}" restore "$work/tracks.db" "$stamp" "$work/backups")" "restored=2 kept=0"
expect "$("${driver[@]}" scan "$work/tracks.db")" "libraries=2 tracks=2 orphans=2"
expect "$("${driver[@]}" restore "$work/tracks.db" "$stamp" "$work/backups")" "restored=0 kept=2"

if "${driver[@]}" scan "$work/missing.db" 2>"$work/err"; then
    echo "a missing database was not reported" >&2
    exit 1
fi
shown="$work/missing.db"
# Under wine the path is rooted on the current drive and shown with Windows separators.
[[ "${driver[-1]}" == *.exe ]] && shown="${shown//\//\\}"
expect "$(cat "$work/err")" "SQLite database not found: $shown"

# A folder whose name the ANSI code page cannot hold arrives whole.
mkdir "$work/Jürgen Лебедь"
cp "$work/tracks.db" "$work/Jürgen Лебедь/tracks.db"
expect "$("${driver[@]}" scan "$work/Jürgen Лебедь/tracks.db")" "libraries=2 tracks=2 orphans=2"
echo "driver smoke run passed"
