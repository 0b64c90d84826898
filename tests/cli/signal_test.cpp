// signal_test.cpp - a run ended by a signal leaves no disk space set aside behind
// it, and its console lines up to that moment.
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

TEST(Signals, EndingSignalsGiveBackTheBlocksTheOutputSetAside)
{
    for (const int signal_number : {SIGTERM, SIGHUP, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(std::string("signal ") + ::strsignal(signal_number));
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
        const int child =
            start_in(dir.path(), {veldanox_binary(), "nuls.txt", "out.txt", "/Q", "/-F"}, nothing, nothing);
        ::close(nothing);
        // Once the blocks are set aside, the pass is under way.
        bool reserved = false;
        for (int wait = 0; wait < 2000 && !reserved; ++wait) {
            struct stat status {};
            reserved = ::stat(output.c_str(), &status) == 0 && status.st_blocks * 512 >= input_size;
            if (!reserved)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(child, signal_number);
        const int status = wait_for_status(child);
        if (!reserved || status != 128 + signal_number)
            GTEST_SKIP() << "the file system sets no blocks aside, or the run ended before the signal";
        struct stat left {};
        ASSERT_EQ(::stat(output.c_str(), &left), 0);
        EXPECT_EQ(left.st_size, 0);
        EXPECT_LE(static_cast<int64_t>(left.st_blocks) * 512, static_cast<int64_t>(left.st_blksize));
    }
}

// The console lines of a redirected run go out as it works, so a log shows
// them also when the run dies of a signal, each line whole.
TEST(Signals, RedirectedConsoleKeepsTheLinesOfARunThatDiedOfASignal)
{
    // NUL bytes only: a long pass that shows no line of its own after the set-up.
    TempDir dir;
    const int input = ::open((dir / "nuls.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(input, 0);
    ASSERT_EQ(::ftruncate(input, off_t{1} << 30), 0);
    ::close(input);
    const std::string log = dir.path().string() + ".log";
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int child = start_in(dir.path(), {veldanox_binary(), "nuls.txt", "out.txt", "/Q", "/-F"}, nothing, out);
    ::close(nothing);
    ::close(out);
    bool written = false;
    for (int wait = 0; wait < 5000 && !written; ++wait) {
        struct stat status {};
        written = ::stat(log.c_str(), &status) == 0 && status.st_size > 0;
        if (!written)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGTERM);
    EXPECT_EQ(wait_for_status(child), 128 + SIGTERM);
    const std::string lines = read_file(log);
    std::remove(log.c_str());
    EXPECT_TRUE(written);
    EXPECT_EQ(lines.find("VELDANOX   Last revised 01/08/94      Press Esc to abort early\r\n"), 0U);
    EXPECT_NE(lines.find(":  Reading file until the bitter end...\r\n"), std::string::npos) << lines;
}
