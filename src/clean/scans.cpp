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

#include <algorithm>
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

namespace {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
constexpr std::size_t WINDOW = 64;
// How far ahead of the window the bytes of a line are asked for: each window
// comes with the work of its line, so that the bytes must be asked for earlier
// than a long scan asks for them to be there in time.
constexpr std::size_t LINE_PREFETCH_DISTANCE = 2 * platform::PREFETCH_DISTANCE;

// A bit for each byte of two 32-byte halves of a window equal to byte, the
// first byte's lowest.
__attribute__((target("avx2"))) inline uint64_t bytes_equal(__m256i low, __m256i high, char byte)
{
    const __m256i wanted = _mm256_set1_epi8(byte);
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)))) << 32;
}

__attribute__((target("avx2"))) inline void copy_window(char* to, const char* from)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32)));
}

// Copies the bytes of the window at from, whose halves are low and high, to to
// without those that nuls marks, and the bytes after the window, as many as it
// dropped, with them. It reads the 2 * WINDOW + 1 bytes from from on, and may
// write 2 * WINDOW - 1 bytes to to.
__attribute__((target("avx2,bmi"))) inline void copy_without_nuls(char* to, const char* from, __m256i low,
                                                                 __m256i high, uint64_t nuls)
{
    // One NUL byte at most, as nearly always: the bytes before it, then those
    // after it one place on, with no test on the bytes. The count of trailing
    // zeros is that of all the bits where there are none.
    const auto first = static_cast<std::size_t>(_tzcnt_u64(nuls));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), high);
    copy_window(to + first, from + first + 1);
    if ((nuls & (nuls - 1)) == 0)
        return;
    std::size_t copied = first;
    std::size_t piece = first + 1;
    for (nuls &= nuls - 1; nuls != 0; nuls &= nuls - 1) {
        const auto nul = static_cast<std::size_t>(__builtin_ctzll(nuls));
        copy_window(to + copied, from + piece);
        copied += nul - piece;
        piece = nul + 1;
    }
    copy_window(to + copied, from + piece);
}

__attribute__((target("avx2,bmi,popcnt"))) WholeDosLine whole_dos_line_avx2(std::string_view bytes,
                                                                            std::size_t longest, char* to)
{
    // The copy reads a window and a byte past the one it copies.
    if (bytes.size() <= 2 * WINDOW)
        return {};
    const std::size_t last = std::min(bytes.size() - 2 * WINDOW - 1, longest);
    std::size_t text_length = 0;
    uint64_t dropped = 0;
    // The LF right before the window, which keeps a CR at its start in the line;
    // the byte before the line counts for nothing.
    uint64_t lf_before = 0;
    for (std::size_t at = 0; at <= last; at += WINDOW) {
        const char* const from = bytes.data() + at;
        _mm_prefetch(from + LINE_PREFETCH_DISTANCE, _MM_HINT_T0);
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
        const uint64_t lf = bytes_equal(low, high, LF);
        const uint64_t ends =
            (bytes_equal(low, high, CR) & ~(lf << 1 | lf_before)) | bytes_equal(low, high, platform::CTRL_Z);
        lf_before = lf >> 63;
        // The bytes of the window in the line, and its NUL bytes among them.
        const auto count = static_cast<std::size_t>(_tzcnt_u64(ends));
        const uint64_t nuls = bytes_equal(low, high, platform::NUL) & _blsmsk_u64(ends) & ~ends;
        copy_without_nuls(to + text_length, from, low, high, nuls);
        text_length += count - static_cast<std::size_t>(__builtin_popcountll(nuls));
        dropped |= nuls;
        if (ends == 0)
            continue;
        // The byte after the end lies in bytes, as the loop stays two windows short.
        const std::size_t end = at + count;
        if (end > longest || bytes[end] != CR)
            return {};
        const bool cr_lf = bytes[end + 1] == LF;
        return {.length = end + (cr_lf ? 2 : 1), .text_length = text_length, .dropped = dropped != 0, .cr_lf = cr_lf};
    }
    return {};
}
#endif

}  // namespace

WholeDosLine whole_dos_line(std::string_view bytes, std::size_t longest, char* to)
{
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
    if (platform::has_avx2())
        return whole_dos_line_avx2(bytes, longest, to);
#else
    (void)bytes;
    (void)longest;
    (void)to;
#endif
    return {};
}

}  // namespace clean
