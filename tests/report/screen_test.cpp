// screen_test.cpp - the screen model: wrapping, line ends, scrolling and the screen codes.
#include "report/report.h"

#include "support/screen_picture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using report::Screen;

using testing_support::expected_picture;
using testing_support::picture;

// Writes text and moves to a Screen and compares its rows and cursor with an expected picture. The
// model has two parts: the text area, which wraps and scrolls, and the last row, which keeps its
// text through both scrolling and clearing. Text goes in through put_text or put, which also act
// on the screen codes, while line_end, carriage_return and line_feed move the cursor directly.
// Several tests run on a large and a small screen, so a size fixed in the model would show.
constexpr platform::WindowSize USUAL = {25, 80};
constexpr platform::WindowSize SMALL = {5, 10};

// Puts "r1", "r2" ... on every row of the text area and "last" on the last row.
void fill_every_row(Screen& screen)
{
    for (int row = 1; row <= screen.text_rows(); ++row) {
        // Each row is reached by a move and not by a line end, since a line end on the last text
        // row would scroll away what is already there.
        screen.move_to(row, 1);
        screen.put_text("r" + std::to_string(row));
    }
    screen.move_to(screen.rows(), 1);
    screen.put_text("last");
}

// The rows that fill_every_row leaves after the text area has scrolled once.
std::map<int, std::string> rows_scrolled_once(platform::WindowSize size)
{
    std::map<int, std::string> texts;
    // On five rows this puts r2 to r4 on rows 1 to 3. Row 4 gets no entry, as the scroll leaves it
    // empty.
    for (int row = 1; row < size.rows - 1; ++row)
        texts[row] = "r" + std::to_string(row + 1);
    texts[size.rows] = "last";
    return texts;
}

}  // namespace

TEST(Screen, WrapsAfterTheLastColumnWithTheCursorPastTheRow)
{
    Screen screen(USUAL.rows, USUAL.columns);
    screen.put_text(std::string(80, 'a'));
    // A full row leaves the cursor at column 81. The wrap waits for the next character, so a line
    // end that follows a full row does not leave an empty row behind.
    EXPECT_EQ(picture(screen), expected_picture(USUAL, {{1, std::string(80, 'a')}}, 1, 81));
    screen.put_text("b");
    EXPECT_EQ(picture(screen), expected_picture(USUAL, {{1, std::string(80, 'a')}, {2, "b"}}, 2, 2));
}

TEST(Screen, LineEndOnTheLastTextRowScrollsOnlyTheTextArea)
{
    for (const platform::WindowSize size : {USUAL, SMALL}) {
        SCOPED_TRACE(testing::Message() << size.columns << "x" << size.rows);
        Screen screen(size.rows, size.columns);
        fill_every_row(screen);
        // Column 3 shows that the line end also brings the cursor back to column 1.
        screen.move_to(size.rows - 1, 3);
        screen.line_end();
        EXPECT_EQ(picture(screen), expected_picture(size, rows_scrolled_once(size), size.rows - 1, 1));
        EXPECT_EQ(screen.scroll_count(), 1);
    }
}

TEST(Screen, WrapOnTheLastTextRowScrolls)
{
    Screen screen(SMALL.rows, SMALL.columns);
    screen.put_text("top");
    screen.move_to(4, 1);
    // The ten digits fill row 4, and the x then needs a new row. The scroll moves the digits to
    // row 3 and drops the text of row 1.
    screen.put_text("0123456789x");
    EXPECT_EQ(picture(screen), expected_picture(SMALL, {{3, "0123456789"}, {4, "x"}}, 4, 2));
}

TEST(Screen, LineEndFromTheLastRowScrollsAndKeepsTheLastRow)
{
    for (const platform::WindowSize size : {USUAL, SMALL}) {
        SCOPED_TRACE(testing::Message() << size.columns << "x" << size.rows);
        Screen screen(size.rows, size.columns);
        fill_every_row(screen);
        // The cursor is still on the last row, behind its text. The line end takes it to the last
        // text row and scrolls, although it did not come from there.
        screen.line_end();
        EXPECT_EQ(picture(screen), expected_picture(size, rows_scrolled_once(size), size.rows - 1, 1));
    }
}

TEST(Screen, LinesPrintedDownTheScreenScrollAtTheBottomOfTheTextArea)
{
    Screen screen(SMALL.rows, SMALL.columns);
    // Four rows hold the first three lines without a scroll. The line ends of the fourth, fifth
    // and sixth scroll once each, which leaves the last three lines and an empty row 4.
    for (const char* text : {"one", "two", "three", "four", "five", "six"}) {
        screen.put_text(text);
        screen.line_end();
    }
    EXPECT_EQ(picture(screen), expected_picture(SMALL, {{1, "four"}, {2, "five"}, {3, "six"}}, 4, 1));
}

TEST(Screen, ClearingEmptiesTheTextAreaAndKeepsTheLastRow)
{
    for (const platform::WindowSize size : {USUAL, SMALL}) {
        SCOPED_TRACE(testing::Message() << size.columns << "x" << size.rows);
        Screen screen(size.rows, size.columns);
        fill_every_row(screen);
        screen.clear_text_area();
        EXPECT_EQ(picture(screen), expected_picture(size, {{size.rows, "last"}}, 1, 1));
    }
}

