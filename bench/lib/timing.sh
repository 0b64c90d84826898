# timing.sh - the clocks of bench/run: the wall time and status of one command,
# the peak resident set size of one run, and the median and throughput of the
# times of the rounds. Sourced by bench/run, also in the worker in the terminal.
# shellcheck shell=bash
# shellcheck disable=SC2034  # what is set here is read by the other files

# Runs "$@" and sets TIMED_US to its wall time in microseconds and TIMED_STATUS
# to its status. The clock is bash's own, so no process starts inside the stretch.
timed() {
    local start=$EPOCHREALTIME end status=0
    "$@" || status=$?
    end=$EPOCHREALTIME
    TIMED_US=$(( (${end%.*} - ${start%.*}) * 1000000 + 10#${end#*.} - 10#${start#*.} ))
    TIMED_STATUS=$status
}

# The peak resident set size in KiB of one run of "$@" (stdin and stdout as the
# caller set them), by /usr/bin/time -v where it exists, else by the rusage of a
# child waited for in python3. Sets RSS_KIB to the number, or "-" when neither
# is there, and RUN_STATUS to the run's status.
peak_rss_of() {
    local record
    record=$(mktemp "${TMPDIR:-/tmp}/veldanox-rss.XXXXXX")
    RUN_STATUS=0
    if [[ -x /usr/bin/time ]]; then
        /usr/bin/time -v -o "$record" "$@" || RUN_STATUS=$?
        RSS_KIB=$(awk -F': *' '/Maximum resident set size/ {print $2}' "$record")
    elif command -v python3 >/dev/null; then
        python3 - "$record" "$@" <<'PYTHON' || RUN_STATUS=$?
import os, sys
record, argv = sys.argv[1], sys.argv[2:]
pid = os.fork()
if pid == 0:
    os.execvp(argv[0], argv)
_, status, usage = os.wait4(pid, 0)
with open(record, "w") as out:
    out.write(str(usage.ru_maxrss))
code = os.waitstatus_to_exitcode(status)
sys.exit(code if code >= 0 else 128 - code)
PYTHON
        RSS_KIB=$(cat "$record")
    else
        "$@" || RUN_STATUS=$?
        RSS_KIB="-"
    fi
    rm -f "$record"
    [[ -n "$RSS_KIB" ]] || RSS_KIB="-"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mib_per_s() { awk -v bytes="$1" -v us="$2" 'BEGIN { printf "%.0f", bytes / 1048576 / (us / 1e6) }'; }
