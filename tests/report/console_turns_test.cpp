// console_turns_test.cpp - a terminal console between its screen and the stream,
// as the terminal's owner allows, and the pace of the stream on a terminal.
#include "report/report.h"

#include "support/console_fakes.h"
#include "support/terminal_emulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using report::Console;
using report::ConsoleKind;

using testing_support::RecordingSink;
using testing_support::SettableClock;
using testing_support::TerminalEmulator;

// A terminal whose foreground and window the test sets.
class SettableTerminal final : public report::TerminalState {
public:
    bool take_change() override
    {
        const bool was = changed;
        changed = false;
        return was;
    }
    bool may_draw(const platform::WindowSize&) override { return drawable; }
    bool takes_keys() const override { return drawable; }

    bool drawable = true;
    bool changed = false;
};

constexpr platform::WindowSize SMALL = {5, 20};

class TurningConsole : public testing::Test {
protected:
    // The bytes written since the last call.
    std::string take_written()
    {
        std::string bytes;
        bytes.swap(m_sink.bytes);
        return bytes;
    }
    // Lets the terminal change, then brings the console up to date.
    void change_terminal(bool drawable)
    {
        m_terminal.drawable = drawable;
        m_terminal.changed = true;
        m_console.bring_up_to_date();
    }

    RecordingSink m_sink;
    SettableClock m_clock;
    SettableTerminal m_terminal;
    Console m_console{m_sink, m_clock, ConsoleKind::Terminal, SMALL, &m_terminal};
};

// The rows a terminal of the screen's size shows after bytes.
std::vector<std::string> shown_after(const std::string& bytes)
{
    TerminalEmulator terminal(SMALL.rows, SMALL.columns);
    terminal.feed(bytes);
    return terminal.screen_text();
}

}  // namespace

TEST_F(TurningConsole, GivesTheScreenUpForTheStreamAndShowsItWholeWhenItMayDrawAgain)
{
    m_console.start();
    m_console.print_line("one");
    m_console.bring_up_to_date();
    const std::string drawn = take_written();
    EXPECT_EQ(drawn.substr(0, 7), "\x1b[1;4r\x1b");

    // The line printed before the turn is shown on the screen first; then the
    // scroll region is reset, and plain lines follow from a fresh line.
    m_console.print_line("two");
    change_terminal(false);
    EXPECT_FALSE(m_console.draws_screen());
    m_console.print_line("three");
    m_console.bring_up_to_date();
    const std::string turned = take_written();
    const std::string stream = "\x1b[r\x1b[3;1H\r\nthree\r\n";
    ASSERT_GE(turned.size(), stream.size());
    EXPECT_EQ(turned.substr(turned.size() - stream.size()), stream);
    EXPECT_EQ(shown_after(drawn + turned.substr(0, turned.size() - stream.size())),
              (std::vector<std::string>{"one", "two", "", "", ""}));

    // Back to the screen: the window's lines go into the scrollback, and every
    // row of the screen is drawn.
    change_terminal(true);
    EXPECT_TRUE(m_console.draws_screen());
    const std::string back = take_written();
    EXPECT_EQ(back.substr(0, 16), "\x1b[1;4r\x1b[4;1H\n\n\n\n");
    EXPECT_EQ(shown_after("stream lines\r\nthat filled\r\nthe window\r\n" + back),
              (std::vector<std::string>{"one", "two", "three", "", ""}));
}

TEST_F(TurningConsole, AfterAStopWritesNothingOfTheScreenUnlessItMayDraw)
{
    m_console.start();
    m_console.print_line("one");
    m_console.bring_up_to_date();
    (void)take_written();
    // The stop puts the terminal back; the shell writes what it likes.
    m_console.suspend_from_signal();
    EXPECT_EQ(take_written(), "\x1b[r\x1b[2;1H");

    // Continued in the background: no scroll region, no cursor, just lines.
    change_terminal(false);
    m_console.print_line("two");
    m_console.bring_up_to_date();
    EXPECT_EQ(take_written(), "two\r\n");

    // In the foreground again the screen is set up and drawn whole.
    change_terminal(true);
    EXPECT_EQ(shown_after("[1]+ Stopped\r\n$ fg\r\n" + take_written()),
              (std::vector<std::string>{"one", "two", "", "", ""}));
    // A stop while drawing and a continue in the foreground repaint in place.
    m_console.suspend_from_signal();
    (void)take_written();
    change_terminal(true);
    const std::string repaint = take_written();
    EXPECT_EQ(repaint.substr(0, 6), "\x1b[1;4r");
    EXPECT_EQ(shown_after("[1]+ Stopped\r\n$ fg\r\n" + repaint), (std::vector<std::string>{"one", "two", "", "", ""}));
}

// Status lines reach the stream on a terminal at most every 33 milliseconds of
// the clock and the last always, before the next other line; other lines all come.
TEST(StreamOnATerminal, WritesStatusLinesAtTheScreensPace)
{
    RecordingSink sink;
    SettableClock clock;
    SettableTerminal terminal;
    terminal.drawable = false;
    Console console(sink, clock, ConsoleKind::Terminal, SMALL, &terminal);
    console.start();
    console.print_line("set-up");
    for (int line = 1; line <= 1000; ++line) {
        clock.milliseconds += 1;
        console.print_status_line(3, "status " + std::to_string(line), true);
    }
    console.print_line("summary");
    console.release();
    std::string expected = "set-up\r\n";
    for (int line = 33; line <= 1000; line += 33)
        expected += "status " + std::to_string(line) + "\r\n";
    expected += "status 1000\r\nsummary\r\n";
    EXPECT_EQ(sink.bytes, expected);
}

TEST(StreamOnATerminal, RedirectedStreamKeepsEveryStatusLine)
{
    RecordingSink sink;
    SettableClock clock;
    Console console(sink, clock, ConsoleKind::Redirected);
    std::string expected;
    for (int line = 1; line <= 100; ++line) {
        clock.milliseconds += 1;
        console.print_status_line(3, "status " + std::to_string(line), true);
        expected += "status " + std::to_string(line) + "\r\n";
    }
    console.release();
    EXPECT_EQ(sink.bytes, expected);
}
