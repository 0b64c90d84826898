# cases.sh - the cases bench/run knows, what each one sets side by side, and
# its inputs: their names, what they hold, and how they are generated.
# Sourced by bench/run, which sets bench_dir, size, regenerate and GENERATE.
# shellcheck shell=bash
# shellcheck disable=SC2034  # what is set here is read by the other files
# shellcheck disable=SC2154  # bench/run and the other files set what is read here

# The cases: name | input | veldanox options | where A's stdout goes | counterpart | check
# [| place: where the input lies, see places.sh; as generated when left out].
# Inputs: a clean lines, b dirty lines, c random bytes, e short lines, f long run
# with 4096 bad bytes, g long run with none, h a million clean lines; A and E as
# a and e with LF line ends, L a terminal log with colour codes on 20% of lines,
# U UTF-8 text that is mostly ASCII, M UTF-8 text of mixed scripts, 1% bad lines.
CASES=(
    "text-quiet-a|a|/Q|null|tr-expand|same-as-input"
    "text-quiet-b|b|/Q|null|tr-expand|-"
    "text-quiet-c|c|/Q|null|tr-expand|-"
    "text-quiet-e|e|/Q|null|tr-expand|same-as-input"
    "text-cat-a|a|/Q|null|cat|same-as-input"
    "text-cat-b|b|/Q|null|cat|-"
    "text-cat-e|e|/Q|null|cat|same-as-input"
    "text-status-a|a||null|tr-expand|same-as-input"
    "text-status-e|e||null|tr-expand|same-as-input"
    "names-quiet-a|a|/Q|null|relative-names|same-as-input"
    "binary-status-f|f|/BINARY|null|cat|same-as-tr"
    "binary-quiet-f|f|/BINARY /Q|null|cat|same-as-tr"
    "binary-quiet-g|g|/BINARY /Q|null|cat|same-as-input"
    "tty-status-a|a||tty|stdout-null|same-as-input"
    "tty-million-h|h||tty|quiet|same-as-input"
    "ttyin-quiet-e|e||tty|stdin-tty|same-as-input"
    "startup-s|s|/Q|null|tr-many|-"
    "lf-cat-A|A|/Q /LF|null|cat|same-as-input"
    "lf-trd-A|A|/Q /LF|null|tr-d|same-as-input"
    "lfesc-cat-A|A|/Q /LF /-ESC|null|cat|same-as-input"
    "lf-cat-E|E|/Q /LF|null|cat|same-as-input"
    "lf-trd-E|E|/Q /LF|null|tr-d|same-as-input"
    "log-lf-cat-L|L|/Q /LF|null|cat|-"
    "log-cat-L|L|/Q /LF /-ESC|null|cat|same-as-sed"
    "log-trd-L|L|/Q /LF /-ESC|null|tr-d|same-as-sed"
    "log-sed-L|L|/Q /LF /-ESC|null|sed-colours|same-as-sed"
    "check-cat-L|L|/Q /LF /-ESC /CHECK|null|cat|-"
    "utf8-cat-U|U|/Q /LF /UTF8|null|cat|same-as-input"
    "utf8-iconv-U|U|/Q /LF /UTF8|null|iconv|same-as-input"
    "utf8-cat-M|M|/Q /LF /UTF8|null|cat|-"
    "utf8-iconv-M|M|/Q /LF /UTF8|null|iconv|-"
    "replace-clean-a|a|/Q /REPLACE|null|cat-null|same-as-copy|copy"
    "replace-dirty-b|b|/Q /REPLACE|null|cat-sync|same-as-copy|copy"
    "check-clean-a|a|/Q /CHECK|null|cat-null|status-as-copy"
    "check-dirty-b|b|/Q /CHECK|null|cat-null|status-as-copy"
    "tmpfs-text-cat-a|a|/Q|null|cat|same-as-input|tmpfs"
    "tmpfs-binary-quiet-g|g|/BINARY /Q|null|cat|same-as-input|tmpfs"
    "xfs-text-copy-a|a|/Q|null|cat-null|same-as-input|xfs"
    "xfs-binary-copy-g|g|/BINARY /Q|null|cat-null|same-as-input|xfs"
)

