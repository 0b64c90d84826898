// signal_test.cpp - a run ended by a signal leaves no disk space set aside behind
// it, and its console lines up to that moment.
#include "support/cli_run.h"
#include "support/disk_blocks.h"
#include "support/started_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

using namespace testing_support;

TEST(Signals, EndingSignalsGiveBackTheBlocksTheOutputSetAside)
{
    // A text input of NUL bytes only, with no disk blocks of its own: the pass
    // drops every one of them, so it runs for a while and writes nothing, while
    // the output has set aside blocks for the input's length.
    constexpr int64_t INPUT_SIZE = 64 << 20;
    for (const int signal_number : {SIGTERM, SIGHUP, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(std::string("signal ") + ::strsignal(signal_number));
        TempDir dir;
        if (!can_set_blocks_aside(dir.path(), INPUT_SIZE))
            GTEST_SKIP() << "the file system of " << dir.path() << " sets no disk blocks aside";
        write_sparse_file(dir / "nuls.txt", INPUT_SIZE);
        const std::string output = dir / "out.txt";
        StartedRun run(dir, "run", {"nuls.txt", "out.txt", "/Q", "/-F"});
        // Once the blocks are set aside, the pass is under way.
        const bool reserved = wait_until([&] { return block_use(output).allocated >= INPUT_SIZE; });
        ::kill(run.pid(), signal_number);
        EXPECT_TRUE(reserved) << "the output never had blocks set aside for the input's length";
        ASSERT_EQ(run.wait(), 128 + signal_number);
        const BlockUse left = block_use(output);
        EXPECT_EQ(left.size, 0);
        EXPECT_LE(left.allocated, left.block_size);
    }
}

// The console lines of a redirected run go out as it works, so a log shows
// them also when the run dies of a signal, each line whole.
TEST(Signals, RedirectedConsoleKeepsTheLinesOfARunThatDiedOfASignal)
{
    // NUL bytes only: a long pass that shows no line of its own after the set-up.
    TempDir dir;
    write_sparse_file(dir / "nuls.txt", int64_t{1} << 30);
    StartedRun run(dir, "run", {"nuls.txt", "out.txt", "/Q", "/-F"});
    const bool written = wait_until([&] { return !run.console().empty(); });
    ::kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.wait(), 128 + SIGTERM);
    const std::string lines = run.console();
    EXPECT_TRUE(written);
    EXPECT_EQ(lines.find("VELDANOX   Last revised 01/08/94      Press Esc to abort early\r\n"), 0U);
    EXPECT_NE(lines.find(":  Reading file until the bitter end...\r\n"), std::string::npos) << lines;
}
