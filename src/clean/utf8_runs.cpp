// utf8_runs.cpp - runs of whole Unix lines of UTF-8 text that cleaning keeps as
// they are, found 32 bytes at a time: blank to "~", and well-formed characters
// of U+00A0 and above, each line ended by an LF alone.
//
// The test of well-formedness looks at each byte beside the three before it,
// as a table of what may follow what: the high half of the byte before, its low
// half and the high half of the byte itself each give a set of the errors that
// could be, and an error is where all three agree; a third or fourth byte of a
// character is checked by the lead byte two or three places back. A C1 control
// (0xC2 then 0x80 to 0x9F) is well formed but is not kept, so it ends a run too.
#include "clean/clean.h"

#include "platform/characters.h"
#include "platform/platform.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
#include <immintrin.h>
#endif

namespace clean {

namespace {

using platform::LF;

// True when the character at the start of bytes is one that a run keeps: a
// byte from blank to "~", or a well-formed character of U+00A0 and above; its
// length in length.
bool starts_kept_character(std::string_view bytes, std::size_t& length)
{
    const auto byte = static_cast<unsigned char>(bytes.front());
    if (byte < 0x80) {
        length = 1;
        return byte >= 0x20 && byte <= 0x7E;
    }
    const Utf8Character character = decode_utf8(bytes);
    length = character.length;
    return character.length > 0 && character.code_point >= FIRST_KEPT_CODE_POINT;
}

// The plain form: whole lines of kept characters, one character at a time.
PlainLineRun utf8_lf_lines_one_by_one(std::string_view bytes, std::size_t from, std::size_t longest_line,
                                      PlainLineRun run)
{
    std::size_t line_start = from;
    std::size_t at = from;
    while (at < bytes.size()) {
        if (at - line_start >= longest_line)
            return run;
        if (bytes[at] == LF) {
            ++run.count;
            run.length = at + 1;
            line_start = at + 1;
            ++at;
            continue;
        }
        std::size_t length = 0;
        if (!starts_kept_character(bytes.substr(at), length))
            return run;
        at += length;
    }
    return run;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
// The error bits of the table of what may follow what.
constexpr uint8_t TOO_SHORT = 1 << 0;   // a lead byte without its continuation
constexpr uint8_t TOO_LONG = 1 << 1;    // a continuation byte after an ASCII byte
constexpr uint8_t OVERLONG_3 = 1 << 2;  // E0 80..9F
constexpr uint8_t TOO_LARGE = 1 << 3;   // F4 90.. and F5..FF
constexpr uint8_t SURROGATE = 1 << 4;   // ED A0..BF
constexpr uint8_t OVERLONG_2 = 1 << 5;  // C0 and C1
constexpr uint8_t TOO_LARGE_1000 = 1 << 6;
constexpr uint8_t OVERLONG_4 = 1 << 6;  // F0 80..8F
constexpr uint8_t TWO_CONTINUATIONS = 1 << 7;
constexpr uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTINUATIONS;

__attribute__((target("avx2"))) inline __m256i table_of(const uint8_t (&entries)[16])
{
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
    return _mm256_broadcastsi128_si256(half);
}

constexpr uint8_t BYTE_1_HIGH[16] = {
    TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,
    TWO_CONTINUATIONS, TWO_CONTINUATIONS, TWO_CONTINUATIONS, TWO_CONTINUATIONS,
    TOO_SHORT | OVERLONG_2, TOO_SHORT, TOO_SHORT | OVERLONG_3 | SURROGATE,
    TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4,
};
constexpr uint8_t BYTE_1_LOW[16] = {
    CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY,
    CARRY | TOO_LARGE, CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE, CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
};
constexpr uint8_t BYTE_2_HIGH[16] = {
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
    TOO_LONG | OVERLONG_2 | TWO_CONTINUATIONS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,
    TOO_LONG | OVERLONG_2 | TWO_CONTINUATIONS | OVERLONG_3 | TOO_LARGE,
    TOO_LONG | OVERLONG_2 | TWO_CONTINUATIONS | SURROGATE | TOO_LARGE,
    TOO_LONG | OVERLONG_2 | TWO_CONTINUATIONS | SURROGATE | TOO_LARGE,
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
};

// 0xFF in each of the 32 bytes at input that is not kept or that ends a
// character wrongly, seen with the 32 bytes before (previous); an LF is kept.
__attribute__((target("avx2"))) inline __m256i not_kept_bytes(__m256i input, __m256i previous)
{
    const __m256i low_half = _mm256_set1_epi8(0x0F);
    const __m256i shifted = _mm256_permute2x128_si256(previous, input, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(input, shifted, 15);
    const __m256i prev2 = _mm256_alignr_epi8(input, shifted, 14);
    const __m256i prev3 = _mm256_alignr_epi8(input, shifted, 13);
    const __m256i byte_1_high =
        _mm256_shuffle_epi8(table_of(BYTE_1_HIGH), _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low_half));
    const __m256i byte_1_low = _mm256_shuffle_epi8(table_of(BYTE_1_LOW), _mm256_and_si256(prev1, low_half));
    const __m256i byte_2_high =
        _mm256_shuffle_epi8(table_of(BYTE_2_HIGH), _mm256_and_si256(_mm256_srli_epi16(input, 4), low_half));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must_continue = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    const __m256i malformed = _mm256_xor_si256(must_continue, special);
    // A C1 control: 0xC2 then a byte below 0xA0.
    const __m256i c1 = _mm256_andnot_si256(
        _mm256_cmpeq_epi8(_mm256_max_epu8(input, _mm256_set1_epi8(static_cast<char>(0xA0))), input),
        _mm256_cmpeq_epi8(prev1, _mm256_set1_epi8(static_cast<char>(0xC2))));
    // ASCII bytes below the blank but LF, and DEL.
    const __m256i control = _mm256_andnot_si256(
        _mm256_cmpeq_epi8(input, _mm256_set1_epi8(LF)),
        _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), input),
                                         _mm256_cmpgt_epi8(input, _mm256_set1_epi8(-1))),
                        _mm256_cmpeq_epi8(input, _mm256_set1_epi8(0x7F))));
    const __m256i errors = _mm256_or_si256(_mm256_or_si256(c1, control),
                                           _mm256_xor_si256(_mm256_cmpeq_epi8(malformed, _mm256_setzero_si256()),
                                                            _mm256_set1_epi8(-1)));
    return errors;
}

