// small_terminal_test.cpp - terminals a run cannot be drawn on: too small,
// unable to place the cursor, or a window that changes its size during a run.
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/fifo_input.h"
#include "support/pty_expect.h"
#include "support/pty_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// The lines without every status line that another status line follows: the
// stream on a terminal writes them at the screen's pace, the last one always.
std::vector<std::string> without_passed_status_lines(std::vector<std::string> lines)
{
    const auto is_status = [](const std::string& line) {
        return line.find("Lines processed") != std::string::npos;
    };
    for (std::size_t i = 0; i + 1 < lines.size();) {
        if (is_status(lines[i]) && is_status(lines[i + 1]))
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    return lines;
}

}  // namespace

TEST(SmallTerminal, TerminalThatCannotShowARunGetsThePlainStream)
{
    // A window too small for the rows of a run, or a terminal that cannot place
    // the cursor, gets the lines one after the other and no escape sequence at
    // all: a replace run ends as on a full screen and leaves no copy behind.
    const std::vector<std::string> lines = {
        "VELDANOX   Last revised 01/08/94      Press Esc to abort early",
        "VELDANOX:  Removes non-printable characters from a text file.",
        "Infile file:  notes.txt",
        "  Opening in mode: T",
        "  Size in bytes:          17",
        "Temporary file being created: notes.{X}",
        "No report on bad characters will be created",
        "",
        "hh:mm:ss:  Reading file until the bitter end...",
        "hh:mm:ss:  Lines processed           2   Bad lines       1",
        "hh:mm:ss:  Done.  Number of bad lines:            1",
        "Renaming notes.txt as notes.BAK",
        "Renaming temporary file as notes.txt",
    };
    struct Row {
        std::string name;
        TerminalSize size;
        std::string terminal_type;
    };
    const Row rows[] = {
        {"40 x 10 window", {10, 40}, "xterm"},
        {"80 x 11 window", {11, 80}, "xterm"},
        {"79 x 25 window", {25, 79}, "xterm"},
        {"80 x 15 window", {15, 80}, "xterm"},
        {"TERM unset", {25, 80}, ""},
        {"TERM dumb", {25, 80}, "dumb"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "notes.txt", "plain\r\ntab\there\r\n");
        PtyOptions options;
        options.size = row.size;
        options.terminal_type = row.terminal_type;
        options.standard_input = "/dev/null";
        const PtyResult result = run_on_terminal(dir.path(), {"notes.txt", "/REPLACE", "/-F"}, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << visible(result.output);
        EXPECT_EQ(without_passed_status_lines(terminal_stream_lines(result.output)), lines);
        EXPECT_EQ(result.files, (std::map<std::string, std::string>{{"notes.txt", "plain\r\ntab     here\r\n"},
                                                                    {"notes.BAK", "plain\r\ntab\there\r\n"}}));
    }
}

// A person reads the stream on a terminal: the status lines of a pass come at
// the screen's pace, not one for each line, and the last one always comes.
TEST(SmallTerminal, StreamOnATerminalGetsTheStatusLinesAtTheScreensPace)
{
    constexpr int LINES = 200'000;
    struct Row {
        std::string name;
        TerminalSize size;
        std::string terminal_type;
        std::string output;  // the output's name: "-" is the terminal itself
    };
    const Row rows[] = {
        {"TERM dumb", {25, 80}, "dumb", "clean.txt"},
        {"60 x 10 window", {10, 60}, "xterm", "clean.txt"},
        // The console goes to standard error then, the same terminal.
        {"the terminal as the output too", {25, 80}, "xterm", "-"},
    };
    const std::string input = repeated("line\r\n", LINES);
    const std::string last_status = "Lines processed     200,000   Bad lines       0";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "many.txt", input);
        PtyOptions options;
        options.size = row.size;
        options.terminal_type = row.terminal_type;
        const PtyResult result = run_on_terminal(dir.path(), {"many.txt", row.output, "/-F"}, options);
        EXPECT_EQ(result.status, 0);
        std::size_t status_lines = 0;
        for (std::size_t at = result.output.find("Lines processed"); at != std::string::npos;
             at = result.output.find("Lines processed", at + 1))
            ++status_lines;
        // A person could not read one status line for each input line.
        EXPECT_LT(status_lines, 1000U);
        const std::size_t last = result.output.rfind("Lines processed");
        EXPECT_EQ(result.output.compare(last, last_status.size(), last_status), 0);
        if (row.output == "-") {
            EXPECT_EQ(result.files, (std::map<std::string, std::string>{{"many.txt", input}}));
            continue;
        }
        // One status line for each input line would be some 12 MB.
        EXPECT_LT(result.output.size(), 100'000U);
        const std::vector<std::string> lines = terminal_stream_lines(result.output);
        ASSERT_GE(lines.size(), 2U);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
                  (std::vector<std::string>{"hh:mm:ss:  " + last_status,
                                            "hh:mm:ss:  Done.  Number of bad lines:            0"}));
        EXPECT_EQ(result.files, (std::map<std::string, std::string>{{"clean.txt", input}, {"many.txt", input}}));
    }
}

