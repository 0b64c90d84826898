// scans.cpp - the quick scans over a block or a line: the run of plain bytes,
// the run of whole plain lines with either kind of line end, the run of bytes a
// table keeps, and the run before the first byte the line rules stop at. Each
// goes many bytes at a time where the processor allows, and byte by byte in a
// plain form beside it, which a scalar build runs alone.
#include "clean/clean.h"

#include "clean/byte_classes.h"
#include "clean/stretches.h"
#include "platform/characters.h"
#include "platform/platform.h"

#include <cstring>

namespace clean {

namespace {

using platform::BACKSPACE;
using platform::CR;
using platform::FORM_FEED;
using platform::LF;
using platform::TAB;

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
// 0xFF in every byte of the 32 at at that every table keeps (see
// always_kept_prefix_length), 0 elsewhere, where the processor has AVX2.
__attribute__((target("avx2"))) inline __m256i always_kept_bytes(const char* at, bool form_feed)
{
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i plain = plain_bytes(chunk);
    const __m256i controls = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(BACKSPACE)), _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(TAB))),
        _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(form_feed ? FORM_FEED : TAB)));
    return _mm256_or_si256(plain, controls);
}

// The whole 64-byte steps at the start of bytes that hold only bytes every
// table keeps; the step that holds another byte is not counted.
__attribute__((target("avx2"))) std::size_t always_kept_steps(std::string_view bytes, bool form_feed)
{
    std::size_t i = 0;
    for (; i + 64 <= bytes.size(); i += 64) {
        _mm_prefetch(bytes.data() + i + platform::PREFETCH_DISTANCE, _MM_HINT_T0);
        const __m256i both =
            _mm256_and_si256(always_kept_bytes(bytes.data() + i, form_feed), always_kept_bytes(bytes.data() + i + 32, form_feed));
        if (static_cast<unsigned>(_mm256_movemask_epi8(both)) != 0xFFFFFFFFU)
            break;
    }
    return i;
}
#endif

// The length of the run at the start of bytes that are plain, a backspace, a
// tab or, when form_feed is kept, a form feed: bytes every table keeps.
std::size_t always_kept_prefix_length(std::string_view bytes, bool form_feed, WideSteps widest)
{
    const auto is_always_kept = [&](char byte) {
        return is_plain(byte) || byte == BACKSPACE || byte == TAB || (form_feed && byte == FORM_FEED);
    };
    std::size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
    // The 16-byte steps below find the first other byte in the step this stops at.
    if (bytes.size() >= 128 && platform::has_avx2()) {
        i = widest == WideSteps::Best && platform::has_avx512_bytes() ? always_kept_steps_by_permutes(bytes, form_feed)
                                                                       : always_kept_steps(bytes, form_feed);
    }
#else
    (void)widest;
#endif
#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
    const __m128i backspace = _mm_set1_epi8(BACKSPACE);
    const __m128i tab = _mm_set1_epi8(TAB);
    const __m128i form_feed_or_tab = _mm_set1_epi8(form_feed ? FORM_FEED : TAB);
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        const __m128i plain = plain_bytes(chunk);
        const __m128i controls = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, backspace), _mm_cmpeq_epi8(chunk, tab)),
                                              _mm_cmpeq_epi8(chunk, form_feed_or_tab));
        const int mask = _mm_movemask_epi8(_mm_or_si128(plain, controls));
        if (mask != 0xFFFF)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(~mask)));
    }
#endif
    while (i < bytes.size() && is_always_kept(bytes[i]))
        ++i;
    return i;
}

}  // namespace

std::size_t plain_prefix_length(std::string_view bytes)
{
    std::size_t i = 0;
#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
    // Sixteen bytes at a time.
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        const int mask = _mm_movemask_epi8(plain_bytes(chunk));
        if (mask != 0xFFFF)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(~mask)));
    }
