#!/usr/bin/env bash
# The manual page says what --help says: the same usage lines, options, password sources and
# exit statuses.
# Usage: cli_manual_page.sh PROGRAM PAGE (the page may be gzipped)
set -euo pipefail
program="$1" page="$2"
fail() { echo "manual page check failed: $*" >&2; exit 1; }

squeeze() { tr -s ' \t\n' ' '; }
help="$("$program" --help)"
rendered="$( (zcat -f "$page") | GROFF_NO_SGR=1 groff -t -man -Tutf8 -P-cbou 2>/dev/null)"
[ -n "$rendered" ] || fail "$page renders empty"
flat="$(squeeze <<<"$rendered")"

# The usage block, up to the first empty line, line by line.
while IFS= read -r line; do
    [ -n "$line" ] || break
    line="$(sed 's/^Usage: //' <<<"$line" | squeeze | sed 's/^ //; s/ $//')"
    grep -qF -- "$line" <<<"$flat" || fail "usage line missing: $line"
done <<<"$help"

options() { grep -o -- '--[a-z][a-z-]*' | sort -u; }
diff <(options <<<"$help") <(options <<<"$rendered") >&2 || fail "the options differ"
exit_status="$(sed -n '/^Exit status:/,/^$/p' <<<"$help" | squeeze | sed 's/ $//')"
grep -qF -- "$exit_status" <<<"$flat" || fail "exit statuses differ: $exit_status"
password="$(sed -n '/^The MySQL password/,/^Without/p' <<<"$help" | sed '$d' | squeeze | sed 's/ $//')"
[ -n "$password" ] || fail "--help says nothing of the password's sources"
grep -qF -- "$password" <<<"$flat" || fail "the password's sources differ: $password"
grep -q '^NAME' <<<"$rendered" || fail "no NAME section"
echo "manual page matches --help"
