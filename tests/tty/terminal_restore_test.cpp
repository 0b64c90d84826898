// terminal_restore_test.cpp - every way out of a run leaves the terminal as it found it.
#include "support/cli_run.h"
#include "support/fifo_input.h"
#include "support/pty_expect.h"
#include "support/pty_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace testing_support;

// "long.txt" in a row stands for an input that never ends, so that a step taken
// during the pass always finds the pass still going.
TEST(TerminalRestore, EveryWayOutPutsModesAndScrollRegionBack)
{
    const PtyStep any_key_until_exit{.ready = screen_shows("Press any key to return to system"),
                                     .keys = "x",
                                     .repeat = KeyRepeat::UntilExit};
    struct Row {
        std::string name;
        std::vector<std::string> args;
        std::vector<PtyStep> steps;
        int status;
    };
    const Row rows[] = {
        {"normal end", {"notes.txt", "clean.txt"}, {}, 0},
        {"help after an unexpected parameter", {"notes.txt", "/X"}, {}, 255},
        {"refusal of an existing output", {"notes.txt", "old.txt", "/-OVERWRITE"}, {}, 0},
        {"Quit at the question", {"notes.txt", "old.txt"},
         {{.ready = cursor_after("Overwrite or Quit (O,Q)? "), .keys = "q"}}, 0},
        {"Esc during the pass", {"long.txt", "clean.txt"},
         {{.ready = screen_shows("Lines processed"), .keys = "\x1b"}}, 254},
        {"fatal error", {"notes.txt", "missing/clean.txt"}, {any_key_until_exit}, 255},
        {"SIGTERM during the pass", {"long.txt", "clean.txt"},
         {{.ready = screen_shows("Lines processed"), .signal = SIGTERM}}, 128 + SIGTERM},
        {"SIGHUP during the pass", {"long.txt", "clean.txt"},
         {{.ready = screen_shows("Lines processed"), .signal = SIGHUP}}, 128 + SIGHUP},
        {"SIGUSR1 during the pass", {"long.txt", "clean.txt"},
         {{.ready = screen_shows("Lines processed"), .signal = SIGUSR1}}, 128 + SIGUSR1},
        {"SIGALRM during the pass", {"long.txt", "clean.txt"},
         {{.ready = screen_shows("Lines processed"), .signal = SIGALRM}}, 128 + SIGALRM},
        {"SIGPWR during the pass", {"long.txt", "clean.txt"},
         {{.ready = screen_shows("Lines processed"), .signal = SIGPWR}}, 128 + SIGPWR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        TempDir fifo_dir;
        write_file(dir / "notes.txt", "plain\r\n");
        write_file(dir / "old.txt", "old\r\n");
        std::vector<std::string> args = row.args;
        std::optional<FifoInput> endless;
        if (args.front() == "long.txt") {
            endless.emplace(fifo_dir / "long.fifo", "", "line\r\n", FifoInput::Kind::Endless);
            args.front() = endless->path();
        }
        PtyOptions options;
        options.steps = row.steps;
        const PtyResult result = run_on_terminal(dir.path(), args, options);
        EXPECT_EQ(result.steps_taken, row.steps.size()) << "the run ended before its steps were taken";
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, row.status);
        // The scroll region was set to the text area at the start.
        const std::string scroll_region = "\x1b[1;24r";
        EXPECT_EQ(result.output.substr(0, scroll_region.size()), scroll_region);
        expect_terminal_put_back(result);
    }
}

TEST(TerminalRestore, BackgroundRunLeavesTheTerminalModesAloneAndTakesNoKeys)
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
        EXPECT_EQ(result.files,
                  (std::map<std::string, std::string>{{"notes.txt", "plain\r\n"}, {"old.txt", "old\r\n"}}));
    }
}

// Ctrl-Z gives the shell the terminal as it found it; after "fg" the run has it
// in raw mode again, so Esc still stops it.
TEST(TerminalRestore, StopPutsTheTerminalBackAndContinueTakesItAgain)
{
    TempDir dir;
    TempDir fifo_dir;
    const FifoInput endless(fifo_dir / "long.fifo", "", "line\r\n", FifoInput::Kind::Endless);
    PtyOptions options;
    options.job = PtyOptions::Job::Foreground;
    const ScreenCondition any_output = [](const TerminalEmulator&) { return true; };
    options.steps = {
        {.ready = screen_shows("Lines processed"), .signal = SIGTSTP},
        // Acts once the stop has been written and the run is stopped: the modes
        // are taken while it is stopped, and the SIGCONT cannot come before the stop.
        {.ready = any_output, .signal = SIGCONT, .wait_for_stop = true},
        {.ready = screen_shows("Lines processed"), .keys = "\x1b"},
    };
    const PtyResult result = run_on_terminal(dir.path(), {endless.path(), "clean.txt", "/-F"}, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.steps_taken, options.steps.size());
    EXPECT_EQ(result.status, 254);
    ASSERT_EQ(result.modes_at_steps.size(), 3U);
    EXPECT_NE(describe_modes(result.modes_at_steps[0]), describe_modes(result.modes_before));
    EXPECT_EQ(describe_modes(result.modes_at_steps[1]), describe_modes(result.modes_before));
    EXPECT_EQ(describe_modes(result.modes_at_steps[2]), describe_modes(result.modes_at_steps[0]));
    expect_terminal_put_back(result);
}
