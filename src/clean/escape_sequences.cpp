// escape_sequences.cpp - terminal escape sequences taken out of a line whole,
// before the table sees it: a control sequence (ESC "[", parameter bytes,
// intermediate bytes, one final byte), an operating system command (ESC "]" up
// to and with the first BEL or ESC "\"), and the short kind (ESC, intermediate
// bytes, one final byte). An ESC that starts no complete sequence in its line
// stays, for the table to show as any other control character.
#include "clean/clean.h"

#include "platform/characters.h"

#include <cstring>

namespace clean {

namespace {

using platform::BEL;
using platform::ESC;

constexpr bool is_parameter_byte(char byte)
{
    return byte >= 0x30 && byte <= 0x3F;
}

constexpr bool is_intermediate_byte(char byte)
{
    return byte >= 0x20 && byte <= 0x2F;
}

// The length of the intermediate bytes at from in bytes, and from on.
std::size_t after_intermediates(std::string_view bytes, std::size_t from)
{
    while (from < bytes.size() && is_intermediate_byte(bytes[from]))
        ++from;
    return from;
}

std::size_t control_sequence_length(std::string_view bytes)
{
    std::size_t at = 2;
    while (at < bytes.size() && is_parameter_byte(bytes[at]))
        ++at;
    at = after_intermediates(bytes, at);
    const bool has_final = at < bytes.size() && bytes[at] >= 0x40 && bytes[at] <= 0x7E;
    return has_final ? at + 1 : 0;
}

std::size_t command_string_length(std::string_view bytes)
{
    for (std::size_t at = 2; at < bytes.size(); ++at) {
        if (bytes[at] == BEL)
            return at + 1;
        if (bytes[at] == ESC && at + 1 < bytes.size() && bytes[at + 1] == '\\')
            return at + 2;
    }
    return 0;
}

std::size_t short_sequence_length(std::string_view bytes)
{
    const std::size_t at = after_intermediates(bytes, 1);
    const bool has_final = at < bytes.size() && bytes[at] >= 0x30 && bytes[at] <= 0x7E;
    return has_final ? at + 1 : 0;
}

}  // namespace

std::size_t escape_sequence_length(std::string_view bytes)
{
    if (bytes.size() < 2 || bytes.front() != ESC)
        return 0;
    // ESC "[" and ESC "]" start their own kinds only, complete or not.
    if (bytes[1] == '[')
        return control_sequence_length(bytes);
    if (bytes[1] == ']')
        return command_string_length(bytes);
    return short_sequence_length(bytes);
}

std::string_view EscapeRemoval::remove(std::string_view line)
{
    const char* const data = line.data();
    const void* found = line.empty() ? nullptr : std::memchr(data, ESC, line.size());
    if (found == nullptr)
        return line;
    if (m_buffer.size() < line.size())
        m_buffer.resize(line.size());
    char* out = m_buffer.data();
    bool removed = false;
    // The bytes between two ESCs go over in one piece.
    std::size_t at = 0;
    for (;;) {
        const auto escape = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        std::memcpy(out, data + at, escape - at);
        out += escape - at;
        const std::size_t length = escape_sequence_length(line.substr(escape));
        if (length == 0)
            *out++ = ESC;
        removed = removed || length > 0;
        at = escape + (length == 0 ? 1 : length);
        found = at < line.size() ? std::memchr(data + at, ESC, line.size() - at) : nullptr;
        if (found == nullptr)
            break;
    }
    if (!removed)
        return line;
    std::memcpy(out, data + at, line.size() - at);
    out += line.size() - at;
    return {m_buffer.data(), static_cast<std::size_t>(out - m_buffer.data())};
}

}  // namespace clean
