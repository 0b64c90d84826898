// line_runs.cpp - runs of whole plain lines found many bytes at a time: plain
// bytes each, then CR LF, or for Unix text an LF alone. A block of clean text
// is passed over by these scans, and only what they stop before is read line
// by line.
#include "clean/clean.h"

#include "clean/byte_classes.h"
#include "clean/stretches.h"
#include "platform/characters.h"
#include "platform/platform.h"

namespace clean {

namespace {

using platform::CR;
using platform::LF;

constexpr std::size_t LINE_RUN_STEP = 32;

// One bit for each of the 32 bytes of a step: plain, CR or LF; CR; LF.
struct StepMasks {
    uint64_t plain_cr_lf = 0;
    uint64_t cr = 0;
    uint64_t lf = 0;
};

StepMasks step_masks(const char* at)
{
    StepMasks masks;
#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
    for (std::size_t half = 0; half < LINE_RUN_STEP; half += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + half));
        const __m128i cr = _mm_cmpeq_epi8(chunk, _mm_set1_epi8(CR));
        const __m128i lf = _mm_cmpeq_epi8(chunk, _mm_set1_epi8(LF));
        const __m128i any = _mm_or_si128(plain_bytes(chunk), _mm_or_si128(cr, lf));
        masks.plain_cr_lf |= static_cast<uint64_t>(_mm_movemask_epi8(any)) << half;
        masks.cr |= static_cast<uint64_t>(_mm_movemask_epi8(cr)) << half;
        masks.lf |= static_cast<uint64_t>(_mm_movemask_epi8(lf)) << half;
    }
#else
    for (std::size_t i = 0; i < LINE_RUN_STEP; ++i) {
        const uint64_t bit = uint64_t{1} << i;
        const bool cr = at[i] == CR;
        const bool lf = at[i] == LF;
        masks.cr |= cr ? bit : 0;
        masks.lf |= lf ? bit : 0;
        masks.plain_cr_lf |= is_plain(at[i]) || cr || lf ? bit : 0;
    }
#endif
    return masks;
}

}  // namespace

