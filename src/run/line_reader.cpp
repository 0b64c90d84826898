// line_reader.cpp - the line rules of text mode over the input channel's buffer,
// for DOS text (CR or CR LF ends a line, Ctrl-Z the input) and for Unix text
// (LF, CR LF or a lone CR ends a line).
//
// Most lines are plain text up to their line end and lie in the channel's large
// read buffer: such lines are taken as views of the buffer after one quick scan,
// many at a time. A DOS line that lies whole in the buffer is found and copied
// out, its NUL bytes dropped, 64 bytes at a time, and a Unix line that lies
// whole in it with nothing to drop is read as a view; every other line goes
// through the byte-by-byte rules into a text of its own, which stops
// allocating once it has grown.
#include "run/run.h"

#include "platform/characters.h"

namespace run {

namespace {

using platform::CR;
using platform::CTRL_Z;
using platform::LF;
using platform::NUL;

// The bytes of one line read without its end after which Esc is tested again.
constexpr std::size_t BYTES_BETWEEN_TESTS = 65536;

}  // namespace

LineReader::LineReader(Reader& channel, clean::LineEnds line_ends, clean::Characters characters)
    : m_channel(channel), m_line_ends(line_ends), m_utf8_runs(line_ends == clean::LineEnds::Unix &&
                                                                characters == clean::Characters::Utf8),
      m_stops(line_ends == clean::LineEnds::Unix ? clean::StopBytes::NulCrLf : clean::StopBytes::NulCrCtrlZ)
{
    // Only what a line's copy writes is ever read, so the room is not cleared first.
    if (line_ends == clean::LineEnds::Dos)
        m_whole_text = std::make_unique_for_overwrite<char[]>(clean::TEXT_LIMIT - 1 + clean::WHOLE_DOS_LINE_SLACK);
}

void LineReader::check_length(std::size_t length) const
{
    // A line holds at most TEXT_LIMIT - 1 characters; the one that would reach
    // the limit ends the run, after the lines before it have been written.
    if (length >= clean::TEXT_LIMIT)
        termination::raise_described_error(
            termination::ILLEGAL_FUNCTION_CALL, m_channel.name(),
            termination::long_line_text((m_lines_before ? *m_lines_before : 0) + 1, clean::TEXT_LIMIT - 1));
}

void LineReader::append_checked(std::string& line, std::string_view bytes) const
{
    check_length(line.size() + bytes.size());
    line += bytes;
}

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
    // In Unix text Ctrl-Z is a character like any other.
    if (m_line_ends == clean::LineEnds::Dos && m_block.front() == CTRL_Z) {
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
    if (plain >= clean::TEXT_LIMIT)
        return {};
    std::size_t end_length = 2;
    if (m_line_ends == clean::LineEnds::Unix) {
        if (plain >= m_block.size() || m_block[plain] != LF)
            return {};
        end_length = 1;
    } else if (plain + 1 >= m_block.size() || m_block[plain] != CR || m_block[plain + 1] != LF) {
        return {};
    }
    const std::string_view line = m_block.substr(0, plain + end_length);
    m_block.remove_prefix(plain + end_length);
    return line;
}

LineReader::PlainLines LineReader::take_plain_lines()
{
    PlainLines lines;
    const char* const start = m_block.data();
    const char line_end = m_line_ends == clean::LineEnds::Unix ? LF : CR;
    // A line that starts with neither a plain byte nor its line end is no plain
    // line, which is all a block of bad lines needs to be told; the first line
    // of the run is taken on its own, so that a bad one ends it after one scan.
    if (m_block.empty())
        return {.bytes = {start, 0}};
    const char first = m_block.front();
    const bool may_be_kept = m_utf8_runs ? first == '~' || static_cast<unsigned char>(first) >= 0x80 : false;
    if (!(clean::is_plain(first) || first == line_end || may_be_kept))
        return {.bytes = {start, 0}};
    // The run of Unix lines ends right before the first line that is not plain,
    // which its first step finds as soon as a line's own scan would.
    const bool unix_text = m_line_ends == clean::LineEnds::Unix;
    if (!unix_text && take_plain_line().empty())
        return {.bytes = {start, 0}};
    // Most of a clean block goes 32 bytes at a time, the rest line by line.
    const clean::PlainLineRun run = m_utf8_runs ? clean::utf8_lf_line_run(m_block, clean::TEXT_LIMIT)
                                    : unix_text ? clean::plain_lf_line_run(m_block, clean::TEXT_LIMIT)
                                                : clean::plain_line_run(m_block, clean::TEXT_LIMIT);
    m_block.remove_prefix(run.length);
    lines.count = (unix_text ? 0 : 1) + run.count;
    for (std::string_view line = take_plain_line(); !line.empty(); line = take_plain_line())
        ++lines.count;
    lines.bytes = {start, static_cast<std::size_t>(m_block.data() - start)};
    return lines;
}

std::string_view LineReader::read_text_line()
{
    m_last_verbatim = false;
    if (m_line_ends == clean::LineEnds::Unix)
        return read_unix_line(clean::stop_free_prefix_length(m_block, m_stops));
    return read_dos_line();
}

LineReader::ScannedLine LineReader::read_unix_line_removing_escapes(char* to, std::size_t room)
{
    m_last_verbatim = false;
    const std::string_view block = m_block;
    const clean::EscapedLine scan = clean::remove_escapes_to_line_end(block, to, room);
    const std::string_view line = read_unix_line(scan.length);
    // A line put together from the block lies in a text of its own, never in it.
    return {.as_read = line, .scan = scan, .whole = !block.empty() && line.data() == block.data()};
}

bool LineReader::line_goes_on()
{
    // Esc is tested once more after each further BYTES_BETWEEN_TESTS bytes of
    // one line, so that a line that never ends can be stopped; reaching the end
    // of the input takes no key.
    if (m_line_bytes >= m_next_test) {
        if (m_block.empty() && !fill())
            return false;
        m_next_test += BYTES_BETWEEN_TESTS;
        if (m_between_blocks)
            m_between_blocks();
    }
    return !m_block.empty() || fill();
}

void LineReader::start_collecting()
{
    m_line.clear();
    m_dropped = false;
    m_line_bytes = 0;
    m_next_test = BYTES_BETWEEN_TESTS;
}

void LineReader::take_ordinary(std::size_t ordinary)
{
    append_checked(m_line, m_block.substr(0, ordinary));
    m_block.remove_prefix(ordinary);
    m_line_bytes += ordinary;
}

char LineReader::take_byte()
{
    const char byte = m_block.front();
    m_block.remove_prefix(1);
    ++m_line_bytes;
    return byte;
}

bool LineReader::next_byte_is(char byte)
{
    if (m_block.empty())
        (void)fill();
    return !m_block.empty() && m_block.front() == byte;
}

std::string_view LineReader::read_dos_line()
{
    // Most lines lie whole in the block, with the byte after their end, and are
    // found many bytes at a time; they are never too long to be read.
    const clean::WholeDosLine whole = clean::whole_dos_line(m_block, clean::TEXT_LIMIT - 1, m_whole_text.get());
    if (whole.length != 0) {
        m_last_verbatim = whole.cr_lf && !whole.dropped;
        m_block.remove_prefix(whole.length);
        return {m_whole_text.get(), whole.text_length};
    }
    // A line that lies whole in the block with nothing to drop, ended by a CR
    // with no LF before it and the byte after it in the block, is a view of the
    // block; any other is put together in a text of its own.
    std::size_t ordinary = clean::stop_free_prefix_length(m_block, m_stops);
    if (ordinary + 1 < m_block.size() && m_block[ordinary] == CR && (ordinary == 0 || m_block[ordinary - 1] != LF)) {
        check_length(ordinary);
        const std::string_view line = m_block.substr(0, ordinary);
        m_last_verbatim = m_block[ordinary + 1] == LF;
        m_block.remove_prefix(m_last_verbatim ? ordinary + 2 : ordinary + 1);
        return line;
    }
    start_collecting();
    // The byte before, as the rules see it: a CR directly after an LF is a
    // character of the line; a dropped NUL in between breaks that.
    char before = NUL;
    // The scan above holds for the first step, unless the block was empty.
    for (bool scanned = !m_block.empty();; scanned = false) {
        if (!line_goes_on())
            return m_line;
        if (!scanned)
            ordinary = clean::stop_free_prefix_length(m_block, m_stops);
        if (ordinary > 0) {
            before = m_block[ordinary - 1];
            take_ordinary(ordinary);
            // What is left of the block starts with the byte the scan stopped at.
            if (m_block.empty())
                continue;
        }
        const char byte = take_byte();
        switch (byte) {
        case CTRL_Z:
            m_ended = true;
            m_block = {};
            return m_line;
        case NUL:
            before = NUL;
            m_dropped = true;
            break;
        default:  // CR
            if (before == LF) {
                append_checked(m_line, {&byte, 1});
                before = CR;
                break;
            }
            if (next_byte_is(LF)) {
                m_block.remove_prefix(1);
                m_last_verbatim = !m_dropped;
            }
            return m_line;
        }
    }
}

std::string_view LineReader::read_unix_line(std::size_t ordinary)
{
    // A line that lies whole in the block with nothing to drop, with its whole
    // line end in the block, is a view of the block.
    if (ordinary < m_block.size() && m_block[ordinary] == LF) {
        check_length(ordinary);
        m_last_end = LineEnd::Lf;
        m_last_verbatim = true;
        const std::string_view line = m_block.substr(0, ordinary);
        m_block.remove_prefix(ordinary + 1);
        return line;
    }
    if (ordinary + 1 < m_block.size() && m_block[ordinary] == CR) {
        check_length(ordinary);
        m_last_end = m_block[ordinary + 1] == LF ? LineEnd::CrLf : LineEnd::Cr;
        const std::string_view line = m_block.substr(0, ordinary);
        m_block.remove_prefix(m_last_end == LineEnd::CrLf ? ordinary + 2 : ordinary + 1);
        return line;
    }
    start_collecting();
    m_last_end = LineEnd::None;
    for (bool scanned = !m_block.empty();; scanned = false) {
        if (!line_goes_on())
            return m_line;
        if (!scanned)
            ordinary = clean::stop_free_prefix_length(m_block, m_stops);
        if (ordinary > 0) {
            take_ordinary(ordinary);
            if (m_block.empty())
                continue;
        }
        const char byte = take_byte();
        if (byte == NUL) {
            m_dropped = true;
            continue;
        }
        m_last_end = LineEnd::Lf;
        if (byte == CR) {
            m_last_end = next_byte_is(LF) ? LineEnd::CrLf : LineEnd::Cr;
            if (m_last_end == LineEnd::CrLf)
                m_block.remove_prefix(1);
        }
        m_last_verbatim = m_last_end == LineEnd::Lf && !m_dropped;
        return m_line;
    }
}

}  // namespace run
