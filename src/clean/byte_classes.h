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

#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
// 0xFF in every byte of chunk that is plain, 0 elsewhere. As signed bytes, those
// above 127 are negative and so fail the test against the blank as well.
inline __m128i plain_bytes(__m128i chunk)
{
    return _mm_and_si128(_mm_cmpgt_epi8(chunk, _mm_set1_epi8(platform::BLANK - 1)),
                         _mm_cmplt_epi8(chunk, _mm_set1_epi8(LAST_PLAIN + 1)));
}
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
// The same as plain_bytes for 32 bytes, where the processor has AVX2.
__attribute__((target("avx2"))) inline __m256i plain_bytes(__m256i chunk)
{
    return _mm256_and_si256(_mm256_cmpgt_epi8(chunk, _mm256_set1_epi8(platform::BLANK - 1)),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(LAST_PLAIN + 1), chunk));
}
#endif

}  // namespace clean
