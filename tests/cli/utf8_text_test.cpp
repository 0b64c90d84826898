// utf8_text_test.cpp - UTF-8 text cleaned end to end: characters kept, tabs by
// display width, the limit in bytes, binary chunks, and with the other Linux
// text options.
#include "support/cli_expect.h"
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using namespace std::string_literals;

// The report's entries of a run: its lines after the separator and the run line.
std::string report_entries(const std::map<std::string, std::string>& files)
{
    // The name is the one the first test passes as -Fr.bad; a run under another report name would
    // end in the fallback text below.
    const auto report = files.find("r.bad");
    // The fallback matches no row's expected entries, so a missing report fails even the rows that
    // expect an empty string.
    if (report == files.end())
        return "(no report)";
    std::string entries = report->second;
    // Each pass drops one line with its line end. Where no '\n' is left, npos + 1 wraps to 0 and
    // nothing is erased, so a short report comes back with its header text and fails the
    // comparison.
    for (int line = 0; line < 2; ++line)
        entries.erase(0, entries.find('\n') + 1);
    return entries;
}

}  // namespace

TEST(Utf8Text, KeepsCharactersAndCleansWhatIsNoCharacter)
{
    struct Row {
        const char* name;
        std::vector<std::string> options;
        std::string input;
        std::string output;
        std::string entries;  // the bad lines as read, each with the report's line end
    };
    // Two rows pin down the tab between them. Three narrow characters and two double-width ones
    // fill 7 columns, so the tab to column 8 is one blank, where counting 5 characters would give
    // three. The Greek letter fills one column, so its tab is seven blanks, where counting its 2
    // bytes would give six.
    const std::vector<Row> rows = {
        {"accented letters and a dash", {"/LF"}, "Caf\xc3\xa9 cr\xc3\xa8me \xe2\x80\x94 ok\n",
         "Caf\xc3\xa9 cr\xc3\xa8me \xe2\x80\x94 ok\n", ""},
        {"box drawing, arrow, bullet, CJK, then a tab by display width", {"/LF"},
         "\xe2\x94\x80\xe2\x86\x92\xe2\x80\xa2\xe4\xb8\xad\xe6\x96\x87\tX\n",
         "\xe2\x94\x80\xe2\x86\x92\xe2\x80\xa2\xe4\xb8\xad\xe6\x96\x87 X\n",
         "\xe2\x94\x80\xe2\x86\x92\xe2\x80\xa2\xe4\xb8\xad\xe6\x96\x87\tX\n"},
        {"a byte order mark and a tilde", {"/LF"}, "\xef\xbb\xbf~ok\n", "\xef\xbb\xbf~ok\n", ""},
        {"a C1 control is one blank", {"/LF"}, "a\xc2\x85z\n", "a z\n", "a\xc2\x85z\n"},
        {"bytes of no character are blanks each", {"/LF"}, "a\xff\xe4\xb8z\n", "a   z\n", "a\xff\xe4\xb8z\n"},
        {"a backspace takes a whole wide character", {"/LF"}, "\xe4\xb8\xad\bX\n", "X\n", "\xe4\xb8\xad\bX\n"},
        {"DOS line ends", {}, "Caf\xc3\xa9\r\n\xce\xb1\tb\r\n", "Caf\xc3\xa9\r\n\xce\xb1       b\r\n",
         "\xce\xb1\tb\r\n"},
        {"colour codes go whole first", {"/LF", "/-ESC"}, "\x1b[1;31m\xe4\xb8\xad\xe6\x96\x87\x1b[0m\n",
         "\xe4\xb8\xad\xe6\x96\x87\n", "\x1b[1;31m\xe4\xb8\xad\xe6\x96\x87\x1b[0m\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", row.input);
        std::vector<std::string> args = {"in.txt", "out.txt", "/UTF8", "/Q", "-Fr.bad"};
        // Line ends are left to the rows: the one without /LF has CR LF input and expects CR LF in
        // both the copy and the report.
        args.insert(args.end(), row.options.begin(), row.options.end());
        const CliResult result = run_veldanox(dir.path(), args);
        // Cleaned bad bytes do not change the status of a copying run; with /CHECK they do.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.files.at("in.txt"), row.input);
        EXPECT_EQ(result.files.at("out.txt"), row.output);
        EXPECT_EQ(report_entries(result.files), row.entries);
    }
}

TEST(Utf8Text, TheLengthLimitCountsBytes)
{
    // 10,922 three-byte characters are 32,766 bytes, the longest line; one byte
    // more ends the run.
    std::string longest;
    for (int i = 0; i < 10922; ++i)
        longest += "\xe4\xb8\xad";
    TempDir dir;
    // The second line is 32,767 bytes but only 10,923 characters, so a limit counted in characters
    // would let it through.
    write_file(dir / "in.txt", longest + "\n" + longest + "x\n");
    const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/UTF8", "/LF", "/Q", "/-F"});
    EXPECT_EQ(result.status, 255);
    // The line before the overlong one is still in the output after the run fails.
    EXPECT_EQ(result.files.at("out.txt"), longest + "\n");
    EXPECT_NE(result.output.find("Illegal function call"), std::string::npos);
}

TEST(Utf8Text, CheckTellsWhetherAnythingWasBad)
{
    struct Row {
        const char* name;
        std::string input;
        int status;
    };
    const std::vector<Row> rows = {
        {"clean UTF-8", "\xe4\xb8\xad\xe6\x96\x87 ok\n~\n", 0},
        {"a C1 control", "ok\n\xc2\x9b" "x\n", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", row.input);
        const CliResult result = run_veldanox(dir.path(), {"in.txt", "/CHECK", "/UTF8", "/LF", "/Q", "/-F"});
        EXPECT_EQ(result.status, row.status);
        // Comparing the whole map also proves that the check leaves no other file behind.
        EXPECT_EQ(result.files, (std::map<std::string, std::string>{{"in.txt", row.input}}));
    }
}

TEST(Utf8Text, BinaryModeKeepsTheLengthAndCharactersAcrossChunkAndBlockEnds)
{
    // Characters that straddle the end of a chunk (20,000 bytes) and of a block
    // of chunks (2,080,000 bytes) stay whole; a C1 control's two bytes are blanks.
    std::string input(2'100'000, 'a');
    const std::string wide = "\xe4\xb8\xad";
    // The first byte is the last of its chunk, the other two open the next one.
    input.replace(19'999, 3, wide);
    // Here the split is the other way: two bytes end the block at 2,079,999 and the third starts
    // the next.
    input.replace(2'079'998, 3, wide);
    input.replace(100, 2, "\xc2\x85");
    input.replace(200, 1, "\n");
    // Copied after every edit to the input, so the control's two bytes are the only expected
    // difference.
    std::string expected = input;
    // Two blanks, where text mode gives one, because binary output must keep its length.
    expected.replace(100, 2, "  ");
    TempDir dir;
    write_file(dir / "in.bin", input);
    const CliResult result =
        run_veldanox(dir.path(), {"in.bin", "out.bin", "/BINARY", "/UTF8", "/LF", "/Q", "/-F"});
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(result.files.at("out.bin").size(), input.size());
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 2 MB.
    EXPECT_TRUE(result.files.at("out.bin") == expected);
    // The control is reported byte by byte: 194 is 0xC2 and 133 is 0x85.
    EXPECT_NE(result.output.find("Val 194"), std::string::npos);
    EXPECT_NE(result.output.find("Val 133"), std::string::npos);
}