namespace {

// Where a scan for plain lines stands: the next step, whether the step before
// ended with a CR, and the lines taken so far.
struct LineRunScan {
    std::size_t next = 0;
    uint64_t cr_before = 0;
    PlainLineRun run;
};

// The lowest count bits, 1 to 64 of them.
inline uint64_t low_bits(std::size_t count)
{
    return ~uint64_t{0} >> (64 - count);
}

// The masks of the last rest bytes (fewer than a step) at the end of bytes,
// which has a whole step: those of the step that ends there, shifted down.
StepMasks masks_of_last(std::string_view bytes, std::size_t rest)
{
    StepMasks masks = step_masks(bytes.data() + bytes.size() - LINE_RUN_STEP);
    const std::size_t before = LINE_RUN_STEP - rest;
    masks.plain_cr_lf >>= before;
    masks.cr >>= before;
    masks.lf >>= before;
    return masks;
}

// Takes the whole lines of one step of masks (all has one bit for each of its
// width bytes) that end before its first byte that breaks them: one neither
// plain, CR nor LF, a CR not directly followed by an LF, an LF not directly
// preceded by a CR. False when there is such a byte, which ends the run; then
// the line-by-line way starts with its line.
bool take_step(const StepMasks& masks, uint64_t all, std::size_t width, LineRunScan& scan)
{
    const uint64_t breaks = (~masks.plain_cr_lf | (((masks.cr << 1) | scan.cr_before) ^ masks.lf)) & all;
    const uint64_t lf = masks.lf & all;
    // The LFs before the first byte that breaks a line, or all of them.
    const uint64_t taken = breaks == 0 ? lf : lf & ((breaks & (0 - breaks)) - 1);
    if (taken != 0) {
        scan.run.count += __builtin_popcountll(taken);
        scan.run.length = scan.next + 64 - static_cast<std::size_t>(__builtin_clzll(taken));
    }
    if (breaks != 0)
        return false;
    scan.cr_before = (masks.cr >> (width - 1)) & 1;
    scan.next += width;
    return true;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
// A run is taken in stretches once it has gone this far in steps: runs between
// bad lines are mostly shorter, and a stretch that fails is gone through twice.
constexpr std::size_t STRETCHED_AFTER = 2048;

// The bytes of a 64-byte step at at that it takes: all of them, or where at is
// not on the boundary of a cache line, those up to the next. A step looks at
// the bytes after these too, so the steps and the stretches after it read whole
// lines of the cache, and every byte is counted once.
inline std::size_t bytes_to_line_boundary(const char* at)
{
    constexpr std::size_t CACHE_LINE = 64;
    return CACHE_LINE - reinterpret_cast<std::uintptr_t>(at) % CACHE_LINE;
}

// What a wide step learns of its 32 bytes at at: 0xFF in each byte that is an
// LF, and in each byte that DosLineBytes takes.
struct WideHalf {
    __m256i lf;
    __m256i fine;
};

__attribute__((target("avx2"))) inline WideHalf wide_half(const char* at)
{
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return {.lf = _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(LF)), .fine = DosLineBytes{}(chunk, at)};
}

// Steps of 64 bytes of DOS lines from where scan stands, up to bound: true when
// they got there, false at a byte they do not take, the end of the bytes or the
// line limit. Each step also looks at the byte after it.
__attribute__((target("avx2,popcnt"))) inline bool dos_steps(std::string_view bytes, std::size_t bound,
                                                             std::size_t longest_line, LineRunScan& scan)
{
    constexpr std::size_t WIDE = 64;
    // In registers until the end, apart from the bytes they are read from.
    std::size_t next = scan.next;
    PlainLineRun run = scan.run;
    bool reached = false;
    while (next + WIDE < bytes.size() && next + WIDE - run.length <= longest_line) {
        if (next >= bound) {
            reached = true;
            break;
        }
        const char* const at = bytes.data() + next;
        _mm_prefetch(at + platform::PREFETCH_DISTANCE, _MM_HINT_T0);
        const WideHalf first = wide_half(at);
        const WideHalf second = wide_half(at + 32);
        if (!_mm256_testc_si256(_mm256_and_si256(first.fine, second.fine), _mm256_set1_epi8(-1)))
            break;
        const std::size_t taken = bytes_to_line_boundary(at);
        const uint64_t lf = (static_cast<uint32_t>(_mm256_movemask_epi8(first.lf)) |
                             static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(second.lf))) << 32) &
                            low_bits(taken);
        if (lf != 0) {
            run.count += __builtin_popcountll(lf);
            run.length = next + WIDE - static_cast<std::size_t>(__builtin_clzll(lf));
        }
        next += taken;
    }
    scan.next = next;
    scan.run = run;
    return reached;
}

// Steps of 64 bytes where the processor has AVX2 (and so popcnt), as far as
// they go from the start of bytes, which is not empty, and stretches once the
// run has gone on for a while (a short one, between bad lines, is never tested
// twice); the plain steps of 32 go on from where these stop. Every CR is seen
// to have its LF, and every LF after the first byte its CR; an LF first of all
// would have none, and is left to the plain steps. permutes: the stretches in
// the steps of AVX-512.
__attribute__((target("avx2,popcnt"))) LineRunScan scan_wide_steps(std::string_view bytes, std::size_t longest_line,
                                                                   bool permutes)
{
    LineRunScan scan;
    if (bytes.front() == LF)
        return scan;
    if (dos_steps(bytes, STRETCHED_AFTER, longest_line, scan)) {
        const Stretches done = pass_stretches(bytes, scan.next, scan.run.length, longest_line, LineKind::Dos, permutes);
        scan.run.count += done.count;
        scan.run.length = run_length_after(bytes, done, scan.run.length);
        scan.next = done.next;
        (void)dos_steps(bytes, bytes.size(), longest_line, scan);
    }
    // A CR that ends the last step has its LF first in the step after.
    scan.cr_before = scan.next > 0 && bytes[scan.next - 1] == CR ? 1 : 0;
    return scan;
}
#endif

}  // namespace

