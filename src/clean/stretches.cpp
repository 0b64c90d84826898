// stretches.cpp - the stretches of a long quick scan, tested 512 bytes at a
// time: of plain lines in AVX2, or in the byte permutes of AVX-512, which look
// up the marks of 64 bytes at once; and of bytes every table keeps.
#include "clean/stretches.h"

#include "platform/characters.h"
#include "platform/platform.h"

#include <array>
#include <cstring>

namespace clean {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)

namespace {

using platform::BACKSPACE;
using platform::CR;
using platform::FORM_FEED;
using platform::LF;
using platform::TAB;

// Passes stretches while each is fine by the test that fine_bytes makes of 32
// bytes at a place (0xFF in each byte that may be in a run there).
template <typename FineBytes>
__attribute__((target("avx2"), noinline)) Stretches pass_avx2_stretches(std::string_view bytes, std::size_t next,
                                                                     std::size_t open_line_from,
                                                                     std::size_t longest_line, FineBytes fine_bytes)
{
    Stretches done{.next = next, .count = 0, .last_lf_from = open_line_from};
    const __m256i line_feed = _mm256_set1_epi8(LF);
    const __m256i zero = _mm256_setzero_si256();
    __m256i counts = zero;  // the LFs of the stretches passed, in four sums
    while (done.next + STRETCH < bytes.size() && done.next + STRETCH - done.last_lf_from <= longest_line) {
        const char* const at = bytes.data() + done.next;
        _mm_prefetch(at + platform::PREFETCH_DISTANCE, _MM_HINT_T0);
        __m256i fine = _mm256_set1_epi8(-1);
        __m256i lfs = zero;  // each byte counts down once for each LF in its column
#pragma GCC unroll 4
        for (std::size_t i = 0; i < STRETCH; i += 32) {
            const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i));
            fine = _mm256_and_si256(fine, fine_bytes(chunk, at + i));
            lfs = _mm256_add_epi8(lfs, _mm256_cmpeq_epi8(chunk, line_feed));
        }
        if (!_mm256_testc_si256(fine, _mm256_set1_epi8(-1)))
            break;
        if (!_mm256_testz_si256(lfs, lfs))
            done.last_lf_from = done.next;
        counts = _mm256_add_epi64(counts, _mm256_sad_epu8(_mm256_sub_epi8(zero, lfs), zero));
        done.next += STRETCH;
    }
    alignas(32) std::array<int64_t, 4> sums{};
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums.data()), counts);
    done.count = sums[0] + sums[1] + sums[2] + sums[3];
    return done;
}

// What the permutes look up by the low seven bits of a byte; the top bit of
// each byte is tested beside them, since every byte with it breaks a run.
using PermuteTable = std::array<char, 128>;

// The marks of a byte by its own class: MARK_CR for a CR, which must have an
// LF after it; MARK_OTHER for a byte that no plain line holds; 0 for a plain
// byte and an LF.
constexpr char MARK_CR = 1;
constexpr char MARK_OTHER = static_cast<char>(0x80);
constexpr PermuteTable own_marks(LineKind kind)
{
    PermuteTable marks{};
    for (std::size_t byte = 0; byte < marks.size(); ++byte) {
        const char as_char = static_cast<char>(byte);
        if (as_char == CR)
            marks[byte] = kind == LineKind::Dos ? MARK_CR : MARK_OTHER;
        else if (!is_plain(as_char) && as_char != LF)
            marks[byte] = MARK_OTHER;
    }
    return marks;
}
constexpr PermuteTable DOS_OWN_MARKS = own_marks(LineKind::Dos);
constexpr PermuteTable UNIX_OWN_MARKS = own_marks(LineKind::Unix);

// The mark a byte gives the byte before it in DOS lines: an LF asks for a CR
// there (MARK_CR), any other byte for no CR.
constexpr PermuteTable mark_asked_before()
{
    PermuteTable marks{};
    marks[static_cast<std::size_t>(LF)] = MARK_CR;
    return marks;
}
constexpr PermuteTable DOS_MARK_ASKED_BEFORE = mark_asked_before();