describe_case() {
    case $1 in
    text-quiet-*) echo "text /Q, stdout /dev/null vs tr|expand" ;;
    text-status-*) echo "text, status lines to /dev/null vs tr|expand" ;;
    text-cat-*) echo "text /Q, stdout /dev/null vs cat" ;;
    names-quiet-*) echo "text /Q with absolute names vs the same run with relative names" ;;
    binary-status-*) echo "binary, status lines to /dev/null vs cat" ;;
    binary-quiet-*) echo "binary /Q vs cat" ;;
    tty-status-*) echo "text on an 80x25 terminal vs the same run with stdout /dev/null" ;;
    tty-million-*) echo "text on an 80x25 terminal, without /Q vs with /Q" ;;
    ttyin-quiet-*) echo "text /Q, stdout /dev/null, keys from an 80x25 terminal vs stdin /dev/null" ;;
    startup-*) echo "$STARTUP_RUNS text /Q runs one after another vs as many of tr" ;;
    lf-cat-*) echo "text /Q /LF, stdout /dev/null vs cat" ;;
    lf-trd-*) echo "text /Q /LF, stdout /dev/null vs tr -d of the C0 controls" ;;
    lfesc-cat-*) echo "text /Q /LF /-ESC, stdout /dev/null vs cat" ;;
    log-lf-cat-*) echo "text /Q /LF (colour codes kept as text), stdout /dev/null vs cat" ;;
    log-cat-*) echo "text /Q /LF /-ESC, stdout /dev/null vs cat" ;;
    log-trd-*) echo "text /Q /LF /-ESC, stdout /dev/null vs tr -d of the C0 controls" ;;
    log-sed-*) echo "text /Q /LF /-ESC, stdout /dev/null vs sed removing colour codes" ;;
    check-cat-*) echo "text /Q /LF /-ESC /CHECK (no output) vs cat" ;;
    utf8-cat-*) echo "text /Q /LF /UTF8, stdout /dev/null vs cat" ;;
    utf8-iconv-*) echo "text /Q /LF /UTF8, stdout /dev/null vs iconv dropping what is no UTF-8" ;;
    replace-clean-*) echo "text /Q /REPLACE of a clean copy on the inputs' disk vs cat f > /dev/null" ;;
    replace-dirty-*) echo "text /Q /REPLACE of a fresh copy on the inputs' disk vs cat f > g; sync g" ;;
    check-clean-* | check-dirty-*) echo "text /Q /CHECK (no output) vs cat f > /dev/null" ;;
    tmpfs-text-cat-*) echo "text /Q from a copy on tmpfs, stdout /dev/null vs cat of that copy" ;;
    tmpfs-binary-quiet-*) echo "binary /Q from a copy on tmpfs vs cat of that copy" ;;
    xfs-text-copy-*) echo "text /Q, input and output on an XFS image with reflink vs cat f > /dev/null" ;;
    xfs-binary-copy-*) echo "binary /Q, input and output on an XFS image with reflink vs cat f > /dev/null" ;;
    esac
}

describe_input() {
    case $1 in
    a) echo "clean lines of 60-80, CR LF" ;;
    b) echo "as a, ~1% lines with tab, overstrike or byte >127" ;;
    c) echo "random bytes, no Ctrl-Z" ;;
    e) echo "lines of 4-12, CR LF" ;;
    f) echo "one run, tab every ~70, 4096 bad bytes" ;;
    g) echo "one run, tab every ~70, nothing bad" ;;
    h) echo "$MILLION_LINES clean lines of 60-80, CR LF" ;;
    s) echo "$SMALL_SIZE bytes as b" ;;
    A) echo "clean lines of 60-80, LF" ;;
    E) echo "lines of 4-12, LF" ;;
    L) echo "terminal log: as A, colour codes on 20% of lines" ;;
    U) echo "UTF-8, as A with accents or dashes on 1 line in 8" ;;
    M) echo "UTF-8 words of 6 scripts, 40-60 characters, LF, 1% bad" ;;
    esac
}

input_path() {
    case $1 in
    a) echo "$bench_dir/inputs/a-clean-$size.txt" ;;
    b) echo "$bench_dir/inputs/b-dirty-$size.txt" ;;
    c) echo "$bench_dir/inputs/c-random-$size.bin" ;;
    e) echo "$bench_dir/inputs/e-short-$size.txt" ;;
    f) echo "$bench_dir/inputs/f-run-bad-$size.bin" ;;
    g) echo "$bench_dir/inputs/g-run-clean-$size.bin" ;;
    h) echo "$bench_dir/inputs/h-clean-${MILLION_LINES}-lines.txt" ;;
    s) echo "$bench_dir/inputs/s-dirty-$SMALL_SIZE.txt" ;;
    A) echo "$bench_dir/inputs/A-clean-lf-$size.txt" ;;
    E) echo "$bench_dir/inputs/E-short-lf-$size.txt" ;;
    L) echo "$bench_dir/inputs/L-log-$size.txt" ;;
    U) echo "$bench_dir/inputs/U-utf8-ascii-$size.txt" ;;
    M) echo "$bench_dir/inputs/M-utf8-mixed-$size.txt" ;;
    esac
}

# Writes an input under a temporary name first, so that a generation that is
# cut short never leaves a file that looks complete.
make_input() {
    local letter=$1 path kind unit=--bytes count=$size
    path=$(input_path "$letter")
    [[ $regenerate == no && -f $path ]] && return
    case $letter in
    a) kind=clean ;; b) kind=dirty ;; c) kind=random ;; e) kind=short ;;
    f) kind=run-bad ;; g) kind=run-clean ;;
    h) kind=clean; unit=--lines; count=$MILLION_LINES ;;
    s) kind=dirty; count=$SMALL_SIZE ;;
    A) kind=clean-lf ;; E) kind=short-lf ;; L) kind=log ;; U) kind=utf8-ascii ;; M) kind=utf8-mixed ;;
    esac
    echo "== generating $(basename "$path")"
    "$GENERATE" "$kind" "$unit" "$count" "$path.partial" | sed 's/^/   /'
    mv "$path.partial" "$path"
}
