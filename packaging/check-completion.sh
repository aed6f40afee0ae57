#!/usr/bin/env bash
# Runs the installed bash completions for quillfen and quillfen-serve as
# bash-completion would, on a table of command lines, and compares what they offer.
# The service's completion asks the program itself for its options, so BIN_DIR
# holds the programs these completions belong to.
set -uo pipefail
completions=${1:?usage: check-completion.sh COMPLETIONS_DIR BIN_DIR}
export PATH=${2:?usage: check-completion.sh COMPLETIONS_DIR BIN_DIR}:$PATH
source /usr/share/bash-completion/bash_completion
source "$completions/quillfen"
source "$completions/quillfen-serve"

files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
mkdir "$files/pictures"
touch "$files/old.png" "$files/old.jpeg" "$files/old.gif" "$files/notes.txt"
cd "$files"

failed=0
# offers LINE EXPECTED: LINE as typed, completed at its end; EXPECTED is the
# sorted offer, space-separated.
offers() {
    local expected=$2
    # Readline splits the line at blanks and around "=".
    read -ra COMP_WORDS <<<"${1//=/ = }"
    [[ $1 == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    local handler
    handler=$(complete -p "${COMP_WORDS[0]}" | sed 's/.* -F \([^ ]*\) .*/\1/')
    "$handler" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | xargs)
    if [ "$got" = "$expected" ]; then
        echo "ok: '$1' -> $got"
    else
        echo "FAIL: '$1' -> '$got', expected '$expected'"
        failed=1
    fi
}

offers 'quillfen --eng' '--engine'
offers 'quillfen --engine ' 'baidu google'
offers 'quillfen --style n' 'no-results'
offers 'quillfen --format ' 'bmp gif jpg png webp'
offers 'quillfen --format w' 'webp'
offers 'quillfen -o x.gif --an' '--animate'
offers 'quillfen --format=j' 'jpg'
offers 'quillfen --scale ' '1 2 3 4'
offers 'quillfen -o x.png --q' '--quality --query'
offers 'quillfen -o ' 'old.gif old.jpeg old.png pictures'
offers 'quillfen --output o' 'old.gif old.jpeg old.png'
offers 'quillfen --query ' ''
offers 'quillfen --help-' '--help-all'
offers 'quillfen -platform w' 'wayland'
offers 'quillfen-serve --wor' '--workers'
offers 'quillfen-serve --cache' '--cache-mb'
offers 'quillfen-serve --listen ' '0.0.0.0:8080 127.0.0.1:8080 [::1]:8080'
offers 'quillfen-serve --listen=1' '127.0.0.1:8080'
offers 'quillfen-serve --workers ' ''
offers 'quillfen-serve --version --q' '--queue'
exit $failed
