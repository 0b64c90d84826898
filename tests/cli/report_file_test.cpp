// report_file_test.cpp - the report file run end to end: creation, appending over
// an end-of-file mark, the entries of both passes.
#include "support/cli_expect.h"
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using namespace std::string_literals;
using Files = std::map<std::string, std::string>;

// Two lines, the second bad.
const std::string TEXT = "fine\r\nt\tab\r\n";
// The tab follows one character, so it becomes seven spaces and ab starts at the eighth column
// counted from 0.
const std::string TEXT_CLEANED = "fine\r\nt       ab\r\n";

}  // namespace

// Spells out the whole report instead of using report_header, so the header's shape is pinned
// here: 50 dashes, the stamped run line, then the bad line with its tab still in it.
TEST(ReportFile, CreatedWhenMissingWithSeparatorAndRunLine)
{
    TempDir dir;
    write_file(dir / "in.txt", TEXT);
    const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/Q"});
    EXPECT_EQ(result.status, 0);
    // The stamp is the date and the time of the run; only its shape can be compared,
    // and a stamp of another shape is left unmasked.
    EXPECT_EQ(masked_files(result.files),
              (Files{
                  {"in.txt", TEXT},
                  {"out.txt", TEXT_CLEANED},
                  {"VELDANOX.BAD", std::string(50, '-') + "\r\nmm-dd-yyyy hh:mm:ss in.txt\r\nt\tab\r\n"},
              }));
}

TEST(ReportFile, TextModeAddsTheBadLinesAsRead)
{
    struct Row {
        const char* name;
        std::string input;
        std::string added;  // what the run adds after its header
    };
    // Bad lines keep their tabs and high bytes, but a NUL is dropped: the five bytes a, NUL, 7F,
    // CR, LF are reported as four. The s suffix is needed because a plain literal would end at the
    // NUL. Ctrl-Z ends the input, so bad~ is reported without the text behind it and gains a line
    // end.
    const std::vector<Row> rows = {
        {"no bad line", "clean\r\nlines\r\n", ""},
        {"three bad lines", "ok\r\nt\tab\r\nx\b_y\r\nok\r\nhigh \xe9\x01~\r\n",
         "t\tab\r\nx\b_y\r\nhigh \xe9\x01~\r\n"},
        {"a bad line without its NUL", "a\0\x7f\r\n"s, "a\x7f\r\n"},
        {"the bad last line before Ctrl-Z", "ok\r\nbad~\x1a" "not read\r\n", "bad~\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", row.input);
        const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/Q"});
        EXPECT_EQ(result.status, 0);
        ASSERT_EQ(result.files.count("VELDANOX.BAD"), 1u);
        EXPECT_EQ(masked_report(result.files.at("VELDANOX.BAD")), report_header("in.txt") + row.added);
    }
}

// The second run names its report in another case and gets a file of its own, so the test needs a
// file system where case matters. The third run returns to the default name and must add its
// header right behind the first run's line.
TEST(ReportFile, SecondRunAppendsDirectlyAfterTheFirst)
{
    TempDir dir;
    write_file(dir / "one.txt", "a\tb\r\n");
    write_file(dir / "two.txt", "c\td\r\n");
    const CliResult first = run_veldanox(dir.path(), {"one.txt", "one.out", "/Q"});
    EXPECT_EQ(first.status, 0);
    const CliResult second = run_veldanox(dir.path(), {"two.txt", "two.out", "/Q", "/Fveldanox.BAD"});
    EXPECT_EQ(second.status, 0);
    const CliResult third = run_veldanox(dir.path(), {"one.txt", "one.out", "/Q", "/OVERWRITE"});
    EXPECT_EQ(third.status, 0);
    EXPECT_EQ(masked_files(third.files), (Files{
                                             {"one.txt", "a\tb\r\n"},
                                             {"two.txt", "c\td\r\n"},
                                             {"one.out", "a       b\r\n"},
                                             {"two.out", "c       d\r\n"},
                                             {"veldanox.BAD", report_header("two.txt") + "c\td\r\n"},
                                             {"VELDANOX.BAD", report_header("one.txt") + "a\tb\r\n" +
                                                                  report_header("one.txt") + "a\tb\r\n"},
                                         }));
}

