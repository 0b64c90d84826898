// translation_table.cpp - the 256-entry table that decides what every byte becomes.
#include "clean/clean.h"

#include "clean/byte_classes.h"
#include "platform/characters.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>

namespace clean {

namespace {

using platform::BLANK;
using platform::BACKSPACE;
using platform::TAB;
using platform::CR;
using platform::FORM_FEED;
using platform::LF;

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

TranslationTable build_translation_table(StripEject strip_eject, LineEndBytes line_end_bytes)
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
    if (line_end_bytes == LineEndBytes::Kept) {
        table.entries[10] = LF;
        table.entries[13] = CR;
    }
    table.rows_to_look_up = 0;
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<char>(c);
        if (table.entries[static_cast<std::size_t>(c)] != (is_plain(byte) ? byte : BLANK))
            table.rows_to_look_up = static_cast<uint16_t>(table.rows_to_look_up | 1U << (c / 16));
    }
    return table;
}

namespace {

// Eight lookups to a word: the loads of the table do not wait on one another's
// stores.
void translate_by_words(std::string_view from, char* to, const TranslationTable& table)
{
    std::size_t i = 0;
    for (; !platform::SCALAR_BUILD && i + 8 <= from.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, from.data() + i, sizeof word);
        uint64_t translated = 0;
        for (int shift = 0; shift < 64; shift += 8) {
            const auto byte = static_cast<char>(word >> shift);
            translated |= static_cast<uint64_t>(static_cast<unsigned char>(table[byte])) << shift;
        }
        std::memcpy(to + i, &translated, sizeof translated);
    }
    for (; i < from.size(); ++i)
        to[i] = table[from[i]];
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
// Thirty-two bytes at a time where the processor has AVX2, from.size() being at
// least that. Each byte first becomes itself where it is plain and a blank
// elsewhere; then each row of sixteen entries that differs from that is looked
// up by the low half of every byte and kept for the bytes whose high half names
// the row. The last step ends at the end of from, over bytes the step before
// may have done already; its bytes are loaded first, so that from and to may
// still be the same.
__attribute__((target("avx2"))) void translate_by_rows(std::string_view from, char* to,
                                                       const LineTranslation::WideRow* rows, int row_count)
{
    const std::size_t last_step = from.size() - 32;
    const __m256i last_bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from.data() + last_step));
    for (std::size_t i = 0; i < last_step; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from.data() + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), translate_step(bytes, rows, row_count));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + last_step), translate_step(last_bytes, rows, row_count));
}

#endif

}  // namespace

LineTranslation::LineTranslation(const TranslationTable& table) : m_table(table)
{
    for (unsigned left = table.rows_to_look_up; left != 0; left &= left - 1) {
        const auto row = static_cast<std::size_t>(__builtin_ctz(left));
        WideRow& wide = m_rows[static_cast<std::size_t>(m_row_count++)];
        std::copy_n(table.entries.begin() + static_cast<std::ptrdiff_t>(16 * row), 16, wide.entries.begin());
        std::copy_n(table.entries.begin() + static_cast<std::ptrdiff_t>(16 * row), 16, wide.entries.begin() + 16);
        wide.number.fill(static_cast<char>(row));
    }
    // The wide steps take the rows two at a time; looking a row up twice changes nothing.
    if (m_row_count % 2 == 1) {
        m_rows[static_cast<std::size_t>(m_row_count)] = m_rows[static_cast<std::size_t>(m_row_count - 1)];
        ++m_row_count;
    }
}

void LineTranslation::translate_copy(std::string_view from, char* to) const
{
    // Each step reads its bytes before it writes any, so from and to may be the same.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
    if (from.size() >= 32 && platform::has_avx2()) {
        translate_by_rows(from, to, m_rows.data(), m_row_count);
        return;
    }
#endif
    translate_by_words(from, to, m_table);
}

void translate_copy(std::string_view from, char* to, const TranslationTable& table)
{
    LineTranslation(table).translate_copy(from, to);
}

void translate_in_place(std::span<char> text, const TranslationTable& table)
{
    translate_copy({text.data(), text.size()}, text.data(), table);
}

}  // namespace clean
