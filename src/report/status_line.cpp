// status_line.cpp - the status line of text mode: the time, the lines so far, the bad lines.
#include "report/report.h"

namespace report {

namespace {

constexpr std::size_t LINE_COUNT_FIELD = 1;  // time, lines, bad lines
// Lines taken at once whose status lines share one reading of the clock: some
// microseconds' worth, while the clock itself moves on every few milliseconds.
constexpr int64_t CLOCK_READ_LINES = 256;

}  // namespace

StatusLine::StatusLine(Console& console, int row, bool quiet) : m_console(console), m_row(row), m_quiet(quiet) {}

void StatusLine::show(int64_t lines, int64_t bad, bool read_clock)
{
    if (m_quiet)
        return;
    const std::string& time = read_clock || !m_shown ? m_console.time_text() : m_console.last_time_text();
    // Most status lines differ from the one before only by one more line.
    if (m_shown && lines == m_shown_lines + 1 && bad == m_shown_bad &&
        m_console.time_text_serial() == m_shown_time_serial) {
        m_console.print_status_line(m_row, m_template.render_counted_up(LINE_COUNT_FIELD), m_plain);
    } else {
        const FieldValue values[] = {time, lines, bad};
        m_plain = shows_as_is(values, m_console.kind());
        m_console.print_status_line(m_row, m_template.render(values), m_plain);
        m_shown_time_serial = m_console.time_text_serial();
        m_shown_bad = bad;
        m_shown = true;
    }
    m_shown_lines = lines;
}

void StatusLine::show_lines_taken_at_once(int64_t lines_before, int64_t count, int64_t bad)
{
    if (m_quiet)
        return;
    // On a terminal each of these status lines covers the one before, and the
    // screen is only brought up to date every few milliseconds: when the last
    // of them, the widest, scrolls nothing, it alone is drawn. Redirected, every
    // line is kept.
    if (count > 1 && m_console.kind() == ConsoleKind::Terminal) {
        const FieldValue values[] = {m_console.time_text(), lines_before + count, bad};
        const std::size_t width = m_template.render(values).size();
        if (m_console.redraws_in_place(m_row, width)) {
            show(lines_before + count, bad);
            return;
        }
        // The template now holds that last line: the next status line is rendered whole.
        m_shown = false;
    }
    // The lines were taken at one moment; their status lines read the clock
    // again only every so many lines, far more often than the clock moves on.
    for (int64_t i = 0; i < count; ++i)
        show(lines_before + i + 1, bad, i % CLOCK_READ_LINES == 0);
}

}  // namespace report
