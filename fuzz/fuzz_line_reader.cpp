// fuzz_line_reader.cpp - the line reader over a file or a pipe, held against the line rules byte by byte.
//
// The first byte of the input says how its bytes reach the reader: 0 through a
// file, which is read in large blocks, otherwise through a pipe in packets of
// that many bytes, so that lines and their ends fall across blocks everywhere.
// The second byte seeds the choice, line by line, between reading a line and
// taking plain lines the quick ways. Every input is read twice: as DOS text
// and as Unix text.
#include "fuzz.h"

#include "clean/clean.h"
#include "files/files.h"
#include "platform/characters.h"
#include "platform/platform.h"
#include "run/run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using platform::NUL;
using platform::LF;
using platform::CR;
using platform::CTRL_Z;

// One line as the rules give it, and where it lies in the input.
struct ReferenceLine {
    std::string text;
    std::size_t start = 0;
    std::size_t end = 0;  // after the line's end, the LF of a CR LF included
    bool plain = false;   // blank to right brace only, ended by CR LF (by LF in Unix text)
    run::LineEnd end_kind = run::LineEnd::None;  // as Unix text ends it
};

bool is_plain_text(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char byte) { return byte >= ' ' && byte <= '}'; });
}

// The line rules, one byte at a time: CR or CR LF ends a line, but a CR right
// after an LF is a character; NUL is dropped and breaks that; the first
// Ctrl-Z ends the input.
std::vector<ReferenceLine> reference_lines(std::string_view input)
{
    std::vector<ReferenceLine> lines;
    std::size_t i = 0;
    while (i < input.size() && input[i] != CTRL_Z) {
        ReferenceLine line;
        line.start = i;
        char before = NUL;
        bool input_ended = false;
        bool cr_lf = false;
        while (i < input.size()) {
            const char byte = input[i++];
            if (byte == CTRL_Z) {
                input_ended = true;
                break;
            }
            if (byte == NUL) {
                before = NUL;
                continue;
            }
            if (byte == CR && before != LF) {
                cr_lf = i < input.size() && input[i] == LF;
                i += cr_lf ? 1 : 0;
                break;
            }
            line.text += byte;
            before = byte;
        }
        line.end = i;
        // A dropped NUL makes the text shorter than the bytes it came from.
        line.plain = cr_lf && line.end - line.start == line.text.size() + 2 && is_plain_text(line.text);
        lines.push_back(std::move(line));
        if (input_ended)
            break;
    }
    return lines;
}

