// line_reader_test.cpp - the lines of text mode, read from a real file through its channel.
#include "run/run.h"

#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::TempDir;

// Checks how run::LineReader cuts real files into lines, in the default mode and in Unix mode. The
// fixture's helpers write the given bytes to input.txt in a temporary directory, open it as a
// channel for reading lines, drive a reader until input_at_end, and return the lines or a count to
// compare. The table tests run many small inputs through those helpers. The block tests run once
// per block size and use filler_lines to bring the bytes under test exactly to the end of a block,
// so the exact lengths matter more than the filler text.
class LineReaderTest : public testing::Test {
protected:
    // Every line of a file that holds bytes, read as the text pass reads them.
    std::vector<std::string> lines_of(const std::string& bytes)
    {
        const std::string path = m_dir / "input.txt";
        testing_support::write_file(path, bytes);
        files::Reader channel = files::open_channel(files::Channels{}, path, files::OpenMode::ReadLines);
        run::LineReader reader(channel);
        std::vector<std::string> lines;
        // The end is asked for before each read, so an empty file gives no lines at all, while a
        // file of NUL bytes alone still gives one empty line.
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
        // A full line takes 1002 bytes, so going on only above 1004 leaves at least 3 bytes for
        // the last line. With length 2010 two full lines take 2004 bytes, and the last line is 4
        // "z" and its CR LF.
        while (length - bytes.size() > 1004) {
            std::string line = "line " + std::to_string(++number) + " ";
            // The number makes each full line different, so a line lost, repeated or out of order
            // shows in the comparison.
            line.resize(1000, static_cast<char>('a' + number % 26));
            bytes += line + "\r\n";
            expected.push_back(line);
        }
        // This line takes up whatever is left, which makes the total exact. A length below 2 would
        // wrap the unsigned subtraction; a length of 2 gives an empty line.
        const std::string last(length - bytes.size() - 2, 'z');
        bytes += last + "\r\n";
        expected.push_back(last);
        return bytes;
    }

    // Every line of a file of Unix text with how it ended, read as the text
    // pass reads them; the plain lines taken at once are given back one by one.
    struct UnixLine {
        std::string text;
        run::LineEnd end = run::LineEnd::Lf;
        // Compares the text and the line end, so a line with the right text but the wrong end
        // fails.
        bool operator==(const UnixLine&) const = default;
        // GoogleTest finds this by argument-dependent lookup and uses it in failure messages; the
        // line end appears as its enum number.
        friend void PrintTo(const UnixLine& line, std::ostream* out)
        {
            *out << testing::PrintToString(line.text) << " ended " << static_cast<int>(line.end);
        }
    };
    // How the lines are read: one by one, plain runs at once, or losing escapes.
    enum class Reading { OneByOne, PlainLinesAtOnce, RemovingEscapes };
    std::vector<UnixLine> unix_lines_of(const std::string& bytes, Reading reading = Reading::OneByOne)
    {
        const std::string path = m_dir / "input.txt";
        testing_support::write_file(path, bytes);
        files::Reader channel = files::open_channel(files::Channels{}, path, files::OpenMode::ReadLines);
        run::LineReader reader(channel, clean::LineEnds::Unix);
        std::vector<UnixLine> lines;
        while (!reader.input_at_end()) {
            if (reading == Reading::RemovingEscapes) {
                // Braced initializers are evaluated from left to right, so the line is read before
                // its end is asked for.
                lines.push_back({read_removing_escapes(reader), reader.last_line_end()});
                continue;
            }
            if (reading == Reading::PlainLinesAtOnce) {
                // A run of plain lines comes as one stretch of bytes with a count, and is cut at
                // its LFs here. Their end is entered as Lf without asking the reader.
                const run::LineReader::PlainLines plain = reader.take_plain_lines();
                std::string_view rest = plain.bytes;
                // The count has to match the LFs in the bytes. With a count too high, find gives
                // npos, end + 1 wraps to 0, and extra empty lines appear in the result; with one
                // too low, lines are missing. Either way the comparison fails.
                for (int64_t i = 0; i < plain.count; ++i) {
                    const std::size_t end = rest.find('\n');
                    lines.push_back({std::string(rest.substr(0, end)), run::LineEnd::Lf});
                    rest.remove_prefix(end + 1);
                }
                // The run may have reached the end of the file, and the outer condition is not
                // tested again before the read below.
                if (reader.input_at_end())
                    break;
            }
            // Takes the line that stopped the run. It also moves the loop on when no plain line
            // was taken.
            const std::string text(reader.read_text_line());
            lines.push_back({text, reader.last_line_end()});
        }
        channel.close();
        return lines;
    }

