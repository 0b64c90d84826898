// standard_output_test.cpp - a run whose output is the terminal itself: the
// console comes as the plain stream, the terminal keeps its modes, and no key
// is taken from it.
#include "support/cli_run.h"
#include "support/fifo_input.h"
#include "support/pty_expect.h"
#include "support/pty_run.h"

#include <gtest/gtest.h>

#include <string>

using namespace testing_support;

// An Esc typed during the pass stops nothing: the rest of the input comes only
// once the pass shows, so the Esc comes while the run still reads.
TEST(StandardOutput, TerminalAsTheOutputKeepsItsModesAndGivesNoKeys)
{
    TempDir dir;
    TempDir fifo_dir;
    // A first part short enough to leave the "Reading file" line on the screen.
    const std::string first = repeated("line\r\n", 5);
    const std::string rest = repeated("line\r\n", 500);
    FifoInput input(fifo_dir / "long.fifo", first, rest, FifoInput::Kind::Gated);
    PtyOptions options;
    options.steps = {{.ready = input.opening_when(screen_shows("Reading file until the bitter end")), .keys = "\x1b"}};
    const PtyResult result = run_on_terminal(dir.path(), {input.path(), "/dev/stdout", "/Q", "/-F"}, options);
    EXPECT_FALSE(result.timed_out) << visible(result.output.substr(0, 2000));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.steps_taken, 1U);
    ASSERT_EQ(result.modes_at_steps.size(), 1U);
    EXPECT_EQ(describe_modes(result.modes_at_steps[0]), describe_modes(result.modes_before));
    EXPECT_EQ(describe_modes(result.modes_after), describe_modes(result.modes_before));
    // The plain stream: no screen is drawn, no scroll region set.
    EXPECT_EQ(result.output.find("\x1b["), std::string::npos) << visible(result.output.substr(0, 200));
    EXPECT_NE(result.output.find("Done.  Number of bad lines:            0"), std::string::npos);
    EXPECT_EQ(result.output.find("Escape pressed."), std::string::npos);
    EXPECT_EQ(result.files, (std::map<std::string, std::string>{}));
}
