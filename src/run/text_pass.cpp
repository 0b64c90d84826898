// text_pass.cpp - the text pass: read, translate, repair, compare, write, show.
#include "run/run.h"

namespace run {

namespace {

constexpr char BACKSPACE = 8;
constexpr char TAB = 9;

// The bytes that cleaning leaves as they are: a line made only of them comes
// through translation and repair unchanged and is never bad.
std::array<bool, 256> untouched_bytes(const clean::TranslationTable& table)
{
    std::array<bool, 256> untouched{};
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        untouched[static_cast<std::size_t>(c)] = table.keeps(byte) && byte != TAB && byte != BACKSPACE;
    }
    return untouched;
}

bool is_untouched(std::string_view line, const std::array<bool, 256>& untouched)
{
    for (const char byte : line) {
        if (!untouched[static_cast<unsigned char>(byte)])
            return false;
    }
    return true;
}

}  // namespace

void run_text_pass(Run& run)
{
    run.line_count = 0;
    run.bad_count = 0;
    const report::FieldTemplate status_line(report::TEMPLATE_LINES_PROCESSED);
    const std::array<bool, 256> untouched = untouched_bytes(run.table);
    const bool has_report = !run.settings.report_name.empty();
    const auto show_status = [&] {
        if (run.settings.quiet)
            return;
        run.console.move_to_row(run.status_row);
        const std::string& time = run.console.time_text();
        const report::FieldValue values[] = {time, run.line_count, run.bad_count};
        run.console.print_template(status_line, values);
    };
    LineReader reader(run.channels.input);
    // Plain lines with CR LF come out byte for byte as they went in. Runs of them
    // are written straight from the reader's block in one piece, which must happen
    // before the reader reads on and before the run can end.
    std::string_view unchanged;
    const auto write_unchanged = [&] {
        run.channels.output.write(unchanged);
        unchanged = {};
    };
    std::string line;
    std::string as_read;
    std::string work;
    const auto add_unchanged = [&](std::string_view bytes) {
        unchanged = unchanged.empty() ? bytes : std::string_view(unchanged.data(), unchanged.size() + bytes.size());
    };
    for (;;) {
        // Once no key can come any more, every test before a line would say no: a
        // run of plain lines is then taken in one go, and only their status lines
        // are drawn one by one.
        if (run.keyboard.keys_exhausted()) {
            const LineReader::PlainLines lines = reader.take_plain_lines();
            add_unchanged(lines.bytes);
            if (run.settings.quiet) {
                run.line_count += lines.count;
            } else {
                for (int64_t i = 0; i < lines.count; ++i) {
                    ++run.line_count;
                    show_status();
                }
            }
        }
        if (const std::string_view plain = reader.take_plain_line(); !plain.empty()) {
            if (esc_pressed(run)) {
                write_unchanged();
                abort_run(run);
            }
            add_unchanged(plain);
            ++run.line_count;
            show_status();
            continue;
        }
        write_unchanged();
        if (reader.input_at_end())
            break;
        if (esc_pressed(run))
            abort_run(run);
        // The view of the line as read stays valid until the next line is read.
        std::string_view cleaned = reader.read_text_line();
        ++run.line_count;
        if (!reader.line_is_plain() && !is_untouched(cleaned, untouched)) {
            as_read = cleaned;
            line = cleaned;
            clean::translate_in_place(line, run.table);
            if (clean::repair_line(line, work) == clean::Repair::TooLong)
                termination::raise_fatal_error(termination::ILLEGAL_FUNCTION_CALL);
            if (line != as_read) {
                ++run.bad_count;
                if (has_report)
                    report::report_bad_line(run, as_read);
            }
            cleaned = line;
        }
        run.channels.output.write_text_line(cleaned);
        show_status();
    }
}

}  // namespace run
