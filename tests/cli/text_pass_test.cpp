// text_pass_test.cpp - the text pass run end to end: line ends, status lines,
// form feeds and the Esc test on redirected standard input.
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/disk_blocks.h"
#include "support/started_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace testing_support;

namespace {

using namespace std::string_literals;
using Files = std::map<std::string, std::string>;

// The opening lines of a text run from in.txt to out.txt.
std::vector<std::string> text_opening(const std::string& input_bytes, const std::string& report = "")
{
    // The size shown is that of the raw input, before any cleaning. An empty report name goes with
    // runs given /-F.
    return opening_lines("in.txt", "T", static_cast<int64_t>(input_bytes.size()), "out.txt", report);
}

// A run in dir whose standard input is a pipe that the test fills with input
// and then closes: its exit status and everything it wrote to its console.
struct PipedRun {
    // Stays -1 when no pipe could be made, so a caller that expects a real exit status fails as
    // well.
    int status = -1;
    std::string console;
};
PipedRun run_with_piped_input(const TempDir& dir, const std::vector<std::string>& args, const std::string& input)
{
    int pipe_ends[2];
    // Close-on-exec keeps the write end out of the started run. If the run held a copy of it, it
    // would never see the end of its own standard input.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    StartedRun run(dir, "run", args, {}, pipe_ends[0]);
    ::close(pipe_ends[0]);
    // A pipe holds far less than the larger inputs, so a write blocks until the run reads. Feeding
    // from a second thread leaves this one free to wait for the run, and closing the write end
    // afterwards is what tells the run that its input has ended.
    std::thread feeder([&] {
        // A write to a pipe may take fewer bytes than it was offered, so the loop goes on from the
        // count really taken.
        for (std::size_t done = 0; done < input.size();) {
            const ssize_t put = ::write(pipe_ends[1], input.data() + done, input.size() - done);
            if (put <= 0)
                break;
            done += static_cast<std::size_t>(put);
        }
        ::close(pipe_ends[1]);
    });
    PipedRun result;
    result.status = run.wait();
    // The thread uses input and pipe_ends by reference, and destroying a std::thread that was not
    // joined ends the program, so the join comes before the return.
    feeder.join();
    // Read after the run has ended, when the console file has all its lines.
    result.console = run.console();
    return result;
}

}  // namespace

