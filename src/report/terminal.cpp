// terminal.cpp - the one owner of the terminal: its modes, the foreground test,
// and the changes (a stop and continue, a new window size) that call for the
// screen to be shown whole again.
//
// The console asks it at each update whether it may draw the screen, and the
// keyboard whether it may take keys; every mode change goes through here. A run
// outside the terminal's foreground process group (started with "&", or
// continued with "bg") leaves the modes alone, takes no keys and draws no screen.
#include "report/report.h"

namespace report {

using platform::STANDARD_INPUT;
using platform::STANDARD_OUTPUT;

Terminal::Terminal(TerminalChoice choice)
{
    m_output_terminal = choice.console == ConsoleUse::Screen && platform::is_terminal(STANDARD_OUTPUT);
    m_stream_terminal = choice.console == ConsoleUse::Stream && choice.stream_fd >= 0 &&
                        platform::is_terminal(choice.stream_fd);
    m_keys = choice.keys == KeyUse::FromTerminal && platform::is_terminal(STANDARD_INPUT);
    m_places_cursor = m_output_terminal && platform::terminal_places_cursor();
    if (m_output_terminal)
        m_window = platform::window_size(STANDARD_OUTPUT);
    if (m_keys)
        m_fd = STANDARD_INPUT;
    else if (m_output_terminal)
        m_fd = STANDARD_OUTPUT;
    m_foreground = m_fd >= 0 && platform::in_foreground(m_fd) ? 1 : 0;
    // Without raw mode the keys still arrive, a line at a time; nothing is lost.
    m_modes_kept = m_keys && platform::keep_terminal_mode(STANDARD_INPUT) == 0;
    take_raw_mode_in_foreground();
}

ConsoleKind Terminal::console_kind() const
{
    // The stream alone on a terminal is a terminal console whose screen is
    // never drawn, so that a person gets the status lines at its pace.
    return m_output_terminal || m_stream_terminal ? ConsoleKind::Terminal : ConsoleKind::Redirected;
}

platform::WindowSize Terminal::screen_size() const
{
    // A window too small for a run at the start gets the stream; the screen
    // kept behind it has the usual size, so that no row a full screen holds is
    // ever off it.
    return window_fits_a_run(m_window) ? m_window : platform::WindowSize{};
}

bool Terminal::takes_keys() const
{
    return m_keys && m_foreground != 0;
}

void Terminal::take_no_keys()
{
    put_modes_back();
    m_modes_kept = false;
    m_keys = false;
}

bool Terminal::take_change()
{
    bool changed = false;
    if (m_continued != 0) {
        m_continued = 0;
        changed = true;
    }
    if (platform::take_window_change()) {
        if (m_output_terminal)
            m_window = platform::window_size(STANDARD_OUTPUT);
        changed = true;
    }
    return changed;
}

bool Terminal::may_draw(const platform::WindowSize& screen)
{
    return m_places_cursor && m_foreground != 0 && window_fits_a_run(m_window) && m_window.rows >= screen.rows &&
           m_window.columns >= screen.columns;
}

void Terminal::release()
{
    put_modes_back();
}

void Terminal::release_from_signal() noexcept
{
    put_modes_back();
}

void Terminal::suspend_from_signal() noexcept
{
    put_modes_back();
}

void Terminal::resume_from_signal() noexcept
{
    // The run may go on in the background ("bg"), where the terminal belongs
    // to someone else: the foreground is asked again before anything is taken.
    m_foreground = m_fd >= 0 && platform::in_foreground(m_fd) ? 1 : 0;
    take_raw_mode_in_foreground();
    m_continued = 1;
}

void Terminal::take_raw_mode_in_foreground() noexcept
{
    if (m_modes_kept && m_foreground != 0 && platform::set_raw_mode() == 0)
        m_raw = 1;
}

void Terminal::put_modes_back() noexcept
{
    // Only modes this run set are put back: a run in the background never
    // touches the terminal.
    if (m_raw == 0)
        return;
    m_raw = 0;
    platform::put_kept_mode();
}

}  // namespace report