    // The line that read_unix_line_removing_escapes gives; what its scan found
    // must hold for the line where it says so.
    static std::string read_removing_escapes(run::LineReader& reader)
    {
        std::vector<char> room(4096);
        const run::LineReader::ScannedLine line = reader.read_unix_line_removing_escapes(room.data(), room.size());
        clean::EscapeRemoval removal;
        // Where the line is not whole, the scan is left unchecked and only the text as read is
        // used.
        if (line.whole) {
            EXPECT_EQ(line.scan.length, line.as_read.size());
            // For a line the scan calls plain, the cleaned bytes left in room must equal what
            // EscapeRemoval makes of the same line by itself.
            EXPECT_TRUE(!line.scan.plain || std::string_view(room.data(), line.scan.cleaned_length) ==
                                                removal.remove(line.as_read));
        }
        // The text goes back with its escapes still in it, so the expected rows of the other two
        // readings fit this one too.
        return std::string(line.as_read);
    }

    // How many times a file of one line's bytes has Esc tested between the
    // test before the line and its end.
    int tests_between_blocks(const std::string& bytes, clean::LineEnds line_ends)
    {
        const std::string path = m_dir / "input.txt";
        testing_support::write_file(path, bytes);
        files::Reader channel = files::open_channel(files::Channels{}, path, files::OpenMode::ReadLines);
        run::LineReader reader(channel, line_ends);
        int tests = 0;
        // The callback only counts; the lines themselves are thrown away below.
        reader.call_between_blocks([&tests] { ++tests; });
        while (!reader.input_at_end())
            (void)reader.read_text_line();
        channel.close();
        return tests;
    }

    // GoogleTest makes a new fixture object for each test, so each has its own directory. Within a
    // test the helpers write input.txt again for each row, which works because write_file
    // truncates it.
    TempDir m_dir;
};

// The boundaries between the blocks the reader gets: the channel's buffer of a
// file that is read, and the mapped parts of one large enough to be mapped, the
// last of which a read of the rest follows.
class LineReaderBlockTest : public LineReaderTest, public testing::WithParamInterface<std::size_t> {};

INSTANTIATE_TEST_SUITE_P(ReadAndMapped, LineReaderBlockTest,
                         testing::Values(files::CHANNEL_BUFFER_SIZE, files::MAPPED_BLOCK_SIZE),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // The name becomes part of the test's name, where GoogleTest accepts
                             // no duplicates, so the two sizes have to differ.
                             return info.param == files::MAPPED_BLOCK_SIZE ? "Mapped" : "Read";
                         });

}  // namespace

// Pins the default rules: CR ends a line and takes one LF after it along, a lone LF is text, a CR
// right after an LF is text too, NUL is dropped, and Ctrl-Z ends the input. In "a\n\r\rb" the
// first CR follows an LF and stays, and the second ends the line.
TEST_F(LineReaderTest, CutsTheInputIntoLines)
{
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<std::string> expected;
    };
    // Strings that hold NUL are given their length, because a plain literal would stop at the
    // first one. Literals such as "\x1A" "cd" are split because a hex escape would otherwise
    // swallow the letters after it. A NUL between LF and CR parts the pair, so that CR does end
    // the line.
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
    testing_support::write_file(path, "plain {text}\r\ntab\there\r\ntilde~\r\nhigh\xB3\r\n");
    files::Reader channel = files::open_channel(files::Channels{}, path, files::OpenMode::ReadLines);
    run::LineReader reader(channel);
    std::vector<std::string> lines;
    std::vector<bool> plain;
    while (!reader.input_at_end()) {
        // An empty view means that the next line is not plain and has not been taken, so
        // read_text_line can still give it.
        const std::string_view taken = reader.take_plain_line();
        plain.push_back(!taken.empty());
        // A line taken as plain still carries its CR LF, which the 2 takes off; read_text_line
        // gives the text without it.
        lines.emplace_back(taken.empty() ? reader.read_text_line() : taken.substr(0, taken.size() - 2));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"plain {text}", "tab\there", "tilde~", "high\xB3"}));
    EXPECT_EQ(plain, (std::vector<bool>{true, false, false, false}));
}