PlainLineRun plain_line_run(std::string_view bytes, std::size_t longest_line, WideSteps widest)
{
    LineRunScan scan;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
    if (bytes.size() >= 2 * 64 && platform::has_avx2())
        scan = scan_wide_steps(bytes, longest_line, widest == WideSteps::Best && platform::has_avx512_bytes());
#else
    (void)widest;
#endif
    constexpr uint64_t ALL = (uint64_t{1} << LINE_RUN_STEP) - 1;
    // The line still open must stay shorter than longest_line even if the whole
    // next step belongs to it.
    bool going = true;
    while (going && scan.next + LINE_RUN_STEP <= bytes.size() &&
           scan.next + LINE_RUN_STEP - scan.run.length <= longest_line)
        going = take_step(step_masks(bytes.data() + scan.next), ALL, LINE_RUN_STEP, scan);
    // The bytes after the last whole step, in a step that ends with them.
    const std::size_t rest = bytes.size() - scan.next;
    if (going && rest > 0 && rest < LINE_RUN_STEP && bytes.size() >= LINE_RUN_STEP &&
        bytes.size() - scan.run.length <= longest_line)
        (void)take_step(masks_of_last(bytes, rest), low_bits(rest), rest, scan);
    return scan.run;
}

namespace {

// One bit for each of the 32 bytes of a step: plain or LF; LF.
struct LfStepMasks {
    uint64_t plain_lf = 0;
    uint64_t lf = 0;
};

LfStepMasks lf_step_masks(const char* at)
{
    LfStepMasks masks;
#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
    for (std::size_t half = 0; half < LINE_RUN_STEP; half += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + half));
        const __m128i lf = _mm_cmpeq_epi8(chunk, _mm_set1_epi8(LF));
        masks.plain_lf |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_or_si128(plain_bytes(chunk), lf))) << half;
        masks.lf |= static_cast<uint64_t>(_mm_movemask_epi8(lf)) << half;
    }
#else
    for (std::size_t i = 0; i < LINE_RUN_STEP; ++i) {
        const uint64_t bit = uint64_t{1} << i;
        masks.lf |= at[i] == LF ? bit : 0;
        masks.plain_lf |= is_plain(at[i]) || at[i] == LF ? bit : 0;
    }
#endif
    return masks;
}

// Takes the whole lines of one step of masks (bits for the step's bytes that
// are plain or an LF, and for its LFs; all has one bit for each byte): every
// line that ends before the step's first other byte. False when there is such
// a byte, which ends the run.
bool take_lf_step(uint64_t fine, uint64_t lf, uint64_t all, std::size_t at, PlainLineRun& run)
{
    const uint64_t others = ~fine & all;
    // The LFs before the first other byte, or all of them.
    const uint64_t taken = others == 0 ? lf : lf & ((others & (0 - others)) - 1);
    if (taken != 0) {
        run.count += __builtin_popcountll(taken);
        run.length = at + 64 - static_cast<std::size_t>(__builtin_clzll(taken));
    }
    return others == 0;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
// How a stretch of 64-byte steps ended.
enum class Steps { Reached, RunEnded, Stopped };

// Steps of 64 bytes of Unix lines from next, which they move on, up to bound:
// Reached when they got there, RunEnded when a byte that is neither plain nor
// an LF ended the run, Stopped at the end of the bytes or the line limit.
__attribute__((target("avx2,popcnt"))) inline Steps lf_steps(std::string_view bytes, std::size_t bound,
                                                             std::size_t longest_line, std::size_t& next_byte,
                                                             PlainLineRun& lines)
{
    constexpr std::size_t WIDE = 64;
    const __m256i line_feed = _mm256_set1_epi8(LF);
    // In registers until the end, apart from the bytes they are read from.
    std::size_t next = next_byte;
    PlainLineRun run = lines;
    Steps ended = Steps::Stopped;
    while (next + WIDE <= bytes.size() && next + WIDE - run.length <= longest_line) {
        if (next >= bound) {
            ended = Steps::Reached;
            break;
        }
        const char* const at = bytes.data() + next;
        _mm_prefetch(at + platform::PREFETCH_DISTANCE, _MM_HINT_T0);
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        const __m256i first_lf = _mm256_cmpeq_epi8(first, line_feed);
        const __m256i second_lf = _mm256_cmpeq_epi8(second, line_feed);
        const __m256i first_fine = _mm256_or_si256(plain_bytes(first), first_lf);
        const __m256i second_fine = _mm256_or_si256(plain_bytes(second), second_lf);
        const uint64_t lf = static_cast<uint32_t>(_mm256_movemask_epi8(first_lf)) |
                            static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(second_lf))) << 32;
        if (!_mm256_testc_si256(_mm256_and_si256(first_fine, second_fine), _mm256_set1_epi8(-1))) {
            const uint64_t fine = static_cast<uint32_t>(_mm256_movemask_epi8(first_fine)) |
                                  static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(second_fine))) << 32;
            // Some byte of the step is neither: the run ends at its line.
            (void)take_lf_step(fine, lf, ~uint64_t{0}, next, run);
            ended = Steps::RunEnded;
            break;
        }
        const std::size_t taken = bytes_to_line_boundary(at);
        if (const uint64_t lf_taken = lf & low_bits(taken); lf_taken != 0) {
            run.count += __builtin_popcountll(lf_taken);
            run.length = next + WIDE - static_cast<std::size_t>(__builtin_clzll(lf_taken));
        }
        next += taken;
    }
    next_byte = next;
    lines = run;
    return ended;
}

