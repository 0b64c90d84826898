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
    // Waits for the closing prompt before it sends a key, and only the fatal error row uses it.
    // The other rows end by themselves, by their own key or by a signal.
    const PtyStep any_key_until_exit{.ready = screen_shows("Press any key to return to system"),
                                     .keys = "x",
                                     .repeat = KeyRepeat::UntilExit};
    struct Row {
        std::string name;
        std::vector<std::string> args;
        // Empty for a run that must end without any key or signal; otherwise what the test does
        // once the screen meets the step's condition.
        std::vector<PtyStep> steps;
        // The exit status expected. A run ended by a signal reports 128 plus the signal's number,
        // so SIGTERM, which is 15, gives 143.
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
        {"SIGBUS sent during the pass", {"long.txt", "clean.txt"},
         {{.ready = screen_shows("Lines processed"), .signal = SIGBUS}}, 128 + SIGBUS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh directories for each row, so a clean.txt left by one run cannot bring up the
        // overwrite question in the next.
        TempDir dir;
        TempDir fifo_dir;
        write_file(dir / "notes.txt", "plain\r\n");
        write_file(dir / "old.txt", "old\r\n");
        // A copy, because the rows are const and the placeholder input name is replaced below.
        std::vector<std::string> args = row.args;
        // Declared outside the if so that the FIFO outlives the run. Being declared after
        // fifo_dir, it is also destroyed before the directory that holds it.
        std::optional<FifoInput> endless;
        if (args.front() == "long.txt") {
            endless.emplace(fifo_dir / "long.fifo", "", "line\r\n", FifoInput::Kind::Endless);
            args.front() = endless->path();
        }
        PtyOptions options;
        options.steps = row.steps;
        const PtyResult result = run_on_terminal(dir.path(), args, options);
        // Without this check, a run that ended early with the expected status would pass although
        // its key or signal was never sent.
        EXPECT_EQ(result.steps_taken, row.steps.size()) << "the run ended before its steps were taken";
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, row.status);
        // The scroll region was set to the text area at the start.
        const std::string scroll_region = "\x1b[1;24r";
        // Each run, even one that only shows help or refuses, must begin with this sequence. With
        // output shorter than it, substr returns what there is and the comparison fails without
        // throwing.
        EXPECT_EQ(result.output.substr(0, scroll_region.size()), scroll_region);
        expect_terminal_put_back(result);
    }
}
