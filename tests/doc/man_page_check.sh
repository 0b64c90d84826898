#!/usr/bin/env bash
# man_page_check.sh PATH_TO_MAN_PAGE - the man page must format without a
# single groff warning. Exit 0 when clean, 1 with the warnings, 77 to skip.
set -u

if [ $# -ne 1 ] || [ ! -r "$1" ]; then
    echo "usage: $0 PATH_TO_MAN_PAGE (a readable file)" >&2
    exit 2
fi
if ! command -v groff >/dev/null 2>&1; then
    echo "SKIP: groff is not installed"
    exit 77
fi

warnings=$(groff -man -ww -z "$1" 2>&1)
status=$?
if [ -n "$warnings" ] || [ $status -ne 0 ]; then
    echo "FAIL: groff -man -ww -z $1 (status $status) printed:"
    printf '%s\n' "$warnings"
    exit 1
fi
echo "PASS: $1 formats without warnings"
