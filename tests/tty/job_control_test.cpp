// job_control_test.cpp - a run as a shell's job: started with "&", stopped with
// Ctrl-Z, continued with "fg" or "bg".
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/fifo_input.h"
#include "support/pty_expect.h"
#include "support/pty_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

const ScreenCondition ANY_OUTPUT = [](const TerminalEmulator&) { return true; };

// Runs a pass over an input that never ends as a job in the terminal's
// foreground, taking the steps.
PtyResult run_endless_job(std::vector<PtyStep> steps)
{
    TempDir dir;
    TempDir fifo_dir;
    const FifoInput endless(fifo_dir / "long.fifo", "", "line\r\n", FifoInput::Kind::Endless);
    PtyOptions options;
    options.job = PtyOptions::Job::Foreground;
    options.steps = std::move(steps);
    return run_on_terminal(dir.path(), {endless.path(), "clean.txt", "/-F"}, options);
}

}  // namespace

// A run started with "&" leaves the terminal's modes alone, takes no key and
// writes the plain stream: it never clears or places the cursor over the shell.
TEST(JobControl, BackgroundRunLeavesTheTerminalAloneAndWritesTheStream)
{
    // An Esc typed during the pass is not taken: the pass goes on to its end. The
    // input's second half comes only once the pass shows, so the Esc comes during it.
    {
        TempDir dir;
        TempDir fifo_dir;
        const std::string half = repeated("line\r\n", 100'000);
        FifoInput input(fifo_dir / "long.fifo", half, half, FifoInput::Kind::Gated);
        PtyOptions options;
        options.job = PtyOptions::Job::Background;
        options.steps = {{.ready = input.opening_when(screen_shows("Lines processed")), .keys = "\x1b"}};
        const PtyResult result = run_on_terminal(dir.path(), {input.path(), "clean.txt", "/-F"}, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.steps_taken, 1U);
        ASSERT_EQ(result.modes_at_steps.size(), 1U);
        EXPECT_EQ(describe_modes(result.modes_at_steps[0]), describe_modes(result.modes_before));
        EXPECT_EQ(describe_modes(result.modes_after), describe_modes(result.modes_before));
        EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << visible(result.output.substr(0, 200));
        const std::vector<std::string> lines = terminal_stream_lines(result.output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "hh:mm:ss:  Done.  Number of bad lines:            0");
        EXPECT_EQ(result.files, (std::map<std::string, std::string>{{"clean.txt", half + half}}));
    }
    // No key can come, so the question ends the run as a Quit would.
    {
        TempDir dir;
        write_file(dir / "notes.txt", "plain\r\n");
        write_file(dir / "old.txt", "old\r\n");
        PtyOptions options;
        options.job = PtyOptions::Job::Background;
        const PtyResult result = run_on_terminal(dir.path(), {"notes.txt", "old.txt", "/-F"}, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(describe_modes(result.modes_after), describe_modes(result.modes_before));
        EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << visible(result.output);
        EXPECT_EQ(terminal_stream_lines(result.output),
                  (std::vector<std::string>{"VELDANOX   Last revised 01/08/94      Press Esc to abort early",
                                            "VELDANOX:  Removes non-printable characters from a text file.",
                                            "Infile file:  notes.txt", "  Opening in mode: T",
                                            "  Size in bytes:           7", "Output file:  old.txt",
                                            "Output file old.txt already exists.", "Overwrite or Quit (O,Q)? "}));
        EXPECT_EQ(result.files,
                  (std::map<std::string, std::string>{{"notes.txt", "plain\r\n"}, {"old.txt", "old\r\n"}}));
    }
    // No one can answer the final prompt of a fatal end, so it is not shown.
    {
        TempDir dir;
        write_file(dir / "notes.txt", "plain\r\n");
        PtyOptions options;
        options.job = PtyOptions::Job::Background;
        const PtyResult result = run_on_terminal(dir.path(), {"notes.txt", "missing/clean.txt"}, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(describe_modes(result.modes_after), describe_modes(result.modes_before));
        const std::vector<std::string> lines = terminal_stream_lines(result.output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), fatal_line("Path not found"));
        EXPECT_EQ(result.files, (std::map<std::string, std::string>{{"notes.txt", "plain\r\n"}}));
    }
}

// A stop gives the shell the terminal as it found it; after "fg" the run has it
// in raw mode again with the screen repainted whole, so Esc still stops it.
TEST(JobControl, StopPutsTheTerminalBackAndFgTakesItAgain)
{
    struct Row {
        std::string name;
        std::string keys;  // typed to stop the run
        int signal;        // or sent to it
    };
    const Row rows[] = {
        {"Ctrl-Z typed at the terminal", "\x1a", 0},
        {"SIGTSTP sent", "", SIGTSTP},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PtyResult result = run_endless_job({
            {.ready = screen_shows("Lines processed"), .keys = row.keys, .signal = row.signal},
            // Acts once the run is stopped: the modes are taken while it is
            // stopped, and the SIGCONT cannot come before the stop.
            {.ready = ANY_OUTPUT, .signal = SIGCONT, .wait_for_stop = true},
            // The repaint: the scroll region set a third time (the start, the
            // stop, the continue), and the banner on the first row again.
            {.ready =
                 [](const TerminalEmulator& screen) {
                     return screen.region_sets() >= 3 && screen.region_bottom() == 24 &&
                            screen.rows_containing("Press Esc to abort early") == 1;
                 },
             .keys = "\x1b"},
        });
        EXPECT_FALSE(result.timed_out);
        ASSERT_EQ(result.steps_taken, 3U);
        EXPECT_EQ(result.status, 254);
        EXPECT_NE(describe_modes(result.modes_at_steps[0]), describe_modes(result.modes_before));
        EXPECT_EQ(describe_modes(result.modes_at_steps[1]), describe_modes(result.modes_before));
        EXPECT_EQ(describe_modes(result.modes_at_steps[2]), describe_modes(result.modes_at_steps[0]));
        // After the continue the scroll region is set again and every row drawn.
        const std::string after_continue = result.output.substr(result.output_at_steps[1]);
        EXPECT_NE(after_continue.find("\x1b[1;24r"), std::string::npos);
        EXPECT_EQ(result.screen.row_text(1), "VELDANOX   Last revised 01/08/94      Press Esc to abort early");
        EXPECT_EQ(result.screen.rows_containing("Lines processed"), 1);
        expect_terminal_put_back(result);
    }
}

// Continued with "bg", the run finds the terminal given to the shell: it leaves
// the modes as the shell has them, takes no key, and writes the stream.
TEST(JobControl, RunContinuedInTheBackgroundLeavesTheTerminalAlone)
{
    const PtyResult result = run_endless_job({
        {.ready = screen_shows("Lines processed"), .keys = "\x1a"},
        {.ready = ANY_OUTPUT, .signal = SIGCONT, .wait_for_stop = true,
         .foreground = PtyStep::Foreground::ToLeader},
        // Output after the continue: the run has asked for the foreground.
        {.ready = ANY_OUTPUT, .keys = "\x1b"},
        {.ready = screen_shows("Lines processed"), .signal = SIGTERM},
    });
    EXPECT_FALSE(result.timed_out);
    ASSERT_EQ(result.steps_taken, 4U);
    // The Esc was not taken: the run went on until SIGTERM ended it.
    EXPECT_EQ(result.status, 128 + SIGTERM);
    EXPECT_EQ(describe_modes(result.modes_at_steps[1]), describe_modes(result.modes_before));
    EXPECT_EQ(describe_modes(result.modes_at_steps[2]), describe_modes(result.modes_before));
    EXPECT_EQ(describe_modes(result.modes_at_steps[3]), describe_modes(result.modes_before));
    EXPECT_EQ(describe_modes(result.modes_after), describe_modes(result.modes_before));
    // From the continue on, plain lines only.
    const std::string after_continue = result.output.substr(result.output_at_steps[1]);
    EXPECT_EQ(after_continue.find('\x1b'), std::string::npos) << visible(after_continue.substr(0, 200));
    EXPECT_NE(after_continue.find("Lines processed"), std::string::npos);
}

// A run started with "&" and brought to the foreground with "fg" takes the
// terminal then: raw mode, the screen drawn whole, and Esc stops it.
TEST(JobControl, RunStartedInTheBackgroundTakesTheTerminalAfterFg)
{
    TempDir dir;
    TempDir fifo_dir;
    const FifoInput endless(fifo_dir / "long.fifo", "", "line\r\n", FifoInput::Kind::Endless);
    PtyOptions options;
    options.job = PtyOptions::Job::Background;
    options.steps = {
        {.ready = screen_shows("Lines processed"), .signal = SIGCONT, .foreground = PtyStep::Foreground::ToProgram},
        // The screen drawn whole: the banner on the first row, one status line.
        {.ready =
             [](const TerminalEmulator& screen) {
                 return screen.rows_containing("Lines processed") == 1 &&
                        screen.row_text(1).find("Press Esc to abort early") != std::string::npos;
             },
         .keys = "\x1b"},
    };
    const PtyResult result = run_on_terminal(dir.path(), {endless.path(), "clean.txt", "/-F"}, options);
    EXPECT_FALSE(result.timed_out);
    ASSERT_EQ(result.steps_taken, 2U);
    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.output.substr(0, result.output_at_steps[0]).find('\x1b'), std::string::npos);
    EXPECT_EQ(describe_modes(result.modes_at_steps[0]), describe_modes(result.modes_before));
    EXPECT_NE(describe_modes(result.modes_at_steps[1]), describe_modes(result.modes_before));
    EXPECT_NE(result.output.find("\x1b[1;24r", result.output_at_steps[0]), std::string::npos);
    EXPECT_EQ(result.screen.row_text(1), "VELDANOX   Last revised 01/08/94      Press Esc to abort early");
    EXPECT_EQ(result.screen.rows_containing("Aborted."), 1);
    expect_terminal_put_back(result);
}
