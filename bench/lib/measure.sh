# measure.sh - one case of bench/run measured where it runs: the warm-up, the
# rounds of the program and its counterpart one after the other, and the row of
# the table that holds their medians (or says why the case was skipped).
# Sourced by bench/run, which sets rounds and out_dir.
# shellcheck shell=bash
# shellcheck disable=SC2034  # what is set here is read by the other files
# shellcheck disable=SC2154  # bench/run and the other files set what is read here

ROWS=()
FAILED=0
# The names of the inputs relative to the output directory, for run_relative_names.
declare -A RELATIVE_NAMES

# One row of the table from the times of the rounds (microseconds, one per line).
add_row() {
    local name=$1 letter=$2 bytes=$3 counterpart=$4 rss=$5 check=$6 a_times=$7 b_times=$8 ratios=$9
    local a_us b_us ratio low high
    a_us=$(median <<<"$a_times")
    b_us=$(median <<<"$b_times")
    ratio=$(median <<<"$ratios")
    low=$(sort -g <<<"$ratios" | head -1)
    high=$(sort -g <<<"$ratios" | tail -1)
    ROWS+=("$(printf '%-20s %-2s %8.1f %10s %9s %-12s %9s %6.2f %13s %9s  %s' \
        "$name" "$letter" "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')" \
        "$(mib_per_s "$bytes" "$a_us")" "$(awk -v u="$a_us" 'BEGIN { printf "%.3f", u / 1e6 }')" \
        "$counterpart" "$(mib_per_s "$bytes" "$b_us")" "$ratio" \
        "$(printf '%.2f-%.2f' "$low" "$high")" "$rss" "$check")")
}

# A case that cannot run here: a line now and a row in the table.
skip_case() {  # name, input letter, why
    echo "== $1: skipped, $3"
    ROWS+=("$(printf '%-20s %-2s skipped: %s' "$1" "$2" "$3")")
}

# A case whose program and counterpart both run here, stdout to /dev/null.
run_plain_case() {
    local name=$1 letter=$2 options=$3 counterpart=$4 check=$5 place=$6
    local input bytes rss check_result
    input=$(input_path "$letter")
    bytes=$(stat -c %s "$input")
    local run_a=run_veldanox run_b
    case $counterpart in
    tr-many) run_a=run_veldanox_many; run_b=run_tr_many ;;
    tr-expand) run_b=run_tr_expand ;;
    cat) run_b=run_cat ;;
    cat-null) run_b=run_cat_null ;;
    cat-sync) run_b=run_cat_sync ;;
    tr-d) run_b=run_tr_d ;;
    sed-colours) run_b=run_sed_colours ;;
    iconv) run_b=run_iconv ;;
    relative-names)
        run_b=run_relative_names
        RELATIVE_NAMES[$input]=$(realpath --relative-to="$out_dir" "$input")
        ;;
    esac
    place_case "$place" "$input" || { skip_case "$name" "$letter" "$PLACE_SKIP"; return; }
    echo "== $name: $(describe_case "$name") ($rounds rounds)"
    [[ -z $place ]] || echo "   input $RUN_INPUT on $(file_system_of "$RUN_INPUT")"
    # The warm-up: the program under the RSS probe (its output is checked), then
    # the counterpart once, so that both start the rounds with the input cached.
    "$PREPARE_A"
    set_output_words "$options"
    # shellcheck disable=SC2086
    peak_rss_of "$VELDANOX" "$RUN_INPUT" "${OUTPUT_WORDS[@]}" /FNUL: $options </dev/null >/dev/null
    rss=$RSS_KIB
    check_result=$(check_output "$check" "$input" "$options")
    [[ $check_result == ok* || $check_result == - ]] || FAILED=1
    [[ $place != xfs ]] || check_result+=$(extents_note "$CASE_OUT_A")
    local status
    status=$(expected_status "$options" "$RUN_STATUS")
    "$PREPARE_B"
    "$run_b" "$RUN_INPUT" "$options"
    if [[ $counterpart == relative-names ]] && ! cmp -s "$OUT_A" "$OUT_B"; then
        check_result+=", A and B differ"
        FAILED=1
    fi
    local a_times="" b_times="" ratios="" round
    for ((round = 1; round <= rounds; round++)); do
        "$PREPARE_A"
        timed "$run_a" "$RUN_INPUT" "$options"
        local a_us=$TIMED_US
        if ((TIMED_STATUS != status)); then
            echo "   round $round: veldanox ended with status $TIMED_STATUS, not $status" >&2
            FAILED=1
        fi
        "$PREPARE_B"
        timed "$run_b" "$RUN_INPUT" "$options"
        local b_us=$TIMED_US
        ((TIMED_STATUS == 0)) || { echo "   round $round: $counterpart ended with status $TIMED_STATUS" >&2; FAILED=1; }
        printf '   round %d: veldanox %.3f s, %s %.3f s\n' "$round" "$(awk -v u="$a_us" 'BEGIN { print u / 1e6 }')" \
            "$counterpart" "$(awk -v u="$b_us" 'BEGIN { print u / 1e6 }')"
        a_times+="$a_us"$'\n'
        b_times+="$b_us"$'\n'
        ratios+="$(awk -v a="$a_us" -v b="$b_us" 'BEGIN { printf "%.4f", b / a }')"$'\n'
    done
    remove_output_a
    remove_output_b
    unplace_case "$place"
    add_row "$name" "$letter" "$bytes" "$counterpart" "$rss" "$check_result" \
        "${a_times%$'\n'}" "${b_times%$'\n'}" "${ratios%$'\n'}"
}
