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

Console::Console(ConsoleSink& sink, ClockSource& clock, ConsoleKind kind, platform::WindowSize size,
                 TerminalState* terminal)
    : m_sink(sink), m_clock(clock), m_kind(kind), m_terminal(terminal)
{
    if (kind == ConsoleKind::Terminal) {
        m_screen = std::make_unique<Screen>(size.rows, size.columns);
        m_view = std::make_unique<TerminalView>(*m_screen);
        return;
    }
    start_stream();
}

void Console::start()
{
    m_started = true;
    m_last_update = m_clock.steady_milliseconds();
    if (!m_screen)
        return;
    if (may_draw())
        take_screen();
    else
        start_stream();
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

namespace {

// A text that does not fit in what is left of the row starts on the next row,
// unless it already starts in column 1.
bool starts_on_next_row(int column, int columns, std::size_t length)
{
    const auto columns_left = static_cast<std::size_t>(std::max(columns - (column - 1), 0));
    return column != 1 && length > columns_left;
}

}  // namespace

void Console::print_text(std::string_view text)
{
    // The screen and the stream each fold by their own rows.
    if (m_screen && starts_on_next_row(m_screen->cursor_column(), m_screen->columns(), text.size()))
        m_screen->line_end();
    if (m_stream) {
        write_held_status();
        if (starts_on_next_row(m_stream->column(), STREAM_COLUMNS, text.size()))
            m_stream->end_line();
    }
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
    if (m_screen) {
        if (plain)
            m_screen->put_glyphs(line);
        else
            m_screen->put_text(line);
        m_screen->line_end();
    }
    if (m_stream) {
        write_held_status();
        if (plain) {
            m_stream->put_line(line);
        } else {
            m_stream->put_text(line);
            m_stream->end_line();
        }
    }
    pace();
}

void Console::print_status_line(int row, std::string_view line, bool plain)
{
    move_to_row(row);
    if (!m_screen || !m_stream) {
        print_rendered_line(line, plain);
        return;
    }
    // The stream on a terminal: a person reads it, so a status line waits for
    // the next update, and one that another follows before then is never written.
    if (plain)
        m_screen->put_glyphs(line);
    else
        m_screen->put_text(line);
    m_screen->line_end();
    m_held_status.assign(line);
    m_held_plain = plain;
    m_status_held = true;
    pace();
}

void Console::print_status_template(int row, const FieldTemplate& pattern, std::span<const FieldValue> values)
{
    print_status_line(row, pattern.render(values), shows_as_is(values, m_kind));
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
    if (m_screen)
        m_screen->put_text(text);
    if (m_stream) {
        write_held_status();
        m_stream->put_text(text);
    }
}

void Console::end_line()
{
    if (m_screen)
        m_screen->line_end();
    if (m_stream) {
        write_held_status();
        m_stream->end_line();
    }
}

void Console::write_held_status()
{
    if (!m_status_held)
        return;
    m_status_held = false;
    if (m_held_plain) {
        m_stream->put_line(m_held_status);
        return;
    }
    m_stream->put_text(m_held_status);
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
    if (!m_screen) {
        m_stream->flush();
        return;
    }
    if (m_started && m_terminal != nullptr && m_terminal->take_change())
        follow_change();
    m_last_update = m_clock.steady_milliseconds();
    m_last_update_wall = m_clock.wall_milliseconds();
    if (m_stream) {
        write_held_status();
        m_stream->flush();
        return;
    }
    const std::string update = m_view->update();
    if (!update.empty()) {
        m_sink.write(update);
        keep_for_signal(m_view->finish());
    }
}

void Console::write_direct(std::string_view bytes)
{
    bring_up_to_date();
    if (m_screen) {
        for (const char byte : bytes) {
            if (byte == '\r')
                m_screen->carriage_return();
            else if (byte == '\n')
                m_screen->line_feed();
            else
                m_screen->put(byte);
        }
    }
    if (m_stream) {
        m_sink.write(bytes);
        return;
    }
    bring_up_to_date();
}

bool Console::takes_keys_from_terminal() const
{
    return m_terminal == nullptr || m_terminal->takes_keys();
}

void Console::release()
{
    bring_up_to_date();
    if (m_drawing && m_started)
        m_sink.write(m_view->finish());
    m_started = false;
    m_drawing = false;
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
    if (m_signal_restore_length == 0)
        return;
    m_sink.write_from_signal({m_signal_restore, m_signal_restore_length});
    m_given_back = 1;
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
