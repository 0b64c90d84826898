// binary_pass_test.cpp - the binary pass run end to end: chunks, bad-byte lines,
// the limit of collected bad bytes.
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/disk_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace testing_support;

namespace {

using namespace std::string_literals;
using Files = std::map<std::string, std::string>;

// Tests below also use literal sizes such as 20000, 20001 and 40000 that sit on the edges of this
// length, so changing the constant alone would leave those rows off the edges they are about.
constexpr int64_t CHUNK = 20000;

struct BadByte {
    int64_t position;  // from 1 at the first byte of the file
    // The byte as an unsigned number: '\xff' is listed as 255 and '\x80' as 128, even where char
    // is signed.
    int value;
};

// The lines of a binary pass over size bytes with these bad bytes, in order: a
// status line before each chunk followed by the chunk's bad-byte lines.
std::vector<std::string> pass_lines(int64_t size, const std::vector<BadByte>& bad)
{
    std::vector<std::string> lines;
    // Index of the next bad byte to list. It is not reset between chunks, so the count built from
    // it runs over the whole pass.
    std::size_t next = 0;
    // A size of 20001 gives two status lines, 0 done with 20001 left and 20000 done with 1 left. A
    // size of 40000 also gives two, because the loop ends when done reaches the size, and a size
    // of 0 gives none.
    for (int64_t done = 0; done < size; done += CHUNK) {
        lines.push_back(chunk_status(done, size - done));
        // Positions count from 1, so with done at 0 the position 20000 still belongs to the first
        // chunk and 20001 waits for the second. This works only if the list is in ascending order:
        // a smaller position after a larger one would be listed under the wrong chunk.
        for (; next < bad.size() && bad[next].position <= done + CHUNK; ++next)
            lines.push_back(bad_character_line(bad[next].position, bad[next].value, static_cast<int64_t>(next + 1)));
    }
    return lines;
}

// The opening lines of a binary run from in.bin to out.bin.
std::vector<std::string> binary_opening(const std::string& input_bytes, const std::string& report = "")
{
    // An empty report name stands for a run without a report, which is what the runs with /-F
    // expect. Runs that keep the report must pass its name.
    return opening_lines("in.bin", "B", static_cast<int64_t>(input_bytes.size()), "out.bin", report);
}

// size bytes of "a" with the given bytes put at their positions (counted from 1).
std::string bytes_with(std::size_t size, const std::vector<std::pair<std::size_t, char>>& placed)
{
    std::string bytes(size, 'a');
    // Position 1 is index 0, so each position must lie between 1 and size: operator[] does not
    // check, and a position of 0 would wrap to a huge index. If a position is given twice, the
    // later byte stays.
    for (const auto& [position, byte] : placed)
        bytes[position - 1] = byte;
    return bytes;
}

}  // namespace

