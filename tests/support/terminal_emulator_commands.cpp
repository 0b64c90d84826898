// terminal_emulator_commands.cpp - what the test terminal's control sequences do:
// cursor moves, erasing, the scroll region and scrolling.
//
// It follows the common VT100 rules: a line feed on the bottom of the scroll
// region scrolls the region, and a line feed on the last row of the screen
// below the region goes nowhere.
#include "support/terminal_emulator.h"

#include <algorithm>

namespace testing_support {

namespace {

bool is_private_marker(char byte)
{
    return byte == '?' || byte == '>' || byte == '<' || byte == '=';
}

}  // namespace

int TerminalEmulator::parameter(std::size_t index, int fallback) const
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = m_parameters.find(';', start);
        if (start == std::string::npos)
            return fallback;
        ++start;
    }
    int value = 0;
    bool any = false;
    for (std::size_t i = start; i < m_parameters.size() && m_parameters[i] >= '0' && m_parameters[i] <= '9';
         ++i) {
        value = std::min(value * 10 + (m_parameters[i] - '0'), 100000);
        any = true;
    }
    return any && value != 0 ? value : fallback;
}

void TerminalEmulator::run_csi(char final_byte)
{
    if (!m_parameters.empty() && is_private_marker(m_parameters.front()))
        return;  // private modes (cursor visibility and the like) change no cell
    // Erasing and scrolling leave the cursor and a pending wrap alone.
    switch (final_byte) {
    case 'J':
        erase_in_display(parameter(0, 0));
        return;
    case 'K':
        erase_in_line(parameter(0, 0));
        return;
    case 'r':
        set_region(parameter(0, 1), std::min(parameter(1, m_rows), m_rows));
        return;
    case 'S':
        scroll_up(parameter(0, 1));
        return;
    case 'T':
        scroll_down(parameter(0, 1));
        return;
    default:
        if (move_cursor(final_byte))
            m_wrap_pending = false;
        return;  // colours and everything else change no cell
    }
}

bool TerminalEmulator::move_cursor(char final_byte)
{
    const int first = parameter(0, 1);
    switch (final_byte) {
    case 'H':
    case 'f':
        m_row = std::clamp(first, 1, m_rows) - 1;
        m_column = std::clamp(parameter(1, 1), 1, m_columns) - 1;
        return true;
    case 'A':
        m_row = std::max(m_row - first, m_row >= m_top ? m_top : 0);
        return true;
    case 'B':
        m_row = std::min(m_row + first, m_row <= m_bottom ? m_bottom : m_rows - 1);
        return true;
    case 'C':
        m_column = std::min(m_column + first, m_columns - 1);
        return true;
    case 'D':
        m_column = std::max(m_column - first, 0);
        return true;
    case 'G':
        m_column = std::clamp(first, 1, m_columns) - 1;
        return true;
    case 'd':
        m_row = std::clamp(first, 1, m_rows) - 1;
        return true;
    default:
        return false;
    }
}

void TerminalEmulator::erase_in_display(int mode)
{
    if (mode == 0) {
        erase(m_row, m_column, m_columns - 1);
        for (int row = m_row + 1; row < m_rows; ++row)
            erase(row, 0, m_columns - 1);
    } else if (mode == 1) {
        for (int row = 0; row < m_row; ++row)
            erase(row, 0, m_columns - 1);
        erase(m_row, 0, m_column);
    } else if (mode == 2 || mode == 3) {
        for (int row = 0; row < m_rows; ++row)
            erase(row, 0, m_columns - 1);
    }
}

void TerminalEmulator::erase_in_line(int mode)
{
    if (mode == 0)
        erase(m_row, m_column, m_columns - 1);
    else if (mode == 1)
        erase(m_row, 0, m_column);
    else if (mode == 2)
        erase(m_row, 0, m_columns - 1);
}

void TerminalEmulator::set_region(int top, int bottom)
{
    // A region of less than two rows is refused and changes nothing.
    if (top >= bottom)
        return;
    ++m_region_sets;
    m_top = top - 1;
    m_bottom = bottom - 1;
    m_row = 0;
    m_column = 0;
    m_wrap_pending = false;
}

void TerminalEmulator::reverse_line_feed()
{
    m_wrap_pending = false;
    if (m_row == m_top)
        scroll_down(1);
    else if (m_row > 0)
        --m_row;
}

void TerminalEmulator::line_feed()
{
    m_wrap_pending = false;
    if (m_row == m_bottom) {
        scroll_up(1);
        return;
    }
    if (m_row < m_rows - 1)
        ++m_row;
}

void TerminalEmulator::scroll_up(int count)
{
    const int height = m_bottom - m_top + 1;
    count = std::min(count, height);
    for (int row = m_top; row <= m_bottom; ++row) {
        const int source = row + count;
        for (int column = 0; column < m_columns; ++column)
            at(row, column) = source <= m_bottom ? at(source, column) : BLANK;
    }
}

void TerminalEmulator::scroll_down(int count)
{
    const int height = m_bottom - m_top + 1;
    count = std::min(count, height);
    for (int row = m_bottom; row >= m_top; --row) {
        const int source = row - count;
        for (int column = 0; column < m_columns; ++column)
            at(row, column) = source >= m_top ? at(source, column) : BLANK;
    }
}

void TerminalEmulator::erase(int row, int first_column, int last_column)
{
    for (int column = first_column; column <= last_column; ++column)
        at(row, column) = BLANK;
}

}  // namespace testing_support
