#!/usr/bin/env bash
# Crash test of replace mode on a real ext4 file system.
#
#   tests/crash/ext4_crash.sh [--hard-link] PATH_TO_VELDANOX
#
# Replace mode promises that after a crash at any moment the name f.txt holds
# either the whole original or the whole cleaned copy, and that the original is
# whole under f.txt or f.BAK. With --hard-link, f.txt has a second name g.txt,
# so the run writes the cleaned copy back into f.txt itself; then f.txt may
# hold neither only while the whole original lies under f.BAK and the whole
# cleaned copy under f.{X}, and g.txt must stay a name of f.txt's file. This
# script checks that promise as a crash would leave the disk:
#
#   1. A reference run under strace lists every system call from the first
#      write of the cleaned copy to the end; each call ("link 1", "fsync 2",
#      ...) is a stop point.
#   2. For each stop point a fresh ext4 image (holding the fixture, on the
#      device) is mounted, the program runs under strace and is killed with
#      SIGKILL on entry to that call, and the loop device is read with O_DIRECT
#      without syncing: that is what the disk holds, without the page cache.
#      The "wait" variant lets 8 s pass first, well past the 5 s ext4 commit
#      interval (the journal timer is rounded up, a lone change was seen to be
#      committed only 5.5 to 6 s later), so that committed journal states are
#      covered too; the line shows how many journal commits the wait saw.
#   3. The snapshot is checked with e2fsck -fn, mounted read-only on a second
#      loop device (the kernel replays the journal, as at the next boot), the
#      files are compared, and e2fsck -fn checks the replayed file system.
#
# Needs root, loop devices, mkfs.ext4, e2fsck and strace; without them it
# prints one "SKIP: <why>" line and exits 77. Exit status 1 when any case
# breaks the promise (or a stop point could not be reached), 0 otherwise.

set -u
export LC_ALL=C

HARD_LINK=0
if [ "${1:-}" = --hard-link ]; then
    HARD_LINK=1
    shift