// Steps of 32 bytes from the start of bytes, as far as they go; sets next to
// where the plain form is to go on, false when the run has ended.
__attribute__((target("avx2,popcnt"))) bool scan_utf8_steps(std::string_view bytes, std::size_t longest_line,
                                                            std::size_t& next, PlainLineRun& run)
{
    constexpr std::size_t STEP = 32;
    __m256i previous = _mm256_setzero_si256();
    while (next + STEP <= bytes.size() && next + STEP - run.length <= longest_line) {
        const char* const at = bytes.data() + next;
        _mm_prefetch(at + platform::PREFETCH_DISTANCE, _MM_HINT_T0);
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const auto lf = static_cast<uint64_t>(static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(input, _mm256_set1_epi8(LF)))));
        const auto others = static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(not_kept_bytes(input, previous))));
        // The LFs before the first byte that is not kept, or all of them.
        const uint64_t taken = others == 0 ? lf : lf & ((others & (0 - others)) - 1);
        if (taken != 0) {
            run.count += __builtin_popcountll(taken);
            run.length = next + 64 - static_cast<std::size_t>(__builtin_clzll(taken));
        }
        if (others != 0)
            return false;
        previous = input;
        next += STEP;
    }
    // The plain form goes on from the last line end, so that no character is cut.
    next = run.length;
    return true;
}
#endif

}  // namespace

PlainLineRun utf8_lf_line_run(std::string_view bytes, std::size_t longest_line)
{
    PlainLineRun run;
    std::size_t next = 0;
    std::size_t end = bytes.size();
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
    if (bytes.size() >= 64 && platform::has_avx2()) {
        if (!scan_utf8_steps(bytes, longest_line, next, run))
            return run;
        // What the steps left is the last stretch, or a line long enough that
        // the line-by-line way had better read it.
        end = std::min(bytes.size(), next + 256);
    }
#endif
    // A character at a time; a line that does not end within bytes is left to
    // the line-by-line way.
    return utf8_lf_lines_one_by_one(bytes.substr(0, end), next, longest_line, run);
}

}  // namespace clean
