// line_reader_rules_test.cpp - DOS lines of random bytes read through the channel,
// held against the line rules taken byte by byte over the whole input.
#include "run/run.h"

#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using testing_support::TempDir;

constexpr char CTRL_Z = '\x1a';

struct RuleLine {
    std::string text;
    // Its text and CR LF are the bytes it was read from.
    bool verbatim = false;
    bool operator==(const RuleLine&) const = default;
    friend void PrintTo(const RuleLine& line, std::ostream* out)
    {
        *out << testing::PrintToString(line.text) << (line.verbatim ? " verbatim" : "");
    }
};

// The lines of DOS text, byte by byte: CR or CR LF ends a line, unless the CR
// comes right after an LF of the line; NUL bytes are dropped; Ctrl-Z ends the input.
std::vector<RuleLine> dos_lines_by_the_rules(std::string_view bytes)
{
    std::vector<RuleLine> lines;
    std::size_t i = 0;
    while (i < bytes.size() && bytes[i] != CTRL_Z) {
        RuleLine line;
        char before = '\0';
        bool dropped = false;
        for (;;) {
            if (i == bytes.size() || bytes[i] == CTRL_Z) {
                lines.push_back(line);
                return lines;
            }
            const char byte = bytes[i++];
            if (byte == '\r' && before != '\n') {
                if (i < bytes.size() && bytes[i] == '\n') {
                    ++i;
                    line.verbatim = !dropped;
                }
                break;
            }
            dropped = dropped || byte == '\0';
            if (byte != '\0')
                line.text += byte;
            before = byte;
        }
        lines.push_back(line);
    }
    return lines;
}

// Random bytes, stops_in_1000 of each thousand of them CR, LF or NUL, and no
// Ctrl-Z.
std::string random_bytes(std::size_t size, int stops_in_1000, std::mt19937& random)
{
    const char stops[] = {'\r', '\n', '\0'};
    std::string bytes(size, ' ');
    for (char& byte : bytes) {
        const auto draw = static_cast<int>(random() % 1000);
        byte = draw < stops_in_1000 ? stops[random() % sizeof stops] : static_cast<char>(random() % 256);
        if (byte == CTRL_Z)
            byte = 'z';
    }
    return bytes;
}

// The boundaries between the blocks the reader gets: the channel's buffer of a
// file that is read, and the mapped parts of one large enough to be mapped.
class LineReaderRulesTest : public testing::TestWithParam<std::size_t> {
protected:
    // How the lines are read: one by one, or as the text pass reads them, the
    // plain lines before each other line taken at once.
    enum class Reading { OneByOne, PlainLinesAtOnce };
    std::vector<RuleLine> lines_read(const std::string& bytes, Reading reading)
    {
        const std::string path = m_dir / "input.txt";
        testing_support::write_file(path, bytes);
        files::Reader channel = files::open_channel(files::Channels{}, path, files::OpenMode::ReadLines);
        run::LineReader reader(channel);
        std::vector<RuleLine> lines;
        while (!reader.input_at_end()) {
            if (reading == Reading::PlainLinesAtOnce) {
                const run::LineReader::PlainLines plain = reader.take_plain_lines();
                std::string_view rest = plain.bytes;
                for (int64_t i = 0; i < plain.count; ++i) {
                    const std::size_t end = rest.find("\r\n");
                    lines.push_back({std::string(rest.substr(0, end)), true});
                    rest.remove_prefix(end + 2);
                }
                if (reader.input_at_end())
                    break;
            }
            const std::string text(reader.read_text_line());
            lines.push_back({text, reader.last_line_verbatim()});
        }
        channel.close();
        return lines;
    }

    TempDir m_dir;
};

INSTANTIATE_TEST_SUITE_P(ReadAndMapped, LineReaderRulesTest,
                         testing::Values(files::CHANNEL_BUFFER_SIZE, files::MAPPED_BLOCK_SIZE),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return info.param == files::MAPPED_BLOCK_SIZE ? "Mapped" : "Read";
                         });

}  // namespace

TEST_P(LineReaderRulesTest, ReadsRandomBytesAsTheRulesDo)
{
    // Over two block boundaries, with stop bytes from a few in a line to about
    // as many as in random bytes, and an input that a Ctrl-Z ends.
    struct Row {
        const char* name;
        int stops_in_1000;
        bool ends_with_ctrl_z;
    };
    const Row rows[] = {
        {"dense", 300, false},
        {"as random bytes", 12, false},
        {"sparse", 4, false},
        {"ended by a Ctrl-Z", 12, true},
    };
    const std::size_t BLOCK = GetParam();
    std::mt19937 random(2027);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bytes = random_bytes(2 * BLOCK + 5000, row.stops_in_1000, random);
        if (row.ends_with_ctrl_z)
            bytes[bytes.size() - 1000] = CTRL_Z;
        const std::vector<RuleLine> expected = dos_lines_by_the_rules(bytes);
        EXPECT_EQ(lines_read(bytes, Reading::OneByOne), expected);
        EXPECT_EQ(lines_read(bytes, Reading::PlainLinesAtOnce), expected);
    }
}

TEST_P(LineReaderRulesTest, ReadsLinesEndedRightAtAndAroundTheBlockBoundary)
{
    // Short lines of text and NUL bytes, CR LF and lone CR, that put each kind
    // of line end at each place just before, on and after the boundary.
    const std::size_t BLOCK = GetParam();
    std::mt19937 random(2027);
    const std::string before = random_bytes(BLOCK, 12, random);
    for (std::size_t shift = 0; shift < 140; ++shift) {
        std::string bytes = before.substr(0, BLOCK - 300 + shift);
        bytes += std::string(200, 'a') + '\0' + "b\r\n" + std::string(90, 'c') + "\r" + std::string(80, '\0') +
                 "d\r\n" + std::string(300, 'e');
        SCOPED_TRACE(testing::Message() << "shifted by " << shift);
        ASSERT_EQ(lines_read(bytes, Reading::OneByOne), dos_lines_by_the_rules(bytes));
    }
}
