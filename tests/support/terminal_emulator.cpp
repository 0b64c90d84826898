// terminal_emulator.cpp - the test terminal's cells and the state machine that
// reads its bytes: text, controls, and the escape sequences up to their final
// byte. What a sequence then does is in terminal_emulator_commands.cpp.
//
// A glyph in the last column leaves the cursor there with a wrap pending, as on
// a VT100; the next glyph wraps.
#include "support/terminal_emulator.h"

#include <algorithm>
#include <cassert>

namespace testing_support {

namespace {

// Feeds each byte through a state machine that either draws a glyph into a grid of code points,
// moves the cursor, or collects an escape sequence until its final byte. The state, the collected
// parameters and a half-read UTF-8 character live in members, which is why input may be split
// anywhere between calls. Rows and columns count from 0 inside and from 1 in the public methods;
// the queries turn the cells back into UTF-8.
constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr unsigned char ESC = 0x1B;
constexpr int TAB_WIDTH = 8;

// The lead byte carries the highest bits and each further byte six more: U+20AC comes out as E2 82
// AC.
void append_utf8(std::string& out, char32_t point)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

}  // namespace

TerminalEmulator::TerminalEmulator(int rows, int columns)
    : m_rows(rows), m_columns(columns),
      m_cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), BLANK), m_bottom(rows - 1)
{
    assert(rows >= 1 && columns >= 1 && "a terminal has at least one cell");
}

char32_t& TerminalEmulator::at(int row, int column)
{
    // Cells lie row after row: with 80 columns, row 2 and column 5, both from 0, give index 165.
    return m_cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns) +
                   static_cast<std::size_t>(column)];
}

const char32_t& TerminalEmulator::at(int row, int column) const
{
    return m_cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns) +
                   static_cast<std::size_t>(column)];
}

char32_t TerminalEmulator::cell(int row, int column) const
{
    assert(row >= 1 && row <= m_rows && column >= 1 && column <= m_columns && "cells count from 1");
    return at(row - 1, column - 1);
}

std::string TerminalEmulator::row_text(int row) const
{
    assert(row >= 1 && row <= m_rows && "rows count from 1");
    // Blanks are dropped from the right only, so a blank row gives an empty string.
    int end = m_columns;
    while (end > 0 && at(row - 1, end - 1) == BLANK)
        --end;
    std::string text;
    for (int column = 0; column < end; ++column)
        append_utf8(text, at(row - 1, column));
    return text;
}

std::vector<std::string> TerminalEmulator::screen_text() const
{
    std::vector<std::string> rows;
    for (int row = 1; row <= m_rows; ++row)
        rows.push_back(row_text(row));
    return rows;
}

std::string TerminalEmulator::text_before_cursor() const
{
    // With a wrap pending the cursor is logically past the last column.
    const int end = m_wrap_pending ? m_columns : m_column;
    std::string text;
    for (int column = 0; column < end; ++column)
        append_utf8(text, at(m_row, column));
    return text;
}

int TerminalEmulator::rows_containing(std::string_view text) const
{
    int count = 0;
    for (int row = 1; row <= m_rows; ++row) {
        // The search runs on trimmed rows, so a blank at the end of the text matches only when
        // something else follows it on the row. An empty text matches every row.
        if (row_text(row).find(text) != std::string::npos)
            ++count;
    }
    return count;
}

void TerminalEmulator::set_row_text(int row, std::string_view text)
{
    assert(row >= 1 && row <= m_rows && "rows count from 1");
    // The whole row is blanked first, so a shorter text leaves nothing of the old one; a longer
    // text is cut at the last column.
    erase(row - 1, 0, m_columns - 1);
    for (std::size_t i = 0; i < text.size() && i < static_cast<std::size_t>(m_columns); ++i)
        at(row - 1, static_cast<int>(i)) = static_cast<unsigned char>(text[i]);
}

void TerminalEmulator::feed(std::string_view bytes)
{
    for (const char byte : bytes)
        take_byte(static_cast<unsigned char>(byte));
}

void TerminalEmulator::take_byte(unsigned char byte)
{
    switch (m_state) {
    case State::Ground:
        take_ground_byte(byte);
        return;
    case State::Escape:
        take_escape_byte(byte);
        return;
    case State::Csi:
        take_csi_byte(byte);
        return;
    // The content of a string is dropped, and a BEL that ends it is not counted as a bell.
    case State::String:
        // An operating-system command or the like ends with BEL or ESC backslash.
        if (byte == 0x07)
            m_state = State::Ground;
        else if (byte == ESC)
            m_state = State::StringEscape;
        return;
    case State::StringEscape:
        // Only a backslash right after ESC ends the string; after any other byte the terminal goes
        // on skipping.
        m_state = byte == '\\' ? State::Ground : State::String;
        return;
    }
}

