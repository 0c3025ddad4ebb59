#!/usr/bin/env bash
# Every program's manual page renders with man -l without a warning, has the sections a
# user looks for, and lists every option its --help names.
# usage: man_pages_test.sh MANDIR BINDIR
set -uo pipefail
mandir=$1 bin=$2
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
command -v man >/dev/null || { echo "man is not installed (./dev setup installs man-db)"; exit 1; }

for program in domprobe arcweave docforge benchmill branchpad rowgrove vbsrun component-register; do
    before=$failures
    page=$mandir/$program.1
    [ -f "$page" ] || { fail "$program: no page $page"; continue; }
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$program: man warns: $warnings"
    text=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man -l "$page" 2>/dev/null | col -b)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
        grep -q "^$section\$" <<<"$text" || fail "$program: no $section section"
    done
    grep -Eq "^[[:space:]]+$program[[:space:]]+-[[:space:]]+[a-z]" <<<"$text" || fail "$program: the NAME line is not \"$program - ...\""
    # The options of --help, as the page must show them.
    for option in $(QT_QPA_PLATFORM=offscreen "$bin/$program" --help | grep -Eo '(^|[ ,])--[a-z][-a-z]*' | tr -d ' ,' | sort -u); do
        grep -q -- "$option" <<<"$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$text")" || fail "$program: $option is not in OPTIONS"
    done
    [ "$failures" -eq "$before" ] && echo "ok   $program"
done
exit $((failures > 0))
