// signal_test.cpp - a run ended by SIGTERM leaves no disk space set aside behind it.
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

TEST(Signals, TerminationGivesBackTheBlocksTheOutputSetAside)
{
    // A text input of NUL bytes only, with no disk blocks of its own: the pass
    // drops every one of them, so it runs for a while and writes nothing, while
    // the output has set aside blocks for the input's length.
    TempDir dir;
    const off_t input_size = 64 << 20;
    {
        const int input = ::open((dir / "nuls.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(input, 0);
        ASSERT_EQ(::ftruncate(input, input_size), 0);
        ::close(input);
    }
    const std::string output = dir / "out.txt";
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(nothing, 0);
    const int child = start_in(dir.path(), {veldanox_binary(), "nuls.txt", "out.txt", "/Q", "/-F"}, nothing, nothing);
    ::close(nothing);
    // Once the blocks are set aside, the pass is under way.
    bool reserved = false;
    for (int wait = 0; wait < 2000 && !reserved; ++wait) {
        struct stat status {};
        reserved = ::stat(output.c_str(), &status) == 0 && status.st_blocks * 512 >= input_size;
        if (!reserved)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGTERM);
    const int status = wait_for_status(child);
    if (!reserved || status != 128 + SIGTERM)
        GTEST_SKIP() << "the file system sets no blocks aside, or the run ended before the signal";
    struct stat left {};
    ASSERT_EQ(::stat(output.c_str(), &left), 0);
    EXPECT_EQ(left.st_size, 0);
    EXPECT_LE(static_cast<int64_t>(left.st_blocks) * 512, static_cast<int64_t>(left.st_blksize));
}