// Each bad byte has its line below the chunk line, whatever /Q says.
TEST(BinaryPass, BadByteLinesShowPositionValueAndCount)
{
    struct Row {
        std::string name;
        std::string input;
        std::vector<std::string> options;
        std::vector<std::string> lines;  // after the opening lines
        std::string output;
    };
    const std::vector<Row> rows = {
        {"a NUL and a Ctrl-Z",
         "a\0b\x1a"s,
         {},
         {
             "hh:mm:ss:  Characters processed           0  left to do           4",
             "hh:mm:ss:  Bad character at byte           2   Val   0  Makes    1 so far",
             "hh:mm:ss:  Bad character at byte           4   Val  26  Makes    2 so far",
             "hh:mm:ss:  Done.  Number of bad characters:       2",
         },
         "a b>"},
        {"a form feed when ejects are removed", "a\fb", {"/-EJECT"},
         concatenated({pass_lines(3, {{2, 12}}), {binary_summary(1)}}), "a b"},
        {"quiet hides the chunk lines but not the bad bytes",
         bytes_with(20005, {{3, '\0'}, {20004, '\x80'}}),
         {"/Q"},
         {
             "hh:mm:ss:  Bad character at byte           3   Val   0  Makes    1 so far",
             "hh:mm:ss:  Bad character at byte      20,004   Val 128  Makes    2 so far",
             "hh:mm:ss:  Done.  Number of bad characters:       2",
         },
         bytes_with(20005, {{3, ' '}, {20004, ' '}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.bin", row.input);
        std::vector<std::string> args = {"in.bin", "out.bin", "/BINARY", "/-F"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const CliResult result = run_veldanox(dir.path(), args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(console_lines(result.output), concatenated({binary_opening(row.input), row.lines}));
        EXPECT_EQ(result.files, (Files{{"in.bin", row.input}, {"out.bin", row.output}}));
    }
}

TEST(BinaryPass, CleansByteByByteInChunks)
{
    struct Row {
        const char* name;
        std::string input;
        std::string output;
        // Must be in ascending order of position, as pass_lines walks it only once.
        std::vector<BadByte> bad;
    };
    // In the Ctrl-Z row the literal is split after \x1a because a hex escape takes every hex digit
    // that follows, and the "b" would become part of it. The CR LF row shows that line ends are
    // bad bytes in this mode: both turn into blanks, so eight bytes stay eight and the text ends
    // up on one line.
    const std::vector<Row> rows = {
        {"empty input", "", "", {}},
        {"one full chunk", std::string(20000, 'a'), std::string(20000, 'a'), {}},
        {"one byte into a second chunk", std::string(20001, 'a'), std::string(20001, 'a'), {}},
        {"bad first byte and bad first byte of the second chunk", bytes_with(20001, {{1, '\0'}, {20001, '\r'}}),
         bytes_with(20001, {{1, ' '}, {20001, ' '}}), {{1, 0}, {20001, 13}}},
        {"last byte of the first chunk", bytes_with(40000, {{20000, '\x7f'}, {40000, '\xff'}}),
         bytes_with(40000, {{20000, ' '}, {40000, ' '}}), {{20000, 127}, {40000, 255}}},
        {"CR LF text becomes one line", "ab\r\ncd\r\n", "ab  cd  ", {{3, 13}, {4, 10}, {7, 13}, {8, 10}}},
        {"bytes after Ctrl-Z are cleaned too", "a\x1a" "b\x01~", "a>b  ", {{2, 26}, {4, 1}, {5, 126}}},
        {"tab, backspace and form feed pass unchanged", "a\tb\bc\fd", "a\tb\bc\fd", {}},
        {"box drawing becomes look-alikes", "\xc9\xcd\xbb\xb3\xdb\xb0", "+-+|X.",
         {{1, 201}, {2, 205}, {3, 187}, {4, 179}, {5, 219}, {6, 176}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.bin", row.input);
        const CliResult result = run_veldanox(dir.path(), {"in.bin", "out.bin", "/BINARY", "/-F"});
        EXPECT_EQ(result.status, 0);
        // Empty input expects no chunk line at all, yet still the summary with 0 and an empty
        // out.bin.
        EXPECT_EQ(console_lines(result.output),
                  concatenated({binary_opening(row.input),
                                pass_lines(static_cast<int64_t>(row.input.size()), row.bad),
                                {binary_summary(static_cast<int64_t>(row.bad.size()))}}));
        EXPECT_EQ(result.files, (Files{{"in.bin", row.input}, {"out.bin", row.output}}));
    }
}

// Every bad byte up to the 32,767th is shown and counted; the 32,768th ends
// the run with "Illegal function call" before its chunk is written.
TEST(BinaryPass, BadByteCountEndsTheRunPastThirtyTwoThousandSevenHundredSixtySeven)
{
    struct Row {
        std::string name;
        int size;  // NUL bytes, each one bad
        int status;
        std::vector<std::string> ending;  // the lines after the pass's
        std::vector<std::string> tail;    // the last lines, as they read
        std::string output;
        std::string report;  // after its header
    };
    const std::string makes_too_many = "hh:mm:ss:  Bad character at byte      32,767   Val   0  Makes %32767 so far";
    const std::vector<Row> rows = {
        // A count past four digits no longer fits its field.
        {"32,767 bad bytes end normally", 32767, 0, {binary_summary(32767)},
         {makes_too_many, "hh:mm:ss:  Done.  Number of bad characters:  32,767"}, std::string(32767, ' '),
         " 3276 : " + std::string(32767, '\0') + "\r\n"},
        // The output holds the first chunk only; the report has no bad-byte line.
        {"the 32,768th bad byte ends the run", 32768, 255, {"", ILLEGAL_FUNCTION_CALL_LINE},
         {makes_too_many, "", ILLEGAL_FUNCTION_CALL_LINE}, std::string(20000, ' '), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string input(static_cast<std::size_t>(row.size), '\0');
        write_file(dir / "in.bin", input);
        const CliResult result = run_veldanox(dir.path(), {"in.bin", "out.bin", "/BINARY"});
        EXPECT_EQ(result.status, row.status);
        std::vector<BadByte> shown;
        for (int64_t position = 1; position <= 32767; ++position)
            shown.push_back({position, 0});
        const std::vector<std::string> lines = console_lines(result.output);
        const std::vector<std::string> expected =
            concatenated({binary_opening(input, "VELDANOX.BAD"), pass_lines(row.size, shown), row.ending});
        EXPECT_EQ(lines.size(), expected.size());
        EXPECT_TRUE(lines == expected) << "the console lines differ";
        ASSERT_GE(lines.size(), row.tail.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(row.tail.size()), lines.end()),
                  row.tail);
        EXPECT_EQ(masked_files(result.files), (Files{
                                                  {"in.bin", input},
                                                  {"out.bin", row.output},
                                                  {"VELDANOX.BAD", report_header("in.bin") + row.report},
                                              }));
    }
}

TEST(BinaryPass, EscOnStandardInputStopsBeforeTheNextChunk)
{
    struct Row {
        const char* name;
        std::string keys;
        std::vector<std::string> pass;  // the lines of the chunks done
        std::string output;
    };
    // The bad byte at 30000 lies in the second chunk, which neither row reaches, so it must not
    // show up in the lines or the output.
    const std::string input = bytes_with(45000, {{5, '\0'}, {30000, '\0'}});
    // The rows expect one key to be used up before each chunk. With "x" and then Esc, the "x" lets
    // the first 20000 bytes through and Esc stops the run before the second chunk. With Esc alone
    // nothing is processed, but out.bin still exists and is empty.
    const std::vector<Row> rows = {
        {"Esc before the first chunk", "\x1b", {}, ""},
        {"another key then Esc", "x\x1b", {chunk_status(0, 45000), bad_character_line(5, 0, 1)},
         bytes_with(20000, {{5, ' '}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.bin", input);
        const CliResult result = run_veldanox(dir.path(), {"in.bin", "out.bin", "/BINARY", "/-F"}, with_standard_input(row.keys));
        EXPECT_EQ(result.status, 254);
        EXPECT_EQ(console_lines(result.output), concatenated({binary_opening(input), row.pass,
                                                              {"Escape pressed.  Aborting...", "Aborted."}}));
        EXPECT_EQ(result.files, (Files{{"in.bin", input}, {"out.bin", row.output}}));
    }
}

TEST(BinaryPass, AnOutputCutShortKeepsNoDiskSpaceBeyondWhatItHolds)
{
    // The output's blocks are set aside for the whole input at the start; a run
    // that stops early must give back what the output never grew into.
    const int64_t input_size = 4 << 20;
    struct Row {
        const char* name;
        std::string input;
        std::string keys;
        int status;
        std::size_t output_size;
    };
    // In the second row the 32,768th bad byte falls in the second chunk, between 20001 and 40000,
    // so only the first chunk reaches the output. Both rows therefore end at 20000 bytes out of
    // 4,194,304.
    const Row rows[] = {
        {"stopped by Esc after one chunk", std::string(input_size, 'a'), "x\x1b", 254, 20000},
        {"stopped by the 32,768th bad byte", std::string(40000, '\0') + std::string(input_size - 40000, 'a'), "",
         255, 20000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.bin", row.input);
        const CliResult result =
            run_veldanox(dir.path(), {"in.bin", "out.bin", "/BINARY", "/Q", "/-F"}, with_standard_input(row.keys));
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.files.at("out.bin").size(), row.output_size);
        // Whole blocks of the file system, with room for one more.
        const BlockUse use = block_use(dir / "out.bin");
        const int64_t block = use.block_size;
        // Rounds the size up to whole blocks and adds one. With blocks of 4096 bytes, 20000 bytes
        // need 5 blocks or 20480 bytes, and the limit is 24576, far below the size of the input.
        EXPECT_LE(use.allocated, (static_cast<int64_t>(row.output_size) + block - 1) / block * block + block);
    }
}

TEST(BinaryPass, AWholeOutputTakesTheBlocksOfItsBytes)
{
    TempDir dir;
    const std::string input = bytes_with(3 << 20, {{7, '\x01'}, {2000000, '\xff'}});
    write_file(dir / "in.bin", input);
    const CliResult result = run_veldanox(dir.path(), {"in.bin", "out.bin", "/BINARY", "/Q", "/-F"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.files.at("out.bin"), bytes_with(3 << 20, {{7, ' '}, {2000000, ' '}}));
    const BlockUse use = block_use(dir / "out.bin");
    // Only an upper limit is checked, so a file system that stores the bytes in less space passes
    // as well.
    EXPECT_LE(use.allocated, (3 << 20) + use.block_size);
}

// An input large enough to be mapped into memory: chunks with a few bad bytes
// go out in the pieces between them, a chunk with many is cleaned in a copy,
// and bad bytes at the edges of chunks and blocks are found as anywhere else.
TEST(BinaryPass, AMappedInputIsCleanedWhereverItsBadBytesLie)
{
    // More than one block of chunks and more than one mapped part of 2 MiB.
    constexpr std::size_t SIZE = 2'726'297;
    constexpr std::size_t PART = 2'097'152;
    // The pairs and triples sit on both sides of an edge: 20,000 ends the first chunk, 2,080,000
    // ends the 104th, and PART ends the first mapped part. The first and last bytes of the file
    // are covered too.
    std::vector<std::size_t> positions = {1, 2, 19'999, 20'000, 20'001, 2'080'000, 2'080'001,
                                          PART - 1, PART, PART + 1, SIZE - 1, SIZE};
    // These run from 500,000 to 511,063. The first is the last byte of its chunk, and the other
    // 299 all lie in the chunk after it.
    for (std::size_t i = 0; i < 300; ++i)
        positions.push_back(500'000 + 37 * i);  // many in one chunk
    // Puts one bad byte in every third chunk at a shifting offset. For chunk 30 the offset is
    // 237,570 % 20,000 = 17,570, so the position is 617,571, inside that chunk's range of 600,001
    // to 620,000.
    for (std::size_t chunk = 30; chunk < SIZE / CHUNK; chunk += 3)
        positions.push_back(chunk * CHUNK + 1 + (chunk * 7'919) % CHUNK);
    // Sorting must come first: unique removes only neighbouring duplicates, and pass_lines needs
    // ascending positions. A position left in twice would be expected as two bad bytes where the
    // file has one.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::vector<std::pair<std::size_t, char>> bad_in;
    std::vector<std::pair<std::size_t, char>> cleaned;
    std::vector<BadByte> bad;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // Alternates two bad bytes with different replacements, 0 to a blank and 179 to "|", so a
        // replacement that lands at a neighbouring bad position shows up as a difference.
        const bool box = i % 2 == 1;
        bad_in.emplace_back(positions[i], box ? '\xb3' : '\0');
        cleaned.emplace_back(positions[i], box ? '|' : ' ');
        bad.push_back({static_cast<int64_t>(positions[i]), box ? 179 : 0});
    }
    TempDir dir;
    const std::string input = bytes_with(SIZE, bad_in);
    write_file(dir / "in.bin", input);
    const CliResult result = run_veldanox(dir.path(), {"in.bin", "out.bin", "/BINARY", "/-F"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(console_lines(result.output),
              concatenated({binary_opening(input), pass_lines(static_cast<int64_t>(SIZE), bad),
                            {binary_summary(static_cast<int64_t>(bad.size()))}}));
    // A plain comparison, so that a mismatch does not print two strings of 2.7 million bytes each.
    EXPECT_TRUE(read_file(dir / "out.bin") == bytes_with(SIZE, cleaned)) << "the cleaned copy differs";
}
