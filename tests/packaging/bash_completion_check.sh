#!/usr/bin/env bash
# bash_completion_check.sh COMPLETION_FILE - loads the completion into this
# bash and completes a table of partial words in a directory of its own:
# option words in the case and with the lead they are typed in, --help and
# --version, and file names elsewhere. Exit 0 when every row gives what it
# should, 1 with the rows that do not.
set -u

if [ $# -ne 1 ] || [ ! -r "$1" ]; then
    echo "usage: $0 COMPLETION_FILE" >&2
    exit 2
fi
# compopt works only inside a completion; outside one it just says so.
# shellcheck source=/dev/null
source "$1" 2>/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
touch notes.txt notes.bad other.txt
mkdir reports

failures=0
# completes WORD EXPECTED...: the candidates for WORD, sorted, are EXPECTED.
completes() {
    local word=$1
    shift
    COMP_WORDS=(veldanox "$word")
    COMP_CWORD=1
    COMP_LINE="veldanox $word"
    COMP_POINT=${#COMP_LINE}
    _veldanox veldanox "$word" veldanox
    local got want
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
    want=$(printf '%s\n' "$@" | sort)
    if [ "$got" != "$want" ]; then
        echo "FAIL: '$word' completes to [${got//$'\n'/ }], not [${want//$'\n'/ }]"
        failures=$((failures + 1))
    fi
}

completes /OV /OVERWRITE /OVERASK
completes /ov /overwrite /overask
completes -ov -overwrite -overask
completes /-O /-OVERWRITE
completes /-e /-eject /-esc
completes --e --eject --esc
completes /R /REPLACE
completes /U /UTF8
completes /L /LF
completes /C /CHECK
completes /B /BINARY
completes /T /TEXT
completes /Q /Q
completes '/?' '/?'
completes /H /HELP
completes --h --help
completes --v --version
completes /F /F
completes /-F /-F
completes /Fno /Fnotes.bad /Fnotes.txt
completes -Frep -Freports
completes no notes.bad notes.txt
completes o other.txt
completes rep reports
completes '' notes.bad notes.txt other.txt reports
completes /x
completes /tm /tmp
completes "$work/rep" "$work/reports"

if [ $failures -ne 0 ]; then
    exit 1
fi
echo "PASS: the completion completes every row"
