// console_test.cpp - the console over a screen model and over a redirected stream.
#include "report/report.h"

#include "support/console_fakes.h"
#include "support/screen_picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

using report::Console;
using report::ConsoleKind;
using report::FieldValue;

using testing_support::RecordingSink;
using testing_support::SettableClock;

// Drives a Console with a recording sink and a clock set by the test, then compares what comes
// out. A redirected console is judged mostly by the bytes in the sink, a terminal console mostly
// by the picture of its screen model, rows and cursor together. A console may hold output back, so
// the redirected tests bring it up to date before they read the sink. Templates go through the
// helper here, which compiles the pattern and passes the values as a span over the initializer
// list; the list's array lives until the calling expression ends, long enough for the print.
void print_template(Console& console, std::string_view pattern, std::initializer_list<FieldValue> values)
{
    const report::FieldTemplate compiled(pattern);
    console.print_template(compiled, std::span<const FieldValue>(values.begin(), values.size()));
}

// The whole screen of a terminal console.
std::vector<std::string> picture(const Console& console)
{
    return testing_support::picture(*console.screen());
}

using testing_support::expected_picture;

// Fourteen characters with the two trailing blanks, so on an 80-column row a value of 66
// characters still fits behind it and one of 67 does not.
const std::string LABEL = "Infile file:  ";

// The letters run from A to Z and start over, so a value of 28 characters ends in ZAB. A piece
// that is lost, doubled or shifted shows up in a comparison, which a run of one letter would hide.
std::string value_of_length(std::size_t length)
{
    std::string value;
    while (value.size() < length)
        value += static_cast<char>('A' + value.size() % 26);
    return value;
}

// Rows come before columns. Text scrolls in rows 1 to 24; row 25 stays out of the scrolling.
constexpr platform::WindowSize USUAL = {25, 80};
// Four text rows of ten columns, so a few short lines already scroll and an eleventh character
// wraps.
constexpr platform::WindowSize SMALL = {5, 10};

// The sink and the clock must be declared before the console: members are constructed in that
// order and the console takes both. It goes on reading the clock afterwards, so a test can change
// the time at any point.
class RedirectedConsole : public testing::Test {
protected:
    // What the console wrote, once everything pending has gone out.
    std::string written()
    {
        m_console.bring_up_to_date();
        return m_sink.bytes;
    }

    RecordingSink m_sink;
    SettableClock m_clock;
    Console m_console{m_sink, m_clock, ConsoleKind::Redirected};
};

// Keeps the member order of the fixture above for the same reason. The screen model is current
// after each print, so these tests read it without bringing the terminal up to date first.
class TerminalConsole : public testing::Test {
protected:
    RecordingSink m_sink;
    SettableClock m_clock;
    Console m_console{m_sink, m_clock, ConsoleKind::Terminal, USUAL};
};

}  // namespace

TEST_F(RedirectedConsole, EndsEveryLineWithCarriageReturnLineFeed)
{
    m_console.print_line("first");
    // print_text leaves the line open, so the label and the value share one line, while an empty
    // print_line still ends a line of its own.
    m_console.print_text("label ");
    m_console.print_line("value");
    m_console.print_line("");
    EXPECT_EQ(written(), "first\r\nlabel value\r\n\r\n");
}

TEST_F(RedirectedConsole, WritesEveryCarriageReturnOrLineFeedInATextAsALineEnd)
{
    m_console.print_line("a\rb\nc");
    // The pair counts as two line ends, which gives the empty line between d and e.
    m_console.print_line("d\r\ne");
    // The text field is four wide, two backslashes and two blanks, so the three characters of the
    // value get one blank before the bar. The line feed takes up a position in the field and
    // becomes a line end on output.
    print_template(m_console, "\\  \\|", {"x\ny"});
    EXPECT_EQ(written(), "a\r\nb\r\nc\r\nd\r\n\r\ne\r\nx\r\ny |\r\n");
}

TEST_F(RedirectedConsole, WritesOtherCodesAsTheyAre)
{
    // The length must be given, since a string built from the bare literal would stop at the zero
    // byte.
    m_console.print_line(std::string("\a\t\f\x0b\x1c\x1f\0\b", 8));
    EXPECT_EQ(written(), std::string("\a\t\f\x0b\x1c\x1f\0\b\r\n", 10));
}

TEST_F(RedirectedConsole, PutsAValueThatFitsBehindItsLabel)
{
    m_console.print_text(LABEL);
    m_console.print_line(value_of_length(66));
    EXPECT_EQ(written(), LABEL + value_of_length(66) + "\r\n");
}

TEST_F(RedirectedConsole, StartsAValueTooLongForTheRowOnALineOfItsOwn)
{
    m_console.print_text(LABEL);
    m_console.print_line(value_of_length(67));
    // 14 + 67 is 81, one more than the row holds. The line end goes in before the value, and the
    // label keeps its trailing blanks.
    EXPECT_EQ(written(), LABEL + "\r\n" + value_of_length(67) + "\r\n");
}