// MARK_OTHER for each byte that some table may change.
constexpr PermuteTable always_kept_marks(bool form_feed)
{
    PermuteTable marks{};
    for (std::size_t byte = 0; byte < marks.size(); ++byte) {
        const char as_char = static_cast<char>(byte);
        const bool kept = is_plain(as_char) || as_char == BACKSPACE || as_char == TAB ||
                          (form_feed && as_char == FORM_FEED);
        marks[byte] = kept ? 0 : MARK_OTHER;
    }
    return marks;
}
constexpr PermuteTable ALWAYS_KEPT_MARKS = always_kept_marks(false);
constexpr PermuteTable ALWAYS_KEPT_MARKS_WITH_FORM_FEED = always_kept_marks(true);

__attribute__((target("avx512f"))) inline __m512i table_half(const PermuteTable& table, std::size_t half)
{
    return _mm512_loadu_si512(table.data() + 64 * half);
}

// Top bits where a byte of the 64 at at, or its marks in the table of low and
// high, has one, folded into wrong.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i with_marked(__m512i wrong, const char* at,
                                                                               __m512i low, __m512i high)
{
    const __m512i chunk = _mm512_loadu_si512(at);
    return _mm512_ternarylogic_epi32(wrong, _mm512_permutex2var_epi8(low, chunk, high), chunk, 0xFE);
}

// The stretches in 64-byte steps of AVX-512: the permutes give each byte its
// marks, and a DOS byte's own marks must be the ones its next byte asks for.
template <LineKind KIND>
__attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt"), noinline)) Stretches pass_permuted_stretches(
    std::string_view bytes, std::size_t next, std::size_t open_line_from, std::size_t longest_line)
{
    const PermuteTable& own_table = KIND == LineKind::Dos ? DOS_OWN_MARKS : UNIX_OWN_MARKS;
    const __m512i own_low = table_half(own_table, 0);
    const __m512i own_high = table_half(own_table, 1);
    const __m512i asked_low = table_half(DOS_MARK_ASKED_BEFORE, 0);
    const __m512i asked_high = table_half(DOS_MARK_ASKED_BEFORE, 1);
    const __m512i line_feed = _mm512_set1_epi8(LF);
    const __m512i zero = _mm512_setzero_si512();
    Stretches done{.next = next, .count = 0, .last_lf_from = open_line_from};
    __m512i counts = zero;  // DOS: the LFs of the stretches passed after their first bytes, in eight sums
    while (done.next + STRETCH < bytes.size() && done.next + STRETCH - done.last_lf_from <= longest_line) {
        const char* const at = bytes.data() + done.next;
        _mm_prefetch(at + platform::PREFETCH_DISTANCE, _MM_HINT_T0);
        // Nonzero where a byte breaks the lines; for Unix lines only the top
        // bits count, as the bytes themselves are folded in.
        __m512i wrong = zero;
        __m512i top_bits = zero;
        // DOS: each byte counts the LFs after its column's bytes (the marks
        // asked are 1 there), from the stretch's second byte to its last;
        // Unix: the LFs of the stretch.
        __m512i lfs_after = zero;
        int64_t lfs = 0;
#pragma GCC unroll 8
        for (std::size_t i = 0; i < STRETCH; i += 64) {
            const __m512i chunk = _mm512_loadu_si512(at + i);
            if constexpr (KIND == LineKind::Dos) {
                const __m512i own = _mm512_permutex2var_epi8(own_low, chunk, own_high);
                const __m512i after = _mm512_loadu_si512(at + i + 1);
                const __m512i asked = _mm512_permutex2var_epi8(asked_low, after, asked_high);
                wrong = _mm512_ternarylogic_epi32(wrong, own, asked, 0xF6);  // wrong | (own ^ asked)
                top_bits = _mm512_or_si512(top_bits, chunk);
                // The byte after the stretch is the next one's.
                lfs_after = i + 64 < STRETCH ? _mm512_add_epi8(lfs_after, asked)
                                             : _mm512_mask_add_epi8(lfs_after, ~(__mmask64{1} << 63), lfs_after, asked);
            } else {
                wrong = with_marked(wrong, at + i, own_low, own_high);
                lfs += __builtin_popcountll(_mm512_cmpeq_epi8_mask(chunk, line_feed));
            }
        }
        const bool fine = KIND == LineKind::Dos
                              ? _mm512_test_epi64_mask(wrong, wrong) == 0 && _mm512_movepi8_mask(top_bits) == 0
                              : _mm512_movepi8_mask(wrong) == 0;
        if (!fine)
            break;
        if constexpr (KIND == LineKind::Dos) {
            counts = _mm512_add_epi64(counts, _mm512_sad_epu8(lfs_after, zero));
            lfs = static_cast<int64_t>(at[0] == LF);
            if (lfs != 0 || _mm512_test_epi64_mask(lfs_after, lfs_after) != 0)
                done.last_lf_from = done.next;
        } else if (lfs != 0) {
            done.last_lf_from = done.next;
        }
        done.count += lfs;
        done.next += STRETCH;
    }
    if constexpr (KIND == LineKind::Dos) {
        alignas(64) std::array<int64_t, 8> sums{};
        _mm512_store_si512(sums.data(), counts);
        for (const int64_t sum : sums)
            done.count += sum;
    }
    return done;
}

