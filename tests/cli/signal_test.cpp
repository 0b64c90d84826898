// signal_test.cpp - a run ended by a signal leaves no disk space set aside behind
// it, its console lines up to that moment, and its report's record.
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/disk_blocks.h"
#include "support/started_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

TEST(Signals, EndingSignalsGiveBackTheBlocksTheOutputSetAside)
{
    // A text input of NUL bytes only, with no disk blocks of its own: the pass
    // drops every one of them, so it runs for a while and writes nothing, while
    // the output has set aside blocks for the input's length. It is large
    // enough to be read in mapped parts, so a SIGBUS that another process sends
    // (twice, as a user may) is no lost page of it: it ends the run as the other
    // ending signals do.
    constexpr int64_t INPUT_SIZE = 64 << 20;
    struct Row {
        int signal_number;
        int times;
    };
    for (const Row row : {Row{SIGTERM, 1}, Row{SIGHUP, 1}, Row{SIGUSR1, 1}, Row{SIGALRM, 1}, Row{SIGBUS, 2}}) {
        SCOPED_TRACE(std::string("signal ") + ::strsignal(row.signal_number));
        TempDir dir;
        if (!can_set_blocks_aside(dir.path(), INPUT_SIZE))
            GTEST_SKIP() << "the file system of " << dir.path() << " sets no disk blocks aside";
        write_sparse_file(dir / "nuls.txt", INPUT_SIZE);
        const std::string output = dir / "out.txt";
        StartedRun run(dir, "run", {"nuls.txt", "out.txt", "/Q", "/-F"});
        // Once the blocks are set aside, the pass is under way.
        const bool reserved = wait_until([&] { return block_use(output).allocated >= INPUT_SIZE; });
        for (int i = 0; i < row.times; ++i)
            ::kill(run.pid(), row.signal_number);
        EXPECT_TRUE(reserved) << "the output never had blocks set aside for the input's length";
        ASSERT_EQ(run.wait(), 128 + row.signal_number);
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

namespace {

// Appends to got what the descriptor holds now, without waiting.
void take_waiting_bytes(int fd, std::string& got)
{
    char bytes[4096];
    for (ssize_t count = ::read(fd, bytes, sizeof bytes); count > 0; count = ::read(fd, bytes, sizeof bytes))
        got.append(bytes, static_cast<std::size_t>(count));
}

}  // namespace

// A FIFO as the report, as a pipe on standard error is for -F/dev/stderr: the
// record of a run that dies of SIGTERM or SIGHUP in the middle of its pass
// reaches it whole, as a regular report's does.
TEST(Signals, DeviceReportGetsTheRecordOfARunEndedBySignal)
{
    for (const int signal_number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(std::string("signal ") + ::strsignal(signal_number));
        TempDir dir;
        TempDir outside;
        // The input is a FIFO that the test keeps open, so the pass waits for
        // more after the bad lines: the signal comes in the middle of the run.
        const std::string feed = dir / "feed";
        const std::string report = outside / "report.fifo";
        ASSERT_EQ(::mkfifo(feed.c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo(report.c_str(), 0600), 0);
        const int feed_fd = ::open(feed.c_str(), O_RDWR | O_CLOEXEC);
        const int report_fd = ::open(report.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(feed_fd, 0);
        ASSERT_GE(report_fd, 0);
        const std::string bad_lines = "one\t\r\nclean\r\ntwo\x01\r\nthree\x7f\r\n";
        ASSERT_EQ(::write(feed_fd, bad_lines.data(), bad_lines.size()), static_cast<ssize_t>(bad_lines.size()));
        const std::string expected = report_header("feed") + "one\t\r\ntwo\x01\r\nthree\x7f\r\n";

        StartedRun run(dir, "run", {"feed", "out.txt", "/Q", "-F" + report});
        // Once the lines are taken and the run waits for more, it has cleaned them.
        const bool waiting = wait_until([&] { return unread_bytes(feed_fd) == 0 && waits_in_read(run.pid()); });
        ::kill(run.pid(), signal_number);
        EXPECT_EQ(run.wait(), 128 + signal_number);
        std::string got;
        take_waiting_bytes(report_fd, got);
        EXPECT_TRUE(waiting) << "the run never waited for more input";
        EXPECT_EQ(masked_report(got), expected);
        ::close(feed_fd);
        ::close(report_fd);
    }
}