TEST_F(RedirectedConsole, CountsTheFitFromTheLastLineEndInsideAText)
{
    // Only the two characters after the line feed count: 2 + 78 fills the 80 columns and stays on
    // the line. After the carriage return below, 2 + 79 is one too many and the value moves down.
    m_console.print_text("earlier\nab");
    m_console.print_line(value_of_length(78));
    m_console.print_text("earlier\rab");
    m_console.print_line(value_of_length(79));
    EXPECT_EQ(written(), "earlier\r\nab" + value_of_length(78) + "\r\n" + "earlier\r\nab\r\n" +
                             value_of_length(79) + "\r\n");
}

TEST_F(RedirectedConsole, NeverFoldsATextThatStartsALine)
{
    // A new line would gain no room for a text that already starts one, so even 200 characters go
    // out unbroken.
    m_console.print_line(value_of_length(200));
    EXPECT_EQ(written(), value_of_length(200) + "\r\n");
}

TEST_F(RedirectedConsole, ClearingAndPlacingTheCursorWriteNothing)
{
    m_console.start();
    m_console.clear_screen();
    m_console.move_to_row(0);
    // A row this far down would end the run on a terminal console; a redirected one accepts it.
    m_console.move_to_row(1000);
    EXPECT_EQ(written(), "");
    // Each status line becomes a line of its own.
    m_console.move_to_row(7);
    print_template(m_console, report::TEMPLATE_LINES_PROCESSED, {"10:00:00", 1, 0});
    m_console.move_to_row(7);
    print_template(m_console, report::TEMPLATE_LINES_PROCESSED, {"10:00:00", 2, 1});
    EXPECT_EQ(written(),
              "10:00:00:  Lines processed           1   Bad lines       0\r\n"
              "10:00:00:  Lines processed           2   Bad lines       1\r\n");
}

TEST_F(RedirectedConsole, GivesTheTimeAndDateOfTheClock)
{
    // The hundredths round to the nearest second: 49 leaves 09:15:00 and 50 gives 09:15:01.
    // Rounding past midnight changes the time alone, so the last row shows 00:00:00 with the date
    // still at 12-31-1994.
    struct Row {
        const char* name;
        platform::LocalTime time;
        std::string time_text;
        std::string date_text;
    };
    // One console for all rows: a time already shown must not stand in for a new one.
    const std::vector<Row> rows = {
        {"QuarterPastNine", {.year = 1994, .month = 1, .day = 8, .hour = 9, .minute = 15}, "09:15:00",
         "01-08-1994"},
        {"SameSecondLater", {.year = 1994, .month = 1, .day = 8, .hour = 9, .minute = 15, .hundredths = 49},
         "09:15:00", "01-08-1994"},
        {"RoundedUp", {.year = 1994, .month = 1, .day = 8, .hour = 9, .minute = 15, .hundredths = 50}, "09:15:01",
         "01-08-1994"},
        {"NextSecond", {.year = 1994, .month = 1, .day = 8, .hour = 9, .minute = 15, .second = 1, .hundredths = 10},
         "09:15:01", "01-08-1994"},
        {"SameSecondNextHour", {.year = 1994, .month = 1, .day = 8, .hour = 10, .minute = 15, .second = 1},
         "10:15:01", "01-08-1994"},
        {"NextDay", {.year = 1994, .month = 1, .day = 9, .hour = 10, .minute = 15, .second = 1}, "10:15:01",
         "01-09-1994"},
        {"WrapsToMidnight",
         {.year = 1994, .month = 12, .day = 31, .hour = 23, .minute = 59, .second = 59, .hundredths = 50},
         "00:00:00", "12-31-1994"},
    };
    // The order of the rows matters, since neighbours differ in just one part of the time.
    // SameSecondNextHour keeps the minute and second of the row before it, so text kept on the
    // strength of those two would be wrong here.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_clock.time = row.time;
        EXPECT_EQ(m_console.time_text(), row.time_text);
        EXPECT_EQ(m_console.date_text(), row.date_text);
    }
}

TEST_F(TerminalConsole, PutsAValueThatFitsBehindItsLabel)
{
    m_console.print_text(LABEL);
    m_console.print_line(value_of_length(66));
    // The line fills all 80 columns, yet its line end leads to row 2 and not row 3, because a full
    // row does not move the cursor down until another character comes.
    EXPECT_EQ(picture(m_console), expected_picture(USUAL, {{1, LABEL + value_of_length(66)}}, 2, 1));
}

