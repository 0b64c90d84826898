// escape_sequences.cpp - terminal escape sequences taken out of a line whole,
// before the table sees it: a control sequence (ESC "[", parameter bytes,
// intermediate bytes, one final byte), an operating system command (ESC "]" up
// to and with the first BEL or ESC "\"), and the short kind (ESC, intermediate
// bytes, one final byte). An ESC that starts no complete sequence in its line
// stays, for the table to show as any other control character.
#include "clean/clean.h"

#include "clean/byte_classes.h"
#include "platform/characters.h"

#include <cstring>

namespace clean {

namespace {

using platform::BEL;
using platform::CR;
using platform::ESC;
using platform::LF;
using platform::NUL;

// The place of the first byte from at on that is not in first to last, or end.
const char* after_bytes_in(const char* at, const char* end, char first, char last)
{
    while (at < end && *at >= first && *at <= last)
        ++at;
    return at;
}

// Where a sequence ends whose final byte, from first to last, is at at; 0
// when at holds no such byte.
std::size_t length_to_final(const char* start, const char* at, const char* end, char first, char last)
{
    if (at == end || *at < first || *at > last)
        return 0;
    return static_cast<std::size_t>(at - start) + 1;
}

std::size_t control_sequence_length(const char* start, const char* end)
{
    const char* at = after_bytes_in(start + 2, end, 0x30, 0x3F);
    at = after_bytes_in(at, end, 0x20, 0x2F);
    return length_to_final(start, at, end, 0x40, 0x7E);
}

std::size_t command_string_length(const char* start, const char* end)
{
    for (const char* at = start + 2; at < end; ++at) {
        if (*at == BEL)
            return static_cast<std::size_t>(at - start) + 1;
        if (*at == ESC && at + 1 < end && at[1] == '\\')
            return static_cast<std::size_t>(at - start) + 2;
    }
    return 0;
}

std::size_t short_sequence_length(const char* start, const char* end)
{
    return length_to_final(start, after_bytes_in(start + 1, end, 0x20, 0x2F), end, 0x30, 0x7E);
}

// The length of the whole sequence that starts with the ESC at start, 0 when
// none does before end.
inline std::size_t sequence_length(const char* start, const char* end)
{
    if (end - start < 2)
        return 0;
    // ESC "[" and ESC "]" start their own kinds only, complete or not.
    if (start[1] == '[')
        return control_sequence_length(start, end);
    if (start[1] == ']')
        return command_string_length(start, end);
    return short_sequence_length(start, end);
}

// The bytes that end a Unix line, or are dropped from it.
inline bool is_stop_byte(char byte)
{
    return byte == NUL || byte == CR || byte == LF;
}

// As sequence_length for a sequence in a line whose end is not known yet: the
// line ends at its first stop byte, which no control sequence and no short one
// can hold, and at which a command that has not ended is known incomplete.
std::size_t sequence_length_before_stop(const char* start, const char* end)
{
    if (end - start < 2 || start[1] != ']')
        return sequence_length(start, end);
    for (const char* at = start + 2; at < end && !is_stop_byte(*at); ++at) {
        if (*at == BEL)
            return static_cast<std::size_t>(at - start) + 1;
        if (*at == ESC && at + 1 < end && at[1] == '\\')
            return static_cast<std::size_t>(at - start) + 2;
    }
    return 0;
}

// The line at bytes as far as its first stop byte, from at on, where cleaning
// it on the way has stopped: none of it is taken as cleaned.
EscapedLine left_as_it_is(std::string_view bytes, std::size_t at)
{
    return {.length = at + stop_free_prefix_length(bytes.substr(at), StopBytes::NulCrLf)};
}

}  // namespace

std::size_t escape_sequence_length(std::string_view bytes)
{
    if (bytes.empty() || bytes.front() != ESC)
        return 0;
    return sequence_length(bytes.data(), bytes.data() + bytes.size());
}

std::string_view EscapeRemoval::remove(std::string_view line)
{
    const char* in = line.data();
    const char* const end = in + line.size();
    const char* escape = line.empty() ? nullptr : static_cast<const char*>(std::memchr(in, ESC, line.size()));
    if (escape == nullptr)
        return line;
    if (m_buffer.size() < line.size())
        m_buffer.resize(line.size());
    char* out = m_buffer.data();
    bool removed = false;
    // Once one command finds no end in the line, none after it can: each
    // further one is known incomplete without a scan to the end again.
    bool commands_unended = false;
    // The bytes between two ESCs go over in one piece.
    for (;;) {
        std::memcpy(out, in, static_cast<std::size_t>(escape - in));
        out += escape - in;
        const bool command = end - escape >= 2 && escape[1] == ']';
        const std::size_t length = command && commands_unended ? 0 : sequence_length(escape, end);
        commands_unended = commands_unended || (command && length == 0);
        if (length == 0)
            *out++ = ESC;
        removed = removed || length > 0;
        in = escape + (length == 0 ? 1 : length);
        escape = in < end ? static_cast<const char*>(std::memchr(in, ESC, static_cast<std::size_t>(end - in))) : nullptr;
        if (escape == nullptr)
            break;
    }
    if (!removed)
        return line;
    std::memcpy(out, in, static_cast<std::size_t>(end - in));
    out += end - in;
    return {m_buffer.data(), static_cast<std::size_t>(out - m_buffer.data())};
}

EscapedLine remove_escapes_to_line_end(std::string_view bytes, char* to, std::size_t room)
{
    const std::size_t size = bytes.size();
    std::size_t in = 0;
    std::size_t out = 0;  // never past in
    bool removed = false;
    for (;;) {
        // A line that may not fit is left whole to the plain way.
        if (in + ESCAPED_LINE_SLACK > room)
            return left_as_it_is(bytes, in);
        if (in == size || is_stop_byte(bytes[in]))
            return {.length = in, .cleaned_length = out, .plain = in + ESCAPED_LINE_SLACK <= room, .removed = removed};
        if (!is_plain(bytes[in])) {
            // Any byte but the ESC of a whole sequence leaves the line to the table.
            const std::size_t sequence =
                bytes[in] == ESC ? sequence_length_before_stop(bytes.data() + in, bytes.data() + size) : 0;
            if (sequence == 0)
                return left_as_it_is(bytes, in);
            in += sequence;
            removed = true;
            continue;
        }
#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
        // The plain bytes go over 32 at a time, as far as the first that is
        // not; the slack takes what is copied past it.
        if (in + 32 <= size) {
            const char* const from = bytes.data() + in;
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + out), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + out + 16), high);
            const auto plain = static_cast<uint32_t>(_mm_movemask_epi8(plain_bytes(low))) |
                               static_cast<uint32_t>(_mm_movemask_epi8(plain_bytes(high))) << 16;
            const std::size_t run = plain == 0xFFFFFFFFU ? 32 : static_cast<std::size_t>(__builtin_ctz(~plain));
            in += run;
            out += run;
            continue;
        }
#endif
        to[out++] = bytes[in++];
    }
}

}  // namespace clean
