// line_reader_test.cpp - the lines of text mode, read from a real file through its channel.
#include "run/run.h"

#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::TempDir;

// The fixture turns bytes into a file and back into lines, so a test only has to state what goes
// in and what should come out.
class LineReaderTest : public testing::Test {
protected:
    // Every line of a file that holds bytes, read as the text pass reads them.
    std::vector<std::string> lines_of(const std::string& bytes)
    {
        const std::string path = m_dir / "input.txt";
        testing_support::write_file(path, bytes);
        files::Channel channel = files::open_channel(files::Channels{}, path, files::OpenMode::ReadLines);
        run::LineReader reader(channel);
        std::vector<std::string> lines;
        // The end is asked for before every read, so an empty file gives no line at all. Each line
        // is stored as a string of its own and no longer depends on the reader or the channel.
        while (!reader.input_at_end())
            lines.emplace_back(reader.read_text_line());
        channel.close();
        return lines;
    }

    // Whole lines of up to 1000 characters, each ending in CR LF, that take exactly
    // length bytes (at least 2), added to expected as they will be read.
    static std::string filler_lines(std::size_t length, std::vector<std::string>& expected)
    {
        std::string bytes;
        std::size_t number = 0;
        // A full line takes 1002 bytes, so at least 3 remain after the loop and the last line
        // always has room for its CR LF. With a length of 2500, two full lines leave 496 bytes,
        // which become 494 letters z and the line end. A length below 2 would wrap the unsigned
        // subtraction.
        while (length - bytes.size() > 1004) {
            std::string line = "line " + std::to_string(++number) + " ";
            // The number and the changing fill letter make every full line different, so a line
            // that is lost, repeated or joined wrongly cannot pass for its neighbour.
            line.resize(1000, static_cast<char>('a' + number % 26));
            bytes += line + "\r\n";
            expected.push_back(line);
        }
        const std::string last(length - bytes.size() - 2, 'z');
        bytes += last + "\r\n";
        expected.push_back(last);
        return bytes;
    }

    TempDir m_dir;
};

// The boundaries between the blocks the reader gets: the channel's buffer of a
// file that is read, and the mapped parts of one large enough to be mapped, the
// last of which a read of the rest follows.
class LineReaderBlockTest : public LineReaderTest, public testing::WithParamInterface<std::size_t> {};

// Every TEST_P of this suite runs once for each size, and takes it as BLOCK to place its bytes
// around that boundary.
INSTANTIATE_TEST_SUITE_P(ReadAndMapped, LineReaderBlockTest,
                         testing::Values(files::CHANNEL_BUFFER_SIZE, files::MAPPED_BLOCK_SIZE),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // The names must differ, since GoogleTest rejects duplicates; they
                             // would collide if the two sizes were ever equal.
                             return info.param == files::MAPPED_BLOCK_SIZE ? "Mapped" : "Read";
                         });

}  // namespace