#endif
    for (; !platform::SCALAR_BUILD && i + 8 <= bytes.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (has_unplain_byte(word))
            break;
    }
    while (i < bytes.size() && is_plain(bytes[i]))
        ++i;
    return i;
}

bool is_all_plain(std::string_view bytes)
{
#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
    // Sixteen bytes at a time, the last step ending at the end, over bytes the
    // step before may have seen already.
    if (bytes.size() >= 16) {
        const char* const last = bytes.data() + bytes.size() - 16;
        for (const char* at = bytes.data(); at < last; at += 16) {
            if (_mm_movemask_epi8(plain_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)))) != 0xFFFF)
                return false;
        }
        return _mm_movemask_epi8(plain_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last)))) == 0xFFFF;
    }
#endif
    return plain_prefix_length(bytes) == bytes.size();
}

std::size_t kept_prefix_length(std::string_view bytes, const TranslationTable& table, WideSteps widest)
{
    const bool form_feed = table.keeps(FORM_FEED);
    std::size_t i = 0;
    for (;;) {
        i += always_kept_prefix_length(bytes.substr(i), form_feed, widest);
        if (i == bytes.size() || !table.keeps(bytes[i]))
            return i;
        ++i;
    }
}

namespace {

constexpr std::array<bool, 256> make_stop_bytes(char third)
{
    std::array<bool, 256> stopping{};
    stopping[platform::NUL] = true;
    stopping[CR] = true;
    stopping[static_cast<unsigned char>(third)] = true;
    return stopping;
}

constexpr std::array<bool, 256> DOS_STOP_BYTES = make_stop_bytes(platform::CTRL_Z);
constexpr std::array<bool, 256> UNIX_STOP_BYTES = make_stop_bytes(LF);

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
// stop_free_prefix_length 32 bytes at a time, where the processor has AVX2.
__attribute__((target("avx2"))) std::size_t stop_free_prefix_length_avx2(std::string_view bytes, char third,
                                                                         const std::array<bool, 256>& stopping)
{
    const __m256i nul = _mm256_setzero_si256();
    const __m256i cr = _mm256_set1_epi8(CR);
    const __m256i other = _mm256_set1_epi8(third);
    std::size_t i = 0;
    for (; i + 32 <= bytes.size(); i += 32) {
        _mm_prefetch(bytes.data() + i + platform::PREFETCH_DISTANCE, _MM_HINT_T0);
        const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data() + i));
        const __m256i found = _mm256_or_si256(
            _mm256_cmpeq_epi8(chunk, nul), _mm256_or_si256(_mm256_cmpeq_epi8(chunk, cr), _mm256_cmpeq_epi8(chunk, other)));
        if (const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(found)); mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    while (i < bytes.size() && !stopping[static_cast<unsigned char>(bytes[i])])
        ++i;
    return i;
}
#endif

}  // namespace

std::size_t stop_free_prefix_length(std::string_view bytes, StopBytes stops)
{
    const char third = stops == StopBytes::NulCrCtrlZ ? platform::CTRL_Z : LF;
    const std::array<bool, 256>& stopping = stops == StopBytes::NulCrCtrlZ ? DOS_STOP_BYTES : UNIX_STOP_BYTES;
    std::size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
    if (bytes.size() >= 32 && platform::has_avx2())
        return stop_free_prefix_length_avx2(bytes, third, stopping);
#endif
#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
    const __m128i nul = _mm_setzero_si128();
    const __m128i cr = _mm_set1_epi8(CR);
    const __m128i other = _mm_set1_epi8(third);
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        const __m128i found =
            _mm_or_si128(_mm_cmpeq_epi8(chunk, nul), _mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, other)));
        if (const int mask = _mm_movemask_epi8(found); mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#else
    (void)third;
#endif
    while (i < bytes.size() && !stopping[static_cast<unsigned char>(bytes[i])])
        ++i;
    return i;
}

}  // namespace clean