// Steps of 64 bytes where the processor has AVX2 (and so popcnt), as far as
// they go from next, which they move on, and stretches once the run has gone
// on for a while; the steps of 32 go on from where these stop, unless the run
// has ended (false). permutes: the stretches in the steps of AVX-512.
__attribute__((target("avx2,popcnt"))) bool scan_wide_lf_steps(std::string_view bytes, std::size_t longest_line,
                                                               bool permutes, std::size_t& next, PlainLineRun& run)
{
    Steps ended = lf_steps(bytes, next + STRETCHED_AFTER, longest_line, next, run);
    if (ended == Steps::Reached) {
        const Stretches done = pass_stretches(bytes, next, run.length, longest_line, LineKind::Unix, permutes);
        run.count += done.count;
        run.length = run_length_after(bytes, done, run.length);
        next = done.next;
        ended = lf_steps(bytes, bytes.size(), longest_line, next, run);
    }
    return ended != Steps::RunEnded;
}
#endif

}  // namespace

PlainLineRun plain_lf_line_run(std::string_view bytes, std::size_t longest_line, WideSteps widest)
{
    // The run ends right before the first line that is not a plain one, so that
    // the line-by-line way starts with that line and scans nothing twice.
    PlainLineRun run;
    std::size_t next = 0;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
    const bool permutes = widest == WideSteps::Best && platform::has_avx512_bytes();
    if (bytes.size() >= 2 * 64 && platform::has_avx2() && !scan_wide_lf_steps(bytes, longest_line, permutes, next, run))
        return run;
#else
    (void)widest;
#endif
    constexpr uint64_t ALL = (uint64_t{1} << LINE_RUN_STEP) - 1;
    // The line still open must stay shorter than longest_line even if the whole
    // next step belongs to it.
    bool going = true;
    while (going && next + LINE_RUN_STEP <= bytes.size() && next + LINE_RUN_STEP - run.length <= longest_line) {
        const LfStepMasks masks = lf_step_masks(bytes.data() + next);
        going = take_lf_step(masks.plain_lf, masks.lf, ALL, next, run);
        next += going ? LINE_RUN_STEP : 0;
    }
    // The bytes after the last whole step, in a step that ends with them.
    const std::size_t rest = bytes.size() - next;
    if (going && rest > 0 && rest < LINE_RUN_STEP && bytes.size() >= LINE_RUN_STEP &&
        bytes.size() - run.length <= longest_line) {
        const LfStepMasks masks = lf_step_masks(bytes.data() + bytes.size() - LINE_RUN_STEP);
        const std::size_t before = LINE_RUN_STEP - rest;
        (void)take_lf_step(masks.plain_lf >> before, masks.lf >> before, low_bits(rest), next, run);
    }
    return run;
}

}  // namespace clean
