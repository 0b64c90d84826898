// utf8.cpp - UTF-8 text: the decoder, display widths, and the cleaning of lines and binary chunks.
//
// Decoding goes from the left. Where the bytes from a lead byte on are not one
// well-formed sequence, that one byte is bad and decoding goes on at the next
// byte. A continuation byte is never the start of a sequence, so every other
// byte is a place where decoding starts, whatever came before it; that is what
// lets a chunk be cleaned knowing only the few bytes on either side of it.
#include "clean/clean.h"

#include "platform/characters.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
#include <emmintrin.h>
#endif

namespace clean {

namespace {

using platform::BLANK;

constexpr std::size_t LONGEST_SEQUENCE = 4;

// What a lead byte says of its sequence: the length, and the range the second
// byte must lie in, which rules out overlong forms, surrogates and code points
// past U+10FFFF. Length 0 for a byte that starts no sequence.
struct LeadByte {
    std::size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
};

constexpr LeadByte lead_byte(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return {.length = 2};
    if (byte == 0xE0)
        return {.length = 3, .second_low = 0xA0};
    if (byte == 0xED)
        return {.length = 3, .second_high = 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {.length = 3};
    if (byte == 0xF0)
        return {.length = 4, .second_low = 0x90};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {.length = 4};
    if (byte == 0xF4)
        return {.length = 4, .second_high = 0x8F};
    return {};
}

constexpr bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// How many bytes at the start of bytes, whose first is a lead byte, agree with
// the sequence it starts: all of them when the sequence is whole, fewer where a
// byte does not fit or bytes end.
std::size_t agreeing_length(std::string_view bytes, const LeadByte& lead)
{
    const std::size_t available = std::min(bytes.size(), lead.length);
    if (available < 2)
        return available;
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (second < lead.second_low || second > lead.second_high)
        return 1;
    std::size_t i = 2;
    while (i < available && is_continuation(static_cast<unsigned char>(bytes[i])))
        ++i;
    return i;
}

// The length of the run of bytes below 128 at the start of bytes.
std::size_t ascii_prefix_length(std::string_view bytes)
{
    std::size_t i = 0;
#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        if (const auto high = static_cast<unsigned>(_mm_movemask_epi8(chunk)); high != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(high));
    }
#endif
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    return i;
}

#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
// One bit for each of the 16 bytes at at that is a blank to "~". As signed
// bytes, those above 127 are negative and fail the test against the blank.
unsigned printable_among_16(const char* at)
{
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(chunk, _mm_set1_epi8(BLANK - 1)),
                                            _mm_cmplt_epi8(chunk, _mm_set1_epi8('~' + 1)));
    return static_cast<unsigned>(_mm_movemask_epi8(printable));
}
#endif

// The length of the run of bytes from blank to "~" at the start of bytes, which
// UTF-8 cleaning keeps whatever the table: the quick scan between characters.
std::size_t printable_prefix_length(std::string_view bytes)
{
    std::size_t i = 0;
#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
    for (; i + 16 <= bytes.size(); i += 16) {
        if (const unsigned mask = printable_among_16(bytes.data() + i); mask != 0xFFFF)
            return i + static_cast<std::size_t>(__builtin_ctz(~mask));
    }
    // The last bytes go in one more step that ends at the end, over bytes that
    // the steps before have passed already.
    if (const std::size_t left = bytes.size() - i; bytes.size() >= 16 && left > 0) {
        const unsigned other = ~printable_among_16(bytes.data() + bytes.size() - 16) & 0xFFFF;
        const unsigned mask = other >> (16 - left);
        return mask != 0 ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : bytes.size();
    }
#endif
    while (i < bytes.size() && bytes[i] >= BLANK && bytes[i] <= '~')
        ++i;
    return i;
}

// A character that cleaning keeps: well formed and not ASCII or a C1 control.
bool is_kept(const Utf8Character& character)
{
    return character.length != 0 && character.code_point >= FIRST_KEPT_CODE_POINT;
}

// decode_utf8, for the loops of this file to have in line.
inline Utf8Character decode(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first < 0x80)
        return {.code_point = first, .length = 1};
    // The two-byte characters of the alphabets go first, without the lead's table.
    if (first >= 0xC2 && first <= 0xDF && bytes.size() >= 2 && is_continuation(static_cast<unsigned char>(bytes[1])))
        return {.code_point = (first & 0x1FU) << 6 | (static_cast<unsigned char>(bytes[1]) & 0x3FU), .length = 2};
    const LeadByte lead = lead_byte(first);
    if (lead.length == 0 || agreeing_length(bytes, lead) != lead.length)
        return {};
    // The lead byte keeps 7 - length bits, each continuation byte 6.
    char32_t code_point = first & (0x7FU >> lead.length);
    for (std::size_t i = 1; i < lead.length; ++i)
        code_point = code_point << 6 | (static_cast<unsigned char>(bytes[i]) & 0x3FU);
    return {.code_point = code_point, .length = lead.length};
}

}  // namespace

Utf8Character decode_utf8(std::string_view bytes)
{
    return decode(bytes);
}

int display_width(char32_t code_point)
{
    if (code_point < 0x80)
        return 1;
    if (ZERO_WIDTH_CHARACTERS.contains(code_point))
        return 0;
    return DOUBLE_WIDTH_CHARACTERS.contains(code_point) ? 2 : 1;
}