TEST_P(LineReaderBlockTest, ReadsALineThatSpansTheBufferBoundary)
{
    const std::size_t BLOCK = GetParam();
    std::vector<std::string> expected;
    // Leaves 300 bytes in the block. The line of 701 characters then has 300 "p" before the
    // boundary and 300 "p", the high byte and the "q"s after it.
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
    // Crosses three boundaries wherever they happen to fall in a line; the 123 bytes more leave a
    // short last block.
    const std::string bytes = filler_lines(3 * BLOCK + 123, expected);
    EXPECT_EQ(lines_of(bytes), expected);
}

TEST_P(LineReaderBlockTest, TakesALineFeedAtTheStartOfTheNextBufferWithItsCarriageReturn)
{
    const std::size_t BLOCK = GetParam();
    std::vector<std::string> expected;
    // The 5 bytes kept free take "tail" and its CR, so the CR is the block's last byte and its LF
    // the first of the next. An LF not taken along would show up as "\nnext".
    std::string bytes = filler_lines(BLOCK - 5, expected);
    bytes += "tail\r";
    // Guards the layout: if the sizes drifted, the test could pass without touching the boundary.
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
    std::string bytes = filler_lines(BLOCK - 5, expected);
    bytes += "tail\r";
    // No LF follows here, so the reader has to look into the next block and still keep the "n" it
    // finds there.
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
    // The LF is the last byte of the block and the CR the first of the next. The reader has to
    // remember the LF, or it would end the line at that CR and give two lines.
    bytes += "tail\n";
    ASSERT_EQ(bytes.size(), BLOCK);
    bytes += "\rmore\r\n";
    expected.push_back("tail\n\rmore");
    EXPECT_EQ(lines_of(bytes), expected);
}

TEST_P(LineReaderBlockTest, StopsAtACtrlZAtTheStartOfTheNextBuffer)
{
    const std::size_t BLOCK = GetParam();
    std::vector<std::string> expected;
    // The filler takes the whole block, so the Ctrl-Z is the first byte after it. The end of input
    // must be noticed there, or a further line would be added.
    std::string bytes = filler_lines(BLOCK, expected);
    bytes += "\x1A" "never read\r\n";
    EXPECT_EQ(lines_of(bytes), expected);
}

TEST_P(LineReaderBlockTest, DropsANulAtTheBufferBoundary)
{
    const std::size_t BLOCK = GetParam();
    std::vector<std::string> expected;
    // Room for "a", "b" and the NUL, which is then the block's last byte; the two halves must join
    // to "abcd".
    std::string bytes = filler_lines(BLOCK - 3, expected);
    bytes += "ab";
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
    // The second line takes 32,776 bytes before its CR LF but has 32,766 characters once its ten
    // NULs are dropped.
    std::string bytes = longest + "\r\n" + longest + std::string(10, '\0') + "\r\n";
    // Stops 16,000 bytes before the boundary. The two lines above take 65,546 bytes, so BLOCK has
    // to be at least 81,548 for this subtraction not to wrap and to leave the 2 bytes filler_lines
    // needs.
    bytes += filler_lines(BLOCK - bytes.size() - 16000, expected);
    const std::string spanning = std::string(clean::TEXT_LIMIT - 2, 'v') + "\xB3";
    bytes += spanning + "\r\n";
    expected.push_back(spanning);
    ASSERT_GT(bytes.size(), BLOCK);
    EXPECT_EQ(lines_of(bytes), expected);
}