// A carriage return ends a line and takes one line feed after it along. A line feed alone is
// ordinary text, and a carriage return directly after such a line feed is text as well. NUL bytes
// are dropped, and Ctrl-Z (0x1A) ends the input.
TEST_F(LineReaderTest, CutsTheInputIntoLines)
{
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<std::string> expected;
    };
    // In "a\n\r\rb" the first carriage return belongs to the line feed and the second ends the
    // line, giving "a\n\r" and "b". A NUL between the two breaks that tie, so "a\n\0\rb" is cut at
    // the carriage return. A NUL after the last line end is dropped but still makes an empty line.
    // Strings that hold a NUL need their length given, as the literal would otherwise stop there.
    const std::vector<Row> rows = {
        {"EmptyFile", "", {}},
        {"NoLineEnd", "abc", {"abc"}},
        {"CarriageReturnLineFeed", "a\r\nb\r\n", {"a", "b"}},
        {"LoneCarriageReturn", "a\rb", {"a", "b"}},
        {"CarriageReturnAtTheEnd", "a\r", {"a"}},
        {"EmptyLineBetween", "a\r\r\nb", {"a", "", "b"}},
        {"EmptyLinesOnly", "\r\n\r\n", {"", ""}},
        {"LineFeedInsideALine", "a\nb\r\n", {"a\nb"}},
        {"LineFeedsOnly", "a\nb\nc\n", {"a\nb\nc\n"}},
        {"LineFeedCarriageReturnIsNoLineEnd", "a\n\rb\r\n", {"a\n\rb"}},
        {"CarriageReturnAfterARunOfLineFeeds", "a\n\n\rb\rc", {"a\n\n\rb", "c"}},
        {"SecondCarriageReturnEndsTheLine", "a\n\r\rb", {"a\n\r", "b"}},
        {"NulDropped", std::string("a\0b\r\n", 5), {"ab"}},
        {"NulBetweenLineFeedAndCarriageReturn", std::string("a\n\0\rb", 6), {"a\n", "b"}},
        {"LineFeedStartsTheNextLine", "a\r\n\n\rb\r\n", {"a", "\n\rb"}},
        {"CtrlZEndsTheInput", "ab\x1A" "cd\r\n", {"ab"}},
        {"CtrlZAtTheStart", "\x1A" "abc\r\n", {}},
        {"CtrlZAfterALineEnd", "a\r\n\x1A\r\nb\r\n", {"a"}},
        {"TrailingNulMakesAnEmptyLine", std::string("a\r\n\0", 4), {"a", ""}},
        {"OnlyNuls", std::string("\0\0", 2), {""}},
        {"NulThenCtrlZ", std::string("a\r\n\0\x1A", 5), {"a", ""}},
        {"OtherBytesKept", "caf\xE9\t~\x7F\f\r\nx\x1B[A\r\n", {"caf\xE9\t~\x7F\f", "x\x1B[A"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lines_of(row.bytes), row.expected);
    }
}

TEST_F(LineReaderTest, TakesAsPlainOnlyLinesCleaningKeeps)
{
    const std::string path = m_dir / "input.txt";
    // The braces and the tilde test the upper edge: } (0x7D) still counts as plain, ~ (0x7E) does
    // not.
    testing_support::write_file(path, "plain {text}\r\ntab\there\r\ntilde~\r\nhigh\xB3\r\n");
    files::Channel channel = files::open_channel(files::Channels{}, path, files::OpenMode::ReadLines);
    run::LineReader reader(channel);
    std::vector<std::string> lines;
    std::vector<bool> plain;
    while (!reader.input_at_end()) {
        // An empty result means the line was not plain and has not been consumed, so
        // read_text_line can then read that same line.
        const std::string_view taken = reader.take_plain_line();
        plain.push_back(!taken.empty());
        // A plain line comes with its CR LF: 14 bytes are taken for "plain {text}", of which the
        // first 12 are kept.
        lines.emplace_back(taken.empty() ? reader.read_text_line() : taken.substr(0, taken.size() - 2));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"plain {text}", "tab\there", "tilde~", "high\xB3"}));
    EXPECT_EQ(plain, (std::vector<bool>{true, false, false, false}));
}

TEST_P(LineReaderBlockTest, ReadsALineThatSpansTheBufferBoundary)
{
    const std::size_t BLOCK = GetParam();
    std::vector<std::string> expected;
    // The next line starts 300 bytes before the boundary and is 701 characters long, so 401 of
    // them and the line end lie beyond it, with the byte 0xB3 among them.
    std::string bytes = filler_lines(BLOCK - 300, expected);
    const std::string spanning = std::string(600, 'p') + "\xB3" + std::string(100, 'q');
    bytes += spanning + "\r\n";
    expected.push_back(spanning);
    bytes += "after\r\n";
    expected.push_back("after");
    // A whole block more, so that the block after the boundary is not the last.
    bytes += filler_lines(BLOCK, expected);
    EXPECT_EQ(lines_of(bytes), expected);
}

TEST_P(LineReaderBlockTest, ReadsManyBuffersOfLines)
{
    const std::size_t BLOCK = GetParam();
    std::vector<std::string> expected;
    const std::string bytes = filler_lines(3 * BLOCK + 123, expected);
    EXPECT_EQ(lines_of(bytes), expected);
}

