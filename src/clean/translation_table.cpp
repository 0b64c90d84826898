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
// The table entries of 32 bytes, from the rows of the table to look up.
__attribute__((target("avx2"))) inline __m256i translate_step(__m256i bytes, const LineTranslation::WideRow* rows,
                                                              int row_count)
{
    const __m256i low_half = _mm256_set1_epi8(0x0F);
    __m256i result = _mm256_blendv_epi8(_mm256_set1_epi8(BLANK), bytes, plain_bytes(bytes));
    const __m256i low = _mm256_and_si256(bytes, low_half);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_half);
    // Two rows a step: a table with an odd number of them has its last row twice.
    for (int k = 0; k < row_count; k += 2) {
        const __m256i first = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows[k].entries.data()));
        const __m256i first_number = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows[k].number.data()));
        const __m256i second = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows[k + 1].entries.data()));
        const __m256i second_number = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows[k + 1].number.data()));
        result = _mm256_blendv_epi8(result, _mm256_shuffle_epi8(first, low), _mm256_cmpeq_epi8(high, first_number));
        result = _mm256_blendv_epi8(result, _mm256_shuffle_epi8(second, low), _mm256_cmpeq_epi8(high, second_number));
    }
    return result;
}

// One bit for each of the 32 entries that is a tab or a backspace, the first lowest.
__attribute__((target("avx2"))) inline uint32_t controls_among(__m256i entries)
{
    const __m256i found = _mm256_or_si256(_mm256_cmpeq_epi8(entries, _mm256_set1_epi8(TAB)),
                                          _mm256_cmpeq_epi8(entries, _mm256_set1_epi8(BACKSPACE)));
    return static_cast<uint32_t>(_mm256_movemask_epi8(found));
}

// Thirty-two bytes at a time where the processor has AVX2, from.size() being at
// least that. Each byte first becomes itself where it is plain and a blank
// elsewhere; then each row of sixteen entries that differs from that is looked
// up by the low half of every byte and kept for the bytes whose high half names
// the row. The last step ends at the end of from, over bytes the step before
// may have done already; its bytes are loaded first, so that from and to may
// still be the same. When MARKING, the marks of translate_marking_controls go
// to marks, and their union is given.
template <bool MARKING>
__attribute__((target("avx2"))) uint32_t translate_by_rows(std::string_view from, char* to, uint32_t* marks,
                                                           const LineTranslation::WideRow* rows, int row_count)
{
    const std::size_t last_step = from.size() - 32;
    const __m256i last_bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from.data() + last_step));
    uint32_t all_marks = 0;
    std::size_t i = 0;
    for (; i < last_step; i += 32) {
        const __m256i entries = translate_step(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from.data() + i)), rows, row_count);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), entries);
        if constexpr (MARKING) {
            marks[i / 32] = controls_among(entries);
            all_marks |= marks[i / 32];
        }
    }
    const __m256i last_entries = translate_step(last_bytes, rows, row_count);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + last_step), last_entries);
    if constexpr (MARKING) {
        // The bytes from i on are the last ones of the last step.
        marks[i / 32] = controls_among(last_entries) >> (i - last_step);
        all_marks |= marks[i / 32];
    }
    return all_marks;
}

// Sixty-four bytes at a time where the processor has the byte permutes of
// AVX-512: the entries of the bytes below 128 and of those from 128 on, each
// half of the table looked up by the low seven bits of every byte, then the
// one of the two that the high bit names. The last step loads and stores only
// the bytes of from that are left, so from and to may be the same. When
// MARKING, the marks of translate_marking_controls go to marks, two words a
// step, and their union is given.
template <bool MARKING>
__attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2"))) uint32_t translate_by_permutes(
    std::string_view from, char* to, uint32_t* marks, const TranslationTable& table)
{
    const char* const entries_at = table.entries.data();
    const __m512i first = _mm512_loadu_si512(entries_at);
    const __m512i second = _mm512_loadu_si512(entries_at + 64);
    const __m512i third = _mm512_loadu_si512(entries_at + 128);
    const __m512i fourth = _mm512_loadu_si512(entries_at + 192);
    uint64_t all_marks = 0;
    for (std::size_t i = 0; i < from.size(); i += 64) {
        const __mmask64 in_text = _bzhi_u64(~0ULL, static_cast<unsigned>(std::min<std::size_t>(from.size() - i, 64)));
        const __m512i bytes = _mm512_maskz_loadu_epi8(in_text, from.data() + i);
        const __m512i low = _mm512_permutex2var_epi8(first, bytes, second);
        const __m512i high = _mm512_permutex2var_epi8(third, bytes, fourth);
        const __m512i entries = _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
        _mm512_mask_storeu_epi8(to + i, in_text, entries);
        if constexpr (MARKING) {
            const uint64_t found = (_mm512_cmpeq_epi8_mask(entries, _mm512_set1_epi8(TAB)) |
                                    _mm512_cmpeq_epi8_mask(entries, _mm512_set1_epi8(BACKSPACE))) &
                                   in_text;
            marks[i / 32] = static_cast<uint32_t>(found);
            marks[i / 32 + 1] = static_cast<uint32_t>(found >> 32);
            all_marks |= found;
        }
    }
    return static_cast<uint32_t>(all_marks | all_marks >> 32);
}
#endif

}  // namespace

LineTranslation::LineTranslation(const TranslationTable& table, WideSteps widest)
    : m_table(table), m_permutes(widest == WideSteps::Best && platform::has_avx512_bytes())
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
    if (m_permutes) {
        (void)translate_by_permutes<false>(from, to, nullptr, m_table);
        return;
    }
    if (from.size() >= 32 && platform::has_avx2()) {
        (void)translate_by_rows<false>(from, to, nullptr, m_rows.data(), m_row_count);
        return;
    }
#endif
    translate_by_words(from, to, m_table);
}

uint32_t LineTranslation::translate_marking_controls(std::string_view from, char* to, uint32_t* marks) const
{
    constexpr std::size_t STEP = 32;
    if (from.size() % STEP == 0)
        marks[from.size() / STEP] = 0;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
    if (m_permutes)
        return translate_by_permutes<true>(from, to, marks, m_table);
    if (platform::has_avx2()) {
        if (from.size() >= STEP)
            return translate_by_rows<true>(from, to, marks, m_rows.data(), m_row_count);
        // A text shorter than a step goes through a block of its own.
        alignas(STEP) char block[STEP] = {};
        std::copy_n(from.data(), from.size(), block);
        (void)translate_by_rows<true>({block, STEP}, block, marks, m_rows.data(), m_row_count);
        std::copy_n(block, from.size(), to);
        marks[0] &= (1U << from.size()) - 1;
        return marks[0];
    }
#endif
    translate_copy(from, to);
    std::fill_n(marks, from.size() / STEP + 1, 0);
    uint32_t all_marks = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (to[i] == TAB || to[i] == BACKSPACE) {
            marks[i / STEP] |= 1U << (i % STEP);
            all_marks |= 1U << (i % STEP);
        }
    }
    return all_marks;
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
