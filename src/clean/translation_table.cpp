// translation_table.cpp - the 256-entry table that decides what every byte becomes.
#include "clean/clean.h"

#include "platform/characters.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
#include <immintrin.h>
#endif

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

// True when one of the eight bytes of word lies outside blank to right brace.
bool has_unplain_byte(uint64_t word)
{
    constexpr uint64_t ONES = 0x0101010101010101ULL;
    constexpr uint64_t HIGH_BITS = 0x8080808080808080ULL;
    const uint64_t below_blank = (word - ONES * BLANK) & ~word & HIGH_BITS;
    const uint64_t above_brace = ((word + ONES * (127 - LAST_PLAIN)) | word) & HIGH_BITS;
    return (below_blank | above_brace) != 0;
}

#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
// 0xFF in every byte of chunk that is plain, 0 elsewhere. As signed bytes, those
// above 127 are negative and so fail the test against the blank as well.
__m128i plain_bytes(__m128i chunk)
{
    return _mm_and_si128(_mm_cmpgt_epi8(chunk, _mm_set1_epi8(BLANK - 1)),
                         _mm_cmplt_epi8(chunk, _mm_set1_epi8(LAST_PLAIN + 1)));
}
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
// The same as plain_bytes for 32 bytes, where the processor has AVX2.
__attribute__((target("avx2"))) inline __m256i plain_bytes(__m256i chunk)
{
    return _mm256_and_si256(_mm256_cmpgt_epi8(chunk, _mm256_set1_epi8(BLANK - 1)),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(LAST_PLAIN + 1), chunk));
}

// 0xFF in every byte of the 32 at at that every table keeps (see
// always_kept_prefix_length), 0 elsewhere, where the processor has AVX2.
__attribute__((target("avx2"))) inline __m256i always_kept_bytes(const char* at, bool form_feed)
{
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i plain = plain_bytes(chunk);
    const __m256i controls = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(BACKSPACE)), _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(TAB))),
        _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(form_feed ? FORM_FEED : TAB)));
    return _mm256_or_si256(plain, controls);
}

// The whole 64-byte steps at the start of bytes that hold only bytes every
// table keeps; the step that holds another byte is not counted.
__attribute__((target("avx2"))) std::size_t always_kept_steps(std::string_view bytes, bool form_feed)
{
    std::size_t i = 0;
    for (; i + 64 <= bytes.size(); i += 64) {
        _mm_prefetch(bytes.data() + i + platform::PREFETCH_DISTANCE, _MM_HINT_T0);
        const __m256i both =
            _mm256_and_si256(always_kept_bytes(bytes.data() + i, form_feed), always_kept_bytes(bytes.data() + i + 32, form_feed));
        if (static_cast<unsigned>(_mm256_movemask_epi8(both)) != 0xFFFFFFFFU)
            break;
    }
    return i;
}
#endif

// The length of the run at the start of bytes that are plain, a backspace, a
// tab or, when form_feed is kept, a form feed: bytes every table keeps.
std::size_t always_kept_prefix_length(std::string_view bytes, bool form_feed)
{
    const auto is_always_kept = [&](char byte) {
        return is_plain(byte) || byte == BACKSPACE || byte == TAB || (form_feed && byte == FORM_FEED);
    };
    std::size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
    // The 16-byte steps below find the first other byte in the step this stops at.
    if (bytes.size() >= 128 && platform::has_avx2())
        i = always_kept_steps(bytes, form_feed);
#endif
#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
    const __m128i backspace = _mm_set1_epi8(BACKSPACE);
    const __m128i tab = _mm_set1_epi8(TAB);
    const __m128i form_feed_or_tab = _mm_set1_epi8(form_feed ? FORM_FEED : TAB);
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        const __m128i plain = plain_bytes(chunk);
        const __m128i controls = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, backspace), _mm_cmpeq_epi8(chunk, tab)),
                                              _mm_cmpeq_epi8(chunk, form_feed_or_tab));
        const int mask = _mm_movemask_epi8(_mm_or_si128(plain, controls));
        if (mask != 0xFFFF)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(~mask)));
    }
#endif
    while (i < bytes.size() && is_always_kept(bytes[i]))
        ++i;
    return i;
}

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


std::size_t plain_prefix_length(std::string_view bytes)
{
    std::size_t i = 0;
#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
    // Sixteen bytes at a time.
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        const int mask = _mm_movemask_epi8(plain_bytes(chunk));
        if (mask != 0xFFFF)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(~mask)));
    }
#endif
    for (; !platform::SCALAR_BUILD && i + 8 <= bytes.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (has_unplain_byte(word))
            break;
    }
    while (i < bytes.size() && is_plain(bytes[i]))
        ++i;
    return i;
}

namespace {

constexpr std::size_t LINE_RUN_STEP = 32;

// One bit for each of the 32 bytes of a step: plain, CR or LF; CR; LF.
struct StepMasks {
    uint64_t plain_cr_lf = 0;
    uint64_t cr = 0;
    uint64_t lf = 0;
};

StepMasks step_masks(const char* at)
{
    StepMasks masks;
#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
    for (std::size_t half = 0; half < LINE_RUN_STEP; half += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + half));
        const __m128i cr = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r'));
        const __m128i lf = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n'));
        const __m128i any = _mm_or_si128(plain_bytes(chunk), _mm_or_si128(cr, lf));
        masks.plain_cr_lf |= static_cast<uint64_t>(_mm_movemask_epi8(any)) << half;
        masks.cr |= static_cast<uint64_t>(_mm_movemask_epi8(cr)) << half;
        masks.lf |= static_cast<uint64_t>(_mm_movemask_epi8(lf)) << half;
    }
