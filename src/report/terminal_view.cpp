// terminal_view.cpp - bringing a terminal into line with the screen model.
//
// The terminal's scroll region is set to the text area, so the last row never
// scrolls. An update scrolls the region as the model did, then sends only the
// cells of the rows that differ from what the terminal shows, as UTF-8 glyphs.
#include "report/screen.h"

#include <algorithm>
#include <array>

namespace report {

namespace {

// The code point of the code page 437 glyph of every byte value.
constexpr std::array<char32_t, 256> CP437_GLYPHS{
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct Utf8Glyph {
    std::array<char, 4> bytes{};
    std::size_t length = 0;
};

constexpr Utf8Glyph encode(char32_t point)
{
    Utf8Glyph glyph;
    if (point < 0x80) {
        glyph.bytes[0] = static_cast<char>(point);
        glyph.length = 1;
    } else if (point < 0x800) {
        glyph.bytes[0] = static_cast<char>(0xC0 | (point >> 6));
        glyph.bytes[1] = static_cast<char>(0x80 | (point & 0x3F));
        glyph.length = 2;
    } else {
        glyph.bytes[0] = static_cast<char>(0xE0 | (point >> 12));
        glyph.bytes[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        glyph.bytes[2] = static_cast<char>(0x80 | (point & 0x3F));
        glyph.length = 3;
    }
    return glyph;
}

constexpr std::array<Utf8Glyph, 256> make_glyphs()
{
    std::array<Utf8Glyph, 256> glyphs{};
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        glyphs[i] = encode(CP437_GLYPHS[i]);
    return glyphs;
}

constexpr std::array<Utf8Glyph, 256> UTF8_GLYPHS = make_glyphs();

void append_cursor_position(std::string& out, int row, int column)
{
    out += "\x1b[";
    out += std::to_string(row);
    out += ';';
    out += std::to_string(column);
    out += 'H';
}

}  // namespace

std::string_view glyph_of(char byte)
{
    const Utf8Glyph& glyph = UTF8_GLYPHS[static_cast<unsigned char>(byte)];
    return {glyph.bytes.data(), glyph.length};
}

TerminalView::TerminalView(Screen& screen)
    : m_screen(screen), m_shown(static_cast<std::size_t>(screen.rows())),
      m_known(static_cast<std::size_t>(screen.rows()), false),
      m_scrolls_shown(screen.scroll_count())
{
    // The last row is left as the terminal shows it until the model writes there.
    m_shown.back() = std::string(m_screen.row_text(screen.rows()));
    m_known.back() = true;
}

std::string TerminalView::start() const
{
    return "\x1b[1;" + std::to_string(m_screen.text_rows()) + "r";
}

std::string TerminalView::finish() const
{
    std::string out = "\x1b[r";
    append_cursor_position(out, m_screen.cursor_row(),
                           std::min(m_screen.cursor_column(), m_screen.columns()));
    return out;
}

std::string TerminalView::push_into_scrollback() const
{
    // Line feeds on the last row of the text area move each of its rows up and
    // out of the top, where the terminal keeps what leaves the first row; the
    // last row, outside the scroll region, stays as it is.
    std::string out;
    append_cursor_position(out, m_screen.text_rows(), 1);
    out.append(static_cast<std::size_t>(m_screen.text_rows()), '\n');
    return out;
}

void TerminalView::forget_shown()
{
    std::fill(m_known.begin(), m_known.end(), false);
    m_shown_row = 0;
}

std::string TerminalView::update()
{
    std::string out;
    const int text_rows = m_screen.text_rows();
    const int64_t scrolls = m_screen.scroll_count() - m_scrolls_shown;
    m_scrolls_shown = m_screen.scroll_count();
    if (scrolls >= text_rows) {
        std::fill(m_known.begin(), m_known.begin() + text_rows, false);
    } else if (scrolls > 0) {
        // Scroll the region as the model did, so a status line on the bottom row
        // costs one short sequence and one row instead of the whole text area.
        out += "\x1b[" + std::to_string(scrolls) + "S";
        const auto shift = static_cast<std::ptrdiff_t>(scrolls);
        std::rotate(m_shown.begin(), m_shown.begin() + shift, m_shown.begin() + text_rows);
        std::rotate(m_known.begin(), m_known.begin() + shift, m_known.begin() + text_rows);
        for (int row = text_rows - static_cast<int>(scrolls); row < text_rows; ++row) {
            m_shown[static_cast<std::size_t>(row)].assign(static_cast<std::size_t>(m_screen.columns()), ' ');
            m_known[static_cast<std::size_t>(row)] = true;
        }
    }
    for (int row = 1; row <= m_screen.rows(); ++row) {
        const std::string_view wanted = m_screen.row_text(row);
        std::string& shown = m_shown[static_cast<std::size_t>(row - 1)];
        std::size_t first = 0;
        std::size_t last = wanted.size();
        if (m_known[static_cast<std::size_t>(row - 1)]) {
            while (first < wanted.size() && wanted[first] == shown[first])
                ++first;
            if (first == wanted.size())
                continue;
            while (wanted[last - 1] == shown[last - 1])
                --last;
        }
        append_cursor_position(out, row, static_cast<int>(first) + 1);
        for (std::size_t column = first; column < last; ++column)
            out += glyph_of(wanted[column]);
        shown.assign(wanted);
        m_known[static_cast<std::size_t>(row - 1)] = true;
        m_shown_row = 0;
    }
    for (int beeps = m_screen.take_beeps(); beeps > 0; --beeps)
        out += '\a';
    const int column = std::min(m_screen.cursor_column(), m_screen.columns());
    if (m_screen.cursor_row() != m_shown_row || column != m_shown_column) {
        append_cursor_position(out, m_screen.cursor_row(), column);
        m_shown_row = m_screen.cursor_row();
        m_shown_column = column;
    }
    return out;
}

}  // namespace report