// Pins the Unix rules: LF, CR LF and a lone CR all end a line, and which one it was is reported;
// Ctrl-Z is text; a last line without an end reports None.
TEST_F(LineReaderTest, CutsUnixTextIntoLinesWithTheirEnds)
{
    using run::LineEnd;
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<UnixLine> expected;
    };
    // Some inputs differ from the default mode: "a\n\rb\n" is three lines here, as the CR after
    // the LF ends an empty one. A NUL between CR and LF keeps them from counting as one line end.
    const std::vector<Row> rows = {
        {"EmptyFile", "", {}},
        {"LineFeeds", "a\nb\n", {{"a", LineEnd::Lf}, {"b", LineEnd::Lf}}},
        {"CarriageReturnLineFeed", "a\r\nb\n", {{"a", LineEnd::CrLf}, {"b", LineEnd::Lf}}},
        {"LoneCarriageReturn", "a\rb\n", {{"a", LineEnd::Cr}, {"b", LineEnd::Lf}}},
        {"LineFeedCarriageReturnEndsTwoLines", "a\n\rb\n", {{"a", LineEnd::Lf}, {"", LineEnd::Cr}, {"b", LineEnd::Lf}}},
        {"CarriageReturnNulLineFeedIsTwoLineEnds", std::string("a\r\0\nb\n", 6),
         {{"a", LineEnd::Cr}, {"", LineEnd::Lf}, {"b", LineEnd::Lf}}},
        {"NulDropped", std::string("a\0b\n", 4), {{"ab", LineEnd::Lf}}},
        {"CtrlZIsACharacter", "a\x1A" "b\n\x1A", {{"a\x1A" "b", LineEnd::Lf}, {"\x1A", LineEnd::None}}},
        {"LastLineWithoutItsEnd", "a\nlast", {{"a", LineEnd::Lf}, {"last", LineEnd::None}}},
        {"CarriageReturnAtTheEnd", "a\r", {{"a", LineEnd::Cr}}},
        {"TrailingNulMakesAnEmptyLine", std::string("a\n\0", 3), {{"a", LineEnd::Lf}, {"", LineEnd::None}}},
        {"EmptyLines", "\n\r\n\r", {{"", LineEnd::Lf}, {"", LineEnd::CrLf}, {"", LineEnd::Cr}}},
        {"OtherBytesKept", "caf\xE9\t~\x7F\f\x1B[A\n", {{"caf\xE9\t~\x7F\f\x1B[A", LineEnd::Lf}}},
        {"EscapeSequencesKept", "\x1B[1mred\x1B[0m\r\n\x1B]0;t\rx\x07\n",
         {{"\x1B[1mred\x1B[0m", LineEnd::CrLf}, {"\x1B]0;t", LineEnd::Cr}, {"x\x07", LineEnd::Lf}}},
        {"NulInsideASequence", std::string("\x1B[\0" "1mx\n", 7), {{"\x1B[1mx", LineEnd::Lf}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All three ways of reading must give the same lines and ends, so the shortcuts cannot
        // change what a file holds.
        EXPECT_EQ(unix_lines_of(row.bytes), row.expected);
        EXPECT_EQ(unix_lines_of(row.bytes, Reading::PlainLinesAtOnce), row.expected);
        EXPECT_EQ(unix_lines_of(row.bytes, Reading::RemovingEscapes), row.expected);
    }
}

TEST_F(LineReaderTest, TakesAsPlainOnlyUnixLinesEndedByALineFeedAlone)
{
    const std::string path = m_dir / "input.txt";
    testing_support::write_file(path, "plain\ncrlf\r\nplain again\ntab\t\nno end");
    files::Reader channel = files::open_channel(files::Channels{}, path, files::OpenMode::ReadLines);
    run::LineReader reader(channel, clean::LineEnds::Unix);
    std::vector<std::string> taken;
    while (!reader.input_at_end()) {
        const std::string_view plain = reader.take_plain_line();
        // Parentheses mark the lines that were refused as plain and read the ordinary way. The
        // line ended by CR LF is among them although its text is plain, and so is the last one,
        // which has no LF.
        taken.emplace_back(plain.empty() ? "(" + std::string(reader.read_text_line()) + ")" : std::string(plain));
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"plain\n", "(crlf)", "plain again\n", "(tab\t)", "(no end)"}));
}

