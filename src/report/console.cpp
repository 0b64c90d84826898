// console.cpp - the console operations over a screen model or a redirected stream.
#include "report/report.h"

#include "platform/characters.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

namespace report {

namespace {

constexpr int STREAM_COLUMNS = 80;
// The terminal is brought up to date at most this often during a pass.
constexpr int64_t UPDATE_INTERVAL_MILLISECONDS = 33;

}  // namespace

// The codes all lie below the blank, which a quick test of eight bytes at a
// time rules out; the templates' own text holds none of them.
bool shows_as_is(std::span<const FieldValue> values, ConsoleKind kind)
{
    constexpr uint64_t ONES = 0x0101010101010101ULL;
    constexpr uint64_t HIGH_BITS = 0x8080808080808080ULL;
    for (const FieldValue& value : values) {
        std::string_view text = value.text;
        for (; !platform::SCALAR_BUILD && text.size() >= 8; text.remove_prefix(8)) {
            uint64_t word = 0;
            std::memcpy(&word, text.data(), sizeof word);
            if (((word - ONES * ' ') & ~word & HIGH_BITS) != 0)
                break;
        }
        for (const char byte : text) {
            if (kind == ConsoleKind::Redirected ? byte == '\r' || byte == '\n' : is_screen_code(byte))
                return false;
        }
    }
    return true;
}

Console::Console(ConsoleSink& sink, ClockSource& clock, ConsoleKind kind, platform::WindowSize size)
    : m_sink(sink), m_clock(clock), m_kind(kind)
{
    if (kind == ConsoleKind::Terminal) {
        m_screen = std::make_unique<Screen>(size.rows, size.columns);
        m_view = std::make_unique<TerminalView>(*m_screen);
    }
    if (kind == ConsoleKind::Redirected) {
        m_stream = std::make_unique<ConsoleStream>(m_sink);
        m_signal_stream = m_stream.get();
    }
}

void Console::start()
{
    if (m_view) {
        m_sink.write(m_view->start());
        m_sink.write(m_view->push_into_scrollback());
        keep_for_signal(m_view->finish());
    }
    m_started = true;
    m_last_update = m_clock.steady_milliseconds();
}

void Console::clear_screen()
{
    if (m_screen)
        m_screen->clear_text_area();
}

int Console::cursor_row() const
{
    return m_screen ? m_screen->cursor_row() : 1;
}

void Console::move_to_row(int row)
{
    if (!m_screen)
        return;
    if (row < 1 || row > m_screen->rows())
        termination::raise_described_error(termination::ILLEGAL_FUNCTION_CALL, {}, termination::missing_row_text(row));
    m_screen->move_to(row, 1);
}

void Console::print_text(std::string_view text)
{
    // A text that does not fit in what is left of the row starts on the next row,
    // unless it already starts in column 1.
    const int column = m_screen ? m_screen->cursor_column() : m_stream->column();
    const int columns = m_screen ? m_screen->columns() : STREAM_COLUMNS;
    const auto columns_left = static_cast<std::size_t>(std::max(columns - (column - 1), 0));
    if (column != 1 && text.size() > columns_left)
        end_line();
    put_text(text);
    pace();
}

void Console::print_line(std::string_view text)
{
    print_text(text);
    end_line();
    pace();
}

void Console::print_template(const FieldTemplate& pattern, std::span<const FieldValue> values)
{
    print_rendered_line(pattern.render(values), shows_as_is(values, m_kind));
}

bool Console::redraws_in_place(int row, std::size_t width) const
{
    if (!m_screen || row < 1)
        return false;
    // The rows the line covers, wrapping at the end of each; its line end moves
    // the cursor one row further, which scrolls from the text area's last row.
    const auto columns = static_cast<std::size_t>(m_screen->columns());
    const std::size_t rows_covered = width == 0 ? 1 : (width - 1) / columns + 1;
    return static_cast<std::size_t>(row) - 1 + rows_covered < static_cast<std::size_t>(m_screen->text_rows());
}

void Console::print_rendered_line(std::string_view line, bool plain)
{
    if (!m_screen && plain) {
        m_stream->put_line(line);
        pace_stream();
        return;
    }
    if (plain && m_screen)
        m_screen->put_glyphs(line);
    else
        put_text(line);
    end_line();
    pace();
}

const std::string& Console::time_text()
{
    m_fresh_wall = m_clock.wall_milliseconds();
    return m_time_text.at(m_fresh_wall, m_clock);
}

std::string Console::date_text()
{
    return date_text_of(m_clock.now());
}

void Console::put_text(std::string_view text)
{
    if (m_screen) {
        m_screen->put_text(text);
        return;
    }
    m_stream->put_text(text);
}

void Console::end_line()
{
    if (m_screen) {
        m_screen->line_end();
        return;
    }
    m_stream->end_line();
}

void Console::pace_stream()
{
    // The stream goes out at the terminal's pace, judged by the wall clock as the
    // time text last read it, so that pacing reads no clock of its own.
    if (m_fresh_wall < 0)
        return;
    if (m_last_update_wall < 0 || m_fresh_wall - m_last_update_wall >= UPDATE_INTERVAL_MILLISECONDS ||
        m_fresh_wall < m_last_update_wall) {
        m_last_update_wall = m_fresh_wall;
        m_stream->flush();
    }
    m_fresh_wall = -1;
}

void Console::pace()
{
    if (!m_screen) {
        pace_stream();
        return;
    }
    if (m_fresh_wall >= 0 && m_last_update_wall >= 0) {
        const int64_t elapsed = m_fresh_wall - m_last_update_wall;
        m_fresh_wall = -1;
        // A wall clock set back or far forward is left to the steady clock to judge.
        if (elapsed >= 0 && elapsed < UPDATE_INTERVAL_MILLISECONDS)
            return;
    }
    if (m_clock.steady_milliseconds() - m_last_update >= UPDATE_INTERVAL_MILLISECONDS)
        bring_up_to_date();
}

void Console::bring_up_to_date()
{
    if (!m_view) {
        m_stream->flush();
        return;
    }
    if (platform::take_window_change()) {
        follow_window_change();
        if (!m_view) {
            m_stream->flush();
            return;
        }
    }
    if (m_repaint_requested != 0) {
        // After a stop the terminal is set up anew and shown whole.
        m_repaint_requested = 0;
        m_sink.write(m_view->start());
        m_view->forget_shown();
    }
    const std::string update = m_view->update();
    if (!update.empty()) {
        m_sink.write(update);
        keep_for_signal(m_view->finish());
    }
    m_last_update = m_clock.steady_milliseconds();
    m_last_update_wall = m_clock.wall_milliseconds();
}

void Console::follow_window_change()
{
    // The screen keeps the size it started with; a window that shrank below it
    // could show only part of it.
    const platform::WindowSize size = platform::window_size(platform::STANDARD_OUTPUT);
    if (!window_fits_a_run(size) || size.rows < m_screen->rows() || size.columns < m_screen->columns()) {
        become_stream();
        return;
    }
    m_repaint_requested = 1;
}

void Console::become_stream()
{
    // The terminal scrolls whole again; what it shows stays, and the lines
    // follow from a fresh line below it.
    m_sink.write(m_view->finish());
    m_sink.write(platform::LINE_END);
    m_signal_restore_length = 0;
    m_view.reset();
    m_screen.reset();
    m_kind = ConsoleKind::Redirected;
    m_stream = std::make_unique<ConsoleStream>(m_sink);
    m_signal_stream = m_stream.get();
}

void Console::write_direct(std::string_view bytes)
{
    if (!m_screen) {
        m_stream->flush();
        m_sink.write(bytes);
        return;
    }
    for (const char byte : bytes) {
        if (byte == '\r')
            m_screen->carriage_return();
        else if (byte == '\n')
            m_screen->line_feed();
        else
            m_screen->put(byte);
    }
    bring_up_to_date();
}

void Console::release()
{
    bring_up_to_date();
    if (m_view && m_started)
        m_sink.write(m_view->finish());
    m_started = false;
    m_signal_restore_length = 0;
    m_signal_stream = nullptr;
}

void Console::release_from_signal() noexcept
{
    if (const ConsoleStream* const stream = m_signal_stream; stream != nullptr)
        stream->write_from_signal();
    suspend_from_signal();
}

void Console::suspend_from_signal() noexcept
{
    m_sink.write_from_signal({m_signal_restore, m_signal_restore_length});
}

void Console::resume_from_signal() noexcept
{
    m_repaint_requested = 1;
}

void Console::keep_for_signal(const std::string& restore)
{
    m_signal_restore_length = 0;
    const std::size_t length = std::min(restore.size(), sizeof m_signal_restore);
    std::copy_n(restore.data(), length, m_signal_restore);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    m_signal_restore_length = length;
}

void StandardStreamSink::write(std::string_view bytes)
{
    platform::write_console(m_fd, bytes);
}

void StandardStreamSink::write_from_signal(std::string_view bytes) const noexcept
{
    platform::write_from_signal(m_fd, bytes.data(), bytes.size());
}

platform::LocalTime SystemClock::now()
{
    return platform::local_time_now();
}

int64_t SystemClock::steady_milliseconds()
{
    return platform::steady_milliseconds();
}

int64_t SystemClock::wall_milliseconds()
{
    return platform::wall_milliseconds();
}

}  // namespace report
