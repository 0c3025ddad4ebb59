# bash completion of domkit's programs: their options, the values some options take, and
# file names where a program asks for a file. Installed under each program's name in
# share/bash-completion/completions/; every copy defines the completion of all of them.

# Adds the files matching PATTERN (all files when none) and the folders below CUR.
_domkit_files() {
    local cur=$1 pattern=${2:-} IFS=$'\n'
    compopt -o filenames 2>/dev/null
    if [[ -n $pattern ]]; then
        COMPREPLY+=($(compgen -f -X "!$pattern" -- "$cur") $(compgen -d -- "$cur"))
    else
        COMPREPLY+=($(compgen -f -- "$cur"))
    fi
}

_domkit_dirs() {
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY+=($(compgen -d -- "$1"))
}

# Adds the words of the list (one per line) that start with CUR, quoted for the shell.
_domkit_words() {
    local cur=$1 word
    cur=${cur#[\"\']}
    while IFS= read -r word; do
        [[ -n $word && $word == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$word")")
    done <<<"$2"
}

_domkit_domprobe() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    case $prev in
        --screenshot) _domkit_files "$cur" '*.png'; return ;;
        --inspect | --replace-type | --add-node) return ;;
    esac
    if [[ $cur == -* ]]; then
        _domkit_words "$cur" $'--help\n--version\n--root\n--count-nodes\n--count-elements\n--list-nodes
--list-elements\n--implementation\n--doctype\n--inspect\n--map-nodes\n--add-node\n--replace-type\n--xml
--save\n--screenshot'
    elif ((COMP_CWORD == 1)); then
        _domkit_files "$cur" '*.xml'
    fi
}

_domkit_arcweave() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    if [[ $prev == --xlink-namespace ]]; then
        _domkit_words "$cur" $'http://www.w3.org/1999/xlink\nhttp://www.w3.org/1999/xlink/namespaces/'
    elif [[ $cur == -* ]]; then
        _domkit_words "$cur" $'--xlink-namespace\n--help\n--version'
    else
        _domkit_files "$cur" '*.xml'
    fi
}

_domkit_docforge() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    case $prev in
        -o | --output) _domkit_files "$cur" '*.xml'; return ;;
        -d | --output-dir) _domkit_dirs "$cur"; return ;;
        --from-list) _domkit_files "$cur"; return ;;
        -j | --jobs) _domkit_words "$cur" "$(nproc 2>/dev/null || echo 1)"; return ;;
    esac
    if [[ $cur == -* ]]; then
        _domkit_words "$cur" $'-o\n--output\n-d\n--output-dir\n--from-list\n-j\n--jobs\n-h\n--help\n-V\n--version'
    else
        _domkit_files "$cur" '*.docx'
    fi
}

_domkit_benchmill() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} i data=()
    COMPREPLY=()
    case $prev in
        --run)
            # The catalogue of the settings file the run would read.
            for ((i = 1; i < COMP_CWORD; i++)); do
                [[ ${COMP_WORDS[i]} == --data-dir ]] && data=(--data-dir "${COMP_WORDS[i+1]}")
            done
            _domkit_words "$cur" "$("${COMP_WORDS[0]}" --list "${data[@]}" 2>/dev/null)"
            return ;;
        --format) _domkit_words "$cur" $'table\ncsv\njson\nmarkdown'; return ;;
        --data-dir) _domkit_dirs "$cur"; return ;;
        --screenshot) _domkit_files "$cur" '*.png'; return ;;
        --iterations|--passes) return ;;
    esac
    _domkit_words "$cur" $'--list\n--run\n--iterations\n--passes\n--interleave\n--format\n--data-dir\n--screenshot\n--help\n--version'
}

# branchpad and rowgrove: one file, a picture; branchpad also a drop of two item numbers.
_domkit_viewer() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local before=${COMP_WORDS[COMP_CWORD-2]:-}
    COMPREPLY=()
    if [[ $prev == --screenshot ]]; then
        _domkit_files "$cur" '*.png'
    elif [[ $prev == --drop || $before == --drop ]]; then
        return 0
    elif [[ $cur == -* ]]; then
        if [[ ${COMP_WORDS[0]##*/} == branchpad ]]; then
            _domkit_words "$cur" $'--drop\n--screenshot\n--help\n--version'
        else
            _domkit_words "$cur" $'--screenshot\n--help\n--version'
        fi
    else
        _domkit_files "$cur" '*.xml'
    fi
}

_domkit_vbsrun() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        if [[ $cur == -* ]]; then
            _domkit_words "$cur" $'--help\n--version'
        else
            _domkit_files "$cur" '*.vbs'
        fi
    elif ((COMP_CWORD == 2)); then
        # The procedures the script file defines.
        # The word as typed: unquote it (two\ words.vbs, 'two words.vbs') and expand ~.
        local file=${COMP_WORDS[1]}
        file=${file//\\/}
        file=${file//[\"\']/}
        file=${file/#\~/$HOME}
        [[ -r $file ]] || return
        _domkit_words "$cur" "$(sed -nE 's/^[[:space:]]*((Public|Private)[[:space:]]+)?(Sub|Function)[[:space:]]+([A-Za-z_][A-Za-z0-9_]*).*/\4/Ip' "$file")"
    fi
}

_domkit_component_register() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    if [[ $prev == --registry ]]; then
        _domkit_files "$cur" '*.reg'
    elif [[ $cur == -* ]]; then
        _domkit_words "$cur" $'--registry\n--list\n--help\n--version'
    else
        _domkit_files "$cur" '*.so'
    fi
}

complete -F _domkit_domprobe domprobe
complete -F _domkit_arcweave arcweave
complete -F _domkit_docforge docforge
complete -F _domkit_benchmill benchmill
complete -F _domkit_viewer branchpad rowgrove
complete -F _domkit_vbsrun vbsrun
complete -F _domkit_component_register component-register