void TerminalEmulator::take_ground_byte(unsigned char byte)
{
    // An unfinished character comes first. When the byte does not continue it, the byte falls
    // through to the checks below, so an ESC that cuts a character short still opens its sequence.
    if (m_utf8_left > 0 && continue_utf8(byte))
        return;
    if (byte == ESC) {
        m_state = State::Escape;
        return;
    }
    if (byte < 0x20 || byte == 0x7F) {
        take_control(byte);
        return;
    }
    if (byte < 0x80) {
        print(byte);
        return;
    }
    start_utf8(byte);
}

bool TerminalEmulator::continue_utf8(unsigned char byte)
{
    // Continuation bytes have the form 10xxxxxx and add six bits each. For E2 82 AC the point
    // grows from 0x2 to 0x82 to 0x20AC, and it is printed once no byte is left.
    if ((byte & 0xC0) == 0x80) {
        m_utf8_point = (m_utf8_point << 6) | (byte & 0x3F);
        if (--m_utf8_left == 0)
            print(m_utf8_point);
        return true;
    }
    // A character cut short shows as the replacement glyph; the byte starts afresh.
    m_utf8_left = 0;
    print(REPLACEMENT);
    return false;
}

void TerminalEmulator::start_utf8(unsigned char byte)
{
    // The count of leading one bits tells the length; the remaining bits start the code point.
    if ((byte & 0xE0) == 0xC0) {
        m_utf8_point = byte & 0x1F;
        m_utf8_left = 1;
    } else if ((byte & 0xF0) == 0xE0) {
        m_utf8_point = byte & 0x0F;
        m_utf8_left = 2;
    } else if ((byte & 0xF8) == 0xF0) {
        m_utf8_point = byte & 0x07;
        m_utf8_left = 3;
    } else {
        // A continuation byte without a lead byte, or a byte from F8 up, shows as one replacement
        // glyph.
        print(REPLACEMENT);
    }
}

void TerminalEmulator::take_escape_byte(unsigned char byte)
{
    if (byte >= 0x20 && byte <= 0x2F)
        return;  // an intermediate, as in ESC ( B; the final byte follows
    // Back to ground by default, so a final byte that no branch handles ends its sequence and
    // shows nothing. In ESC ( B, the B is swallowed here instead of being printed.
    m_state = State::Ground;
    if (byte == '[') {
        m_state = State::Csi;
        // Parameters of the sequence before must not leak into this one.
        m_parameters.clear();
    } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^') {
        m_state = State::String;
    } else if (byte == 'D') {
        line_feed();
    } else if (byte == 'E') {
        m_column = 0;
        line_feed();
    } else if (byte == 'M') {
        reverse_line_feed();
    }
}

void TerminalEmulator::take_csi_byte(unsigned char byte)
{
    if (byte == ESC) {
        m_state = State::Escape;
        return;
    }
    // A control inside a sequence acts at once and the sequence goes on, because the state stays
    // as it is.
    if (byte < 0x20) {
        take_control(byte);
        return;
    }
    // The final byte is not stored with the parameters: ESC [ 12;5H leaves "12;5" there and passes
    // H on.
    if (byte >= 0x40 && byte <= 0x7E) {
        m_state = State::Ground;
        run_csi(static_cast<char>(byte));
        return;
    }
    m_parameters += static_cast<char>(byte);
}

void TerminalEmulator::take_control(unsigned char byte)
{
    switch (byte) {
    case 0x07:
        ++m_bells;
        return;
    case 0x08:
        m_wrap_pending = false;
        if (m_column > 0)
            --m_column;
        return;
    case 0x09:
        m_wrap_pending = false;
        // The next multiple of 8, held at the last column: from column 5 to 8, and from 75 to 79
        // on 80 columns.
        m_column = std::min(m_columns - 1, (m_column / TAB_WIDTH + 1) * TAB_WIDTH);
        return;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        line_feed();
        return;
    case 0x0D:
        m_wrap_pending = false;
        m_column = 0;
        return;
    default:
        return;  // other controls show nothing on this terminal
    }
}

void TerminalEmulator::print(char32_t point)
{
    // The wrap is delayed until a glyph really follows, so a text that exactly fills the last row
    // does not scroll the screen by itself.
    if (m_wrap_pending) {
        m_wrap_pending = false;
        m_column = 0;
        line_feed();
    }
    at(m_row, m_column) = point;
    // The cursor stays on the last column, which keeps m_column a valid cell index; the flag alone
    // records that the cell is taken.
    if (m_column == m_columns - 1)
        m_wrap_pending = true;
    else
        ++m_column;
}

}  // namespace testing_support
