#!/usr/bin/env bash
# The man page and the bash completion against the built program's --help: the same
# options and command-line forms, and the man page carries the version --version shows.
# Usage: man_page_test.sh PROGRAM MAN_PAGE BASH_COMPLETION
set -euo pipefail
program=$1 page=$2 completion=$3
status=0
fail() { echo "FAIL: $*"; status=1; }
# The long options a text names ("--" alone is not one).
options() { grep -oE -- '--[a-z][a-z-]*' | sort -u; }

help=$("$program" --help) || fail "--help exits with $?"
version=$("$program" --version) || fail "--version exits with $?"
man=$(sed 's/\\-/-/g' "$page")  # troff writes a minus as \-
from_help=$(options <<<"$help")
[ -n "$from_help" ] || fail "--help names no option"
from_man=$(options <<<"$man")
from_completion=$(options <"$completion")
diff -u <(echo "$from_help") <(echo "$from_man") >&2 ||
  fail "the man page (+) and --help (-) name different options"
diff -u <(echo "$from_help") <(echo "$from_completion") >&2 ||
  fail "the bash completion (+) and --help (-) name different options"
# The forms: what follows the program's name when it is an option or the usage switch.
forms() { grep -oE -- 'nimbrel (--[a-z-]*|/\?)' | sort -u; }
diff -u <(forms <<<"$help") <(forms <<<"$man") >&2 ||
  fail "the man page (+) and --help (-) show different command-line forms"
grep -q "^\.TH NIMBREL 1 .*\"Nimbrel ${version#nimbrel }\"" "$page" ||
  fail "the man page is not for $version"
exit $status
