// translation_table.cpp - the 256-entry table that decides what every byte becomes.
#include "clean/clean.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace clean {

namespace {

constexpr char BLANK = ' ';
constexpr char LAST_PLAIN = '}';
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

bool is_plain(char byte)
{
    return byte >= BLANK && byte <= LAST_PLAIN;
}

// True when one of the eight bytes of word lies outside blank to right brace.
bool has_unplain_byte(uint64_t word)
{
    constexpr uint64_t ONES = 0x0101010101010101ULL;
    constexpr uint64_t HIGH_BITS = 0x8080808080808080ULL;
    const uint64_t below_blank = (word - ONES * BLANK) & ~word & HIGH_BITS;
    const uint64_t above_brace = ((word + ONES * (127 - LAST_PLAIN)) | word) & HIGH_BITS;
    return (below_blank | above_brace) != 0;
}

// The length of the run at the start of bytes that are plain, a backspace, a
// tab or, when form_feed is kept, a form feed: bytes every table keeps.
std::size_t always_kept_prefix_length(std::string_view bytes, bool form_feed)
{
    const auto is_always_kept = [&](char byte) {
        return is_plain(byte) || byte == BACKSPACE || byte == TAB || (form_feed && byte == FORM_FEED);
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i below_first = _mm_set1_epi8(BLANK - 1);
    const __m128i above_last = _mm_set1_epi8(LAST_PLAIN + 1);
    const __m128i backspace = _mm_set1_epi8(BACKSPACE);
    const __m128i tab = _mm_set1_epi8(TAB);
    const __m128i form_feed_or_tab = _mm_set1_epi8(form_feed ? FORM_FEED : TAB);
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        const __m128i plain =
            _mm_and_si128(_mm_cmpgt_epi8(chunk, below_first), _mm_cmplt_epi8(chunk, above_last));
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
    return table;
}

void translate_in_place(std::span<char> text, const TranslationTable& table)
{
    for (char& byte : text)
        byte = table[byte];
}

}  // namespace clean

namespace clean {

std::size_t plain_prefix_length(std::string_view bytes)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time; as signed bytes, those above 127 are negative and
    // so fail the test against the blank as well.
    const __m128i below_first = _mm_set1_epi8(BLANK - 1);
    const __m128i above_last = _mm_set1_epi8(LAST_PLAIN + 1);
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        const __m128i plain =
            _mm_and_si128(_mm_cmpgt_epi8(chunk, below_first), _mm_cmplt_epi8(chunk, above_last));
        const int mask = _mm_movemask_epi8(plain);
        if (mask != 0xFFFF)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(~mask)));
    }
#endif
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (has_unplain_byte(word))
            break;
    }
    while (i < bytes.size() && is_plain(bytes[i]))
        ++i;
    return i;
}

PlainLineRun plain_line_run(std::string_view bytes, std::size_t longest_line)
{
    PlainLineRun run;
#if defined(__SSE2__)
    constexpr char CR = '\r';
    constexpr char LF = '\n';
    constexpr unsigned ALL = 0xFFFF;
    const __m128i below_first = _mm_set1_epi8(BLANK - 1);
    const __m128i above_last = _mm_set1_epi8(LAST_PLAIN + 1);
    const __m128i carriage_return = _mm_set1_epi8(CR);
    const __m128i line_feed = _mm_set1_epi8(LF);
    unsigned cr_before = 0;  // 1 when the sixteen bytes before ended with a CR
    // Every byte is plain, CR or LF, and every CR is directly followed by an LF
    // and every LF directly preceded by a CR: then the bytes up to the last LF
    // are whole plain lines, one for each LF.
    for (std::size_t i = 0; i + 16 <= bytes.size(); i += 16) {
        // The line still open must stay shorter than longest_line even if these
        // sixteen bytes all belong to it.
        if (i + 16 - run.length > longest_line)
            break;
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        const __m128i plain = _mm_and_si128(_mm_cmpgt_epi8(chunk, below_first), _mm_cmplt_epi8(chunk, above_last));
        const auto plain_mask = static_cast<unsigned>(_mm_movemask_epi8(plain));
        const auto cr_mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, carriage_return)));
        const auto lf_mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, line_feed)));
        if ((plain_mask | cr_mask | lf_mask) != ALL || (((cr_mask << 1) | cr_before) & ALL) != lf_mask)
            break;
        cr_before = cr_mask >> 15;
        if (lf_mask != 0) {
            run.count += __builtin_popcount(lf_mask);
            run.length = i + 16 - static_cast<std::size_t>(__builtin_clz(lf_mask) - 16);
        }
    }
#else
    (void)bytes;
    (void)longest_line;
#endif
    return run;
}

}  // namespace clean

namespace clean {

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
