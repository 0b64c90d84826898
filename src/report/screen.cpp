// screen.cpp - the screen model: the cells, the cursor, line ends and scrolling.
//
// This model is the one truth of what the screen shows; the terminal is only
// brought into line with it now and then.
#include "report/screen.h"

#include "platform/characters.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace report {

namespace {

using platform::BLANK;
constexpr int TAB_WIDTH = 8;

}  // namespace

Screen::Screen(int rows, int columns)
    : m_rows(rows), m_columns(columns),
      m_cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), BLANK)
{
    // With one row the text area would be empty, and scroll_text_area would copy from beyond its
    // end.
    assert(rows >= 2 && columns >= 1 && "a screen has a text area and a last row");
}

std::string_view Screen::row_text(int row) const
{
    assert(row >= 1 && row <= m_rows && "rows count from 1");
    const std::size_t start = static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(m_columns);
    return {m_cells.data() + start, static_cast<std::size_t>(m_columns)};
}

int Screen::take_beeps()
{
    // Reading resets the count, so each beep is handed out once.
    return std::exchange(m_beeps, 0);
}

char& Screen::cell(int row, int column)
{
    return m_cells[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(m_columns) +
                   static_cast<std::size_t>(column - 1)];
}

void Screen::clear_text_area()
{
    // The fill stops before the last row, which keeps what it shows.
    std::fill_n(m_cells.begin(), static_cast<std::size_t>(text_rows()) * static_cast<std::size_t>(m_columns),
                BLANK);
    m_cursor_row = 1;
    m_cursor_column = 1;
}

void Screen::move_to(int row, int column)
{
    // Column m_columns + 1 is allowed: it stands for a full row whose wrap is still to come.
    assert(row >= 1 && row <= m_rows && column >= 1 && column <= m_columns + 1 &&
           "the cursor stays on the screen");
    m_cursor_row = row;
    m_cursor_column = column;
}

void Screen::scroll_text_area()
{
    const auto row_length = static_cast<std::ptrdiff_t>(m_columns);
    const auto text_end = m_cells.begin() + row_length * text_rows();
    // The ranges overlap, which std::copy permits here because the destination starts before the
    // source.
    std::copy(m_cells.begin() + row_length, text_end, m_cells.begin());
    std::fill(text_end - row_length, text_end, BLANK);
    ++m_scroll_count;
}

void Screen::line_end()
{
    m_cursor_column = 1;
    if (m_cursor_row == m_rows) {
        // From the last row the cursor goes up to the bottom of the text area,
        // which scrolls; the last row keeps what was printed on it.
        m_cursor_row = text_rows();
        scroll_text_area();
        return;
    }
    if (m_cursor_row == text_rows()) {
        scroll_text_area();
        return;
    }
    // With 25 rows, rows 1 to 23 step down here, while rows 24 and 25 both end on row 24 after a
    // scroll.
    ++m_cursor_row;
}

void Screen::carriage_return()
{
    m_cursor_column = 1;
}

void Screen::line_feed()
{
    // Saved first because line_end resets the column. The clamp drops a wrap still to come: column
    // 81 of 80 becomes 80, so the next glyph lands in the new row's last cell.
    const int column = std::min(m_cursor_column, m_columns);
    line_end();
    m_cursor_column = column;
}

void Screen::wrap_if_past_row()
{
    // Wrapping waits for the next glyph, so a line end right after a full row moves down one row,
    // not two.
    if (m_cursor_column > m_columns)
        line_end();
}

void Screen::put_glyph(char byte)
{
    wrap_if_past_row();
    cell(m_cursor_row, m_cursor_column) = byte;
    ++m_cursor_column;
}

void Screen::put(char byte)
{
    switch (byte) {
    case 7:
        ++m_beeps;
        return;
    case 9: {
        // Past the row, the first blank wraps, so the width is counted from column 1. From column
        // 10 the tab writes 7 blanks and stops at column 17.
        const int column = m_cursor_column > m_columns ? 1 : m_cursor_column;
        const int blanks = TAB_WIDTH - (column - 1) % TAB_WIDTH;
        for (int i = 0; i < blanks; ++i)
            put_glyph(BLANK);
        return;
    }
    case 10:
    // Each code is a whole line end here, so a CR LF pair gives two.
    case 13:
        line_end();
        return;
    case 11:
        move_to(1, 1);
        return;
    case 12:
        clear_text_area();
        return;
    case 28:
        m_cursor_column = std::min(m_cursor_column + 1, m_columns);
        return;
    case 29:
        // The inner clamp comes first, so from column 81 of 80 the cursor goes to 79.
        m_cursor_column = std::max(std::min(m_cursor_column, m_columns) - 1, 1);
        return;
    case 30:
        m_cursor_row = std::max(m_cursor_row - 1, 1);
        return;
    case 31:
        // This can enter the last row, and it stops there without scrolling.
        m_cursor_row = std::min(m_cursor_row + 1, m_rows);
        return;
    default:
        put_glyph(byte);
        return;
    }
}

void Screen::put_glyphs(std::string_view glyphs)
{
    // Copied row piece by row piece, wrapping as put_glyph would.
    while (!glyphs.empty()) {
        wrap_if_past_row();
        // After the wrap check the room is at least 1, so each pass makes progress. Ten glyphs
        // from column 75 of 80 split into 6 and 4.
        const auto room = static_cast<std::size_t>(m_columns - m_cursor_column + 1);
        const std::size_t length = std::min(room, glyphs.size());
        std::copy_n(glyphs.data(), length, &cell(m_cursor_row, m_cursor_column));
        m_cursor_column += static_cast<int>(length);
        glyphs.remove_prefix(length);
    }
}


void Screen::put_text(std::string_view text)
{
    while (!text.empty()) {
        std::size_t run = 0;
        while (run < text.size() && !is_screen_code(text[run]))
            ++run;
        // Between adjacent codes the run is empty, and put_glyphs then changes nothing, not even a
        // wrap still to come.
        put_glyphs(text.substr(0, run));
        if (run == text.size())
            return;
        put(text[run]);
        text.remove_prefix(run + 1);
    }
}

}  // namespace report
