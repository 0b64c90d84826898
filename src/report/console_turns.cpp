// console_turns.cpp - a terminal console's turns between the screen and the
// stream: after a stop, a window change, or a run that goes on in the background.
//
// The terminal's owner (terminal.cpp) says whether the screen may be drawn; the
// console keeps its screen all the time, so that taking the terminal back
// shows it whole.
#include "report/report.h"

#include "platform/characters.h"

namespace report {

bool Console::may_draw()
{
    return m_terminal == nullptr || m_terminal->may_draw({m_screen->rows(), m_screen->columns()});
}

void Console::follow_change()
{
    const bool draw = may_draw();
    if (m_drawing && draw) {
        // The terminal is set up anew and shown whole: whatever showed there
        // since (the shell's lines, a frame of another size) is covered.
        m_given_back = 0;
        m_sink.write(m_view->start());
        m_view->forget_shown();
        return;
    }
    if (m_drawing) {
        give_up_screen();
        return;
    }
    if (draw)
        take_screen();
}

void Console::take_screen()
{
    // At the start the terminal's last row is left as it is until the screen
    // writes there; after the stream nothing it shows is the screen's.
    if (m_stream) {
        write_held_status();
        m_stream->flush();
        m_signal_stream = nullptr;
        m_stream.reset();
        m_view->forget_shown();
    }
    m_sink.write(m_view->start());
    m_sink.write(m_view->push_into_scrollback());
    keep_for_signal(m_view->finish());
    m_drawing = true;
    m_given_back = 0;
}

void Console::give_up_screen()
{
    // The terminal scrolls whole again; what it shows stays, and the lines
    // follow from a fresh line below it. A stop has put the terminal back
    // already, and the shell has written since.
    // The lines printed since the last update are shown first, in the frame
    // they were printed for.
    // FIXME: after a stop they are not: the terminal is the shell's by then.
    m_signal_restore_length = 0;
    if (m_given_back == 0) {
        m_sink.write(m_view->update());
        m_sink.write(m_view->finish());
        m_sink.write(platform::LINE_END);
    }
    m_drawing = false;
    start_stream();
}

void Console::start_stream()
{
    if (m_stream)
        return;
    m_stream = std::make_unique<ConsoleStream>(m_sink);
    m_signal_stream = m_stream.get();
}

}  // namespace report