fi
if [ $# -ne 1 ]; then
    echo "usage: $0 [--hard-link] PATH_TO_VELDANOX" >&2
    exit 2
fi
PROG=$(readlink -f -- "$1")
if [ ! -x "$PROG" ]; then
    echo "$0: not an executable: $1" >&2
    exit 2
fi

skip() {
    echo "SKIP: $*"
    exit 77
}

[ "$(id -u)" = 0 ] || skip "needs root (loop devices and mounts)"
for tool in strace mkfs.ext4 e2fsck losetup mount umount dd cmp awk mktemp truncate; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool not found"
done

IMG_MIB=64
WAIT_SECONDS=8

WORK=
MNT_MAIN=
MNT_SNAP=
LOOPS=()

detach_loop() {
    local dev=$1 keep=() l
    losetup -d "$dev" 2>/dev/null
    for l in "${LOOPS[@]}"; do
        [ "$l" = "$dev" ] || keep+=("$l")
    done
    LOOPS=("${keep[@]}")
}

unmount() {
    local dir=$1
    [ -n "$dir" ] || return 0
    if awk -v d="$dir" '$2 == d { found = 1 } END { exit !found }' /proc/self/mounts; then
        umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null
    fi
}

cleanup() {
    local l
    unmount "$MNT_SNAP"
    unmount "$MNT_MAIN"
    for l in "${LOOPS[@]}"; do
        losetup -d "$l" 2>/dev/null
    done
    LOOPS=()
    [ -n "$WORK" ] && rm -rf -- "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# attach FILE: attaches FILE to a free loop device (read-write), names it in
# ATTACHED and remembers it for the clean-up. (Not called in $(...): the list
# must grow in this shell.)
ATTACHED=
attach() {
    ATTACHED=$(losetup -f --show -- "$1" 2>/dev/null) || return 1
    LOOPS+=("$ATTACHED")
}

WORK=$(mktemp -d /tmp/veldanox-crash.XXXXXX) || skip "cannot create a work directory under /tmp"
MNT_MAIN=$WORK/mnt
MNT_SNAP=$WORK/snap
mkdir -p "$MNT_MAIN" "$MNT_SNAP" "$WORK/ref" "$WORK/log"

# ---- can this machine do it at all? ------------------------------------------

truncate -s "${IMG_MIB}M" "$WORK/pristine.img" 2>/dev/null || skip "cannot create a ${IMG_MIB} MiB image file"
mkfs.ext4 -q -F "$WORK/pristine.img" >"$WORK/log/mkfs" 2>&1 || skip "mkfs.ext4 failed: $(head -n 1 "$WORK/log/mkfs")"
attach "$WORK/pristine.img" || skip "cannot attach a loop device (losetup -f --show)"
LOOP=$ATTACHED
mount -t ext4 "$LOOP" "$MNT_MAIN" 2>"$WORK/log/mount" || skip "cannot mount ext4 on a loop device: $(head -n 1 "$WORK/log/mount")"
dd if="$LOOP" of=/dev/null bs=1M count=1 iflag=direct status=none 2>/dev/null || skip "cannot read the loop device with O_DIRECT"
# (The braces keep bash from announcing the killed child.)
{ strace -f -qq -o /dev/null --inject=exit_group:signal=SIGKILL:when=1 true >/dev/null; } 2>/dev/null
[ $? -eq 137 ] || skip "strace cannot inject SIGKILL into system calls"

# ---- fixture and expected copy -----------------------------------------------

# About 1 MiB of CR LF lines; every tenth holds a tab, so cleaning changes it.
awk 'BEGIN { for (i = 0; i < 40000; i++)
               if (i % 10 == 0) printf "line %06d\tholds a tab\r\n", i
               else printf "line %06d plain text here\r\n", i }' >"$WORK/orig.txt"
awk 'BEGIN { for (i = 0; i < 200; i++) printf "older backup line %d\r\n", i }' >"$WORK/oldbak.txt"

cp "$WORK/orig.txt" "$WORK/ref/f.txt"
cp "$WORK/oldbak.txt" "$WORK/ref/f.BAK"
[ $HARD_LINK = 1 ] && ln "$WORK/ref/f.txt" "$WORK/ref/g.txt"
(cd "$WORK/ref" && "$PROG" f.txt /REPLACE /Q /-F </dev/null >"$WORK/log/ref-run" 2>&1)
rc=$?
if [ $rc -ne 0 ]; then
    echo "FAIL: reference run in a plain directory exited $rc (expected 0)"
    cat "$WORK/log/ref-run"
    exit 1
fi
cp "$WORK/ref/f.txt" "$WORK/copy.txt"
if cmp -s "$WORK/orig.txt" "$WORK/copy.txt"; then
    echo "FAIL: the cleaned copy equals the original; the fixture exercises nothing"
    exit 1
fi
if ! cmp -s "$WORK/orig.txt" "$WORK/ref/f.BAK"; then
    echo "FAIL: reference run left f.BAK different from the original"
    exit 1
fi
if [ $HARD_LINK = 1 ] && [ "$(stat -c %i "$WORK/ref/g.txt")" != "$(stat -c %i "$WORK/ref/f.txt")" ]; then
    echo "FAIL: reference run left g.txt a file other than f.txt"
    exit 1
fi

# The pristine image: a clean, unmounted ext4 holding the fixture.
cp "$WORK/orig.txt" "$MNT_MAIN/f.txt"
[ $HARD_LINK = 1 ] && ln "$MNT_MAIN/f.txt" "$MNT_MAIN/g.txt"
cp "$WORK/oldbak.txt" "$MNT_MAIN/f.BAK"
umount "$MNT_MAIN" || { echo "FAIL: cannot unmount the pristine image"; exit 1; }
detach_loop "$LOOP"

# fresh_mount: copies the pristine image to disk.img, attaches and mounts it;
# sets LOOP. The fixture is on the device before the program starts.
fresh_mount() {
    cp --sparse=always "$WORK/pristine.img" "$WORK/disk.img" || return 1
    attach "$WORK/disk.img" || return 1
    LOOP=$ATTACHED
    mount -t ext4 "$LOOP" "$MNT_MAIN" || { detach_loop "$LOOP"; return 1; }
}

release_mount() {
    umount "$MNT_MAIN" 2>/dev/null || umount -l "$MNT_MAIN" 2>/dev/null
    detach_loop "$LOOP"
}

# ---- stop points ----------------------------------------------------------------

# syscalls TRACE FROM_COPY: prints "NAME COUNT FIRSTARG|CALLTEXT" for every
# system call of the traced program (the first process), COUNT being that
# call's occurrence number since the start, as strace's when= counts it. With
# FROM_COPY=1 only the calls from the first write to the descriptor of the newly
# created f.{X} on are printed.
syscalls() {
    awk -v from_copy="$2" '
        NR == 1 { pid = $1 }
        $1 != pid { next }
        {
            line = $0
            sub(/^[0-9]+ +/, "", line)
            if (line ~ /^(\+\+\+|---|<\.\.\.)/) next
            p = index(line, "(")
            if (p < 2) next
            name = substr(line, 1, p - 1)
            if (name !~ /^[a-z_0-9]+$/) next
            n = ++count[name]
            args = substr(line, p + 1)
            first = args
            sub(/[,)].*$/, "", first)
            gsub(/[| ]/, "_", first)
            if (name == "openat" && index(line, "\"f.{X}\"") && index(line, "O_CREAT") && match(line, /= [0-9]+$/))
                copyfd = substr(line, RSTART + 2)
            if (!started && name == "write" && copyfd != "" && first == copyfd)
                started = 1
            if (from_copy != "1" || started) {
                call = line
                sub(/ +=[^=]*$/, "", call)
                sub(/ <unfinished \.\.\.>$/, "", call)
                if (length(call) > 44) call = substr(call, 1, 41) "..."
                printf "%s %d %s|%s\n", name, n, first, call
            }
        }' "$1"
}

