// line_repair.cpp - tab expansion and backspace resolution for one line.
//
// Tabs are expanded first, measured where each stands after the ones before it.
// Then one leading backspace goes, and every other backspace is resolved from
// the left until the first remaining one stands at the start of the line.
//
// Both are done in one pass from the left. A backspace resolved as soon as it
// is met sees the characters before it as they stand after the backspaces
// before it, and the character after it as the expanded line holds it: the same
// as resolving it after the whole line is expanded. Each tab's column counts
// the expanded line, backspaces included.
//
// UTF-8 text is repaired the same way a character for a byte: a backspace
// takes the whole last character, found by stepping back over continuation
// bytes, and a tab's column adds up the display widths before it, which are
// measured only when a tab comes.
//
// Where the processor allows, a line is translated here as well, and repaired
// by the places of its tabs and backspaces that translation marks, with no
// branch on its bytes, so that a line full of them costs little more.
#include "clean/clean.h"

#include "platform/characters.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
#include <immintrin.h>
#endif

namespace clean {

namespace {

using platform::BLANK;
using platform::BACKSPACE;
using platform::TAB;
constexpr char UNDERSCORE = '_';
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::size_t TAB_STOP = 8;
constexpr char TAB_STOP_BLANKS[TAB_STOP + 1] = "        ";
// Room past the end of the longest repaired line: a tab stores all TAB_STOP
// blanks, whatever part of them it keeps, and repair by events stores a whole
// block after each event.
constexpr std::size_t SPARE_ROOM = 128;

bool is_control(char byte)
{
    return byte == TAB || byte == BACKSPACE;
}

#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
// The place of the first tab or backspace among the 8 bytes of word, the first
// byte lowest, or 8. Tab and backspace are the two bytes that are 8 once their
// lowest bit is cleared; the lowest zero byte that the borrow test finds is
// always a true one.
std::size_t control_in_word(uint64_t word)
{
    constexpr uint64_t ONES = 0x0101010101010101U;
    const uint64_t cleared = (word & ~ONES) ^ (ONES * static_cast<uint8_t>(BACKSPACE));
    const uint64_t zero_bytes = (cleared - ONES) & ~cleared & (ONES << 7);
    return zero_bytes == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(zero_bytes)) / 8;
}

uint64_t load_word(const char* at)
{
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// One bit for each tab or backspace among the 16 bytes at at.
unsigned controls_among_16(const char* at)
{
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i found = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(TAB)), _mm_cmpeq_epi8(chunk, _mm_set1_epi8(BACKSPACE)));
    return static_cast<unsigned>(_mm_movemask_epi8(found));
}
#endif

