#!/usr/bin/env bash
# side_by_side_check.sh /absolute/path/to/veldanox - cleans 200 files in place
# side by side, 8 runs at a time, first through xargs -P and then through GNU
# parallel, every run appending to one shared report, in the forms the manual
# page gives. Among the names are one that does not exist and one that is a
# directory: those two fail with 255, which the status log (xargs) and the job
# log (parallel) show, while every other file is cleaned, its record whole in
# the report. Exit 0 when all holds, 1 when not, 77 without GNU parallel (the
# xargs half runs first either way).
set -u

if [ $# -ne 1 ] || [[ $1 != /* ]] || [ ! -x "$1" ]; then
    echo "usage: $0 /absolute/path/to/veldanox" >&2
    exit 2
fi
veldanox=$1
source "$(dirname "$0")/many_files_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$(dirname "$veldanox"):$PATH"
failures=0

echo "== xargs -P 8"
make_fixture "$work/xargs"
cd "$work/xargs" || exit 2
# The wrapper keeps each run's status and never lets xargs stop: 0 and 1
# (nothing to change) are success under /REPLACE, every other status a failure.
xargs -0 -n 1 -P 8 sh -c '
    veldanox "$1" /REPLACE /Q -Fall.bad </dev/null >/dev/null
    status=$?
    printf "%s %s\n" "$status" "$1" >> status.log
    case $status in 0|1) exit 0 ;; *) exit 1 ;; esac' sh < names
xargs_status=$?
[[ $xargs_status == 123 ]] || { echo "FAIL: xargs ended with $xargs_status, not 123 (some runs failed)"; ((++failures)); }
status_and_id < status.log > statuses
check_statuses statuses || ((++failures))
check_files "$work/xargs" || ((++failures))
check_report all.bad || ((++failures))

if ! command -v parallel >/dev/null 2>&1; then
    echo "SKIP: the GNU parallel half needs parallel"
    ((failures == 0)) && exit 77
    exit 1
fi

echo "== parallel -j 8"
make_fixture "$work/parallel"
cd "$work/parallel" || exit 2
parallel -0 -j 8 --will-cite --halt never --joblog jobs.log \
    'veldanox {} /REPLACE /Q -Fall.bad </dev/null >/dev/null' < names
parallel_status=$?
# parallel's status is the number of failed jobs: the two names that fail.
[[ $parallel_status == 2 ]] || { echo "FAIL: parallel ended with $parallel_status, not 2"; ((++failures)); }
# The job log: a heading, then Seq Host Starttime JobRuntime Send Receive Exitval Signal Command.
awk -F '\t' 'NR > 1 { print $7, $9 }' jobs.log | status_and_id > statuses
check_statuses statuses || ((++failures))
check_files "$work/parallel" || ((++failures))
check_report all.bad || ((++failures))

if ((failures > 0)); then
    exit 1
fi
echo "PASS: 200 files through xargs -P 8 and parallel -j 8, one shared report"