TEST_F(TerminalConsole, StartsAValueTooLongForTheRowOnTheNextRow)
{
    m_console.print_text(LABEL);
    m_console.print_line(value_of_length(67));
    EXPECT_EQ(picture(m_console), expected_picture(USUAL, {{1, LABEL}, {2, value_of_length(67)}}, 3, 1));
}

TEST_F(TerminalConsole, WrapsALongTextThatStartsARow)
{
    m_console.print_line(value_of_length(100));
    // The first 80 characters fill row 1 and the other 20 go to row 2. Unlike on a redirected
    // console, the text is split at the edge.
    EXPECT_EQ(picture(m_console),
              expected_picture(USUAL, {{1, value_of_length(80)}, {2, value_of_length(100).substr(80)}}, 3, 1));
}

TEST_F(TerminalConsole, RedrawsTheStatusLineInPlace)
{
    m_console.clear_screen();
    m_console.print_line("banner");
    m_console.print_line("10:00:00:  Reading file until the bitter end...");
    const int status_row = m_console.cursor_row();
    // The rest of the test draws on this row, so a wrong row stops it here.
    ASSERT_EQ(status_row, 3);
    m_console.move_to_row(status_row);
    print_template(m_console, report::TEMPLATE_LINES_PROCESSED, {"10:00:00", 1, 0});
    // The line end of the first status line left the cursor on row 4, so it has to go back up
    // before each redraw.
    m_console.move_to_row(status_row);
    print_template(m_console, report::TEMPLATE_LINES_PROCESSED, {"10:00:01", 2, 1});
    EXPECT_EQ(picture(m_console),
              expected_picture(USUAL,
                               {{1, "banner"},
                                {2, "10:00:00:  Reading file until the bitter end..."},
                                {3, "10:00:01:  Lines processed           2   Bad lines       1"}},
                               4, 1));
}

TEST_F(TerminalConsole, AShorterLineLeavesTheEndOfALongerOneOnItsRow)
{
    m_console.move_to_row(5);
    // 1,000,000 does not fit the seven positions of its field and is printed as %1,000,000, which
    // makes this line three characters longer than the next one.
    print_template(m_console, report::TEMPLATE_DONE_LINES, {"10:00:00", 1000000});
    m_console.move_to_row(5);
    print_template(m_console, report::TEMPLATE_DONE_LINES, {"10:00:00", 5});
    // The second line ends with the 5, and the last three zeros of the first line still stand
    // behind it, hence 5000. Drawing a line does not blank the rest of its row.
    EXPECT_EQ(picture(m_console),
              expected_picture(USUAL, {{5, "10:00:00:  Done.  Number of bad lines:            5000"}}, 6, 1));
}

TEST_F(TerminalConsole, StatusLinesOnTheLastTextRowScrollUpOneRowEach)
{
    // Row 24 is the last one that scrolls. Each line is drawn there and its own line end pushes it
    // up, so after two lines the first is on row 22, the second on row 23 and row 24 is empty.
    m_console.move_to_row(24);
    print_template(m_console, report::TEMPLATE_LINES_PROCESSED, {"10:00:00", 1, 0});
    m_console.move_to_row(24);
    print_template(m_console, report::TEMPLATE_LINES_PROCESSED, {"10:00:00", 2, 0});
    EXPECT_EQ(picture(m_console),
              expected_picture(USUAL,
                               {{22, "10:00:00:  Lines processed           1   Bad lines       0"},
                                {23, "10:00:00:  Lines processed           2   Bad lines       0"}},
                               24, 1));
}

TEST(TerminalConsoleRedraw, SaysALineRedrawsInPlaceExactlyWhenDrawingItTwiceLeavesTheSamePicture)
{
    // Every row of a small screen, and lines that fit, fill, wrap once or fill two rows.
    for (int row = 1; row <= SMALL.rows; ++row) {
        // With ten columns, 10 fills a row exactly, 11 wraps one character and 20 fills two rows.
        for (const std::size_t width : {0, 4, 10, 11, 20}) {
            SCOPED_TRACE("row " + std::to_string(row) + ", width " + std::to_string(width));
            std::vector<std::vector<std::string>> pictures;
            bool in_place = false;
            for (const int times : {1, 2}) {
                RecordingSink sink;
                SettableClock clock;
                Console console(sink, clock, ConsoleKind::Terminal, SMALL);
                // Four different lines on four text rows scroll once and leave row 4 empty. As the
                // rows differ, a further scroll changes the picture.
                for (int filled = 1; filled < SMALL.rows; ++filled)
                    console.print_line("row " + std::to_string(filled));
                // Asked before anything is drawn, in the same state for both passes, so the answer
                // is a prediction and the second pass repeats the first.
                in_place = console.redraws_in_place(row, width);
                for (int i = 0; i < times; ++i) {
                    console.move_to_row(row);
                    // The pattern is made of letters alone, so it has no fields and is printed as
                    // it is, followed by a line end.
                    print_template(console, value_of_length(width), {});
                }
                pictures.push_back(picture(console));
            }
            // On row 3, a width of 10 ends on row 4 without a scroll, so a second draw changes
            // nothing. A width of 11 wraps to row 4, its line end scrolls, and the second picture
            // differs.
            EXPECT_EQ(in_place, pictures[0] == pictures[1]);
        }
    }
}

