// terminal_emulator.h - a small terminal that turns the program's output into a screen.
//
// It understands what the program sends to a terminal: UTF-8 text, cursor
// positioning, the scroll region and scrolling, erasing, CR, LF, BS, tab and BEL.
// Every other escape sequence is read and ignored. Cells hold code points.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class TerminalEmulator {
public:
    TerminalEmulator(int rows, int columns);

    // Interprets bytes as the terminal would; a sequence or a UTF-8 character
    // may be split across calls.
    void feed(std::string_view bytes);

    // The text of a row (counted from 1) as UTF-8, without its trailing blanks.
    [[nodiscard]] std::string row_text(int row) const;
    // Every row, top to bottom, as row_text gives it.
    [[nodiscard]] std::vector<std::string> screen_text() const;
    // The row's cells left of the cursor, blanks included, when row is the
    // cursor's row; used to tell that a question is waiting for its answer.
    [[nodiscard]] std::string text_before_cursor() const;
    // The number of rows whose text contains text.
    [[nodiscard]] int rows_containing(std::string_view text) const;
    // Overwrites a row with text (ASCII), as if something else had shown it there.
    void set_row_text(int row, std::string_view text);

    [[nodiscard]] char32_t cell(int row, int column) const;
    [[nodiscard]] int rows() const { return m_rows; }
    [[nodiscard]] int columns() const { return m_columns; }
    // The cursor, counted from 1.
    [[nodiscard]] int cursor_row() const { return m_row + 1; }
    [[nodiscard]] int cursor_column() const { return m_column + 1; }
    // The scroll region, counted from 1.
    [[nodiscard]] int region_top() const { return m_top + 1; }
    [[nodiscard]] int region_bottom() const { return m_bottom + 1; }
    [[nodiscard]] int bell_count() const { return m_bells; }
    // How often the scroll region has been set (or reset) so far.
    [[nodiscard]] int region_sets() const { return m_region_sets; }

private:
    enum class State { Ground, Escape, Csi, String, StringEscape };
    static constexpr char32_t BLANK = U' ';

    // The bytes, by the state the terminal reads them in.
    void take_byte(unsigned char byte);
    void take_ground_byte(unsigned char byte);
    void take_escape_byte(unsigned char byte);
    void take_csi_byte(unsigned char byte);
    void take_control(unsigned char byte);
    // A byte after the lead byte of a UTF-8 character: false when it is none and
    // the character was cut short, so that the byte is read afresh.
    [[nodiscard]] bool continue_utf8(unsigned char byte);
    void start_utf8(unsigned char byte);

    // The CSI sequence just ended by final_byte, with m_parameters.
    void run_csi(char final_byte);
    [[nodiscard]] int parameter(std::size_t index, int fallback) const;
    // False when final_byte moves no cursor.
    [[nodiscard]] bool move_cursor(char final_byte);
    void erase_in_display(int mode);
    void erase_in_line(int mode);
    // The scroll region from row top to row bottom, counted from 1.
    void set_region(int top, int bottom);

    void print(char32_t point);
    void line_feed();
    void reverse_line_feed();
    void scroll_up(int count);
    void scroll_down(int count);
    void erase(int row, int first_column, int last_column);
    char32_t& at(int row, int column);
    [[nodiscard]] const char32_t& at(int row, int column) const;

    int m_rows;
    int m_columns;
    std::vector<char32_t> m_cells;
    int m_row = 0;  // the cursor, counted from 0
    int m_column = 0;
    bool m_wrap_pending = false;  // a glyph went into the last column
    int m_top = 0;                // the scroll region, counted from 0, inclusive
    int m_bottom;
    int m_bells = 0;
    int m_region_sets = 0;

    State m_state = State::Ground;
    std::string m_parameters;  // of the CSI sequence being read
    char32_t m_utf8_point = 0;
    int m_utf8_left = 0;
};

}  // namespace testing_support
