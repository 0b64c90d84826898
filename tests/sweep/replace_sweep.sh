#!/usr/bin/env bash
# Fault sweep of a /REPLACE run.
#
# usage: tests/sweep/replace_sweep.sh /absolute/path/to/veldanox
#
# For each fixture the program is traced once to list the system calls a replace run
# makes after its execve. Then every occurrence of every call is made to fail in turn,
# once with EIO and once by SIGKILL on entry, each case on a fresh copy of the fixture,
# and the directory is checked afterwards:
#   - the input name exists and holds exactly the original or exactly the cleaned copy;
#     an input with a second name, written in place, may hold neither only while the
#     whole original lies under the backup name and the whole cleaned copy under the
#     temporary name;
#   - the original is whole under the input name or the backup name;
#   - every further name of the input is the input's file (one inode), and a symbolic
#     link typed as the input stays that link;
#   - status 0 leaves exactly {input: cleaned, backup: original} and the links;
#   - status 1 leaves the fixture as it was, and is only right for the clean fixture;
#   - status 134 (abort) after the banner line has been written is a fault.
# Exit status: 0 every case holds, 1 a case does not (the case is printed), 2 usage,
# 77 strace is missing or cannot trace here.
set -u

if [ $# -ne 1 ]; then
    echo "usage: $0 /absolute/path/to/veldanox" >&2
    exit 2
fi
bin=$1
case $bin in
    /*) ;;
    *) echo "$0: give the program as an absolute path: $bin" >&2; exit 2 ;;
esac
if [ ! -x "$bin" ]; then
    echo "$0: not an executable file: $bin" >&2
    exit 2
fi
if ! command -v strace >/dev/null 2>&1; then
    echo "SKIP: strace is not installed"
    exit 77
fi
if ! strace -f -o /dev/null --inject=getppid:error=EPERM true >/dev/null 2>&1; then
    echo "SKIP: strace cannot trace or inject faults here (no ptrace?)"
    exit 77
fi
if ! command -v python3 >/dev/null 2>&1; then
    echo "SKIP: python3 is not installed"
    exit 77
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/replace_sweep.XXXXXX") || exit 1
trap 'rm -rf "$root"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

python3 - "$bin" "$root" <<'PY'
import collections
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

BIN, ROOT = sys.argv[1], sys.argv[2]
BANNER = b"VELDANOX   Last revised"
# A run takes milliseconds; this only keeps a hung case from stalling the sweep forever.
WATCHDOG_SECONDS = 120
MODES = (("EIO", "error=EIO"), ("kill", "signal=SIGKILL"))

FIXTURES = [
    dict(name="bad-line", input="REPORT.TXT", original=b"plain\r\ntab\there\r\n",
         older_backup=b"an older backup\r\n", options=["/REPLACE", "/Q", "/-F"],
         normal_status=0),
    dict(name="clean", input="REPORT.TXT", original=b"clean\r\n",
         older_backup=None, options=["/REPLACE", "/Q", "/-F"], normal_status=1),
    dict(name="binary", input="DATA.BIN", original=b"abc\x01def\xc8\r\n",
         older_backup=None, options=["/REPLACE", "/BINARY", "/Q", "/-F"],
         normal_status=0),
    # REPORT.TXT has a second name, so it is written in place.
    dict(name="hard-link", input="REPORT.TXT", original=b"plain\r\ntab\there\r\n",
         older_backup=b"an older backup\r\n", options=["/REPLACE", "/Q", "/-F"],
         normal_status=0, hard_links=["OTHER.TXT"]),
    # LINK.TXT leads to REPORT.TXT, which is the file replaced.
    dict(name="symlink", input="LINK.TXT", original=b"plain\r\ntab\there\r\n",
         older_backup=b"an older backup\r\n", options=["/REPLACE", "/Q", "/-F"],
         normal_status=0, symlink_to="REPORT.TXT"),
]
for fx in FIXTURES:
    fx.setdefault("hard_links", [])
    fx.setdefault("symlink_to", None)
    # The name typed, and the file replaced: a symbolic link's target.
    fx["typed"] = fx["input"]
    if fx["symlink_to"] is not None:
        fx["input"] = fx["symlink_to"]
    stem = os.path.splitext(fx["input"])[0]
    fx["backup"] = stem + ".BAK"
    fx["temporary"] = stem + ".{X}"
    fx["start"] = {fx["input"]: fx["original"]}
    for name in fx["hard_links"]:
        fx["start"][name] = fx["original"]
    if fx["symlink_to"] is not None:
        fx["start"][fx["typed"]] = ("symlink", fx["symlink_to"])
    if fx["older_backup"] is not None:
        fx["start"][fx["backup"]] = fx["older_backup"]


def esc(data):
    """Bytes as printable text: \\r \\n \\t, \\\\ and \\xNN for everything else."""
    out = []
    for b in data:
        if b == 0x0D:
            out.append("\\r")
        elif b == 0x0A:
            out.append("\\n")
        elif b == 0x09:
            out.append("\\t")
        elif b == 0x5C:
            out.append("\\\\")
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append("\\x%02X" % b)
    return '"' + "".join(out) + '"'


def make_case_dir(fx):
    """A fresh directory holding the fixture in work/, console files beside it."""
    case = tempfile.mkdtemp(prefix=fx["name"] + ".", dir=ROOT)
    work = os.path.join(case, "work")
    os.mkdir(work)
    for name, data in fx["start"].items():
        if name in fx["hard_links"] or name == fx["typed"] != fx["input"]:
            continue
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    for name in fx["hard_links"]:
        os.link(os.path.join(work, fx["input"]), os.path.join(work, name))
    if fx["symlink_to"] is not None:
        os.symlink(fx["symlink_to"], os.path.join(work, fx["typed"]))
    return case, work


def snapshot(work):
    """Every entry left in the directory: bytes for regular files, a tag otherwise;
    and the inode of every regular file."""
    files = {}
    inodes = {}
    for name in sorted(os.listdir(work)):
        path = os.path.join(work, name)
        if os.path.islink(path):
            files[name] = ("symlink", os.readlink(path))
        elif os.path.isfile(path):
            with open(path, "rb") as f:
                files[name] = f.read()
            inodes[name] = os.lstat(path).st_ino
        else:
            files[name] = ("not a regular file",)
    return files, inodes


def run(fx, case, work, strace_args):
    """Runs the program in work/ (under strace when strace_args is not None).

    Returns (status, console bytes, strace rejected the arguments). A death by
    signal N is reported as 128+N, as a shell would.
    """
    cmd = [BIN, fx["typed"]] + fx["options"]
    if strace_args is not None:
        cmd = ["strace"] + strace_args + cmd
    out_path = os.path.join(case, "stdout")
    with open(out_path, "wb") as out:
        proc = subprocess.Popen(cmd, cwd=work, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.PIPE, start_new_session=True)
        try:
            _, err = proc.communicate(timeout=WATCHDOG_SECONDS)
            status = proc.returncode
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            _, err = proc.communicate()
            status = "hung"
    with open(out_path, "rb") as f:
        stdout = f.read()
    if isinstance(status, int) and status < 0:
        status = 128 - status
    rejected = (strace_args is not None and status == 1 and not stdout
                and b"strace: invalid" in err)
    console = stdout + (b"\n[stderr]\n" + err if err else b"")
    return status, console, rejected


def check(fx, status, snap, console):
    """The invariant of a replace run; returns the list of rules that do not hold."""
    files, inodes = snap
    I, B, T = fx["input"], fx["backup"], fx["temporary"]
    O, C = fx["original"], fx["cleaned"]
    bad = []
    # Written in place, the input is neither while the backup and the copy are whole.
    written_in_place = bool(fx["hard_links"]) and files.get(B) == O and files.get(T) == C
    if I not in files:
        bad.append("the input name %s is missing" % I)
    elif files[I] not in (O, C) and not written_in_place:
        bad.append("%s holds neither the whole original nor the whole cleaned copy" % I)
    if files.get(I) != O and files.get(B) != O:
        bad.append("the original is whole neither under %s nor under %s" % (I, B))
    for name in fx["hard_links"]:
        if name not in inodes or inodes.get(name) != inodes.get(I):
            bad.append("%s is no longer a name of the file %s" % (name, I))
    if fx["symlink_to"] is not None and files.get(fx["typed"]) != fx["start"][fx["typed"]]:
        bad.append("the symbolic link %s is not the link it was" % fx["typed"])
    if status == 0:
        done = {I: C, B: O}
        done.update({name: C for name in fx["hard_links"]})
        if fx["symlink_to"] is not None:
            done[fx["typed"]] = fx["start"][fx["typed"]]
        if files != done:
            bad.append("status 0 must leave exactly {%s: cleaned, %s: original} and the links" % (I, B))
    elif status == 1:
        if fx["normal_status"] != 1:
            bad.append("status 1 (nothing to change) on a fixture with bad bytes")
        elif files != fx["start"]:
            bad.append("status 1 must leave the fixture as it was")
    elif status == 134 and BANNER in console:
        bad.append("aborted (134) after the banner line was written")
    elif status == "hung":
        bad.append("the run did not end within %d s" % WATCHDOG_SECONDS)
    return bad


def describe(fx, files, label):
    names = {fx["original"]: "original", fx["cleaned"]: "cleaned"}
    if fx["older_backup"] is not None:
        names.setdefault(fx["older_backup"], "older backup")
    lines = ["  fixture %s, %s" % (fx["name"], label), "  files left:"]
    if not files[0]:
        lines.append("    (none)")
    for name, data in files[0].items():
        if isinstance(data, bytes):
            what = names.get(data)
            lines.append("    %-12s %3d bytes %s%s" % (name, len(data), esc(data),
                                                     "  (%s)" % what if what else ""))
        else:
            lines.append("    %-12s %s" % (name, " ".join(data)))
    return lines


def console_lines(console):
    text = console.decode("latin-1").replace("\r\n", "\n").replace("\r", "\\r")
    return ["  console:"] + ["    | " + line for line in text.rstrip("\n").split("\n")]


failures = []


def fail(fx, label, status, files, console, bad):
    failures.append("\n".join(["VIOLATION: " + "; ".join(bad)]
                              + describe(fx, files, label)
                              + ["  status %s" % status] + console_lines(console)))


started = time.monotonic()

# The expected cleaned copy and the list of system calls, from a plain run and a
# traced run of each fixture.
for fx in FIXTURES:
    case, work = make_case_dir(fx)
    status, console, _ = run(fx, case, work, None)
    files = snapshot(work)
    if fx["normal_status"] == 0:
        fx["cleaned"] = files[0].get(fx["input"])
        if status != 0 or fx["cleaned"] in (None, fx["original"]):
            fx["cleaned"] = fx["cleaned"] or b""
            fail(fx, "plain run", status, files, console,
                 ["a plain run must end with status 0 and a changed %s" % fx["input"]])
            continue
    else:
        fx["cleaned"] = fx["original"]
    bad = check(fx, status, files, console)
    if status != fx["normal_status"] or bad:
        fail(fx, "plain run", status, files, console,
             bad or ["a plain run must end with status %d" % fx["normal_status"]])
        continue

    case, work = make_case_dir(fx)
    trace = os.path.join(case, "trace")
    status, console, _ = run(fx, case, work, ["-f", "-qq", "-o", trace])
    files = snapshot(work)
    bad = check(fx, status, files, console)
    if status != fx["normal_status"] or bad:
        fail(fx, "traced run", status, files, console,
             bad or ["a traced run must end with status %d" % fx["normal_status"]])
        continue
    counts = collections.Counter()
    order = []
    after_execve = False
    with open(trace, encoding="latin-1") as f:
        for line in f:
            # "PID name(args) = ret" or "PID name(args <unfinished ...>"; resumed
            # halves, signals and exits do not match.
            m = re.match(r"\d+\s+([a-z_][a-z0-9_]*)\(", line)
            if not m:
                continue
            name = m.group(1)
            if not after_execve:
                after_execve = name == "execve"
                continue
            if name in ("execve", "exit_group"):
                continue
            if name not in counts:
                order.append(name)
            counts[name] += 1
    fx["cases"] = [(name, k) for name in order for k in range(1, counts[name] + 1)]

if failures:
    print("\n\n".join(failures))
    print("\nthe sweep could not start: the plain or traced runs above are wrong")
    sys.exit(1)


def one_case(job):
    fx, name, k, mode, action = job
    case, work = make_case_dir(fx)
    status, console, rejected = run(
        fx, case, work,
        ["-f", "-qq", "-o", "/dev/null", "--inject=%s:%s:when=%d" % (name, action, k)])
    files = snapshot(work)
    subprocess.run(["rm", "-rf", case])
    if rejected:
        return job, "not injectable", files, console, []
    return job, status, files, console, check(fx, status, files, console)


jobs = [(fx, name, k, mode, action)
        for fx in FIXTURES for mode, action in MODES for name, k in fx["cases"]]
workers = len(os.sched_getaffinity(0))
summary = collections.OrderedDict(
    ((fx["name"], mode), dict(cases=0, status=collections.Counter(), rejected=0,
                              violations=0))
    for fx in FIXTURES for mode, _ in MODES)
with ThreadPoolExecutor(max_workers=workers) as pool:
    for job, status, files, console, bad in pool.map(one_case, jobs):
        fx, name, k, mode, _ = job
        row = summary[(fx["name"], mode)]
        row["cases"] += 1
        if status == "not injectable":
            row["rejected"] += 1
            continue
        row["status"][status] += 1
        if bad:
            row["violations"] += 1
            fail(fx, "syscall %s, occurrence %d, mode %s" % (name, k, mode),
                 status, files, console, bad)

if failures:
    print("\n\n".join(failures))
    print()

print("%-9s %-5s %6s  %-44s %10s %10s" % ("fixture", "mode", "cases", "statuses",
                                          "not inj.", "violations"))
for (fxname, mode), row in summary.items():
    statuses = " ".join("%s:%d" % (s, n) for s, n in
                        sorted(row["status"].items(), key=lambda sn: str(sn[0]).zfill(4)))
    print("%-9s %-5s %6d  %-44s %10d %10d" % (fxname, mode, row["cases"], statuses,
                                             row["rejected"], row["violations"]))
total_violations = sum(row["violations"] for row in summary.values())
print("%d cases, %d violations, %d workers, %.1f s" % (
    sum(row["cases"] for row in summary.values()), total_violations, workers,
    time.monotonic() - started))
sys.exit(1 if total_violations else 0)
PY
exit $?
