// line_events.cpp - the quick repair of a translated line: by the places of
// its tabs and backspaces, which translation marks, as a list of events that
// a loop with no branch on the bytes works through. LineRepair::
// translate_and_repair runs it where the processor has AVX2.
#include "clean/clean.h"

#include "platform/characters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
#include <immintrin.h>

namespace clean {

namespace {

using platform::BACKSPACE;
using platform::BLANK;
using platform::TAB;
constexpr char UNDERSCORE = '_';
constexpr std::size_t TAB_STOP = 8;
constexpr char TAB_STOP_BLANKS[TAB_STOP + 1] = "        ";
// The words of marks in a block.
constexpr std::size_t WORDS_IN_BLOCK = EVENT_BLOCK / 32;

// Writes an event for each bit of the 64 marks of the bytes from first on, to
// events, and gives their number; four are written in any case, which is what
// nearly all need, without a test.
__attribute__((target("avx2,popcnt,bmi"))) inline std::size_t list_marked(uint64_t bits, uint32_t first,
                                                                         uint32_t* events)
{
    const auto marked = static_cast<std::size_t>(__builtin_popcountll(bits));
    const auto list_next = [&](std::size_t k) {
        events[k] = 2 * (first + static_cast<uint32_t>(__builtin_ctzll(bits | 1ULL << 63))) + 1;
        bits &= bits - 1;
    };
    list_next(0);
    list_next(1);
    list_next(2);
    list_next(3);
    for (std::size_t k = 4; k < marked; ++k)
        list_next(k);
    return marked;
}

// The events of list_events, a block at a time.
__attribute__((target("avx2,popcnt,bmi"))) std::size_t list_wide(const uint32_t* marks, std::size_t size,
                                                                 uint32_t* events)
{
    std::size_t count = 0;
    for (std::size_t block = 0; block * EVENT_BLOCK < size; ++block) {
        const uint32_t* const words = marks + WORDS_IN_BLOCK * block;
        const auto first = static_cast<uint32_t>(block * EVENT_BLOCK);
        events[count++] = 2 * first;
        for (std::size_t half = 0; half < WORDS_IN_BLOCK; half += 2) {
            const uint64_t bits = words[half] | static_cast<uint64_t>(words[half + 1]) << 32;
            count += list_marked(bits, first + static_cast<uint32_t>(32 * half), events + count);
        }
    }
    return count;
}

// The repair of repair_by_events. The loop has no branch that depends on the bytes in the common cases, so that
// one line costs about as much as the next. Each event copies the block that
// follows it, which the next event, never farther than a block away, writes over
// where the line goes otherwise.
__attribute__((target("avx2"))) std::optional<std::string_view> repair_wide(std::string_view text,
                                                                            const uint32_t* events, std::size_t count,
                                                                            char* const start)
{
    const std::size_t size = text.size();
    std::size_t in = 0;  // the place in text
    char* out = start;
    // As in LineRepair::repair.
    std::size_t added = 0;
    bool resolving = true;
    for (std::size_t e = 0; e < count; ++e) {
        // The run before the event is in place. An underscore that a backspace
        // kept may stand at the start of a block: then in is past that place.
        std::size_t at = events[e] >> 1;
        if (at < in) [[unlikely]]
            at = in;
        // The byte before out: the last of the run where there is one, which
        // is known without waiting for the stores of the event before.
        const char before = at != in ? text[at - 1] : out[-1];
        out += at - in;
        in = at;
        const std::size_t column = in + added;
        const std::size_t marked = events[e] & 1;
        const bool tab = (marked != 0) & (text.data()[in] == TAB);
        const bool backspace = (marked != 0) & !tab;
        if (backspace & ((column == 0) | !resolving | (out == start))) {
            // The backspace that starts the line goes; one that comes to stand
            // first stays.
            if (column != 0) {
                resolving = false;
                *out++ = BACKSPACE;
            }
            ++in;
        } else {
            // A tab's blanks are stored for every event, past what a backspace
            // or a block's start leaves.
            const std::size_t blanks = TAB_STOP - column % TAB_STOP;
            std::memcpy(out, TAB_STOP_BLANKS, TAB_STOP);
            const bool keeps_character =
                backspace & (before != BLANK) & (text.data()[in + 1] == UNDERSCORE) & (in + 1 != size);
            const std::size_t tab_mask = 0 - static_cast<std::size_t>(tab);
            added += (blanks - 1) & tab_mask;
            out += blanks & tab_mask;
            out -= static_cast<std::size_t>(backspace & !keeps_character);
            in += marked + static_cast<std::size_t>(keeps_character);
            if (tab & (size + added > TEXT_LIMIT))
                return std::nullopt;
        }
        for (std::size_t i = 0; i < EVENT_BLOCK; i += 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + in + i)));
        }
    }
    // The last run, from the last event on, is in place as well.
    return std::string_view(start, static_cast<std::size_t>(out - start) + (size - in));
}

}  // namespace

std::size_t list_events(const uint32_t* marks, std::size_t size, uint32_t* events)
{
    return list_wide(marks, size, events);
}

std::optional<std::string_view> repair_by_events(std::string_view text, const uint32_t* events, std::size_t count,
                                                 char* start)
{
    return repair_wide(text, events, count, start);
}

}  // namespace clean
#endif
