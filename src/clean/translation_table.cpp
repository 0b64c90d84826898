// translation_table.cpp - the 256-entry table that decides what every byte becomes.
#include "clean/clean.h"

namespace clean {

namespace {

constexpr char BLANK = ' ';
constexpr char BACKSPACE = 8;
constexpr char TAB = 9;
constexpr char FORM_FEED = 12;

// A run of byte values that all share one look-alike.
struct LookAlike {
    int first;
    int last;
    char entry;
};

// The shade, box-drawing and block characters 176 to 223, in rising order.
constexpr LookAlike BOX_AND_BLOCK_LOOK_ALIKES[] = {
    {176, 176, '.'}, {177, 177, 'x'}, {178, 178, 'X'}, {179, 179, '|'},
    {180, 185, '+'}, {186, 186, '|'}, {187, 195, '+'}, {196, 196, '-'},
    {197, 204, '+'}, {205, 205, '-'}, {206, 218, '+'}, {219, 219, 'X'},
    {220, 223, 'x'},
};

}  // namespace

TranslationTable build_translation_table(StripEject strip_eject)
{
    TranslationTable table;
    table.entries.fill(BLANK);
    for (int c = 32; c <= 125; ++c)
        table.entries[c] = static_cast<char>(c);
    table.entries[7] = '*';
    table.entries[248] = '*';
    table.entries[249] = '*';
    table.entries[250] = '*';
    table.entries[254] = '*';
    table.entries[24] = '+';
    table.entries[25] = 'V';
    table.entries[26] = '>';
    table.entries[27] = '<';
    for (const LookAlike& run : BOX_AND_BLOCK_LOOK_ALIKES) {
        for (int c = run.first; c <= run.last; ++c)
            table.entries[c] = run.entry;
    }
    table.entries[8] = BACKSPACE;
    table.entries[9] = TAB;
    if (strip_eject == StripEject::No)
        table.entries[12] = FORM_FEED;
    return table;
}

void translate_in_place(std::span<char> text, const TranslationTable& table)
{
    for (char& byte : text)
        byte = table[byte];
}

}  // namespace clean
