// line_reader.cpp - the line rules of text mode over the input channel's buffer.
//
// Most lines are plain text up to a CR LF that lies in the channel's large read
// buffer: such lines are taken as views of the buffer after one quick scan, many
// at a time. A line that lies whole in the buffer with nothing to drop is read as
// a view as well; every other line goes through the byte-by-byte rules into a
// text of its own, which stops allocating once it has grown.
#include "run/run.h"

#include "platform/characters.h"

#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
#include <immintrin.h>
#endif

namespace run {

namespace {

using platform::NUL;
using platform::LF;
using platform::CR;
using platform::CTRL_Z;

// The bytes at which the line rules stop: NUL is dropped, CR ends the line and
// Ctrl-Z the input. An LF is part of the line; it only matters to a CR right
// after it, which the rules then keep as well.
constexpr std::array<bool, 256> make_stopping_bytes()
{
    std::array<bool, 256> stopping{};
    stopping[NUL] = true;
    stopping[CR] = true;
    stopping[CTRL_Z] = true;
    return stopping;
}

constexpr std::array<bool, 256> STOPPING_BYTES = make_stopping_bytes();

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
// ordinary_prefix_length 32 bytes at a time, where the processor has AVX2.
__attribute__((target("avx2"))) std::size_t ordinary_prefix_length_avx2(std::string_view bytes)
{
    const __m256i nul = _mm256_setzero_si256();
    const __m256i cr = _mm256_set1_epi8(CR);
    const __m256i ctrl_z = _mm256_set1_epi8(CTRL_Z);
    std::size_t i = 0;
    for (; i + 32 <= bytes.size(); i += 32) {
        _mm_prefetch(bytes.data() + i + platform::PREFETCH_DISTANCE, _MM_HINT_T0);
        const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data() + i));
        const __m256i stopping = _mm256_or_si256(
            _mm256_cmpeq_epi8(chunk, nul), _mm256_or_si256(_mm256_cmpeq_epi8(chunk, cr), _mm256_cmpeq_epi8(chunk, ctrl_z)));
        if (const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(stopping)); mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    while (i < bytes.size() && !STOPPING_BYTES[static_cast<unsigned char>(bytes[i])])
        ++i;
    return i;
}
#endif

// The length of the run at the start of bytes that holds none of the bytes the
// line rules stop at.
std::size_t ordinary_prefix_length(std::string_view bytes)
{
    std::size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VELDANOX_SCALAR)
    if (bytes.size() >= 32 && platform::has_avx2())
        return ordinary_prefix_length_avx2(bytes);
#endif
#if defined(__SSE2__) && !defined(VELDANOX_SCALAR)
    const __m128i nul = _mm_setzero_si128();
    const __m128i cr = _mm_set1_epi8(CR);
    const __m128i ctrl_z = _mm_set1_epi8(CTRL_Z);
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        const __m128i stopping = _mm_or_si128(_mm_cmpeq_epi8(chunk, nul),
                                              _mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, ctrl_z)));
        if (const int mask = _mm_movemask_epi8(stopping); mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    while (i < bytes.size() && !STOPPING_BYTES[static_cast<unsigned char>(bytes[i])])
        ++i;
    return i;
}

void check_length(std::size_t length)
{
    // A line holds at most TEXT_LIMIT - 1 characters; the one that would reach
    // the limit ends the run, after the lines before it have been written.
    if (length >= clean::TEXT_LIMIT)
        termination::raise_fatal_error(termination::ILLEGAL_FUNCTION_CALL);
}

void append_checked(std::string& line, std::string_view bytes)
{
    check_length(line.size() + bytes.size());
    line += bytes;
}

}  // namespace

LineReader::LineReader(Channel& channel) : m_channel(channel) {}

bool LineReader::fill()
{
    if (m_ended)
        return false;
    if (m_before_reading)
        m_before_reading();
    if (m_before_waiting && m_channel.reads_may_wait())
        m_before_waiting();
    m_block = m_channel.read_block();
    if (m_block.empty())
        m_ended = true;
    return !m_block.empty();
}

