// line_limit_test.cpp - the length limit of a text line run end to end: lines
// up to it pass, a longer one ends the run after the lines before it, on either
// way the pass takes them.
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/started_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace testing_support;

namespace {

using Files = std::map<std::string, std::string>;

// The opening lines of a text run from in.txt to out.txt.
std::vector<std::string> text_opening(const std::string& input_bytes, const std::string& report = "")
{
    return opening_lines("in.txt", "T", static_cast<int64_t>(input_bytes.size()), "out.txt", report);
}

}  // namespace

TEST(LineLimit, LinesUpToTheLengthLimitPass)
{
    struct Row {
        const char* name;
        std::string line;
        std::string cleaned;
    };
    const std::vector<Row> rows = {
        {"line of 32766 characters", std::string(32766, 'a'), std::string(32766, 'a')},
        // 32752 characters, a tab at column 32752 and seven more: 32767 after the expansion.
        {"tab expansion up to the limit", std::string(32752, 'a') + "\tbbbbbbb",
         std::string(32752, 'a') + std::string(8, ' ') + "bbbbbbb"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string input = "first\r\n" + row.line + "\r\nlast";
        write_file(dir / "in.txt", input);
        const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/-F"});
        EXPECT_EQ(result.status, 0);
        const int bad = row.line == row.cleaned ? 0 : 1;
        EXPECT_EQ(console_lines(result.output), concatenated({text_opening(input),
                                                              line_statuses({0, bad, bad}), {text_summary(bad)}}));
        EXPECT_EQ(result.files, (Files{{"in.txt", input}, {"out.txt", "first\r\n" + row.cleaned + "\r\nlast\r\n"}}));
    }
}

TEST(LineLimit, TextOverTheLengthLimitEndsTheRunAfterTheEarlierLines)
{
    struct Row {
        const char* name;
        std::string rest;  // the input after two good lines
    };
    const std::vector<Row> rows = {
        {"line of 32767 characters", std::string(32767, 'a') + "\r\nafter\r\n"},
        {"line of 32767 characters without a line end", std::string(32767, 'a')},
        // Lines that lie whole in the block, many bytes before its end.
        {"line of 32767 characters before more lines", std::string(32767, 'a') + "\r\n" + std::string(300, 'b')},
        {"line of 32767 bad characters before more lines", std::string(32767, '\xb3') + "\r\n" + std::string(300, 'b')},
        {"much longer line", std::string(100000, 'a') + "\r\nafter\r\n"},
        // 32760 characters and a tab at column 32760 grow into 32768.
        {"tab expansion past the limit", std::string(32760, 'a') + "\t\r\nafter\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string input = "first\r\nsec\tond\r\n" + row.rest;
        write_file(dir / "in.txt", input);
        const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt"});
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({text_opening(input, "VELDANOX.BAD"),
                                line_statuses({0, 1}),
                                {"", ILLEGAL_FUNCTION_CALL_LINE}}));
        EXPECT_EQ(masked_files(result.files), (Files{
                                                  {"in.txt", input},
                                                  {"out.txt", "first\r\nsec     ond\r\n"},
                                                  {"VELDANOX.BAD", report_header("in.txt") + "sec\tond\r\n"},
                                              }));
    }
}

// The plain lines read just before a line that is too long are in the output,
// whether the pass takes them one by one (a key may come) or all at once.
TEST(LineLimit, LinesBeforeATooLongLineAreWrittenOnBothPaths)
{
    const std::string input = "x\tx\r\nok\r\nok\r\nok\r\n" + std::string(32767, 'y') + "\r\n";
    const std::vector<std::string> lines = concatenated(
        {text_opening(input, "VELDANOX.BAD"), line_statuses({1, 1, 1, 1}), {"", ILLEGAL_FUNCTION_CALL_LINE}});
    const Files files = {{"in.txt", input},
                         {"out.txt", "x       x\r\nok\r\nok\r\nok\r\n"},
                         {"VELDANOX.BAD", report_header("in.txt") + "x\tx\r\n"}};
    {
        SCOPED_TRACE("all at once: standard input has ended");
        TempDir dir;
        write_file(dir / "in.txt", input);
        const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt"});
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(console_lines(result.output), lines);
        EXPECT_EQ(masked_files(result.files), files);
    }
    {
        SCOPED_TRACE("one by one: standard input is an idle pipe");
        TempDir dir;
        write_file(dir / "in.txt", input);
        int pipe_ends[2];
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
        StartedRun run(dir, "run", {"in.txt", "out.txt"}, {}, pipe_ends[0]);
        ::close(pipe_ends[0]);
        EXPECT_EQ(run.wait(), 255);
        ::close(pipe_ends[1]);
        EXPECT_EQ(console_lines(run.console()), lines);
        EXPECT_EQ(masked_files(files_in(dir.path())), files);
    }
}