// The Unix line rules, one byte at a time: LF ends a line, CR LF ends it, and
// so does every other CR; NUL is dropped; Ctrl-Z is a byte like any other.
std::vector<ReferenceLine> reference_unix_lines(std::string_view input)
{
    std::vector<ReferenceLine> lines;
    std::size_t i = 0;
    while (i < input.size()) {
        ReferenceLine line;
        line.start = i;
        while (i < input.size()) {
            const char byte = input[i++];
            if (byte == LF) {
                line.end_kind = run::LineEnd::Lf;
                break;
            }
            if (byte == CR) {
                const bool cr_lf = i < input.size() && input[i] == LF;
                i += cr_lf ? 1 : 0;
                line.end_kind = cr_lf ? run::LineEnd::CrLf : run::LineEnd::Cr;
                break;
            }
            if (byte != NUL)
                line.text += byte;
        }
        line.end = i;
        line.plain = line.end_kind == run::LineEnd::Lf && line.end - line.start == line.text.size() + 1 &&
                     is_plain_text(line.text);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<ReferenceLine> reference_lines(std::string_view input, clean::LineEnds line_ends)
{
    return line_ends == clean::LineEnds::Unix ? reference_unix_lines(input) : reference_lines(input);
}

// A line of TEXT_LIMIT characters or more ends the run, which the target would
// not survive: the input is fed only up to the start of the first such line.
std::string_view without_too_long_lines(std::string_view input, clean::LineEnds line_ends)
{
    for (const ReferenceLine& line : reference_lines(input, line_ends)) {
        if (line.text.size() >= clean::TEXT_LIMIT)
            return input.substr(0, line.start);
    }
    return input;
}

// The descriptor the reader's channel reads: a memory file holding the input,
// or a pipe that a thread fills. A pipe in packet mode hands each write of at
// most PIPE_BUF bytes to exactly one read, so the reader's blocks are known.
class Feed {
public:
    Feed(std::string_view input, std::size_t packet_length) : m_input(input), m_packet_length(packet_length)
    {
        if (packet_length == 0) {
            m_read_fd = memfd_create("fuzz-input", MFD_CLOEXEC);
            fuzz::check(m_read_fd >= 0, "memfd_create failed");
            fuzz::check(write_all(m_read_fd, input), "writing the memory file failed");
            fuzz::check(lseek(m_read_fd, 0, SEEK_SET) == 0, "lseek failed");
            return;
        }
        // The reader may stop at a Ctrl-Z and close the pipe before it has all.
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        m_in_packets = pipe2(fds, O_CLOEXEC | O_DIRECT) == 0;
        if (!m_in_packets)
            fuzz::check(pipe2(fds, O_CLOEXEC) == 0, "pipe2 failed");
        m_read_fd = fds[0];
        m_writer = std::thread([this, write_fd = fds[1]] {
            for (std::size_t at = 0; at < m_input.size(); at += m_packet_length) {
                if (!write_all(write_fd, m_input.substr(at, m_packet_length)))
                    break;
            }
            close(write_fd);
        });
    }
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;
    // Called once the channel has closed the read end, which ends a writer
    // still waiting to write.
    ~Feed()
    {
        if (m_writer.joinable())
            m_writer.join();
    }

    [[nodiscard]] int read_fd() const { return m_read_fd; }
    // True when the reader's blocks are exactly the packets.
    [[nodiscard]] bool in_packets() const { return m_in_packets; }
    // Where the block that holds the byte at offset ends, in packet mode.
    [[nodiscard]] std::size_t block_end(std::size_t offset) const
    {
        return std::min((offset / m_packet_length + 1) * m_packet_length, m_input.size());
    }

private:
    static bool write_all(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t put = write(fd, bytes.data(), bytes.size());
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
        return true;
    }

    std::string_view m_input;
    std::size_t m_packet_length;
    int m_read_fd = -1;
    bool m_in_packets = false;
    std::thread m_writer;
};

// The calls the reader is driven by, chosen line by line.
enum class Call { ReadTextLine, TakePlainLine, TakePlainLines };

Call next_call(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<Call>(state % 3);
}

void read_and_compare(run::LineReader& reader, const std::vector<ReferenceLine>& lines,
                      std::string_view input, const Feed& feed, uint32_t state, clean::LineEnds line_ends)
{
    std::size_t next = 0;
    // Before each call the reader has been asked whether the input has ended,
    // which reads a block when none is left: the block read so far is then the
    // rest of the packet that the next line starts in.
    while (!reader.input_at_end()) {
        fuzz::check(next < lines.size(), "the reader gives a line after the last one");
        const ReferenceLine& line = lines[next];
        const bool whole_in_block = feed.in_packets() && line.end <= feed.block_end(line.start);
        const std::string_view as_read = input.substr(line.start, line.end - line.start);
        switch (next_call(state)) {
        case Call::ReadTextLine: {
            const std::string_view text = reader.read_text_line();
            fuzz::check(text == line.text, "read_text_line gives another line");
            if (line_ends == clean::LineEnds::Unix)
                fuzz::check(reader.last_line_end() == line.end_kind, "read_text_line tells another line end");
            ++next;
            break;
        }
        case Call::TakePlainLine: {
            const std::string_view taken = reader.take_plain_line();
            if (feed.in_packets())
                fuzz::check(taken.empty() != (line.plain && whole_in_block),
                            "take_plain_line takes a line it must leave, or leaves one it must take");
            if (taken.empty())
                break;
            fuzz::check(line.plain && taken == as_read, "take_plain_line gives other bytes than the next line");
            ++next;
            break;
        }
        case Call::TakePlainLines: {
            const run::LineReader::PlainLines taken = reader.take_plain_lines();
            const std::size_t first = next;
            for (int64_t i = 0; i < taken.count; ++i, ++next)
                fuzz::check(next < lines.size() && lines[next].plain, "take_plain_lines takes a line that is not plain");
            const std::size_t end = next > first ? lines[next - 1].end : line.start;
            fuzz::check(taken.bytes == input.substr(line.start, end - line.start),
                        "take_plain_lines gives other bytes than its lines");
            fuzz::check(reader.take_plain_line().empty(), "take_plain_lines leaves a line that take_plain_line takes");
            if (feed.in_packets())
                fuzz::check(taken.count > 0 || !(line.plain && whole_in_block),
                            "take_plain_lines leaves a plain line that lies whole in the block");
            break;
        }
        }
    }
    fuzz::check(next == lines.size(), "the reader ends before the last line");
    fuzz::check(reader.input_at_end(), "the input ends and then goes on");
}

}  // namespace

void fuzz_line_reader(const uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    const std::size_t packet_length = in.take_byte();
    // Never 0, which would stay 0 in the generator.
    const uint32_t state = in.take_byte() * 2654435761u + 1;
    const std::string_view rest = in.take_rest();
    for (const clean::LineEnds line_ends : {clean::LineEnds::Dos, clean::LineEnds::Unix}) {
        const std::string_view input = without_too_long_lines(rest, line_ends);
        const std::vector<ReferenceLine> lines = reference_lines(input, line_ends);

        Feed feed(input, packet_length);
        files::Reader channel(feed.read_fd(), "fuzz-input", platform::status_of_fd(feed.read_fd()));
        run::LineReader reader(channel, line_ends);
        read_and_compare(reader, lines, input, feed, state, line_ends);
        channel.close();
    }
}