bool LineReader::input_at_end()
{
    if (m_block.empty() && !fill())
        return true;
    if (m_block.front() == CTRL_Z) {
        m_ended = true;
        m_block = {};
        return true;
    }
    return false;
}

std::string_view LineReader::take_plain_line()
{
    const std::size_t plain = clean::plain_prefix_length(m_block);
    // A line too long to be read is left to read_text_line, which ends the run
    // once the lines before it have been handed out and written.
    if (plain + 1 >= m_block.size() || m_block[plain] != CR || m_block[plain + 1] != LF || plain >= clean::TEXT_LIMIT)
        return {};
    const std::string_view line = m_block.substr(0, plain + 2);
    m_block.remove_prefix(plain + 2);
    return line;
}

LineReader::PlainLines LineReader::take_plain_lines()
{
    PlainLines lines;
    const char* const start = m_block.data();
    // A line that starts with neither a plain byte nor its line end is no plain
    // line, which is all a block of bad lines needs to be told; the first line
    // of the run is taken on its own, so that a bad one ends it after one scan.
    if (m_block.empty() || !(clean::is_plain(m_block.front()) || m_block.front() == CR))
        return {.bytes = {start, 0}};
    if (take_plain_line().empty())
        return {.bytes = {start, 0}};
    // Most of a clean block goes 32 bytes at a time, the rest line by line.
    const clean::PlainLineRun run = clean::plain_line_run(m_block, clean::TEXT_LIMIT);
    m_block.remove_prefix(run.length);
    lines.count = 1 + run.count;
    for (std::string_view line = take_plain_line(); !line.empty(); line = take_plain_line())
        ++lines.count;
    lines.bytes = {start, static_cast<std::size_t>(m_block.data() - start)};
    return lines;
}

std::string_view LineReader::read_text_line()
{
    // A line that lies whole in the block with nothing to drop, ended by a CR
    // with no LF before it and the byte after it in the block, is a view of the
    // block; any other is put together in a text of its own.
    std::size_t ordinary = ordinary_prefix_length(m_block);
    if (ordinary + 1 < m_block.size() && m_block[ordinary] == CR && (ordinary == 0 || m_block[ordinary - 1] != LF)) {
        check_length(ordinary);
        const std::string_view line = m_block.substr(0, ordinary);
        m_block.remove_prefix(m_block[ordinary + 1] == LF ? ordinary + 2 : ordinary + 1);
        return line;
    }
    m_line.clear();
    // The byte before, as the rules see it: a CR directly after an LF is a
    // character of the line; a dropped NUL in between breaks that.
    char before = NUL;
    // The scan above holds for the first step, unless the block was empty.
    for (bool scanned = !m_block.empty();; scanned = false) {
        if (m_block.empty() && m_between_blocks)
            m_between_blocks();
        if (m_block.empty() && !fill())
            return m_line;
        if (!scanned)
            ordinary = ordinary_prefix_length(m_block);
        if (ordinary > 0) {
            append_checked(m_line, m_block.substr(0, ordinary));
            before = m_block[ordinary - 1];
            m_block.remove_prefix(ordinary);
            // What is left of the block starts with the byte the scan stopped at.
            if (m_block.empty())
                continue;
        }
        const char byte = m_block.front();
        m_block.remove_prefix(1);
        switch (byte) {
        case CTRL_Z:
            m_ended = true;
            m_block = {};
            return m_line;
        case NUL:
            before = NUL;
            break;
        default:  // CR
            if (before == LF) {
                append_checked(m_line, {&byte, 1});
                before = CR;
                break;
            }
            if (m_block.empty())
                (void)fill();
            if (!m_block.empty() && m_block.front() == LF)
                m_block.remove_prefix(1);
            return m_line;
        }
    }
}

}  // namespace run
