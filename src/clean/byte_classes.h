// byte_classes.h - the classes of bytes that the quick scans and the wide
// translation test many bytes at a time: plain (blank to right brace), as one
// 64-bit word of eight bytes and as SSE2 and AVX2 vectors.
#pragma once

#include "clean/clean.h"
#include "platform/characters.h"

#include <cstdint>

#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
#include <immintrin.h>
#endif

namespace clean {

// True when one of the eight bytes of word lies outside blank to right brace.
inline bool has_unplain_byte(uint64_t word)
{
    constexpr uint64_t ONES = 0x0101010101010101ULL;
    constexpr uint64_t HIGH_BITS = 0x8080808080808080ULL;
    const uint64_t below_blank = (word - ONES * platform::BLANK) & ~word & HIGH_BITS;
    const uint64_t above_brace = ((word + ONES * (127 - LAST_PLAIN)) | word) & HIGH_BITS;
    return (below_blank | above_brace) != 0;
}

// Added to a byte, this makes blank to right brace the lowest signed bytes, and
// every other byte one at or above PLAIN_BOUND: one comparison tells them apart.
constexpr char PLAIN_SHIFT = static_cast<char>(0x80 - platform::BLANK);
constexpr char PLAIN_BOUND = static_cast<char>(-128 + (LAST_PLAIN - platform::BLANK) + 1);

#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
// 0xFF in every byte of chunk that is plain, 0 elsewhere.
inline __m128i plain_bytes(__m128i chunk)
{
    return _mm_cmplt_epi8(_mm_add_epi8(chunk, _mm_set1_epi8(PLAIN_SHIFT)), _mm_set1_epi8(PLAIN_BOUND));
}
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
// The same as plain_bytes for 32 bytes, where the processor has AVX2.
__attribute__((target("avx2"))) inline __m256i plain_bytes(__m256i chunk)
{
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(PLAIN_BOUND), _mm256_add_epi8(chunk, _mm256_set1_epi8(PLAIN_SHIFT)));
}
#endif

}  // namespace clean