fresh_mount || { echo "FAIL: cannot mount a copy of the pristine image"; exit 1; }
(cd "$MNT_MAIN" && strace -f -qq -o "$WORK/log/trace-ref" "$PROG" f.txt /REPLACE /Q /-F </dev/null >"$WORK/log/trace-run" 2>&1)
rc=$?
if [ $rc -ne 0 ]; then
    echo "FAIL: traced run on ext4 exited $rc (expected 0)"
    cat "$WORK/log/trace-run"
    exit 1
fi
if ! cmp -s "$MNT_MAIN/f.txt" "$WORK/copy.txt" || ! cmp -s "$MNT_MAIN/f.BAK" "$WORK/orig.txt"; then
    echo "FAIL: traced run on ext4 did not leave f.txt = copy and f.BAK = original"
    exit 1
fi
release_mount

syscalls "$WORK/log/trace-ref" 1 >"$WORK/stops"
if [ ! -s "$WORK/stops" ]; then
    echo "FAIL: no write to the cleaned copy found in the trace"
    exit 1
fi

# The "wait" variant covers the directory operations: from the deletion of the
# old backup up to the directory fsync after the rename (written in place: the
# steps that change names or the input, up to the fsync after the copy's
# deletion), and the very end.
awk -v hard_link=$HARD_LINK '
    { split($0, f, " ") }
    f[1] == "unlink" { unlinks++ }
    unlinks && !done && (!hard_link || f[1] ~ /^(unlink|openat|ftruncate|copy_file_range|fsync)$/) {
        print f[1] " " f[2]
    }
    f[1] == "rename" || (hard_link && unlinks == 2) { r = 1 }
    r && f[1] == "fsync" { done = 1 }
    f[1] == "exit_group" { print f[1] " " f[2] }
' "$WORK/stops" | sort -u >"$WORK/wait-stops"

echo "veldanox: $PROG"
echo "fixture: f.txt $(wc -c <"$WORK/orig.txt") bytes$([ $HARD_LINK = 1 ] && echo " (also named g.txt)"), cleaned copy $(wc -c <"$WORK/copy.txt") bytes, old f.BAK $(wc -c <"$WORK/oldbak.txt") bytes"
echo "stop points: $(wc -l <"$WORK/stops") (every call from the first write of the copy on); wait variant at $(wc -l <"$WORK/wait-stops")"