TEST(TextPass, LineEndsNulAndCtrlZ)
{
    struct Row {
        const char* name;
        std::string input;
        std::string output;
        std::vector<int> bad_after_each_line;
    };
    const std::vector<Row> rows = {
        {"no line end", "abc", "abc\r\n", {0}},
        {"lone CR", "a\rb", "a\r\nb\r\n", {0, 0}},
        {"CR before CR LF", "a\r\r\nb", "a\r\n\r\nb\r\n", {0, 0, 0}},
        {"LF inside a line", "a\nb\r\n", "a b\r\n", {1}},
        {"CR after LF belongs to the line", "a\n\rb\r\n", "a  b\r\n", {1}},
        {"LF-only line ends make one line", "a\nb\nc\n", "a b c \r\n", {1}},
        {"NUL vanishes", "a\0b\r\n"s, "ab\r\n", {0}},
        {"Ctrl-Z ends the input", "ab\x1a" "cd\r\n", "ab\r\n", {0}},
        {"Ctrl-Z first", "\x1a" "abc\r\n", "", {}},
        {"NUL after the last line end", "a\r\n\0"s, "a\r\n\r\n", {0, 0}},
        {"CR at the end", "a\r", "a\r\n", {0}},
        {"empty file", "", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", row.input);
        const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/-F"});
        EXPECT_EQ(result.status, 0);
        const int bad = row.bad_after_each_line.empty() ? 0 : row.bad_after_each_line.back();
        EXPECT_EQ(console_lines(result.output), concatenated({text_opening(row.input),
                                                              line_statuses(row.bad_after_each_line),
                                                              {text_summary(bad)}}));
        EXPECT_EQ(result.files, (Files{{"in.txt", row.input}, {"out.txt", row.output}}));
    }
}

TEST(TextPass, StatusLineAfterEveryLine)
{
    TempDir dir;
    // The tab stands at column 3 and grows into five blanks, up to column 8. The count goes to 1
    // at that line and stays there for the clean third one.
    const std::string input = "one\r\ntwo\tx\r\nthree\r\n";
    write_file(dir / "in.txt", input);
    const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/-F"});
    EXPECT_EQ(result.status, 0);
    // The lines are spelled out here rather than built by line_status and text_summary, which pins
    // down their wording and column widths. Only the time is masked.
    EXPECT_EQ(console_lines(result.output),
              concatenated({text_opening(input),
                            {
                                "hh:mm:ss:  Lines processed           1   Bad lines       0",
                                "hh:mm:ss:  Lines processed           2   Bad lines       1",
                                "hh:mm:ss:  Lines processed           3   Bad lines       1",
                                "hh:mm:ss:  Done.  Number of bad lines:            1",
                            }}));
    EXPECT_EQ(result.files, (Files{{"in.txt", input}, {"out.txt", "one\r\ntwo     x\r\nthree\r\n"}}));
}

TEST(TextPass, QuietDrawsNoStatusLineButTheSummary)
{
    TempDir dir;
    const std::string input = "one\r\ntwo\tx\r\nthree\r\n";
    write_file(dir / "in.txt", input);
    const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/-F", "/Q"});
    EXPECT_EQ(result.status, 0);
    // The same input as in the test above: /Q takes away the three status lines but neither the
    // summary nor any change to the copy.
    EXPECT_EQ(console_lines(result.output), concatenated({text_opening(input), {text_summary(1)}}));
    EXPECT_EQ(result.files, (Files{{"in.txt", input}, {"out.txt", "one\r\ntwo     x\r\nthree\r\n"}}));
}

TEST(TextPass, TabsAndBackspacesAreRepairedAndReportedAsRead)
{
    TempDir dir;
    // Three of the four lines are bad. "x\b_" comes out as "x", without the underscore, and
    // "H\bHi" as "Hi", with the doubled letter once.
    const std::string input = "a\tb\r\nx\b_\r\nplain\r\nH\bHi\r\n";
    write_file(dir / "in.txt", input);
    const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/Q"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(console_lines(result.output),
              concatenated({text_opening(input, "VELDANOX.BAD"), {text_summary(3)}}));
    // The copy has the repaired lines, while the report has the bad ones with their tabs and
    // backspaces still in them.
    EXPECT_EQ(masked_files(result.files), (Files{
                                              {"in.txt", input},
                                              {"out.txt", "a       b\r\nx\r\nplain\r\nHi\r\n"},
                                              {"VELDANOX.BAD", report_header("in.txt") + "a\tb\r\nx\b_\r\nH\bHi\r\n"},
                                          }));
}

TEST(TextPass, FormFeedIsKeptUnlessEjectsAreRemoved)
{
    struct Row {
        const char* name;
        std::vector<std::string> options;
        std::string output;
        int bad;
    };
    // With the option each form feed becomes one blank and makes its line bad, hence 2 for the two
    // lines. The last row shows that "-" serves in place of "/" and that case does not matter.
    const std::vector<Row> rows = {
        {"kept by default", {}, "page\fbreak\r\n\f\r\n", 0},
        {"blank with minus eject", {"/-EJECT"}, "page break\r\n \r\n", 2},
        {"blank with minus eject in lower case", {"--eject"}, "page break\r\n \r\n", 2},
    };
    const std::string input = "page\fbreak\r\n\f\r\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", input);
        std::vector<std::string> args = {"in.txt", "out.txt", "/Q", "/-F"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const CliResult result = run_veldanox(dir.path(), args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({text_opening(input), {text_summary(row.bad)}}));
        EXPECT_EQ(result.files, (Files{{"in.txt", input}, {"out.txt", row.output}}));
    }
}

TEST(TextPass, EscOnStandardInputAbortsBeforeTheNextLine)
{
    struct Row {
        const char* name;
        std::string keys;
        std::vector<int> bad_after_each_line;  // the lines done before the abort
        std::string output;
    };
    const std::string input = "one\r\ntw\to\r\nthree\r\n";
    const std::vector<Row> rows = {
        {"Esc before the first line", "\x1b", {}, ""},
        {"another key then Esc", "x\x1b", {0}, "one\r\n"},
        {"two keys then Esc", "xy\x1b" "zz", {0, 1}, "one\r\ntw      o\r\n"},
        {"NUL then Esc", "\0\x1b"s, {0}, "one\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", input);
        const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt"}, with_standard_input(row.keys));
        EXPECT_EQ(result.status, 254);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({text_opening(input, "VELDANOX.BAD"),
                                line_statuses(row.bad_after_each_line),
                                {"Escape pressed.  Aborting...", "Aborted."}}));
        const std::string report_lines = row.bad_after_each_line.size() == 2 ? "tw\to\r\n" : "";
        EXPECT_EQ(masked_files(result.files), (Files{
                                                  {"in.txt", input},
                                                  {"out.txt", row.output},
                                                  {"VELDANOX.BAD", report_header("in.txt") + report_lines},
                                              }));
    }
}