TEST_P(LineReaderBlockTest, ReadsUnixLinesAcrossTheBufferBoundary)
{
    using run::LineEnd;
    const std::size_t BLOCK = GetParam();
    std::vector<std::string> filler;
    std::string bytes = filler_lines(BLOCK - 5, filler);
    // Changes bytes in place, so the length stays BLOCK - 5 and the boundary does not move.
    for (char& byte : bytes) {
        if (byte == '\r')
            byte = '\n';
    }
    // Each filler line is now a line and an empty one.
    std::vector<UnixLine> expected;
    for (const std::string& line : filler) {
        expected.push_back({line, LineEnd::Lf});
        expected.push_back({"", LineEnd::Lf});
    }
    // A CR that ends the block, its LF first in the next; then a line across it.
    bytes += "tail\r";
    ASSERT_EQ(bytes.size(), BLOCK);
    bytes += "\n" + std::string(600, 'p') + "\xB3\n" + std::string(BLOCK, 'q') + "\n";
    expected.push_back({"tail", LineEnd::CrLf});
    expected.push_back({std::string(600, 'p') + "\xB3", LineEnd::Lf});
    // The q line is too long for a line: only the lines before it are checked.
    EXPECT_EQ(unix_lines_of(bytes.substr(0, bytes.size() - BLOCK - 1), Reading::PlainLinesAtOnce), expected);
    // A coloured line across the boundary, as read and as its scan found it.
    const std::string coloured = "\x1B[1;31m" + std::string(600, 'c') + "\x1B[0m";
    // It takes the place of the last filler line's last 298 bytes, its two line
    // ends and the lines after them.
    bytes = bytes.substr(0, BLOCK - 5 - 300) + coloured + "\n";
    // Drops four entries: the last filler line, the empty line after it, "tail" and the "p" line.
    expected.resize(expected.size() - 4);
    expected.push_back({filler.back().substr(0, filler.back().size() - 298) + coloured, LineEnd::Lf});
    EXPECT_EQ(unix_lines_of(bytes, Reading::RemovingEscapes), expected);
}

TEST_F(LineReaderTest, TestsEscAfterEach65536BytesOfALineThatGoesOn)
{
    struct Row {
        const char* name;
        std::string bytes;
        int tests;
    };
    // NUL bytes count towards the 65,536 but are dropped from the text, so the line stays short
    // however many stretches it has.
    const std::string block(65536, '\0');
    // A test happens only when bytes follow a full stretch: three stretches at the end of the file
    // give 2, and with "tail" after them 3.
    const std::vector<Row> rows = {
        {"ShortLine", "short\r\n", 0},
        {"ShortLastLineWithoutEnd", "short", 0},
        {"ExactlyOneStretchAtTheEnd", block, 0},
        {"ExactlyOneStretchThenItsEnd", block + "\r\n", 1},
        {"OneStretchAndMore", block + "x", 1},
        {"ThreeStretchesAndMore", block + block + block + "tail\r\n", 3},
        {"ThreeStretchesAtTheEnd", block + block + block, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tests_between_blocks(row.bytes, clean::LineEnds::Dos), row.tests);
        std::string unix_bytes = row.bytes;
        // Shortens the end to the Unix one; rows without a line end run unchanged. The count must
        // be the same in both modes.
        if (unix_bytes.ends_with("\r\n"))
            unix_bytes.replace(unix_bytes.size() - 2, 2, "\n");
        EXPECT_EQ(tests_between_blocks(unix_bytes, clean::LineEnds::Unix), row.tests);
    }
}
