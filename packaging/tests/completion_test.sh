#!/usr/bin/env bash
# Sources the bash completion and completes a few command lines: every option of each
# program's --help is offered, options that take a file, a folder or a word offer those.
# usage: completion_test.sh COMPLETION-FILE BINDIR
set -uo pipefail
source "$1"
bin=$2
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# complete PROGRAM-PATH FUNCTION WORD...: the completions of the last word, one per line.
complete_words() {
    local function=$1; shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect DESCRIPTION EXPECTED ACTUAL: the lines must be equal.
expect() {
    if [ "$2" == "$3" ]; then echo "ok   $1"; else fail "$1"; diff <(echo "$2") <(echo "$3") | sed 's/^/  /'; fi
}

declare -A functions=([domprobe]=_domkit_domprobe [arcweave]=_domkit_arcweave [docforge]=_domkit_docforge
    [benchmill]=_domkit_benchmill [branchpad]=_domkit_viewer [rowgrove]=_domkit_viewer
    [vbsrun]=_domkit_vbsrun [component-register]=_domkit_component_register)
for program in "${!functions[@]}"; do
    offered=$(complete_words "${functions[$program]}" "$program" -)
    missing=
    for option in $(QT_QPA_PLATFORM=offscreen "$bin/$program" --help | grep -Eo '(^|[ ,])--[a-z][-a-z]*' | tr -d ' ,' | sort -u); do
        grep -qx -- "$option" <<<"$offered" || missing+=" $option"
    done
    [ -z "$missing" ] && echo "ok   $program offers every option of its --help" || fail "$program does not offer$missing"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p docs/old out
touch docs/a.docx docs/b.docx docs/notes.txt docs/old/c.docx list.txt 'two words.vbs'
printf 'Option Explicit\nSub Main()\nEnd Sub\n  Public Function Twice(n)\nEnd Function\nPrivate Sub helper\n' > 'two words.vbs'

expect "docforge completes documents and folders" $'docs/a.docx\ndocs/b.docx\ndocs/old' \
    "$(complete_words _domkit_docforge docforge docs/)"
expect "docforge -d completes folders only" $'docs\nout' "$(complete_words _domkit_docforge docforge a.docx -d '')"
expect "docforge --from-list completes any file" 'list.txt' "$(complete_words _domkit_docforge docforge --from-list li)"
expect "docforge long options" $'--from-list' "$(complete_words _domkit_docforge docforge --fr)"
expect "benchmill --format" $'csv\njson\nmarkdown\ntable' "$(complete_words _domkit_benchmill benchmill --format '')"
expect "benchmill --run offers the catalogue, quoted" $'Create\\ xml\\ object\nCreate\\ xml\\ object\\ in\\ script\nCreate\\ xml\\ string\nCreate\\ xml\\ string\\ in\\ script' \
    "$(complete_words _domkit_benchmill "$bin/benchmill" --run Create)"
expect "vbsrun offers the procedures of the script" $'Main\nTwice\nhelper' \
    "$(complete_words _domkit_vbsrun vbsrun 'two\ words.vbs' '')"
expect "domprobe takes commands after the file" '--inspect' "$(complete_words _domkit_domprobe domprobe f.xml --ins)"
expect "component-register --registry offers registries and folders" 'docs/old' \
    "$(complete_words _domkit_component_register component-register --registry docs/)"
exit $((failures > 0))