// The new lines overwrite the old bytes from the mark on, and the file is not cut after them.
// Without a mark in the last 128 bytes they go to the end.
TEST(ReportFile, AppendsOverTheFirstCtrlZOfTheLastHundredTwentyEightBytes)
{
    struct Row {
        const char* name;
        std::string existing;
        std::string before;  // what stays in front of the new lines
        std::string after;   // what stays behind them
    };
    const std::string tail127(127, 'y');
    // In the 128-byte row the mark is at offset 3 of 131 bytes. The 90 new bytes cover it and 89
    // of the 127 y's, so the last 38 remain: tail127.substr(89). One more byte puts the mark out
    // of reach, and the whole old report stays in front.
    const std::vector<Row> rows = {
        {"empty report", "", "", ""},
        {"no Ctrl-Z", "old\r\n", "old\r\n", ""},
        {"Ctrl-Z as the last byte", "old\r\n\x1a", "old\r\n", ""},
        {"first of two Ctrl-Z", "old\r\n\x1a\x1a", "old\r\n", ""},
        {"Ctrl-Z 128 bytes from the end", "old\x1a" + tail127, "old", tail127.substr(89)},
        {"Ctrl-Z 129 bytes from the end", "old\x1a" + tail127 + "z", "old\x1a" + tail127 + "z", ""},
        {"Ctrl-Z only in a short file", "\x1a" "xyz", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        // The run adds 90 bytes: the 52 of the separator, the 28 of the run line and one bad line.
        write_file(dir / "in.txt", "aa\tbbbbb\r\n");
        write_file(dir / "VELDANOX.BAD", row.existing);
        const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/Q"});
        EXPECT_EQ(result.status, 0);
        ASSERT_EQ(result.files.count("VELDANOX.BAD"), 1u);
        EXPECT_EQ(masked_report(result.files.at("VELDANOX.BAD")),
                  row.before + report_header("in.txt") + "aa\tbbbbb\r\n" + row.after);
    }
}

// Binary mode adds one entry per run, even when nothing is bad: the count, left-aligned in four
// places, then the bad bytes in input order and a line end.
TEST(ReportFile, BinaryModeAddsTheCountAndTheBadBytes)
{
    struct Row {
        const char* name;
        std::string input;
        std::string entry;
    };
    // The literals are split before b and c because these are hex digits and would join the
    // escape. The count is cut to four characters, so 10000 is printed as 1000 while all 10000
    // bytes still follow it.
    const std::vector<Row> rows = {
        {"no bad byte", "clean", " 0    : \r\n"},
        {"bytes 1, 200 and 13", "a\x01" "b\xc8" "c\rd", " 3    : \x01\xc8\r\r\n"},
        {"NUL, LF and Ctrl-Z written raw", "\0\n\x1a"s, " 3    : \0\n\x1a\r\n"s},
        {"two digits", std::string(12, '\x7f'), " 12   : " + std::string(12, '\x7f') + "\r\n"},
        {"four digits", std::string(1234, '~'), " 1234 : " + std::string(1234, '~') + "\r\n"},
        {"five digits lose the last", std::string(10000, '\0'), " 1000 : " + std::string(10000, '\0') + "\r\n"},
        {"empty input", "", " 0    : \r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.bin", row.input);
        const CliResult result = run_veldanox(dir.path(), {"in.bin", "out.bin", "/BINARY", "/Q"});
        EXPECT_EQ(result.status, 0);
        ASSERT_EQ(result.files.count("VELDANOX.BAD"), 1u);
        EXPECT_EQ(masked_report(result.files.at("VELDANOX.BAD")), report_header("in.bin") + row.entry);
    }
}

// The bad line still counts in the summary, and the exact file map proves that no VELDANOX.BAD is
// made in place of the device.
TEST(ReportFile, DeviceAsReportWorksAndCreatesNothing)
{
    TempDir dir;
    write_file(dir / "in.txt", TEXT);
    const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "-F/dev/null", "/Q"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(console_lines(result.output),
              concatenated({opening_lines("in.txt", "T", 12, "out.txt", "/dev/null"),
                            {text_summary(1)}}));
    EXPECT_EQ(result.files, (Files{{"in.txt", TEXT}, {"out.txt", TEXT_CLEANED}}));
}

// An empty name and NUL: in either case both mean no report. Binary mode turns each CR and LF into
// a space and keeps the tab, so the output is as long as the input.
TEST(ReportFile, NoReportWordsCreateNoFile)
{
    for (const std::string word : {"/-F", "/F", "/FNUL:", "-fNul:"}) {
        SCOPED_TRACE(word);
        TempDir dir;
        write_file(dir / "in.txt", TEXT);
        const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", word, "/BINARY", "/Q"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.files, (Files{{"in.txt", TEXT}, {"out.txt", "fine  t\tab  "}}));
    }
}

// An interrupted pass adds neither count nor bytes, even when bad bytes were already met; the
// header is there because it is written regardless of how the pass ends.
TEST(ReportFile, EscInBinaryModeLeavesOnlyTheHeader)
{
    struct Row {
        const char* name;
        std::string keys;
    };
    const std::vector<Row> rows = {
        {"Esc before the first chunk", "\x1b"},
        {"Esc after a chunk with bad bytes", "k\x1b"},
    };
    // The first 20000 bytes are all bad, so a chunk taken before Esc is sure to hold some.
    const std::string input = std::string(20000, '\x01') + "abc";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.bin", input);
        const CliResult result = run_veldanox(dir.path(), {"in.bin", "out.bin", "/BINARY", "/Q"}, with_standard_input(row.keys));
        EXPECT_EQ(result.status, 254);
        ASSERT_EQ(result.files.count("VELDANOX.BAD"), 1u);
        EXPECT_EQ(masked_report(result.files.at("VELDANOX.BAD")), report_header("in.bin"));
    }
}