TEST(TextPass, TheEndOfTheInputTakesNoKey)
{
    // Each line takes one key before it, and a line read on without its end
    // one more after each 65,536 bytes; reaching the end of the input takes
    // none, so three keys and an Esc stop a run only where a fourth test comes.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
    };
    const std::string long_line = std::string(70000, '\0') + "x";
    const std::vector<Row> rows = {
        {"last line with its end", {"in.txt", "out.txt", "/-F"}, "a\r\nb\r\nc\r\n", 0},
        {"last line without its end", {"in.txt", "out.txt", "/-F"}, "a\r\nb\r\nc", 0},
        {"Unix text without its last end", {"in.txt", "out.txt", "/-F", "/LF"}, "a\nb\nc", 0},
        {"a fourth line", {"in.txt", "out.txt", "/-F"}, "a\r\nb\r\nc\r\nd", 254},
        {"a line longer than a test's stretch", {"in.txt", "out.txt", "/-F"}, "a\r\nb\r\n" + long_line, 254},
        {"the same line at the end of Unix text", {"in.txt", "out.txt", "/-F", "/LF"}, "a\nb\n" + long_line, 254},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", row.input);
        const CliResult result = run_veldanox(dir.path(), row.args, with_standard_input("xyz\x1b"));
        EXPECT_EQ(result.status, row.status);
    }
}

TEST(TextPass, EscInReplaceModeLeavesTheTemporaryFileAndTheInput)
{
    TempDir dir;
    const std::string input = "one\r\ntw\to\r\n";
    write_file(dir / "in.txt", input);
    const CliResult result = run_veldanox(dir.path(), {"in.txt", "/REPLACE", "/-F"}, with_standard_input("k\x1b"));
    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(console_lines(result.output),
              concatenated({replace_opening_lines("in.txt", "T", 11, "in.{X}", ""),
                            line_statuses({0}),
                            {"Escape pressed.  Aborting...", "Aborted."}}));
    EXPECT_EQ(result.files, (Files{{"in.txt", input}, {"in.{X}", "one\r\n"}}));
}

TEST(TextPass, StandardInputThatEndsDoesNotStopTheRun)
{
    struct Row {
        const char* name;
        std::optional<std::string> keys;
    };
    const std::vector<Row> rows = {
        {"standard input is /dev/null", std::nullopt},
        {"an empty file", ""},
        {"fewer keys than lines, none of them Esc", "ab"},
    };
    const std::string input = "one\r\ntwo\r\nthree\r\nfour\r\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", input);
        CliOptions options;
        options.input = row.keys;
        const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/-F"}, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(console_lines(result.output), concatenated({text_opening(input),
                                                              line_statuses({0, 0, 0, 0}), {text_summary(0)}}));
        EXPECT_EQ(result.files, (Files{{"in.txt", input}, {"out.txt", input}}));
    }
}

// The input read through standard input itself: no byte of it is taken as a key.
TEST(TextPass, StandardInputAsTheInputLosesNoByteToTheKeyboard)
{
    // Some 700 KB, more than a pipe holds at once, with an Esc in every line. Were one of them
    // taken as a key, the run would abort and the status would not be 0.
    std::string input;
    for (int line = 0; line < 20000; ++line)
        input += "line " + std::to_string(line) + " \x1b with an Esc byte in it\r\n";
    std::string cleaned = input;
    std::replace(cleaned.begin(), cleaned.end(), '\x1b', '<');
    TempDir dir;
    EXPECT_EQ(run_with_piped_input(dir, {"/dev/stdin", "out.txt", "/Q", "/-F"}, input).status, 0);
    EXPECT_EQ(files_in(dir.path()), (Files{{"out.txt", cleaned}}));
}