#else
    for (std::size_t i = 0; i < LINE_RUN_STEP; ++i) {
        const uint64_t bit = uint64_t{1} << i;
        const bool cr = at[i] == '\r';
        const bool lf = at[i] == '\n';
        masks.cr |= cr ? bit : 0;
        masks.lf |= lf ? bit : 0;
        masks.plain_cr_lf |= is_plain(at[i]) || cr || lf ? bit : 0;
    }
#endif
    return masks;
}

}  // namespace

namespace {

// Where a scan for plain lines stands: the next step, whether the step before
// ended with a CR, and the lines taken so far.
struct LineRunScan {
    std::size_t next = 0;
    uint64_t cr_before = 0;
    PlainLineRun run;
};

// Takes one step of masks: false, taking nothing, when the step is not all plain
// bytes, CR and LF with every CR directly followed by an LF and every LF directly
// preceded by a CR. Then the bytes up to the last LF are whole plain lines, one
// for each LF. all has one bit for each byte of the step.
bool take_step(const StepMasks& masks, uint64_t all, std::size_t width, LineRunScan& scan)
{
    if (masks.plain_cr_lf != all || (((masks.cr << 1) | scan.cr_before) & all) != masks.lf)
        return false;
    scan.cr_before = masks.cr >> (width - 1);
    if (masks.lf != 0) {
        scan.run.count += __builtin_popcountll(masks.lf);
        scan.run.length = scan.next + 64 - static_cast<std::size_t>(__builtin_clzll(masks.lf));
    }
    scan.next += width;
    return true;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
// What a wide step learns of its 32 bytes at at: 0xFF in each byte that is an
// LF; and 0xFF in each byte that is plain, a CR or an LF and is a CR exactly
// when the byte after it is an LF (so each CR has its LF, and each LF but one
// at at its CR).
struct WideHalf {
    __m256i lf;
    __m256i fine;
};

__attribute__((target("avx2"))) inline WideHalf wide_half(const char* at)
{
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    const __m256i cr = _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(CR));
    const __m256i lf = _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(LF));
    const __m256i allowed = _mm256_or_si256(plain_bytes(chunk), _mm256_or_si256(cr, lf));
    // A CR without an LF after it, or an LF after a byte that is no CR.
    const __m256i unpaired = _mm256_xor_si256(cr, _mm256_cmpeq_epi8(after, _mm256_set1_epi8(LF)));
    return {.lf = lf, .fine = _mm256_andnot_si256(unpaired, allowed)};
}

// Steps of 64 bytes where the processor has AVX2 (and so popcnt), as far as
// they go from the start of bytes, which is not empty; the plain steps of 32 go
// on from where these stop. Each step also looks at the byte after it, so that
// every CR in it is seen to have its LF, and every LF after the first byte its
// CR; an LF first of all would have none, and is left to the plain steps.
__attribute__((target("avx2,popcnt"))) LineRunScan scan_wide_steps(std::string_view bytes, std::size_t longest_line)
{
    constexpr std::size_t WIDE = 64;
    LineRunScan scan;
    if (bytes.front() == LF)
        return scan;
    // The scan's place and counts stay in registers until the end.
    std::size_t next = 0;
    std::size_t length = 0;
    int64_t count = 0;
    while (next + WIDE < bytes.size() && next + WIDE - length <= longest_line) {
        const char* const at = bytes.data() + next;
        _mm_prefetch(at + platform::PREFETCH_DISTANCE, _MM_HINT_T0);
        const WideHalf first = wide_half(at);
        const WideHalf second = wide_half(at + 32);
        if (!_mm256_testc_si256(_mm256_and_si256(first.fine, second.fine), _mm256_set1_epi8(-1)))
            break;
        const uint64_t lf = static_cast<uint32_t>(_mm256_movemask_epi8(first.lf)) |
                            static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(second.lf))) << 32;
        if (lf != 0) {
            count += __builtin_popcountll(lf);
            length = next + WIDE - static_cast<std::size_t>(__builtin_clzll(lf));
        }
        next += WIDE;
    }
    scan.next = next;
    scan.run = {.length = length, .count = count};
    // A CR that ends the last step has its LF first in the step after.
    scan.cr_before = next > 0 && bytes[next - 1] == CR ? 1 : 0;
    return scan;
}
#endif

}  // namespace

PlainLineRun plain_line_run(std::string_view bytes, std::size_t longest_line)
{
    LineRunScan scan;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
    if (bytes.size() >= 2 * 64 && platform::has_avx2())
        scan = scan_wide_steps(bytes, longest_line);
#endif
    constexpr uint64_t ALL = (uint64_t{1} << LINE_RUN_STEP) - 1;
    // The line still open must stay shorter than longest_line even if the whole
    // next step belongs to it.
    while (scan.next + LINE_RUN_STEP <= bytes.size() && scan.next + LINE_RUN_STEP - scan.run.length <= longest_line) {
        if (!take_step(step_masks(bytes.data() + scan.next), ALL, LINE_RUN_STEP, scan))
            break;
    }
    return scan.run;
}

std::size_t kept_prefix_length(std::string_view bytes, const TranslationTable& table)
{
    const bool form_feed = table.keeps(FORM_FEED);
    std::size_t i = 0;
    for (;;) {
        i += always_kept_prefix_length(bytes.substr(i), form_feed);
        if (i == bytes.size() || !table.keeps(bytes[i]))
            return i;
        ++i;
    }
}

}  // namespace clean
