// screen_picture.cpp - the pictures of a screen model, as it is and as expected.
#include "support/screen_picture.h"

namespace testing_support {

namespace {

// Turns a screen into a list of lines, one per row plus a last one for the cursor, so that a
// single comparison covers text and cursor. Both pictures, read or expected, take that last line
// from here.
std::string cursor_line(int row, int column)
{
    return "cursor " + std::to_string(row) + "," + std::to_string(column);
}

}  // namespace

std::vector<std::string> picture(const report::Screen& screen)
{
    std::vector<std::string> lines;
    for (int row = 1; row <= screen.rows(); ++row)
        lines.emplace_back(screen.row_text(row));
    lines.push_back(cursor_line(screen.cursor_row(), screen.cursor_column()));
    return lines;
}

std::vector<std::string> expected_picture(platform::WindowSize size, const std::map<int, std::string>& texts,
                                          int cursor_row, int cursor_column)
{
    std::vector<std::string> lines;
    for (int row = 1; row <= size.rows; ++row) {
        std::string text = texts.contains(row) ? texts.at(row) : "";
        // Every row is filled with blanks to the full width and a longer text is cut: with 5
        // columns, "ab" becomes "ab" and three blanks.
        text.resize(static_cast<std::size_t>(size.columns), ' ');
        lines.push_back(text);
    }
    lines.push_back(cursor_line(cursor_row, cursor_column));
    return lines;
}

}  // namespace testing_support
