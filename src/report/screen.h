// screen.h - the screen model of a terminal console and the view that keeps a
// terminal showing it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// --- screen.cpp ---

// What the screen shows: rows x columns of code page 437 bytes and a cursor.
// The last row lies outside the text area and never scrolls.
class Screen {
public:
    Screen(int rows, int columns);

    [[nodiscard]] int rows() const { return m_rows; }
    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] int text_rows() const { return m_rows - 1; }
    [[nodiscard]] int cursor_row() const { return m_cursor_row; }
    // Column 1 to columns + 1: after a character in the last column the cursor
    // stands one place past the row.
    [[nodiscard]] int cursor_column() const { return m_cursor_column; }
    // The bytes of one row (1-based), exactly columns long; valid until the next change.
    [[nodiscard]] std::string_view row_text(int row) const;
    // How often the text area has scrolled since the screen was made.
    [[nodiscard]] int64_t scroll_count() const { return m_scroll_count; }
    // Beeps asked for and not yet taken by take_beeps.
    [[nodiscard]] int take_beeps();

    void clear_text_area();
    void move_to(int row, int column);
    // Prints one byte, acting on the codes that move the cursor or clear.
    void put(char byte);
    // Prints a text byte by byte as put does, copying runs without codes at once.
    void put_text(std::string_view text);
    // Shows every byte of a text as its glyph, wrapping at the end of the row.
    void put_glyphs(std::string_view glyphs);
    // Shows one byte as its glyph, whatever its value.
    void put_glyph(char byte);
    void line_end();
    // The plain terminal meanings of CR and LF, for text written directly.
    void carriage_return();
    void line_feed();

private:
    void scroll_text_area();
    void wrap_if_past_row();
    char& cell(int row, int column);

    int m_rows;
    int m_columns;
    int m_cursor_row = 1;
    int m_cursor_column = 1;
    int64_t m_scroll_count = 0;
    int m_beeps = 0;
    std::vector<char> m_cells;
};

// True for the codes that act on the screen (beep, tab, line ends, cursor moves,
// clearing) instead of showing their glyph.
[[nodiscard]] inline bool is_screen_code(char byte)
{
    const auto code = static_cast<unsigned char>(byte);
    return code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
}

// --- terminal_view.cpp ---

// The UTF-8 form of the code page 437 glyph of a byte.
[[nodiscard]] std::string_view glyph_of(char byte);

// Keeps a terminal showing a Screen: sets the scroll region to the text area,
// sends only the rows that changed, and puts the terminal back at the end.
class TerminalView {
public:
    explicit TerminalView(Screen& screen);

    // The bytes that make the terminal show the screen; empty when it already does.
    [[nodiscard]] std::string update();
    // The bytes that set the terminal up for the run (the scroll region).
    [[nodiscard]] std::string start() const;
    // The bytes that put the terminal back: the whole screen scrolls again and the
    // cursor stands where the screen's cursor stands.
    [[nodiscard]] std::string finish() const;
    // Forgets what the terminal shows, so that the next update sends every row.
    void forget_shown();
    // The bytes that scroll what the text area shows into the terminal's
    // scrollback, once the scroll region is set and before the run clears it.
    [[nodiscard]] std::string push_into_scrollback() const;

private:
    Screen& m_screen;
    std::vector<std::string> m_shown;  // the rows as the terminal shows them
    std::vector<bool> m_known;         // false until a row has been sent once
    int64_t m_scrolls_shown = 0;
    int m_shown_row = 0;
    int m_shown_column = 0;
};

}  // namespace report