TEST_P(LineReaderBlockTest, TakesALineFeedAtTheStartOfTheNextBufferWithItsCarriageReturn)
{
    const std::size_t BLOCK = GetParam();
    std::vector<std::string> expected;
    std::string bytes = filler_lines(BLOCK - 5, expected);
    bytes += "tail\r";
    // The carriage return must be the very last byte of the block. If the filler came out at
    // another length, the test would still pass but no longer touch the boundary.
    ASSERT_EQ(bytes.size(), BLOCK);
    bytes += "\nnext\r\n";
    expected.push_back("tail");
    expected.push_back("next");
    EXPECT_EQ(lines_of(bytes), expected);
}

TEST_P(LineReaderBlockTest, EndsALineAtACarriageReturnThatEndsTheBuffer)
{
    const std::size_t BLOCK = GetParam();
    std::vector<std::string> expected;
    // The reader has to look into the next block for a line feed here, and must leave the n it
    // finds there as the start of "next".
    std::string bytes = filler_lines(BLOCK - 5, expected);
    bytes += "tail\r";
    bytes += "next";
    expected.push_back("tail");
    expected.push_back("next");
    EXPECT_EQ(lines_of(bytes), expected);
}

TEST_P(LineReaderBlockTest, KeepsACarriageReturnAfterALineFeedAcrossTheBufferBoundary)
{
    const std::size_t BLOCK = GetParam();
    std::vector<std::string> expected;
    std::string bytes = filler_lines(BLOCK - 5, expected);
    bytes += "tail\n";
    ASSERT_EQ(bytes.size(), BLOCK);
    // Whether this carriage return is text depends on the line feed before it, which was the last
    // byte of the previous block.
    bytes += "\rmore\r\n";
    expected.push_back("tail\n\rmore");
    EXPECT_EQ(lines_of(bytes), expected);
}

TEST_P(LineReaderBlockTest, StopsAtACtrlZAtTheStartOfTheNextBuffer)
{
    const std::size_t BLOCK = GetParam();
    std::vector<std::string> expected;
    // The filler fills the block exactly, so Ctrl-Z is the first byte of the second one and no
    // empty line may follow the filler.
    std::string bytes = filler_lines(BLOCK, expected);
    bytes += "\x1A" "never read\r\n";
    EXPECT_EQ(lines_of(bytes), expected);
}

TEST_P(LineReaderBlockTest, DropsANulAtTheBufferBoundary)
{
    const std::size_t BLOCK = GetParam();
    std::vector<std::string> expected;
    std::string bytes = filler_lines(BLOCK - 3, expected);
    bytes += "ab";
    // The NUL is added as a single character, because appending a literal would stop in front of
    // it.
    bytes += '\0';
    ASSERT_EQ(bytes.size(), BLOCK);
    bytes += "cd\r\n";
    expected.push_back("abcd");
    EXPECT_EQ(lines_of(bytes), expected);
}

TEST_P(LineReaderBlockTest, ReadsTheLongestLineWithinABufferAndAcrossTheBoundary)
{
    const std::size_t BLOCK = GetParam();
    // 32,766 characters is the longest line; NUL bytes are dropped before they count.
    const std::string longest(clean::TEXT_LIMIT - 1, 'w');
    std::vector<std::string> expected = {longest, longest};
    // The second line takes 32,776 bytes before its line end, but without the ten NULs it is
    // exactly as long as the first and must not be cut.
    std::string bytes = longest + "\r\n" + longest + std::string(10, '\0') + "\r\n";
    // The filler ends 16,000 bytes before the boundary, so the last line, also 32,766 characters
    // long, has 16,766 of them behind it. BLOCK must exceed what is already in bytes by at least
    // 16,002, or the unsigned subtraction wraps or leaves the filler too little.
    bytes += filler_lines(BLOCK - bytes.size() - 16000, expected);
    const std::string spanning = std::string(clean::TEXT_LIMIT - 2, 'v') + "\xB3";
    bytes += spanning + "\r\n";
    expected.push_back(spanning);
    ASSERT_GT(bytes.size(), BLOCK);
    EXPECT_EQ(lines_of(bytes), expected);
}