# journal_commits DEV: how many transactions the journal of DEV has committed
# so far, or nothing when the kernel does not say.
journal_commits() {
    local info=/proc/fs/jbd2/${1##*/}-8/info
    [ -r "$info" ] && awk 'NR == 1 { print $1 }' "$info"
}

# ---- one case -----------------------------------------------------------------

classify() {
    local f=$1
    if [ ! -e "$f" ]; then echo missing
    elif cmp -s "$f" "$WORK/orig.txt"; then echo original
    elif cmp -s "$f" "$WORK/copy.txt"; then echo copy
    elif cmp -s "$f" "$WORK/oldbak.txt"; then echo oldbak
    else echo "other($(wc -c <"$f")B)"
    fi
}

CASES=0
FAILS=0
FAILED_CASES=()

# run_case NAME COUNT FIRSTARG CALLTEXT VARIANT
run_case() {
    local name=$1 k=$2 first=$3 call=$4 variant=$5
    local id="${name}#${k}" tag="${name}-${k}-${variant}"
    local verdict=PASS why=() txt bak tmpf fsck rc last snap_loop raw_rc post_rc journal in_place
    local before after shown=$variant

    CASES=$((CASES + 1))
    if ! fresh_mount; then
        why+=("cannot mount the pristine image")
        verdict=FAIL
    else
        { (cd "$MNT_MAIN" && exec strace -f -qq -o "$WORK/log/trace-$tag" \
            --inject="$name:signal=SIGKILL:when=$k" \
            "$PROG" f.txt /REPLACE /Q /-F </dev/null >"$WORK/log/run-$tag" 2>&1); } 2>/dev/null
        rc=$?
        if [ "$variant" = wait ]; then
            before=$(journal_commits "$LOOP")
            sleep "$WAIT_SECONDS"
            after=$(journal_commits "$LOOP")
            if [ -n "$before" ] && [ -n "$after" ]; then
                shown="wait(+$((after - before)))"
            fi
        fi
        dd if="$LOOP" of="$WORK/snap.img" bs=1M iflag=direct status=none
        release_mount

        # The program must have died on entry to exactly this call.
        last=$(syscalls "$WORK/log/trace-$tag" 0 | tail -n 1)
        if [ $rc -ne 137 ] || [ "${last%%|*}" != "$name $k $first" ]; then
            why+=("stop point not reached (status $rc, last call: ${last#*|})")
            verdict=MISS
        fi
    fi

    txt=- bak=- tmpf=- fsck=-
    if [ -f "$WORK/snap.img" ] && [ $verdict != FAIL ]; then
        e2fsck -fn "$WORK/snap.img" >"$WORK/log/fsck-raw-$tag" 2>&1
        raw_rc=$?
        if grep -q 'skipping journal recovery' "$WORK/log/fsck-raw-$tag"; then
            journal=replayed
        else
            journal=none
            if [ $raw_rc -ne 0 ]; then
                why+=("e2fsck -fn on the snapshot: status $raw_rc")
                verdict=FAIL
            fi
        fi

        snap_loop=
        if attach "$WORK/snap.img" && snap_loop=$ATTACHED && mount -t ext4 -o ro "$snap_loop" "$MNT_SNAP" 2>"$WORK/log/mount-$tag"; then
            txt=$(classify "$MNT_SNAP/f.txt")
            bak=$(classify "$MNT_SNAP/f.BAK")
            if [ $HARD_LINK = 1 ]; then
                tmpf=$(classify "$MNT_SNAP/f.{X}")
                if [ "$(stat -c %i "$MNT_SNAP/g.txt" 2>/dev/null)" != "$(stat -c %i "$MNT_SNAP/f.txt" 2>/dev/null)" ]; then
                    why+=("g.txt is no longer a name of the file f.txt")
                    verdict=FAIL
                fi
            elif [ -e "$MNT_SNAP/f.{X}" ]; then tmpf=present; else tmpf=absent; fi
            umount "$MNT_SNAP" || umount -l "$MNT_SNAP"
        else
            why+=("snapshot does not mount: $(tail -n 1 "$WORK/log/mount-$tag" 2>/dev/null)")
            verdict=FAIL
        fi
        [ -n "${snap_loop:-}" ] && detach_loop "$snap_loop"

        e2fsck -fn "$WORK/snap.img" >"$WORK/log/fsck-post-$tag" 2>&1
        post_rc=$?
        if [ $post_rc -eq 0 ]; then
            fsck="clean(journal:$journal)"
        else
            fsck="ERRORS(status $post_rc, journal:$journal)"
            why+=("e2fsck -fn after journal replay: status $post_rc")
            verdict=FAIL
        fi

        # Written in place, f.txt is neither while f.BAK and f.{X} are whole.
        in_place=0
        [ $HARD_LINK = 1 ] && [ "$bak" = original ] && [ "$tmpf" = copy ] && in_place=1
        case $txt in
            original|copy) ;;
            *) [ $in_place = 1 ] || { why+=("f.txt holds neither the original nor the copy"); verdict=FAIL; } ;;
        esac
        if [ "$txt" != original ] && [ "$bak" != original ]; then
            why+=("the original is whole under neither f.txt nor f.BAK")
            verdict=FAIL
        fi
    fi
    rm -f "$WORK/snap.img"

    printf '%-5s %-16s %-8s f.txt=%-9s f.BAK=%-9s f.{X}=%-7s fsck=%-22s %s\n' \
        "$verdict" "$id" "$shown" "$txt" "$bak" "$tmpf" "$fsck" "$call"
    if [ $verdict != PASS ]; then
        FAILS=$((FAILS + 1))
        FAILED_CASES+=("$id/$variant")
        local w
        for w in "${why[@]}"; do echo "      -> $w"; done
        if [ -s "$WORK/log/fsck-post-$tag" ] && [ "${post_rc:-0}" -ne 0 ]; then
            sed 's/^/      | /' "$WORK/log/fsck-post-$tag"
        fi
    fi
}
START=$SECONDS
while IFS= read -r entry; do
    head=${entry%%|*}
    call=${entry#*|}
    read -r name k first <<<"$head"
    run_case "$name" "$k" "$first" "$call" now
    if grep -qx "$name $k" "$WORK/wait-stops"; then
        run_case "$name" "$k" "$first" "$call" wait
    fi
done <"$WORK/stops"

echo "summary: $CASES cases, $((CASES - FAILS)) passed, $FAILS failed ($((SECONDS - START)) s)"
if [ $FAILS -ne 0 ]; then
    echo "failed: ${FAILED_CASES[*]}"
    exit 1
fi
exit 0
