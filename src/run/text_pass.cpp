// text_pass.cpp - the text pass: read, translate, repair, compare, write, show.
#include "run/run.h"

namespace run {

namespace {

constexpr char BACKSPACE = 8;
constexpr char TAB = 9;
constexpr std::size_t LINE_COUNT_FIELD = 1;  // the status line: time, lines, bad lines
// Lines taken at once whose status lines share one reading of the clock: some
// microseconds' worth, while the clock itself moves on every few milliseconds.
constexpr int64_t CLOCK_READ_LINES = 256;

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

// One text pass over channel #1. Plain lines with CR LF come out byte for byte
// as they went in: runs of them are written straight from the reader's block in
// one piece, which must happen before the reader reads on and before the run
// can end.
class TextPass {
public:
    explicit TextPass(Run& run)
        : m_run(run), m_untouched(untouched_bytes(run.table)), m_reader(run.channels.input)
    {
        // Esc is also noticed inside one long line, between the blocks it spans.
        m_reader.call_between_blocks([this] {
            if (esc_pressed(m_run))
                abort_run(m_run);
        });
    }

    void run_pass();

private:
    // Takes the plain lines that follow, as far as the tests before them allow.
    void take_plain_lines();
    void clean_line(std::string_view as_read);
    // Shows the status line; with read_clock false it keeps the time text as
    // last read.
    void show_status(bool read_clock = true);
    // Shows the status lines of count more lines.
    void show_statuses(int64_t count);
    void add_unchanged(std::string_view bytes);
    void write_unchanged();

    Run& m_run;
    const report::FieldTemplate m_status_line{report::TEMPLATE_LINES_PROCESSED};
    const std::array<bool, 256> m_untouched;
    LineReader m_reader;
    std::string_view m_unchanged;  // a view into the reader's block
    std::string m_line;
    std::string m_work;
    // What the last status line showed.
    bool m_status_shown = false;
    int64_t m_shown_time_serial = 0;
    int64_t m_shown_line_count = 0;
    int64_t m_shown_bad_count = 0;
};

void TextPass::run_pass()
{
    m_run.line_count = 0;
    m_run.bad_count = 0;
    // Most cleaned copies are about as long as their input.
    m_run.channels.output.reserve(m_run.channels.input.size());
    for (;;) {
        take_plain_lines();
        write_unchanged();
        if (m_reader.input_at_end())
            return;
        if (esc_pressed(m_run))
            abort_run(m_run);
        // The view of the line as read stays valid until the next line is read.
        const std::string_view as_read = m_reader.read_text_line();
        ++m_run.line_count;
        if (m_reader.line_is_plain() || is_untouched(as_read, m_untouched))
            m_run.channels.output.write_text_line(as_read);
        else
            clean_line(as_read);
        show_status();
    }
}

void TextPass::take_plain_lines()
{
    for (;;) {
        // Once no key can come any more, every test before a line would say no:
        // the run of plain lines is then taken in one go, and only their status
        // lines are drawn one by one.
        if (m_run.keyboard.keys_exhausted()) {
            const LineReader::PlainLines lines = m_reader.take_plain_lines();
            add_unchanged(lines.bytes);
            show_statuses(lines.count);
            return;
        }
        const std::string_view plain = m_reader.take_plain_line();
        if (plain.empty())
            return;
        if (esc_pressed(m_run)) {
            write_unchanged();
            abort_run(m_run);
        }
        add_unchanged(plain);
        ++m_run.line_count;
        show_status();
    }
}

void TextPass::clean_line(std::string_view as_read)
{
    m_line.resize(as_read.size());
    clean::translate_copy(as_read, m_line.data(), m_run.table);
    if (clean::repair_line(m_line, m_work) == clean::Repair::TooLong)
        termination::raise_fatal_error(termination::ILLEGAL_FUNCTION_CALL);
    if (m_line != as_read) {
        ++m_run.bad_count;
        if (m_run.settings.has_report())
            report::report_bad_line(m_run.channels.report, as_read);
    }
    m_run.channels.output.write_text_line(m_line);
}

void TextPass::show_status(bool read_clock)
{
    if (m_run.settings.quiet)
        return;
    report::Console& console = m_run.console;
    console.move_to_row(m_run.status_row);
    const std::string& time = read_clock || !m_status_shown ? console.time_text() : console.last_time_text();
    // Most status lines differ from the one before only by one more line.
    const bool one_more_line = m_status_shown && m_run.line_count == m_shown_line_count + 1 &&
                               m_run.bad_count == m_shown_bad_count &&
                               console.time_text_serial() == m_shown_time_serial;
    if (one_more_line) {
        console.print_template_counted_up(m_status_line, LINE_COUNT_FIELD);
    } else {
        const report::FieldValue values[] = {time, m_run.line_count, m_run.bad_count};
        console.print_template(m_status_line, values);
        m_shown_time_serial = console.time_text_serial();
        m_shown_bad_count = m_run.bad_count;
        m_status_shown = true;
    }
    m_shown_line_count = m_run.line_count;
}

void TextPass::show_statuses(int64_t count)
{
    if (m_run.settings.quiet) {
        m_run.line_count += count;
        return;
    }
    // On a terminal each of these status lines covers the one before, and the
    // screen is only brought up to date every few milliseconds: when the last
    // of them, the widest, scrolls nothing, it alone is drawn. Redirected, every
    // line is kept.
    report::Console& console = m_run.console;
    if (count > 1 && console.kind() == report::ConsoleKind::Terminal) {
        const report::FieldValue values[] = {console.time_text(), m_run.line_count + count, m_run.bad_count};
        const std::size_t width = m_status_line.render(values).size();
        if (console.redraws_in_place(m_run.status_row, width)) {
            m_run.line_count += count;
            show_status();
            return;
        }
        // The template now holds that last line: the next status line is rendered whole.
        m_status_shown = false;
    }
    // The lines were taken at one moment; their status lines read the clock
    // again only every so many lines, far more often than the clock moves on.
    for (int64_t i = 0; i < count; ++i) {
        ++m_run.line_count;
        show_status(i % CLOCK_READ_LINES == 0);
    }
}

void TextPass::add_unchanged(std::string_view bytes)
{
    m_unchanged = m_unchanged.empty() ? bytes
                                      : std::string_view(m_unchanged.data(), m_unchanged.size() + bytes.size());
}

void TextPass::write_unchanged()
{
    m_run.channels.output.write(m_unchanged);
    m_unchanged = {};
}

}  // namespace

void run_text_pass(Run& run)
{
    TextPass(run).run_pass();
}

}  // namespace run
