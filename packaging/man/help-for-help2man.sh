#!/bin/sh
# Runs a program for help2man, which reads --help in the GNU form. Our help texts differ a
# little; this puts them into that form and changes nothing else: "Usage:" and "or:" lines
# for the synopsis, an "Options:" heading before the first list of options (the commands of
# domprobe are its options) and "Exit status:" as a section of its own.
# usage: help-for-help2man.sh PROGRAM --help|--version
program=$1
shift
if [ "$1" != --help ]; then exec "$program" "$@"; fi
help=$("$program" --help) || exit 1
printf '%s\n' "$help" | awk -v name="$(basename "$program")" '
function out(line) { print line; last = line }
NR == 1 { sub(/^usage:/, "Usage:"); out($0); synopsis = 1; next }
synopsis && ($0 ~ "^ +or: +" || $0 ~ "^ +" name "( |$)") { sub(/^ +(or: +)?/, "  or:  "); out($0); next }
{ synopsis = 0 }
/^(Commands|Options):$/ { if (last != "") out(""); out("Options:"); options = 1; next }
!options && /^ +-/ { if (last != "") out(""); out("Options:"); options = 1 }
/^Exit status:/ {
    if (last != "") out("")
    out("*Exit status*")
    sub(/^Exit status: */, "")
    if ($0 == "") next
}
{ out($0) }'
