// fuzz_support.cpp - the mismatch report and the input reader that every target uses.
#include "fuzz.h"

#include "clean/clean.h"
#include "platform/characters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fuzz {

namespace {

using platform::BACKSPACE;
using platform::BLANK;
using platform::TAB;
constexpr char UNDERSCORE = '_';

// Empty in a libFuzzer program, which names the input itself.
std::string s_current_input;

}  // namespace

void report_mismatch(const char* what)
{
    std::fprintf(stderr, "fuzz mismatch: %s\n", what);
    if (!s_current_input.empty())
        std::fprintf(stderr, "  input: %s\n", s_current_input.c_str());
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

void set_current_input(std::string name)
{
    s_current_input = std::move(name);
}

FuzzInput::FuzzInput(const uint8_t* data, std::size_t size)
    : m_rest(reinterpret_cast<const char*>(data), size)
{
}

uint8_t FuzzInput::take_byte()
{
    // Input that has run out reads as zeros, so a short input still gives every setting a defined
    // value.
    if (m_rest.empty())
        return 0;
    const auto byte = static_cast<uint8_t>(m_rest.front());
    m_rest.remove_prefix(1);
    return byte;
}

std::string_view FuzzInput::take_bytes(std::size_t count)
{
    // substr cuts count down to what is left, so the result may be shorter than asked; removing
    // its own size keeps remove_prefix in range.
    const std::string_view taken = m_rest.substr(0, count);
    m_rest.remove_prefix(taken.size());
    return taken;
}

std::string_view FuzzInput::take_rest()
{
    return std::exchange(m_rest, {});
}

int64_t FuzzInput::take_number()
{
    const std::string_view bytes = take_bytes(8);
    // With fewer than eight bytes left, the bytes not copied stay zero.
    uint64_t word = 0;
    if (!bytes.empty())
        std::memcpy(&word, bytes.data(), bytes.size());
    // The shift stays within 0 to 63, and large shifts give small numbers: 56 leaves -128 to 127.
    const int shift = take_byte() % 64;
    // An arithmetic shift of the signed value keeps negative numbers negative.
    return static_cast<int64_t>(word) >> shift;
}

bool repaired_step_by_step(std::string_view line, std::string& out)
{
    out.clear();
    for (const char byte : line) {
        if (byte != TAB) {
            out += byte;
            continue;
        }
        // At least one blank goes in, so a tab after 2 bytes adds 6 and a tab after 8 adds 8.
        do
            out += BLANK;
        while (out.size() % 8 != 0);
    }
    // Only a line with a tab can fail here, and out then still holds the expanded text.
    if (line.find(TAB) != std::string_view::npos && out.size() > clean::TEXT_LIMIT)
        return false;
    if (!out.empty() && out.front() == BACKSPACE)
        out.erase(0, 1);
    for (;;) {
        const std::size_t at = out.find(BACKSPACE);
        if (at == std::string::npos || at == 0)
            return true;
        // The blank is tested before the underscore: "a \b_" becomes "a_", while "a\b_" becomes
        // "a".
        if (out[at - 1] == BLANK)
            out.erase(at - 1, 2);
        else if (at + 1 < out.size() && out[at + 1] == UNDERSCORE)
            out.erase(at, 2);
        else
            out.erase(at - 1, 2);
    }
}

}  // namespace fuzz
