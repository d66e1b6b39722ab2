#!/usr/bin/env bash
# Scans and cleans an SQLite file whose folder, library and file names are not ASCII through the
# command-line program, as a script would. The arguments are the program's command line: the
# Windows build puts wine's runner first.
set -euo pipefail
cli=("$@")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
folder="$work/Jürgen Лебедь"
mkdir "$folder"

sqlite3 "$folder/Bibliothek.db" <<'SQL'
CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY);
CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO tracks2 VALUES (1);
INSERT INTO libraries VALUES (1, 'Ärger Лебедь'), (2, 'Rock');
CREATE TABLE library_1 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
CREATE TABLE library_2 (id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT);
INSERT INTO library_1 VALUES (1, 1, 'a'), (2, 5, 'Лебедь – Über.flac');
INSERT INTO library_2 VALUES (1, 6, 'b');
SQL

expect() {
    if [ "$1" != "$2" ]; then
        printf 'expected:\n%s\ngot:\n%s\n' "$2" "$1" >&2
        exit 1
    fi
}
# Windows writes its text line ending.
run() { "${cli[@]}" "$@" | tr -d '\r'; }

expect "$(run scan --sqlite "$folder/Bibliothek.db" --entries --language bg)" \
"ID  Библиотека    Записи  Осиротели
 2  Rock               1          1
    6  b
 1  Ärger Лебедь       2          1
    5  Лебедь – Über.flac
2 библиотеки, 1 песни, 2 осиротели записа"
json="$(run scan --sqlite "$folder/Bibliothek.db" --json)"
grep -qF '"library_name":"Ärger Лебедь"' <<<"$json" || { echo "JSON: $json" >&2; exit 1; }
grep -qF '"filename":"Лебедь – Über.flac"' <<<"$json" || { echo "JSON: $json" >&2; exit 1; }

if "${cli[@]}" clean --sqlite "$folder/Bibliothek.db" </dev/null >/dev/null 2>"$work/err"; then
    echo "clean without a terminal and without --yes did not refuse" >&2
    exit 1
else
    expect "$?" 2
fi
cleaned="$(run clean --sqlite "$folder/Bibliothek.db" --yes --backup-folder "$folder/Sicherung Ärger" --language de)"
[[ "$(head -1 <<<"$cleaned")" == "2 Einträge bereinigt. Backup: "*"Sicherung Ärger" ]] &&
    [[ "$(sed -n 2p <<<"$cleaned")" == "Backup "*"; zurückholen mit:" ]] &&
    [[ "$(sed -n 3p <<<"$cleaned")" == "  sonavelt-library-cleaner-cli restore --sqlite "*"Bibliothek.db"*" --set "* ]] || {
    echo "clean: $cleaned" >&2
    exit 1
}
expect "$(ls "$folder/Sicherung Ärger" | wc -l)" "4"
expect "$(run scan --sqlite "$folder/Bibliothek.db" | tail -1)" "2 libraries, 1 tracks, 0 orphaned entries"

# The set is listed for this database and goes back whole.
sets="$(run backups --sqlite "$folder/Bibliothek.db" --backup-folder "$folder/Sicherung Ärger" --json)"
stamp="$(grep -o '"stamp":"[0-9-]*"' <<<"$sets" | cut -d'"' -f4)"
[ "$(wc -l <<<"$stamp")" -eq 1 ] && [ -n "$stamp" ] || { echo "backups: $sets" >&2; exit 1; }
grep -qF '"libraries":["Rock","Ärger Лебедь"]' <<<"$sets" || { echo "backups: $sets" >&2; exit 1; }
expect "$(run restore --sqlite "$folder/Bibliothek.db" --backup-folder "$folder/Sicherung Ärger" \
    --set "$stamp" --yes)" "Put back 2 entries. 0 were there already and were left alone."
expect "$(run scan --sqlite "$folder/Bibliothek.db" | tail -1)" "2 libraries, 1 tracks, 2 orphaned entries"

# The newest set of this database goes, every file of it, and nothing else.
touch "$folder/Sicherung Ärger/notes.txt"
deleted="$(run delete-set --sqlite "$folder/Bibliothek.db" --backup-folder "$folder/Sicherung Ärger" \
    --set latest --yes --language bg)"
[[ "$deleted" == "Архивът $stamp е изтрит: 4 файла, "*" кБ." ]] || { echo "delete-set: $deleted" >&2; exit 1; }
expect "$(ls "$folder/Sicherung Ärger")" "notes.txt"
expect "$(run backups --sqlite "$folder/Bibliothek.db" --backup-folder "$folder/Sicherung Ärger" --json)" "[]"
echo "command-line smoke run passed"
