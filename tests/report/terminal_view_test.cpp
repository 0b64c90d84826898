// terminal_view_test.cpp - the bytes that keep a terminal showing the screen model.
#include "report/report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using report::Screen;
using report::TerminalView;

}  // namespace

// These are code page characters, so a control code stands for a picture: 0x0D gives a note sign,
// not a carriage return. Where char is signed, the rows from 0x80 up hold negative values, so a
// table lookup has to go through an unsigned value.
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
    // The bottom row stays outside the region, so 25 rows give 1;24 and 5 rows give 1;4.
    Screen usual(25, 80);
    EXPECT_EQ(TerminalView(usual).start(), "\x1b[1;24r");
    Screen small(5, 10);
    EXPECT_EQ(TerminalView(small).start(), "\x1b[1;4r");
}

TEST(TerminalView, FinishResetsTheScrollRegionAndPlacesTheCursor)
{
    // A terminal homes its cursor when the scroll region is set or reset, so the cursor position
    // has to come after the reset.
    Screen screen(3, 4);
    TerminalView view(screen);
    screen.move_to(2, 3);
    EXPECT_EQ(view.finish(), "\x1b[r\x1b[2;3H");
    // Past the end of a row the cursor stands on its last column.
    screen.move_to(1, 1);
    screen.put_text("abcd");
    EXPECT_EQ(view.finish(), "\x1b[r\x1b[1;4H");
}

// Each row brings a 3 x 4 screen to what the terminal shows (each step of
// shown followed by an update whose bytes go nowhere), makes a change, and
// compares the bytes of the next update.
TEST(TerminalView, UpdateSendsWhatChangedSinceTheTerminalLastShowedTheScreen)
{
    using Step = std::function<void(Screen&)>;
    const Step ab = [](Screen& screen) { screen.put_text("ab"); };
    // On a 3-row screen the text area is rows 1 and 2, so cd stands on its last row and the next
    // line_end scrolls.
    const Step ab_cd = [](Screen& screen) {
        screen.put_text("ab");
        screen.line_end();
        screen.put_text("cd");
    };
    struct Row {
        std::string name;
        std::vector<Step> shown;
        Step change;
        std::string expected;
    };
    // The first update pads rows 1 and 2 with blanks to the full 4 columns and leaves out row 3,
    // which is sent once something is written there.
    const std::vector<Row> rows = {
        {"the first update sends the text area and the cursor", {}, ab,
         "\x1b[1;1Hab  \x1b[2;1H    \x1b[1;3H"},
        {"nothing changed", {ab}, [](Screen&) {}, ""},
        // Writing the same bytes again changes nothing that the terminal shows.
        {"the same bytes again", {ab}, [](Screen& screen) { screen.move_to(1, 1); screen.put_text("ab"); }, ""},
        {"one changed cell", {ab}, [](Screen& screen) { screen.move_to(1, 2); screen.put('X'); },
         "\x1b[1;2HX\x1b[1;3H"},
        {"from the first changed cell of a row to its last",
         {ab, [](Screen& screen) { screen.move_to(1, 2); screen.put('X'); }},
         [](Screen& screen) {
             // The terminal shows aX and two blanks here. Columns 1 and 4 change, and the
             // unchanged cells between them go out in the same run, giving YX Z.
             screen.move_to(1, 1);
             screen.put('Y');
             screen.move_to(1, 4);
             screen.put('Z');
         },
         "\x1b[1;1HYX Z\x1b[1;4H"},
        {"a glyph outside ASCII", {ab}, [](Screen& screen) { screen.move_to(2, 1); screen.put('\xC9'); },
         "\x1b[2;1H\xE2\x95\x94\x1b[2;2H"},
        {"the last row", {ab}, [](Screen& screen) { screen.move_to(3, 1); screen.put_text("z"); },
         "\x1b[3;1Hz\x1b[3;2H"},
        {"a cursor move alone", {[](Screen&) {}}, [](Screen& screen) { screen.move_to(2, 3); }, "\x1b[2;3H"},
        {"a beep", {[](Screen& screen) { screen.move_to(2, 3); }}, [](Screen& screen) { screen.put('\x07'); }, "\a"},
        {"the region scrolled as the model did", {ab_cd}, [](Screen& screen) { screen.line_end(); },
         "\x1b[1S\x1b[2;1H"},
        {"a row written after a scroll", {ab_cd, [](Screen& screen) { screen.line_end(); }},
         [](Screen& screen) { screen.put_text("ef"); }, "\x1b[2;1Hef\x1b[2;3H"},
        {"the whole text area scrolled is sent again", {ab_cd},
         [](Screen& screen) {
             // Two scrolls push out both ab and cd, so nothing shown before is left to move. Both
             // rows are therefore sent as text instead of a scroll by 2.
             screen.line_end();
             screen.put_text("ef");
             screen.line_end();
         },
         "\x1b[1;1Hef  \x1b[2;1H    \x1b[2;1H"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The view reads later changes from this same screen, so the screen is declared first and
        // outlives it.
        Screen screen(3, 4);
        TerminalView view(screen);
        for (const Step& step : row.shown) {
            step(screen);
            (void)view.update();
        }
        row.change(screen);
        EXPECT_EQ(view.update(), row.expected);
    }
}

TEST(TerminalView, ForgettingWhatIsShownSendsEveryRowAgain)
{
    Screen screen(3, 4);
    TerminalView view(screen);
    screen.put_text("ab");
    (void)view.update();
    // Unlike the first update of a new view, the next one also sends the bottom row, blank as it
    // is.
    view.forget_shown();
    EXPECT_EQ(view.update(), "\x1b[1;1Hab  \x1b[2;1H    \x1b[3;1H    \x1b[1;3H");
}
