# places.sh - where a case of bench/run finds its input and puts its output: the
# inputs as generated, a working copy beside them, a copy on tmpfs or on a loop
# mounted XFS image; and the trap that takes the copies and the mount away when
# the run ends, however it ends. Sourced by bench/run once the directories are
# known (it reads bench_dir, out_dir and size).
# shellcheck shell=bash
# shellcheck disable=SC2034  # what is set here is read by the other files
# shellcheck disable=SC2154  # bench/run and the other files set what is read here

# Places: where a case finds its input and puts its output. A case's place is one of
#   (none)  the generated input as it lies, the output in the output directory
#   copy    a working copy of the input in DIR/work, on the inputs' file system, which
#           the program changes in place; restored before every timed run when a run
#           changed it, and the backup and temporary file of a run deleted
#   tmpfs   a copy of the input on /dev/shm, the output in the output directory
#   xfs     a copy of the input on an XFS image with shared extents (reflink), loop
#           mounted for the kit's run, and the output on the same XFS
# The copies on tmpfs and XFS are made once and are gone when the kit ends.

readonly OUT_A="$out_dir/veldanox.out"
readonly OUT_B="$out_dir/counterpart.out"
readonly OUT_CHECK="$out_dir/check.out"
# Where the input of the case at hand lies and where its outputs go.
CASE_INPUT="" RUN_INPUT="" CASE_OUT_A=$OUT_A CASE_OUT_B=$OUT_B PREPARE_A="" PREPARE_B=""

PLACE_SKIP=""      # why the last place_case could not place its case
SHM_DIR=""         # the kit's directory on /dev/shm, once made
XFS_DIR=""         # the temporary directory with the XFS image and its mount point
XFS_STATE=""       # "", "mounted", or "failed" (then PLACE_SKIP_XFS says why)
COPY_IDENTITY=""   # the inode and modification time of a fresh working copy
PLACE_SKIP_XFS=""

# Copies a file and waits until the copy is on the disk, so that the write-back of
# the copy does not fall into a timed run.
copy_synced() {  # from, to
    cp "$1" "$2" && sync "$2"
}

# The names replace mode uses beside its input: the extension (from the last dot)
# replaced by {X} for the temporary copy and by BAK for the backup.
temporary_name_of() { echo "${1%.*}.{X}"; }
backup_name_of() { echo "${1%.*}.BAK"; }

# Brings the working copy back to the input's bytes and deletes what a replace
# run and the counterpart left: the backup, the temporary file, B's output.
restore_copy() {
    rm -f "$(backup_name_of "$RUN_INPUT")" "$(temporary_name_of "$RUN_INPUT")" "$CASE_OUT_B"
    cmp -s "$CASE_INPUT" "$RUN_INPUT" && return
    rm -f "$RUN_INPUT"
    copy_synced "$CASE_INPUT" "$RUN_INPUT"
}

# Makes an XFS image with reflink in a temporary directory and mounts it there,
# once per run of the kit. Returns 1 with PLACE_SKIP set when that cannot be done.
mount_xfs() {
    case $XFS_STATE in
    mounted) return 0 ;;
    failed) PLACE_SKIP=$PLACE_SKIP_XFS; return 1 ;;
    esac
    XFS_STATE=failed
    if ((EUID != 0)); then
        PLACE_SKIP_XFS="needs root to mount an XFS image"
    elif ! command -v mkfs.xfs >/dev/null; then
        PLACE_SKIP_XFS="needs mkfs.xfs (xfsprogs)"
    elif ! XFS_DIR=$(mktemp -d "$bench_dir/xfs.XXXXXX"); then
        XFS_DIR=""
        PLACE_SKIP_XFS="could not make a directory in $bench_dir"
    else
        # Room for two inputs and an output, and above the least size mkfs.xfs takes;
        # the image is sparse, so only what is written takes room on the disk.
        if ! mkdir "$XFS_DIR/mnt" || ! truncate -s $((4 * size + 512 * 1048576)) "$XFS_DIR/image"; then
            PLACE_SKIP_XFS="could not make an image file in $XFS_DIR"
        elif ! mkfs.xfs -q -m reflink=1 "$XFS_DIR/image" >"$XFS_DIR/log" 2>&1; then
            PLACE_SKIP_XFS="mkfs.xfs -m reflink=1 failed: $(head -1 "$XFS_DIR/log")"
        elif ! mount -o loop "$XFS_DIR/image" "$XFS_DIR/mnt" >"$XFS_DIR/log" 2>&1; then
            PLACE_SKIP_XFS="the loop mount failed: $(head -1 "$XFS_DIR/log")"
        else
            XFS_STATE=mounted
            return 0
        fi
        rm -rf "$XFS_DIR"
        XFS_DIR=""
    fi
    PLACE_SKIP=$PLACE_SKIP_XFS
    return 1
}

