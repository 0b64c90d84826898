// stretches.h - the long part of a quick scan: stretches of 512 bytes tested
// whole, of plain lines (in AVX2 or, where the processor has them, in the byte
// permutes of AVX-512) and of bytes every table keeps (in the permutes). Used by
// the scans of line_runs.cpp and scans.cpp only.
#pragma once

#include "clean/byte_classes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace clean {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
// Clean text goes by in stretches of this many bytes, each tested whole: only
// a stretch with a byte of another kind is gone through again in steps.
constexpr std::size_t STRETCH = 512;

// Where the stretches have taken a scan: where it stands, the LFs passed, and
// a place at or after which the line still open starts.
struct Stretches {
    std::size_t next = 0;
    int64_t count = 0;
    std::size_t last_lf_from = 0;
};

// The lines a scan takes: DOS lines (plain bytes, then CR LF) or Unix lines
// (plain bytes, then an LF).
enum class LineKind { Dos, Unix };

// Passes over whole stretches of lines of kind from next, where the line still
// open starts at open_line_from, while each stretch holds only the bytes of such
// lines and the open line cannot grow past longest_line in the next one. The
// byte one past each stretch must be there for the test. permutes: the 64-byte
// steps of AVX-512, which only a processor with platform::has_avx512_bytes has;
// else AVX2.
[[nodiscard]] Stretches pass_stretches(std::string_view bytes, std::size_t next, std::size_t open_line_from,
                                       std::size_t longest_line, LineKind kind, bool permutes);

// The length of the run of lines once the stretches have passed: up to their
// last LF, or as it was before them when they passed none.
[[nodiscard]] std::size_t run_length_after(std::string_view bytes, const Stretches& done, std::size_t length_before);

// The whole 64-byte steps at the start of bytes that hold only bytes every
// table keeps: plain bytes, backspace, tab and, when form_feed, form feed. In
// the byte permutes of AVX-512, so only where platform::has_avx512_bytes.
[[nodiscard]] std::size_t always_kept_steps_by_permutes(std::string_view bytes, bool form_feed);

// The bytes of DOS lines: plain bytes, CR and LF, a CR exactly where an LF
// follows. Before an LF only a CR may stand; elsewhere a plain byte or an LF.
// 0xFF in each byte of the 32 at at that may be in a run there.
struct DosLineBytes {
    __attribute__((target("avx2"))) __m256i operator()(__m256i chunk, const char* at) const
    {
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
        const __m256i plain_or_lf =
            _mm256_or_si256(plain_bytes(chunk), _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(platform::LF)));
        return _mm256_blendv_epi8(plain_or_lf, _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(platform::CR)),
                                  _mm256_cmpeq_epi8(after, _mm256_set1_epi8(platform::LF)));
    }
};

// The bytes of Unix lines: plain bytes and LF.
struct UnixLineBytes {
    __attribute__((target("avx2"))) __m256i operator()(__m256i chunk, const char* /*at*/) const
    {
        return _mm256_or_si256(plain_bytes(chunk), _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(platform::LF)));
    }
};
#endif

}  // namespace clean
