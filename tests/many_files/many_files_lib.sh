# many_files_lib.sh - the fixture and the checks of the many-files tests,
# sourced by them: FILE_COUNT dirty files under texts/ in a directory of their
# own, with names that need quoting, one name listed that does not exist and
# one that is a directory; then, after the runs, every file cleaned with its
# backup beside it, every record of the shared report whole, and each name's
# exit status as the driver logged it.

readonly FILE_COUNT=200
readonly LINES_PER_FILE=1000
readonly MISSING_ID=200
readonly DIRECTORY_ID=201

# The name of file ID (three digits): some with a blank, a quote or a "$".
name_of() {
    local id=$1
    case $id in
    013) echo "it's-$id.txt" ;;
    099) echo "cost-\$HOME-$id.txt" ;;
    *7) echo "file $id.txt" ;;
    "$MISSING_ID") echo "gone-$id.txt" ;;
    "$DIRECTORY_ID") echo "folder-$id.txt" ;;
    *) echo "file-$id.txt" ;;
    esac
}

# Lines of file ID; every line has one control byte, which becomes a blank.
file_lines() {
    awk -v id="$1" -v lines="$LINES_PER_FILE" -v bad="$2" \
        'BEGIN { for (j = 1; j <= lines; ++j) printf "id=%s line=%d %s end\r\n", id, j, bad }'
}

# make_fixture DIR: DIR/texts with the files, DIR/names with every name
# (also the missing one and the directory) as DIR/texts/NAME, NUL-ended.
make_fixture() {
    local dir=$1 i id
    mkdir -p "$dir/texts"
    : > "$dir/names"
    for ((i = 0; i < FILE_COUNT + 2; ++i)); do
        printf -v id '%03d' "$i"
        if ((i < FILE_COUNT)); then
            file_lines "$id" $'\001' > "$dir/texts/$(name_of "$id")"
        fi
        printf '%s\0' "$dir/texts/$(name_of "$id")" >> "$dir/names"
    done
    mkdir "$dir/texts/$(name_of "$DIRECTORY_ID")"
}

# check_files DIR: each file cleaned, its original as NAME.BAK, nothing else
# beside them; the directory is still an empty directory.
check_files() {
    local dir=$1 i id name base failures=0
    for ((i = 0; i < FILE_COUNT; ++i)); do
        printf -v id '%03d' "$i"
        name=$(name_of "$id")
        base=${name%.txt}
        if ! file_lines "$id" ' ' | cmp -s - "$dir/texts/$name"; then
            echo "FAIL: $name is not cleaned"
            ((++failures))
        fi
        if ! file_lines "$id" $'\001' | cmp -s - "$dir/texts/$base.BAK"; then
            echo "FAIL: $base.BAK is not the original"
            ((++failures))
        fi
    done
    local found
    found=$(find "$dir/texts" -mindepth 1 | wc -l)
    if [[ $found != $((2 * FILE_COUNT + 1)) ]]; then
        echo "FAIL: texts/ holds $found entries, not $((2 * FILE_COUNT + 1)) (each file, its backup, the directory):"
        find "$dir/texts" -mindepth 1 ! -name '*.txt' ! -name '*.BAK'
        ((++failures))
    fi
    [[ -z $(ls -A "$dir/texts/$(name_of "$DIRECTORY_ID")") ]] || { echo "FAIL: the directory is no longer empty"; ((++failures)); }
    ((failures == 0))
}

# check_report REPORT: one record for each file, each one whole: the
# separator, the run line naming that file, and its lines as they were read,
# in order, each line ended by CR LF; nothing before the first separator.
check_report() {
    LC_ALL=C awk -v want="$FILE_COUNT" -v lines="$LINES_PER_FILE" '
        function fail(text) { if (++failures <= 10) print "FAIL: report: " text }
        function close_record() {
            if (in_record && entries != lines)
                fail("the record of " id " holds " entries " lines, not " lines)
        }
        BEGIN { separator = sprintf("%50s", ""); gsub(/ /, "-", separator) }
        !sub(/\r$/, "") { fail("line " NR " does not end with CR LF") }
        $0 == separator { close_record(); in_record = 1; ++records; line = 0; entries = 0; id = ""; next }
        !in_record { fail("line " NR " stands before the first separator"); next }
        ++line == 1 {
            if ($0 !~ /^[0-9][0-9]-[0-9][0-9]-[0-9][0-9][0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] .*[0-9][0-9][0-9]\.txt$/)
                fail("line " NR " is no run line: " $0)
            id = substr($0, length($0) - 6, 3)
            if (seen[id]++) fail("a second record of " id)
            next
        }
        { ++entries; if ($0 != "id=" id " line=" entries " \001 end") fail("line " NR " in the record of " id ": " $0) }
        END {
            close_record()
            if (records != want) fail(records " records, not " want)
            exit failures > 0
        }' "$1"
}

# check_statuses LOG: LOG has one line "STATUS ID" for each name; the missing
# name and the directory failed with 255, every file ended with 0.
check_statuses() {
    awk -v count="$((FILE_COUNT + 2))" -v missing="$MISSING_ID" -v directory="$DIRECTORY_ID" '
        function fail(text) { if (++failures <= 10) print "FAIL: status log: " text }
        {
            want = ($2 == missing || $2 == directory) ? 255 : 0
            if ($1 != want) fail($2 " ended with " $1 ", not " want)
            if (seen[$2]++) fail($2 " twice")
        }
        END { if (NR != count) fail(NR " statuses, not " count); exit failures > 0 }' "$1"
}

# The ID at the end of each name in a log line, after its status: "STATUS ID".
status_and_id() {
    sed -E 's/^([0-9]+)[[:space:]].*([0-9]{3})\.txt.*$/\1 \2/'
}