// A window that changes its size has the screen set up and painted whole again;
// one too small for it gets the plain stream until it has grown back, and then
// the screen again, painted whole, where the run goes on.
TEST(SmallTerminal, WindowChangesRepaintOrTurnToTheStreamUntilItGrowsBack)
{
    TempDir dir;
    TempDir fifo_dir;
    const FifoInput endless(fifo_dir / "long.fifo", "", "line\r\n", FifoInput::Kind::Endless);
    PtyOptions options;
    const std::string region = "\x1b[1;24r";
    const std::string banner = "VELDANOX   Last revised 01/08/94      Press Esc to abort early";
    const ScreenCondition any_output = [](const TerminalEmulator&) { return true; };
    options.steps = {
        {.ready = screen_shows("Lines processed"), .resize = TerminalSize{30, 100}},
        // Output after the larger window: the repaint has come.
        {.ready = any_output},
        {.ready = screen_shows("Lines processed"), .resize = TerminalSize{10, 60}},
        // The stream's status lines stand one below the other.
        {.ready = [](const TerminalEmulator& screen) { return screen.rows_containing("Lines processed") >= 2; },
         .resize = TerminalSize{25, 80}},
        {.ready =
             [&](const TerminalEmulator& screen) {
                 return screen.rows_containing("Lines processed") == 1 && screen.row_text(1) == banner;
             },
         .keys = "\x1b"},
    };
    const PtyResult result = run_on_terminal(dir.path(), {endless.path(), "clean.txt", "/-F"}, options);
    EXPECT_FALSE(result.timed_out);
    ASSERT_EQ(result.steps_taken, options.steps.size());
    EXPECT_EQ(result.status, 254);
    // At the start, after the larger window, and after the window grew back.
    std::size_t regions = 0;
    for (std::size_t at = result.output.find(region); at != std::string::npos; at = result.output.find(region, at + 1))
        ++regions;
    EXPECT_EQ(regions, 3U);
    // From the turn to the stream on, only plain lines while the window is small.
    const std::string small = result.output.substr(result.output_at_steps[2], result.output_at_steps[3] - result.output_at_steps[2]);
    const std::size_t turn = small.rfind("\x1b[r");
    ASSERT_NE(turn, std::string::npos);
    const std::size_t stream = small.find('\n', turn);
    ASSERT_NE(stream, std::string::npos);
    EXPECT_EQ(small.find('\x1b', stream), std::string::npos) << visible(small.substr(stream, 200));
    EXPECT_NE(small.find("Lines processed", stream), std::string::npos);
    // The run ends on the screen it got back.
    EXPECT_NE(result.output.find(region, result.output_at_steps[3]), std::string::npos);
    const std::vector<std::string> screen = mask_times(result.screen.screen_text());
    EXPECT_EQ(std::vector<std::string>(screen.begin(), screen.begin() + 2),
              (std::vector<std::string>{banner, "VELDANOX:  Removes non-printable characters from a text file."}));
    EXPECT_EQ(result.screen.rows_containing("Lines processed"), 1);
    EXPECT_EQ(result.screen.rows_containing("Aborted."), 1);
    expect_terminal_put_back(result);
}