std::size_t display_width_of(std::string_view text)
{
    std::size_t width = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t ascii = ascii_prefix_length(text.substr(i));
        width += ascii;
        i += ascii;
        if (i == text.size())
            return width;
        const Utf8Character character = decode(text.substr(i));
        if (character.length == 0) {
            ++width;
            ++i;
            continue;
        }
        width += static_cast<std::size_t>(display_width(character.code_point));
        i += character.length;
    }
    return width;
}

TranslationTable utf8_translation_table(const TranslationTable& table)
{
    TranslationTable utf8 = table;
    utf8.entries['~'] = '~';
    // "~" is no plain byte, so the quick translation looks its row up.
    utf8.rows_to_look_up = static_cast<uint16_t>(utf8.rows_to_look_up | 1U << ('~' / 16));
    return utf8;
}

std::size_t utf8_kept_prefix_length(std::string_view bytes, const TranslationTable& table)
{
    std::size_t i = 0;
    for (;;) {
        i += printable_prefix_length(bytes.substr(i));
        // The bytes that stopped the scan are taken here, as many as follow.
        for (;;) {
            if (i == bytes.size())
                return i;
            const char byte = bytes[i];
            if (byte >= BLANK && byte <= '~')
                break;
            if (static_cast<unsigned char>(byte) < 0x80) {
                if (!table.keeps(byte))
                    return i;
                ++i;
                continue;
            }
            const Utf8Character character = decode(bytes.substr(i));
            if (!is_kept(character))
                return i;
            i += character.length;
        }
    }
}

std::size_t translate_utf8(std::string_view line, const LineTranslation& translation, char* to)
{
    char* out = to;
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t ascii = ascii_prefix_length(line.substr(i));
        translation.translate_copy(line.substr(i, ascii), out);
        i += ascii;
        out += ascii;
        while (i < line.size() && static_cast<unsigned char>(line[i]) >= 0x80) {
            const Utf8Character character = decode(line.substr(i));
            if (is_kept(character)) {
                std::memcpy(out, line.data() + i, character.length);
                out += character.length;
                i += character.length;
                continue;
            }
            // A C1 control is one blank, and so is a byte of no sequence.
            *out++ = BLANK;
            i += std::max<std::size_t>(character.length, 1);
        }
    }
    return static_cast<std::size_t>(out - to);
}

Utf8LineCleaner::Utf8LineCleaner(const TranslationTable& table) : m_table(utf8_translation_table(table)) {}

std::optional<std::string_view> Utf8LineCleaner::clean(std::string_view line)
{
    const std::size_t kept = utf8_kept_prefix_length(line, m_table);
    if (kept == line.size())
        return m_repair.repair_characters(line);
    if (m_translated.size() < line.size())
        m_translated.resize(line.size());
    std::memcpy(m_translated.data(), line.data(), kept);
    const std::size_t length = kept + translate_utf8(line.substr(kept), m_translation, m_translated.data() + kept);
    return m_repair.repair_characters({m_translated.data(), length});
}

std::size_t utf8_open_tail_length(std::string_view chunk)
{
    // The last byte that is no continuation byte starts the sequence, if one is open.
    for (std::size_t back = 1; back <= std::min(chunk.size(), LONGEST_SEQUENCE - 1); ++back) {
        const std::size_t start = chunk.size() - back;
        const auto byte = static_cast<unsigned char>(chunk[start]);
        if (is_continuation(byte))
            continue;
        const LeadByte lead = lead_byte(byte);
        return lead.length > back && agreeing_length(chunk.substr(start), lead) == back ? back : 0;
    }
    return 0;
}

Utf8Carry clean_utf8_chunk(std::string_view chunk, std::string_view following, Utf8Carry carry,
                           const TranslationTable& table, char* to)
{
    // The end of a character kept in the chunk before stays as it is.
    const std::size_t carried = std::min(carry.kept_bytes, chunk.size());
    std::copy_n(chunk.data(), carried, to);
    if (carried < carry.kept_bytes)
        return {.kept_bytes = carry.kept_bytes - carried};
    std::size_t i = carried;
    const std::size_t open_from = chunk.size() - utf8_open_tail_length(chunk);
    while (i < chunk.size()) {
        const std::size_t kept = utf8_kept_prefix_length(chunk.substr(i), table);
        std::memcpy(to + i, chunk.data() + i, kept);
        i += kept;
        if (i == chunk.size())
            break;
        const auto byte = static_cast<unsigned char>(chunk[i]);
        if (byte < 0x80) {
            to[i++] = table[static_cast<char>(byte)];
            continue;
        }
        if (i == open_from) {
            // The character begins here and ends in the next chunk, if it is one.
            std::array<char, 2 * LONGEST_SEQUENCE> joined{};
            const std::size_t open = chunk.size() - i;
            std::memcpy(joined.data(), chunk.data() + i, open);
            const std::size_t taken = std::min(following.size(), LONGEST_SEQUENCE);
            std::copy_n(following.data(), taken, joined.data() + open);
            if (const Utf8Character character = decode({joined.data(), open + taken}); is_kept(character)) {
                std::memcpy(to + i, chunk.data() + i, open);
                return {.kept_bytes = character.length - open};
            }
        }
        // A byte of no kept character; a C1 control's second byte follows as one too.
        to[i++] = BLANK;
    }
    return {};
}

}  // namespace clean
