# commands.sh - the commands of a case of bench/run: the program's own run, its
# counterparts, and the checks of what the program wrote and the status it
# ended with. Sourced by bench/run, which sets VELDANOX, out_dir, TR_FROM and
# TR_TO; the places set the outputs.
# shellcheck shell=bash
# shellcheck disable=SC2154  # bench/run and the other files set what is read here

# Whether the options hold a word.
has_option() { [[ " $1 " == *" $2 "* ]]; }

# The output words of a run, in OUTPUT_WORDS: the outfile, or none for a check,
# which writes nothing, and for a replace, which writes beside its input. Set
# without a subshell, which would cost each run of the program a process more
# than its counterpart pays.
set_output_words() {  # options words
    OUTPUT_WORDS=()
    has_option "$1" /CHECK && return
    has_option "$1" /REPLACE && return
    OUTPUT_WORDS=("$CASE_OUT_A" /OVERWRITE)
}
run_veldanox() {  # input, options words
    set_output_words "$2"
    # shellcheck disable=SC2086  # the options are separate words
    "$VELDANOX" "$1" "${OUTPUT_WORDS[@]}" /FNUL: $2 </dev/null >/dev/null
}
run_tr_expand() { tr "$TR_FROM" "$TR_TO" <"$1" | expand >"$OUT_B"; }
# The same run as run_veldanox, from the output directory with names relative to
# it; the shell itself changes directory, so that B starts no more processes than A.
run_relative_names() {  # input, options words
    local status=0
    cd "$out_dir" || return
    # shellcheck disable=SC2086  # the options are separate words
    "$VELDANOX" "${RELATIVE_NAMES[$1]}" "${OUT_B##*/}" /OVERWRITE /FNUL: $2 </dev/null >/dev/null || status=$?
    cd "$OLDPWD" || return
    return "$status"
}
run_tr() { tr "$TR_FROM" "$TR_TO" <"$1" >"$2"; }
run_cat() { cat "$1" >"$CASE_OUT_B"; }
run_cat_null() { cat "$1" >/dev/null; }
run_cat_sync() { cat "$1" >"$CASE_OUT_B" && sync "$CASE_OUT_B"; }
# What a user would type to take the control characters out of a Linux file,
# and to take colour codes out of a log.
run_tr_d() { tr -d '\000-\010\013-\037\177' <"$1" >"$CASE_OUT_B"; }
run_sed_colours() { sed 's/\x1b\[[0-9;]*m//g' <"$1" >"$CASE_OUT_B"; }
run_iconv() { iconv -c -f UTF-8 -t UTF-8 <"$1" >"$CASE_OUT_B"; }
# Many short runs one after another: what starting a run costs.
run_veldanox_many() {  # input, options words
    local i
    for ((i = 0; i < STARTUP_RUNS; i++)); do
        run_veldanox "$1" "$2" || return
    done
}
run_tr_many() {
    local i
    for ((i = 0; i < STARTUP_RUNS; i++)); do
        tr "$TR_FROM" "$TR_TO" <"$1" >"$OUT_B" || return
    done
}

# The output of a copy-mode run with the same options, in OUT_CHECK: what a check
# or a replace is held against.
write_copy_mode_output() {  # input, options words
    local words word kept=()
    read -r -a words <<<"$2"
    for word in "${words[@]}"; do
        [[ $word == /CHECK || $word == /REPLACE ]] || kept+=("$word")
    done
    "$VELDANOX" "$1" "$OUT_CHECK" /OVERWRITE /FNUL: "${kept[@]}" </dev/null >/dev/null
}

# What a replace run left: the file holds what a copy gives, the status is 1
# when that equals the input (nothing to change) and 0 otherwise, the backup
# holds the input exactly when the file changed, and no temporary file is left.
# A file with nothing to change is left untouched: the same inode, not written.
check_replaced() {  # input, options words
    local input=$1 expected=0 problems=()
    write_copy_mode_output "$input" "$2"
    cmp -s "$input" "$OUT_CHECK" && expected=1
    cmp -s "$OUT_CHECK" "$RUN_INPUT" || problems+=("DIFFERS from a copy")
    ((RUN_STATUS == expected)) || problems+=("STATUS $RUN_STATUS, not $expected")
    [[ ! -e $(temporary_name_of "$RUN_INPUT") ]] || problems+=("TEMPORARY FILE left")
    if ((expected == 1)); then
        [[ ! -e $(backup_name_of "$RUN_INPUT") ]] || problems+=("BACKUP made")
        [[ $(stat -c '%i %y' "$RUN_INPUT") == "$COPY_IDENTITY" ]] || problems+=("FILE TOUCHED")
    else
        cmp -s "$input" "$(backup_name_of "$RUN_INPUT")" || problems+=("BACKUP differs from input")
    fi
    rm -f "$OUT_CHECK"
    if ((${#problems[@]} > 0)); then
        local IFS=,
        echo "${problems[*]}"
        return
    fi
    echo "ok: = copy, status $expected"
}

# A check's status: 1 when a copy would differ from the input, else 0.
check_status() {  # input, options words
    local expected=0
    write_copy_mode_output "$1" "$2"
    cmp -s "$1" "$OUT_CHECK" || expected=1
    rm -f "$OUT_CHECK"
    ((RUN_STATUS == expected)) && echo "ok: status $expected" || echo "STATUS $RUN_STATUS, not $expected"
}

# Compares the program's output with what it should be; prints "ok" or why not.
check_output() {
    local how=$1 input=$2
    case $how in
    -) echo "-" ;;
    same-as-input) cmp -s "$input" "$CASE_OUT_A" && echo "ok: = input" || echo "DIFFERS from input" ;;
    same-as-copy) check_replaced "$input" "$3" ;;
    status-as-copy) check_status "$input" "$3" ;;
    same-as-sed)
        sed 's/\x1b\[[0-9;]*m//g' <"$input" >"$OUT_CHECK"
        cmp -s "$OUT_CHECK" "$CASE_OUT_A" && echo "ok: = sed" || echo "DIFFERS from sed"
        rm -f "$OUT_CHECK"
        ;;
    same-as-tr)
        run_tr "$input" "$OUT_CHECK"
        cmp -s "$OUT_CHECK" "$CASE_OUT_A" && echo "ok: = tr" || echo "DIFFERS from tr"
        rm -f "$OUT_CHECK"
        ;;
    esac
}

# The status every timed run of the program must end with: the checked warm-up's
# where 1 is an answer (a check found something bad, a replace nothing to change),
# else 0.
expected_status() {  # options words, the warm-up's status
    if (($2 == 1)) && { has_option "$1" /CHECK || has_option "$1" /REPLACE; }; then
        echo 1
        return
    fi
    echo 0
}