TEST(TextPass, ACopyShorterThanItsInputKeepsNoDiskSpaceBeyondWhatItHolds)
{
    // Blocks are set aside for as much as the input at the start; a copy that
    // comes out shorter gives back the rest, in replace mode before it is
    // flushed to the disk.
    // A bad line, so that replace mode puts the copy in the input's place.
    const std::string input = "a\tb\r\n\x1a" + std::string(4 << 20, 'x');
    const std::string cleaned = "a       b\r\n";
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string copy;  // the name the cleaned copy has at the end
    };
    const Row rows[] = {
        {"to an output file", {"in.txt", "out.txt", "/Q"}, "out.txt"},
        {"replacing the input", {"in.txt", "/REPLACE", "/Q"}, "in.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", input);
        const CliResult result = run_veldanox(dir.path(), row.args);
        EXPECT_EQ(result.status, 0);
        // Only the start is compared, so that a failure does not print megabytes. A copy that is
        // too long still fails, as 100 characters are more than the 11 expected.
        EXPECT_EQ(result.files.at(row.copy).substr(0, 100), cleaned);
        const BlockUse use = block_use(dir / row.copy);
        // The 11 bytes need one block, and a second is allowed for. Space kept for the whole input
        // would be far above that.
        EXPECT_LE(use.allocated, 2 * use.block_size);
    }
}

// An input large enough to be mapped into memory in parts comes out, bad lines
// and all, exactly as the same bytes do through a pipe, which is always read.
TEST(TextPass, AMappedInputComesOutAsThroughAPipe)
{
    // Lines of every kind at every place, parts of them across the boundaries
    // of the parts: plain, tabs, overstrikes, high bytes, NUL, lone CR and LF.
    std::string input;
    // A fixed start value, and unsigned arithmetic that wraps in a defined way, give the same
    // input in every run, so a failure can be repeated.
    uint32_t state = 12345;
    const auto next = [&state](uint32_t range) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short cycle, so they are shifted out.
        // The result lies between 0 and range - 1, and range must not be 0.
        return (state >> 8) % range;
    };
    // The NUL is added as a character because inside the literal it would end the string there.
    // Ctrl-Z is left out on purpose of the test: it would end the pass early and leave the rest
    // uncompared.
    const std::string odd_bytes = "\t\b\xB3\xE9"s + '\0' + "\n\r\x7F\x1B";
    while (input.size() < 5 * 1024 * 1024 + 777) {
        // One line in five has up to 1999 characters, the others up to 119. Even if all of them
        // were tabs, 1999 times 8 is 15992, so no line reaches the length limit and stops the run.
        const uint32_t length = next(5) == 0 ? next(2000) : next(120);
        for (uint32_t i = 0; i < length; ++i)
            input += next(200) == 0 ? odd_bytes[next(static_cast<uint32_t>(odd_bytes.size()))]
                                    : static_cast<char>(' ' + next(94));
        // About one line in fifty ends in a lone CR, which ends a line just as CR LF does.
        input += next(50) == 0 ? "\r" : "\r\n";
    }
    TempDir mapped;
    write_file(mapped / "in.txt", input);
    const CliResult from_file = run_veldanox(mapped.path(), {"in.txt", "out.txt", "/Q", "/-F"});

    // A directory of its own, since both runs write a file named out.txt.
    TempDir piped;
    const PipedRun through_pipe = run_with_piped_input(piped, {"/dev/stdin", "out.txt", "/Q", "/-F"}, input);

    EXPECT_EQ(from_file.status, through_pipe.status);
    // Only the last line is compared, because the opening lines name the input, and that differs
    // between the two runs.
    EXPECT_EQ(console_lines(from_file.output).back(), console_lines(through_pipe.console).back());
    // Makes sure that the input really had bad lines, so that the comparison covers repairs and
    // not just plain copying.
    EXPECT_NE(console_lines(from_file.output).back(), text_summary(0));
    const std::string cleaned = read_file(piped / "out.txt");
    // Compared with == inside EXPECT_TRUE, so a failure prints the short message instead of two
    // copies of several megabytes.
    EXPECT_TRUE(read_file(mapped / "out.txt") == cleaned) << "the copies differ";
    // Two empty or badly cut copies would also be equal, so the size is checked as well.
    EXPECT_GT(cleaned.size(), input.size() / 2);
}
