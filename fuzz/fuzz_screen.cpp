// fuzz_screen.cpp - the screen model fed whole texts, held against the same bytes fed one at a time.
//
// The first bytes give the screen's size, where its cursor starts and how long
// the pieces of text are that each put_text call gets (0: the whole text); the
// rest is the text.
#include "fuzz.h"

#include "report/report.h"

#include <string_view>

namespace {

constexpr int MOST_ROWS = 30;
constexpr int MOST_COLUMNS = 100;

void check_same_screens(report::Screen& fast, report::Screen& plain, const char* what)
{
    fuzz::check(fast.cursor_row() == plain.cursor_row() && fast.cursor_column() == plain.cursor_column(), what);
    fuzz::check(fast.scroll_count() == plain.scroll_count(), what);
    fuzz::check(fast.take_beeps() == plain.take_beeps(), what);
    for (int row = 1; row <= fast.rows(); ++row)
        fuzz::check(fast.row_text(row) == plain.row_text(row), what);
}

}  // namespace

void fuzz_screen(const uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    const int rows = 2 + in.take_byte() % (MOST_ROWS - 1);
    const int columns = 1 + in.take_byte() % MOST_COLUMNS;
    const int row = 1 + in.take_byte() % rows;
    const int column = 1 + in.take_byte() % (columns + 1);
    const std::size_t piece_length = in.take_byte();
    const std::string_view text = in.take_rest();

    report::Screen fast(rows, columns);
    report::Screen plain(rows, columns);
    fast.move_to(row, column);
    plain.move_to(row, column);
    for (std::size_t at = 0; at < text.size(); at += piece_length == 0 ? text.size() : piece_length)
        fast.put_text(text.substr(at, piece_length == 0 ? text.size() : piece_length));
    for (const char byte : text)
        plain.put(byte);
    check_same_screens(fast, plain, "put_text differs from put byte by byte");

    report::Screen glyphs(rows, columns);
    report::Screen glyph_by_glyph(rows, columns);
    glyphs.move_to(row, column);
    glyph_by_glyph.move_to(row, column);
    glyphs.put_glyphs(text);
    for (const char byte : text)
        glyph_by_glyph.put_glyph(byte);
    check_same_screens(glyphs, glyph_by_glyph, "put_glyphs differs from put_glyph byte by byte");
}