TEST(TerminalConsoleRedraw, NeverOnARedirectedConsole)
{
    RecordingSink sink;
    SettableClock clock;
    const Console console(sink, clock, ConsoleKind::Redirected);
    // A stream has no rows to go back to, so even a line that would fit a screen row is refused.
    EXPECT_FALSE(console.redraws_in_place(1, 10));
}

TEST_F(TerminalConsole, TemplateOnTheLastRowScrollsTheTextAreaAndStaysThere)
{
    std::map<int, std::string> expected;
    for (int row = 1; row <= 23; ++row) {
        m_console.print_line("row " + std::to_string(row));
        // The line end of the template will scroll the text area by one, so the text of row 1 is
        // lost and the others are expected one row higher.
        if (row >= 2)
            expected[row - 1] = "row " + std::to_string(row);
    }
    m_console.move_to_row(25);
    // The line end from row 25 moves the cursor to row 24 and scrolls rows 1 to 24; the template
    // itself stays on row 25.
    print_template(m_console, report::TEMPLATE_SIZE, {5});
    expected[25] = "  Size in bytes:           5";
    EXPECT_EQ(picture(m_console), expected_picture(USUAL, expected, 24, 1));
}

TEST_F(TerminalConsole, ClearingKeepsTheLastRow)
{
    m_console.print_line("text");
    m_console.move_to_row(25);
    m_console.print_text("bottom");
    m_console.clear_screen();
    EXPECT_EQ(picture(m_console), expected_picture(USUAL, {{25, "bottom"}}, 1, 1));
}

TEST(TerminalConsoleDeathTest, RowOffTheScreenEndsTheRunWithIllegalFunctionCall)
{
    struct Row {
        const char* name;
        platform::WindowSize size;
        int row;
    };
    const std::vector<Row> rows = {
        {"RowZero", USUAL, 0},
        {"BelowTheLastRow", USUAL, 26},
        {"RowZeroOfASmallScreen", SMALL, 0},
        {"BelowTheLastRowOfASmallScreen", SMALL, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The statement runs in a child process, so the redirected standard streams and the exit
        // do not touch the test run. The empty pattern accepts whatever the child writes to its
        // error stream.
        EXPECT_EXIT(
            {
                // The fatal end would wait for a key at a terminal; it must not here.
                (void)std::freopen("/dev/null", "r", stdin);
                (void)std::freopen("/dev/null", "w", stdout);
                RecordingSink sink;
                SettableClock clock;
                Console console(sink, clock, ConsoleKind::Terminal, row.size);
                console.move_to_row(row.row);
            },
            testing::ExitedWithCode(255), "");
    }
}

TEST(TerminalConsolePacing, BringsTheTerminalUpToDateAtMostEvery33Milliseconds)
{
    RecordingSink sink;
    SettableClock clock;
    Console console(sink, clock, ConsoleKind::Terminal, SMALL);
    // The interval runs from here: the 32 milliseconds below are not enough to send anything.
    console.start();
    // The scroll region, then the text area's rows pushed into the scrollback.
    EXPECT_EQ(sink.bytes, "\x1b[1;4r\x1b[4;1H\n\n\n\n");
    sink.bytes.clear();

    console.print_line("one");
    clock.milliseconds += 32;
    console.print_line("two");
    EXPECT_EQ(sink.bytes, "");

    // Now 33 milliseconds have passed since the start, and the next print sends what has piled up.
    // Time alone sends nothing; it takes a print or an explicit update.
    clock.milliseconds += 1;
    console.print_line("three");
    EXPECT_NE(sink.bytes.find("three"), std::string::npos) << sink.bytes;
    sink.bytes.clear();

    console.print_text("four");
    clock.milliseconds += 20;
    console.print_text("five");
    EXPECT_EQ(sink.bytes, "");
    // Only 20 milliseconds have passed, but an explicit update does not wait for the interval.
    console.bring_up_to_date();
    EXPECT_NE(sink.bytes.find("fourfive"), std::string::npos) << sink.bytes;
    sink.bytes.clear();

    // The update just made starts the interval again.
    clock.milliseconds += 32;
    console.print_text("x");
    EXPECT_EQ(sink.bytes, "");
    console.bring_up_to_date();
    sink.bytes.clear();
    // With nothing new on the screen, an explicit update writes no bytes at all.
    console.bring_up_to_date();
    EXPECT_EQ(sink.bytes, "");
}