// The whole 64-byte steps at the start of bytes whose bytes the table does not
// mark; stretches first, then steps from the stretch that holds a marked one.
__attribute__((target("avx512f,avx512bw,avx512vbmi"), noinline)) std::size_t kept_steps(std::string_view bytes,
                                                                                     const PermuteTable& table)
{
    const __m512i low = table_half(table, 0);
    const __m512i high = table_half(table, 1);
    std::size_t i = 0;
    for (; i + STRETCH <= bytes.size(); i += STRETCH) {
        const char* const at = bytes.data() + i;
        _mm_prefetch(at + platform::PREFETCH_DISTANCE, _MM_HINT_T0);
        __m512i wrong = _mm512_setzero_si512();
#pragma GCC unroll 8
        for (std::size_t step = 0; step < STRETCH; step += 64)
            wrong = with_marked(wrong, at + step, low, high);
        if (_mm512_movepi8_mask(wrong) != 0)
            break;
    }
    for (; i + 64 <= bytes.size(); i += 64) {
        if (_mm512_movepi8_mask(with_marked(_mm512_setzero_si512(), bytes.data() + i, low, high)) != 0)
            break;
    }
    return i;
}

}  // namespace

Stretches pass_stretches(std::string_view bytes, std::size_t next, std::size_t open_line_from,
                         std::size_t longest_line, LineKind kind, bool permutes)
{
    if (permutes) {
        return kind == LineKind::Dos
                   ? pass_permuted_stretches<LineKind::Dos>(bytes, next, open_line_from, longest_line)
                   : pass_permuted_stretches<LineKind::Unix>(bytes, next, open_line_from, longest_line);
    }
    return kind == LineKind::Dos
               ? pass_avx2_stretches(bytes, next, open_line_from, longest_line, DosLineBytes{})
               : pass_avx2_stretches(bytes, next, open_line_from, longest_line, UnixLineBytes{});
}

std::size_t always_kept_steps_by_permutes(std::string_view bytes, bool form_feed)
{
    return kept_steps(bytes, form_feed ? ALWAYS_KEPT_MARKS_WITH_FORM_FEED : ALWAYS_KEPT_MARKS);
}

std::size_t run_length_after(std::string_view bytes, const Stretches& done, std::size_t length_before)
{
    if (done.count == 0)
        return length_before;
    const void* const last = ::memrchr(bytes.data() + done.last_lf_from, LF, done.next - done.last_lf_from);
    return static_cast<std::size_t>(static_cast<const char*>(last) - bytes.data()) + 1;
}

#endif

}  // namespace clean
