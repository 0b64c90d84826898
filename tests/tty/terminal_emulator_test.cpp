// terminal_emulator_test.cpp - the test terminal follows the terminal rules the screen tests rely on.
#include "support/terminal_emulator.h"

#include <gtest/gtest.h>

using testing_support::TerminalEmulator;

// Runs a table of byte strings through the emulator and compares the resulting screen, cursor and
// bell count with literal expectations. Each row gets fresh terminals, so no cursor position,
// scroll region or pending wrap carries over from one row to the next.
TEST(TerminalEmulator, FollowsTheRulesOfARealTerminal)
{
    struct Row {
        std::string name;
        int rows;
        int columns;
        std::string bytes;
        // One string per screen row from the top, blank rows included, since the comparison also
        // checks the number of rows. Trailing blanks are left out: "xyz" erased from column 2 on
        // is expected as "x".
        std::vector<std::string> screen;
        // Row and column count from 1. After "abcd" on 4 columns the column is still 4, not 5,
        // because the wrap waits for the next glyph; "abcde" then ends at row 2, column 2.
        int cursor_row;
        int cursor_column;
        // The BEL that ends a title is not a bell, so the title row keeps 0.
        int bells = 0;
    };
    // A hex escape takes in every hex digit after it, so the literal is split before "b" to keep
    // "\xa7" a single byte.
    const Row rows[] = {
        {"UTF-8 glyphs take one cell each", 2, 10, "a\xe2\x98\xba\xc3\xa7" "b",
         {"a\xe2\x98\xba\xc3\xa7" "b", ""}, 1, 5},
        {"a glyph in the last column leaves the wrap pending", 2, 4, "abcd", {"abcd", ""}, 1, 4},
        {"the next glyph wraps", 2, 4, "abcde", {"abcd", "e"}, 2, 2},
        {"a carriage return cancels the pending wrap", 2, 4, "abcd\rX", {"Xbcd", ""}, 1, 2},
        {"a line feed at the bottom of the region scrolls only the region", 4, 5,
         "\x1b[1;3r\x1b[4;1HLAST\x1b[1;1H" "1\r\n2\r\n3\r\n4", {"2", "3", "4", "LAST"}, 3, 2},
        {"a line feed on the last row below the region stays there", 4, 5, "\x1b[1;3r\x1b[4;1HX\r\nY",
         {"", "", "", "Y"}, 4, 2},
        {"scrolling up moves the region only and keeps the cursor", 4, 5,
         "\x1b[1;3r\x1b[1;1HA\x1b[2;1HB\x1b[3;1HC\x1b[4;1HD\x1b[2S", {"C", "", "", "D"}, 4, 2},
        {"resetting the region gives the whole screen back", 4, 5, "\x1b[1;3r\x1b[r\x1b[4;1HX\r\nY",
         {"", "", "X", "Y"}, 4, 2},
        {"the region is set with the cursor going home", 3, 5, "abc\x1b[1;2rZ", {"Zbc", "", ""}, 1, 2},
        {"backspace steps back and a bell shows nothing", 1, 5, "ab\bc\a", {"ac"}, 1, 3, 1},
        {"erasing the screen clears every row", 3, 5, "ab\x1b[3;1Hcd\x1b[2J", {"", "", ""}, 3, 3},
        {"erasing the line clears from the cursor on", 1, 5, "xyz\x1b[1;2H\x1b[K", {"x"}, 1, 2},
        {"unknown sequences and titles show nothing", 1, 8, "\x1b[?25l\x1b[1mA\x1b]0;title\a\x1b(BB",
         {"AB"}, 1, 3},
        {"a cut-off UTF-8 character shows the replacement glyph", 1, 5, "\xe2\x98Z", {"\xef\xbf\xbdZ"}, 1, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Whole, and one byte at a time: a sequence split between reads is the same sequence.
        TerminalEmulator whole(row.rows, row.columns);
        whole.feed(row.bytes);
        TerminalEmulator bytewise(row.rows, row.columns);
        for (const char byte : row.bytes)
            bytewise.feed(std::string_view(&byte, 1));
        for (const TerminalEmulator* terminal : {&whole, &bytewise}) {
            EXPECT_EQ(terminal->screen_text(), row.screen);
            EXPECT_EQ(terminal->cursor_row(), row.cursor_row);
            EXPECT_EQ(terminal->cursor_column(), row.cursor_column);
            EXPECT_EQ(terminal->bell_count(), row.bells);
        }
    }
}

// The cursor stands after the blank that ends the prompt, so the text before it keeps that blank,
// while the row's text drops it.
TEST(TerminalEmulator, TextBeforeCursorKeepsBlanks)
{
    TerminalEmulator terminal(2, 40);
    terminal.feed("Question? ");
    EXPECT_EQ(terminal.text_before_cursor(), "Question? ");
    EXPECT_EQ(terminal.row_text(1), "Question?");
}
