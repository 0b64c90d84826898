// terminal_view_test.cpp - the bytes that keep a terminal showing the screen model.
#include "report/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using report::Screen;
using report::TerminalView;

}  // namespace

// Checks the bytes that bring a terminal in line with the screen model. A TerminalView is tied to
// one Screen; the test changes the screen and then calls update, which returns what the terminal
// still lacks since the last update: scrolling, changed cells, the cursor position or a beep. Each
// update therefore depends on the ones before it, and tests discard the first one to start from a
// known state. Bytes are sent as UTF-8 glyphs.
TEST(GlyphOf, GivesTheUtf8FormOfTheCodePageGlyph)
{
    struct Row {
        const char* name;
        char byte;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"NulIsBlank", '\0', " "},
        {"SmilingFace", '\x01', "\xE2\x98\xBA"},
        {"EighthNote", '\x0D', "\xE2\x99\xAA"},
        {"LetterItself", 'A', "A"},
        {"TildeItself", '~', "~"},
        {"House", '\x7F', "\xE2\x8C\x82"},
        {"CCedilla", '\x80', "\xC3\x87"},
        {"LightShade", '\xB0', "\xE2\x96\x91"},
        {"DoubleDownAndRight", '\xC9', "\xE2\x95\x94"},
        {"SharpS", '\xE1', "\xC3\x9F"},
        {"NoBreakSpace", '\xFF', "\xC2\xA0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(report::glyph_of(row.byte), row.expected);
    }
}

TEST(TerminalView, StartSetsTheScrollRegionToTheTextArea)
{
    Screen usual(25, 80);
    // The region ends one row above the last, so the terminal's own scrolling leaves the last row
    // alone.
    EXPECT_EQ(TerminalView(usual).start(), "\x1b[1;24r");
    Screen small(5, 10);
    EXPECT_EQ(TerminalView(small).start(), "\x1b[1;4r");
}

TEST(TerminalView, FinishResetsTheScrollRegionAndPlacesTheCursor)
{
    Screen screen(3, 4);
    TerminalView view(screen);
    screen.move_to(2, 3);
    EXPECT_EQ(view.finish(), "\x1b[r\x1b[2;3H");
    // Past the end of a row the cursor stands on its last column.
    screen.move_to(1, 1);
    screen.put_text("abcd");
    // The model's cursor is at column 5 here, which a four-column terminal does not have.
    EXPECT_EQ(view.finish(), "\x1b[r\x1b[1;4H");
}

TEST(TerminalView, FirstUpdateSendsTheTextAreaAndTheCursor)
{
    Screen screen(3, 4);
    TerminalView view(screen);
    screen.put_text("ab");
    // Blank rows of the text area are sent too, because the terminal may show anything before the
    // first update. The last row is left out while nothing is written on it.
    EXPECT_EQ(view.update(), "\x1b[1;1Hab  \x1b[2;1H    \x1b[1;3H");
}

TEST(TerminalView, UpdateSendsNothingWhenNothingChanged)
{
    Screen screen(3, 4);
    TerminalView view(screen);
    screen.put_text("ab");
    (void)view.update();
    EXPECT_EQ(view.update(), "");
    // Writing the same bytes again changes nothing that the terminal shows.
    screen.move_to(1, 1);
    screen.put_text("ab");
    // The comparison is by content, not by whether a cell was written.
    EXPECT_EQ(view.update(), "");
}

TEST(TerminalView, UpdateSendsOnlyTheChangedCellsOfARow)
{
    Screen screen(3, 4);
    TerminalView view(screen);
    screen.put_text("ab");
    (void)view.update();

    screen.move_to(1, 2);
    screen.put('X');
    EXPECT_EQ(view.update(), "\x1b[1;2HX\x1b[1;3H");

    // From the first changed cell to the last one of the row.
    screen.move_to(1, 1);
    screen.put('Y');
    screen.move_to(1, 4);
    screen.put('Z');
    // One run covers columns 1 to 4, so the unchanged X and blank between the two new letters are
    // sent again.
    EXPECT_EQ(view.update(), "\x1b[1;1HYX Z\x1b[1;4H");

    screen.move_to(2, 1);
    screen.put('\xC9');
    EXPECT_EQ(view.update(), "\x1b[2;1H\xE2\x95\x94\x1b[2;2H");

    screen.move_to(3, 1);
    screen.put_text("z");
    // The last row is sent like the others once it changes.
    EXPECT_EQ(view.update(), "\x1b[3;1Hz\x1b[3;2H");
}

TEST(TerminalView, UpdateMovesTheCursorAndBeeps)
{
    Screen screen(3, 4);
    TerminalView view(screen);
    (void)view.update();
    screen.move_to(2, 3);
    EXPECT_EQ(view.update(), "\x1b[2;3H");
    screen.put('\x07');
    // A beep changes no cell and does not move the cursor, so the code goes out alone.
    EXPECT_EQ(view.update(), "\a");
}

TEST(TerminalView, UpdateScrollsTheRegionAsTheModelDid)
{
    Screen screen(3, 4);
    TerminalView view(screen);
    screen.put_text("ab");
    screen.line_end();
    screen.put_text("cd");
    (void)view.update();

    screen.line_end();
    // The scroll moves cd to row 1 on the terminal just as in the model, so no cells need sending,
    // only the cursor.
    EXPECT_EQ(view.update(), "\x1b[1S\x1b[2;1H");
    screen.put_text("ef");
    EXPECT_EQ(view.update(), "\x1b[2;1Hef\x1b[2;3H");
}

TEST(TerminalView, ScrollingTheWholeTextAreaSendsItAgain)
{
    Screen screen(3, 4);
    TerminalView view(screen);
    screen.put_text("ab");
    screen.line_end();
    screen.put_text("cd");
    (void)view.update();

    screen.line_end();
    screen.put_text("ef");
    screen.line_end();
    // Two scrolls of a two-row text area leave nothing worth keeping, so both rows are sent in
    // full and no scroll code is used.
    EXPECT_EQ(view.update(), "\x1b[1;1Hef  \x1b[2;1H    \x1b[2;1H");
}
