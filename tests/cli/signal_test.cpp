// signal_test.cpp - a run ended by SIGTERM leaves no disk space set aside behind it.
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    const std::string binary = veldanox_binary();
    const std::string output = dir / "out.txt";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int nothing = ::open("/dev/null", O_RDWR);
        if (nothing < 0 || ::chdir(dir.path().c_str()) != 0 || ::dup2(nothing, STDIN_FILENO) < 0 ||
            ::dup2(nothing, STDOUT_FILENO) < 0)
            ::_exit(127);
        ::execl(binary.c_str(), binary.c_str(), "nuls.txt", "out.txt", "/Q", "/-F", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Once the blocks are set aside, the pass is under way.
    bool reserved = false;
    for (int wait = 0; wait < 2000 && !reserved; ++wait) {
        struct stat status {};
        reserved = ::stat(output.c_str(), &status) == 0 && status.st_blocks * 512 >= input_size;
        if (!reserved)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (!reserved || !WIFSIGNALED(status))
        GTEST_SKIP() << "the file system sets no blocks aside, or the run ended before the signal";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    struct stat left {};
    ASSERT_EQ(::stat(output.c_str(), &left), 0);
    EXPECT_EQ(left.st_size, 0);
    EXPECT_LE(static_cast<int64_t>(left.st_blocks) * 512, static_cast<int64_t>(left.st_blksize));
}
