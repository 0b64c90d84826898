# terminal.sh - the cases of bench/run on a pseudo-terminal: the worker that
# runs inside a detached tmux session, and the case that starts the session,
# waits for the worker's results and makes the row of the table from them.
# Sourced by bench/run before it reads its options.
# shellcheck shell=bash
# shellcheck disable=SC2034  # what is set here is read by the other files
# shellcheck disable=SC2154  # bench/run and the other files set what is read here
# shellcheck disable=SC2153  # VELDANOX and OUT_A are set by bench/run and the places
# shellcheck disable=SC2317  # run_a and run_b are called by name

# The worker that runs inside the pseudo-terminal of a detached tmux session.
#   run --tty-worker RESULTS ROUNDS VELDANOX IN OUT_A OUT_B KIND
# KIND "stdout-null": A shows its status lines on the terminal, B is the same run
# with stdout to /dev/null. KIND "quiet": A without /Q on the terminal, B with /Q.
# Standard input is /dev/null in those runs, as in the other cases. KIND
# "stdin-tty": A with /Q and stdout to /dev/null reads its keys from the
# terminal, B is the same run with standard input from /dev/null.
tty_worker() {
    local results=$1 rounds=$2 veldanox=$3 input=$4 out_a=$5 out_b=$6 kind=$7
    local partial="$results.partial"
    : >"$partial"
    echo "size $(stty size 2>/dev/null || echo unknown)" >>"$partial"
    run_a() { "$veldanox" "$input" "$out_a" /OVERWRITE /FNUL: </dev/null; }
    if [[ $kind == stdin-tty ]]; then
        run_a() { "$veldanox" "$input" "$out_a" /OVERWRITE /FNUL: /Q >/dev/null; }
        run_b() { "$veldanox" "$input" "$out_b" /OVERWRITE /FNUL: /Q </dev/null >/dev/null; }
    elif [[ $kind == stdout-null ]]; then
        run_b() { "$veldanox" "$input" "$out_b" /OVERWRITE /FNUL: </dev/null >/dev/null; }
    else
        run_b() { "$veldanox" "$input" "$out_b" /OVERWRITE /FNUL: /Q </dev/null; }
    fi
    rm -f "$out_a" "$out_b"
    peak_rss_of "$veldanox" "$input" "$out_a" /OVERWRITE /FNUL: </dev/null
    echo "rss $RSS_KIB" >>"$partial"
    run_b || true
    local round
    for ((round = 1; round <= rounds; round++)); do
        rm -f "$out_a"
        timed run_a
        local a_us=$TIMED_US a_status=$TIMED_STATUS
        rm -f "$out_b"
        timed run_b
        echo "round $a_us $TIMED_US $a_status $TIMED_STATUS" >>"$partial"
    done
    mv "$partial" "$results"
}

# A case on a real pseudo-terminal: a detached 80x25 tmux session on a server of
# its own (its socket in the output directory), which is shut down afterwards.
run_tty_case() {
    local name=$1 letter=$2 kind=$3 check=$4
    local input bytes socket results conf
    command -v tmux >/dev/null || { skip_case "$name" "$letter" "tmux is not installed"; return; }
    input=$(input_path "$letter")
    bytes=$(stat -c %s "$input")
    socket="$out_dir/tmux-$$.socket"
    results="$out_dir/$name.results"
    conf="$out_dir/tmux.conf"
    echo "set -g status off" >"$conf"
    rm -f "$results" "$results.partial"
    echo "== $name: $(describe_case "$name") ($rounds rounds)"
    local out_b="$out_dir/veldanox-b.out"
    tmux -S "$socket" -f "$conf" new-session -d -s bench -x 80 -y 25 \
        "bash '$SELF' --tty-worker '$results' '$rounds' '$VELDANOX' '$input' '$OUT_A' '$out_b' '$kind'"
    local waited=0
    while [[ ! -f $results ]]; do
        if ! tmux -S "$socket" has-session -t bench 2>/dev/null; then
            [[ -f $results ]] && break
            echo "   the terminal session ended without results" >&2
            rm -f "$socket"
            FAILED=1
            return
        fi
        sleep 1
        waited=$((waited + 1))
        ((waited < 7200)) || { echo "   gave up after two hours" >&2; break; }
    done
    tmux -S "$socket" kill-server 2>/dev/null || true
    rm -f "$socket"
    [[ -f $results ]] || { FAILED=1; return; }
    local terminal_size rss a_times="" b_times="" ratios=""
    terminal_size=$(awk '$1 == "size" { print $2 "x" $3 }' "$results")
    rss=$(awk '$1 == "rss" { print $2 }' "$results")
    [[ $terminal_size == 25x80 ]] || echo "   note: the terminal had $terminal_size (rows x columns), not 25x80"
    while read -r tag a_us b_us a_status b_status; do
        [[ $tag == round ]] || continue
        ((a_status == 0 && b_status == 0)) || { echo "   a run ended with status $a_status / $b_status" >&2; FAILED=1; }
        printf '   veldanox %.3f s, %s %.3f s\n' "$(awk -v u="$a_us" 'BEGIN { print u / 1e6 }')" \
            "$kind" "$(awk -v u="$b_us" 'BEGIN { print u / 1e6 }')"
        a_times+="$a_us"$'\n'
        b_times+="$b_us"$'\n'
        ratios+="$(awk -v a="$a_us" -v b="$b_us" 'BEGIN { printf "%.4f", b / a }')"$'\n'
    done <"$results"
    local check_result
    check_result=$(check_output "$check" "$input")
    [[ $check_result == ok* || $check_result == - ]] || FAILED=1
    cmp -s "$OUT_A" "$out_b" || { check_result+=", A and B differ"; FAILED=1; }
    rm -f "$OUT_A" "$out_b" "$results" "$conf"
    local label="/Q on tty"
    [[ $kind == stdout-null ]] && label="stdout null"
    [[ $kind == stdin-tty ]] && label="stdin null"
    add_row "$name" "$letter" "$bytes" "$label" "$rss" "$check_result" \
        "${a_times%$'\n'}" "${b_times%$'\n'}" "${ratios%$'\n'}"
}