TEST(Screen, ActsOnTheScreenCodes)
{
    struct Row {
        const char* name;
        std::string text;
        std::map<int, std::string> rows;
        int cursor_row;
        int cursor_column;
        int beeps;
    };
    // Some literals are split because a hex escape takes in all hex digits that follow: without
    // the split, the b or c would become part of the code. Tabs write blanks up to the next of the
    // columns 9, 17 and so on; from column 73 that fills the row and leaves the cursor at 81. Home
    // keeps the text, while the clear code removes it.
    const std::vector<Row> rows = {
        {"BeepPrintsNothing", "a\x07" "b", {{1, "ab"}}, 1, 3, 1},
        {"TabToColumnNine", "ab\tc", {{1, "ab      c"}}, 1, 10, 0},
        {"TabAtColumnEightIsOneBlank", "abcdefg\tc", {{1, "abcdefg c"}}, 1, 10, 0},
        {"TabAtColumnNineIsEightBlanks", "abcdefgh\tc", {{1, "abcdefgh        c"}}, 1, 18, 0},
        {"TabFromColumnSeventyThreeFillsTheRow", std::string(72, 'a') + "\t", {{1, std::string(72, 'a')}}, 1, 81,
         0},
        {"LineFeedIsALineEnd", "ab\ncd", {{1, "ab"}, {2, "cd"}}, 2, 3, 0},
        {"CarriageReturnIsALineEnd", "ab\rcd", {{1, "ab"}, {2, "cd"}}, 2, 3, 0},
        {"CarriageReturnLineFeedIsTwoLineEnds", "ab\r\ncd", {{1, "ab"}, {3, "cd"}}, 3, 3, 0},
        {"HomeCode", "abc\ndef\x0bX", {{1, "Xbc"}, {2, "def"}}, 1, 2, 0},
        {"ClearCode", "abc\ndef\x0cX", {{1, "X"}}, 1, 2, 0},
        {"CursorRight", "ab\x1c" "c", {{1, "ab c"}}, 1, 5, 0},
        {"CursorLeft", "abc\x1dX", {{1, "abX"}}, 1, 4, 0},
        {"CursorUp", "a\nbc\x1eX", {{1, "a X"}, {2, "bc"}}, 1, 4, 0},
        {"CursorDown", "ab\x1f" "c", {{1, "ab"}, {2, "  c"}}, 2, 4, 0},
        {"OtherCodesShowAsGlyphs", std::string("\0\b\x1b\x7f\xff", 5), {{1, std::string("\0\b\x1b\x7f\xff", 5)}}, 1,
         6, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Screen screen(USUAL.rows, USUAL.columns);
        screen.put_text(row.text);
        EXPECT_EQ(picture(screen), expected_picture(USUAL, row.rows, row.cursor_row, row.cursor_column));
        EXPECT_EQ(screen.take_beeps(), row.beeps);
        // Taking the beeps resets the count, so a beep is reported once.
        EXPECT_EQ(screen.take_beeps(), 0);
    }
}

TEST(Screen, PuttingATextMatchesPuttingEachByte)
{
    std::string text;
    // Each round is one character longer than the last, so the codes and wraps fall on different
    // columns and at different places within the pieces.
    for (int i = 0; i < 12; ++i)
        text += "abcdefghijkl\tmn\x07op\nq\rrst\x1cu\x1dv\x1ew\x1fxyz0123456789" + std::string(i, '#');
    text += "\x0b" "home" "\x0c" "cleared 0123456789 and more";
    for (const platform::WindowSize size : {USUAL, SMALL}) {
        SCOPED_TRACE(testing::Message() << size.columns << "x" << size.rows);
        Screen whole(size.rows, size.columns);
        Screen bytes(size.rows, size.columns);
        // Pieces of 97 bytes go to one screen whole and to the other byte by byte. The pictures
        // are compared after each piece, since the clear code near the end would wipe out an
        // earlier difference.
        for (std::size_t split = 0; split < text.size(); split += 97) {
            whole.put_text(std::string_view(text).substr(split, 97));
            for (const char byte : text.substr(split, 97))
                bytes.put(byte);
            EXPECT_EQ(picture(whole), picture(bytes));
        }
        // Two screens can look alike after different numbers of scrolls, so the counts are
        // compared as well.
        EXPECT_EQ(whole.scroll_count(), bytes.scroll_count());
        EXPECT_EQ(whole.take_beeps(), bytes.take_beeps());
    }
}

TEST(Screen, CarriageReturnAndLineFeedOfDirectTextMoveAsOnATerminal)
{
    Screen screen(SMALL.rows, SMALL.columns);
    screen.put_text("abc");
    // Unlike the same code inside put_text, this only goes back to column 1 of the same row, so
    // the X replaces the a.
    screen.carriage_return();
    screen.put_text("X");
    // Keeps the column, so the Y lands in column 2 of the next row.
    screen.line_feed();
    screen.put_text("Y");
    EXPECT_EQ(picture(screen), expected_picture(SMALL, {{1, "Xbc"}, {2, " Y"}}, 2, 3));
    screen.move_to(4, 4);
    // On the last text row the line feed scrolls instead of moving down, and the cursor stays at
    // row 4, column 4.
    screen.line_feed();
    EXPECT_EQ(picture(screen), expected_picture(SMALL, {{1, " Y"}}, 4, 4));
}