// The length of the run at the start of bytes without a tab or a backspace.
std::size_t length_to_next_control(std::string_view bytes)
{
    std::size_t i = 0;
#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
    for (; i + 16 <= bytes.size(); i += 16) {
        if (const unsigned mask = controls_among_16(bytes.data() + i); mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    // The last bytes go in one more step that ends at the end, over bytes that
    // the steps before have passed already.
    if (const std::size_t left = bytes.size() - i; bytes.size() >= 16 && left > 0) {
        const unsigned mask = controls_among_16(bytes.data() + bytes.size() - 16) >> (16 - left);
        return mask != 0 ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : bytes.size();
    }
    for (; i + 8 <= bytes.size(); i += 8) {
        if (const std::size_t control = control_in_word(load_word(bytes.data() + i)); control < 8)
            return i + control;
    }
#endif
    while (i < bytes.size() && !is_control(bytes[i]))
        ++i;
    return i;
}

// Copies the bytes from in up to the next tab or backspace, or to end, to out
// and gives their number. It may store more bytes than it copies, but never
// past out + (end - in).
std::size_t copy_to_next_control(const char* in, const char* end, char* out)
{
    const char* const start = in;
#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
    while (end - in >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
        if (const unsigned mask = controls_among_16(in); mask != 0)
            return static_cast<std::size_t>(in - start) + static_cast<std::size_t>(__builtin_ctz(mask));
        in += 16;
        out += 16;
    }
    // The last bytes go in one more step that ends at end. It starts over bytes
    // this call has copied already, which it stores again where they went.
    if (const auto left = static_cast<std::size_t>(end - in); end - start >= 16 && left > 0) {
        const char* const from = end - 16;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out - (16 - left)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        const unsigned mask = controls_among_16(from) >> (16 - left);
        return static_cast<std::size_t>(in - start) + (mask != 0 ? static_cast<std::size_t>(__builtin_ctz(mask)) : left);
    }
    while (end - in >= 8) {
        const uint64_t word = load_word(in);
        std::memcpy(out, &word, sizeof word);
        if (const std::size_t control = control_in_word(word); control < 8)
            return static_cast<std::size_t>(in - start) + control;
        in += 8;
        out += 8;
    }
#endif
    while (in != end && !is_control(*in))
        *out++ = *in++;
    return static_cast<std::size_t>(in - start);
}

// The start of the last character before out, which stands after start: a
// character's continuation bytes are the ones of the form 10xxxxxx.
char* start_of_last_character(char* start, char* out)
{
    --out;
    while (out != start && (static_cast<unsigned char>(*out) & 0xC0) == 0x80)
        --out;
    return out;
}

// Grows buffer, which only grows, so that no line has it cleared first, to
// hold at least size elements.
template <typename Element>
void grow(std::vector<Element>& buffer, std::size_t size)
{
    if (buffer.size() < size)
        buffer.resize(size);
}

// Where in buffer a repaired line starts, after one byte that repair may read
// as the one before it, with room for the repair of a line of length bytes and
// what its stores may put past it.
char* room_for(std::vector<char>& buffer, std::size_t length)
{
    grow(buffer, 1 + std::max(length, TEXT_LIMIT) + SPARE_ROOM);
    return buffer.data() + 1;
}

}  // namespace

std::optional<std::string_view> LineRepair::repair(std::string_view line)
{
    std::size_t ordinary = length_to_next_control(line);
    if (ordinary == line.size())
        return line;
    char* const start = room_for(m_buffer, line.size());
    std::memcpy(start, line.data(), ordinary);
    char* out = start + ordinary;
    const char* in = line.data() + ordinary;
    const char* const end = line.data() + line.size();
    // The blanks that the tabs so far add to the line, past the byte of each.
    // The repaired line is never longer than the line and these.
    std::size_t added = 0;
    // Cleared once a backspace has come to stand first: it stays, together with
    // everything after it.
    bool resolving = true;
    for (;;) {
        // in stands at a tab or a backspace.
        const std::size_t column = static_cast<std::size_t>(in - line.data()) + added;
        const char control = *in++;
        if (control == TAB) {
            const std::size_t blanks = TAB_STOP - column % TAB_STOP;
            added += blanks - 1;
            if (line.size() + added > TEXT_LIMIT)
                return std::nullopt;
            std::memcpy(out, TAB_STOP_BLANKS, TAB_STOP);
            out += blanks;
        } else if (column == 0) {
            // The backspace that starts the line goes.
        } else if (!resolving || out == start) {
            resolving = false;
            *out++ = BACKSPACE;
        } else if (out[-1] == BLANK) {
            --out;
        } else if (in != end && *in == UNDERSCORE) {
            ++in;
        } else {
            --out;
        }
        ordinary = copy_to_next_control(in, end, out);
        in += ordinary;
        out += ordinary;
        if (in == end)
            return std::string_view(start, static_cast<std::size_t>(out - start));
    }
}

std::optional<std::string_view> LineRepair::translate_and_repair(std::string_view line,
                                                                 const LineTranslation& translation)
{
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
    if (platform::has_avx2()) {
        // Room for the translated line and what repair by events reads past it,
        // and for the marks of whole blocks.
        const std::size_t words = line.size() / 32 + EVENT_BLOCK / 32 + 2;
        grow(m_translated, line.size() + EVENT_BLOCK);
        grow(m_marks, words);
        const std::string_view translated(m_translated.data(), line.size());
        if (translation.translate_marking_controls(line, m_translated.data(), m_marks.data()) == 0)
            return translated;
        std::fill(m_marks.begin() + static_cast<std::ptrdiff_t>(line.size() / 32 + 1),
                  m_marks.begin() + static_cast<std::ptrdiff_t>(words), 0);
        grow(m_events, line.size() + line.size() / EVENT_BLOCK + 5);
        const std::size_t events = list_events(m_marks.data(), line.size(), m_events.data());
        return repair_by_events(translated, m_events.data(), events, room_for(m_buffer, line.size()));
    }
#endif
    grow(m_translated, line.size());
    translation.translate_copy(line, m_translated.data());
    return repair({m_translated.data(), line.size()});
}

std::optional<std::string_view> LineRepair::repair_characters(std::string_view text)
{
    std::size_t ordinary = length_to_next_control(text);
    if (ordinary == text.size())
        return text;
    char* const base = room_for(m_buffer, text.size());
    // The line proper starts after a byte order mark, which holds no control.
    const std::size_t mark = text.starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
    const char* const first = text.data() + mark;
    char* const start = base + mark;
    std::memcpy(base, text.data(), ordinary);
    char* out = base + ordinary;
    const char* in = text.data() + ordinary;
    const char* const end = text.data() + text.size();
    // As in repair; a blank is one byte and one column, so the blanks the tabs
    // add are as many bytes as columns.
    std::size_t added = 0;
    bool resolving = true;
    // The columns of the text up to measured_to, tabs as one, found as the tabs
    // need them.
    const char* measured_to = first;
    std::size_t measured = 0;
    for (;;) {
        // in stands at a tab or a backspace.
        const char control = *in++;
        if (control == TAB) {
            measured += display_width_of({measured_to, static_cast<std::size_t>(in - 1 - measured_to)});
            measured_to = in - 1;
            const std::size_t blanks = TAB_STOP - (measured + added) % TAB_STOP;
            added += blanks - 1;
            if (text.size() + added > TEXT_LIMIT)
                return std::nullopt;
            std::memcpy(out, TAB_STOP_BLANKS, TAB_STOP);
            out += blanks;
        } else if (in - 1 == first) {
            // The backspace that starts the line goes.
        } else if (!resolving || out == start) {
            resolving = false;
            *out++ = BACKSPACE;
        } else if (out[-1] == BLANK) {
            --out;
        } else if (in != end && *in == UNDERSCORE) {
            ++in;
        } else {
            out = start_of_last_character(start, out);
        }
        ordinary = copy_to_next_control(in, end, out);
        in += ordinary;
        out += ordinary;
        if (in == end)
            return std::string_view(base, static_cast<std::size_t>(out - base));
    }
}

}  // namespace clean