# Sets RUN_INPUT (the file the program and its counterpart read), CASE_OUT_A and
# CASE_OUT_B (their outputs) and PREPARE_A and PREPARE_B (what runs before each
# of their timed runs, outside the timed stretch) for a case's place. Returns 1
# with PLACE_SKIP set when the place cannot be had here. It runs as a condition,
# where a failing command does not end the kit, so each step is checked.
place_case() {  # place, input
    local place=$1
    CASE_INPUT=$2 RUN_INPUT=$2 CASE_OUT_A=$OUT_A CASE_OUT_B=$OUT_B
    PREPARE_A=remove_output_a PREPARE_B=remove_output_b
    case $place in
    "") ;;
    copy)
        RUN_INPUT="$bench_dir/work/${CASE_INPUT##*/}"
        CASE_OUT_B="$bench_dir/work/counterpart.out"
        PREPARE_A=restore_copy PREPARE_B=restore_copy
        if ! mkdir -p "$bench_dir/work" || ! rm -f "$RUN_INPUT" || ! restore_copy; then
            PLACE_SKIP="could not copy the input to $bench_dir/work"
            return 1
        fi
        COPY_IDENTITY=$(stat -c '%i %y' "$RUN_INPUT")
        ;;
    tmpfs)
        if [[ $(stat -f -c %T /dev/shm 2>/dev/null) != tmpfs ]]; then
            PLACE_SKIP="/dev/shm is not a tmpfs here"
            return 1
        fi
        if [[ -z $SHM_DIR ]] && ! SHM_DIR=$(mktemp -d /dev/shm/veldanox-bench.XXXXXX); then
            SHM_DIR=""
            PLACE_SKIP="could not make a directory on /dev/shm"
            return 1
        fi
        RUN_INPUT="$SHM_DIR/${CASE_INPUT##*/}"
        if [[ ! -f $RUN_INPUT ]] && ! copy_synced "$CASE_INPUT" "$RUN_INPUT"; then
            rm -f "$RUN_INPUT"
            PLACE_SKIP="could not copy the input to /dev/shm"
            return 1
        fi
        ;;
    xfs)
        mount_xfs || return 1
        RUN_INPUT="$XFS_DIR/mnt/${CASE_INPUT##*/}"
        CASE_OUT_A="$XFS_DIR/mnt/veldanox.out"
        if [[ ! -f $RUN_INPUT ]] && ! copy_synced "$CASE_INPUT" "$RUN_INPUT"; then
            rm -f "$RUN_INPUT"
            PLACE_SKIP="could not copy the input to the XFS image"
            return 1
        fi
        ;;
    esac
}
remove_output_a() { rm -f "$CASE_OUT_A"; }
remove_output_b() { rm -f "$CASE_OUT_B"; }

# Deletes a case's working copy and what replace runs left beside it.
unplace_case() {  # place
    [[ $1 == copy ]] || return 0
    rm -f "$RUN_INPUT" "$(backup_name_of "$RUN_INPUT")" "$(temporary_name_of "$RUN_INPUT")" "$CASE_OUT_B"
    rmdir "$bench_dir/work" 2>/dev/null || true
}

# The file system a path lies on, as stat names it.
file_system_of() { stat -f -c %T "$(dirname "$1")"; }

# Whether a file shares an extent with another (filefrag marks such extents
# "shared"); prints nothing without filefrag.
extents_note() {  # file
    command -v filefrag >/dev/null || return 0
    if filefrag -v "$1" 2>/dev/null | grep -q shared; then
        echo ", shares extents"
    else
        echo ", own extents"
    fi
}

# Unmounts and deletes the XFS image and the copies on tmpfs; run when the kit
# ends, however it ends.
remove_places() {
    if [[ -n $XFS_DIR ]]; then
        if umount "$XFS_DIR/mnt"; then
            rm -rf "$XFS_DIR"
        else
            echo "bench/run: could not unmount $XFS_DIR/mnt; the image is left there" >&2
        fi
    fi
    [[ -z $SHM_DIR ]] || rm -rf "$SHM_DIR"
}

trap remove_places EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
