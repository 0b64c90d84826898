// side_by_side_replace_test.cpp - runs at the same time on one file: replace runs
// of one input, and a run that finds the file another run writes. The run that
// loses the lock stops at once, and the original is never lost.
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/fault_injection.h"
#include "support/started_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace {

using Files = std::map<std::string, std::string>;

const std::string TABBED = "a\tb\r\n";
const std::string CLEANED = "a       b\r\n";
const std::vector<std::string> PERMISSION_DENIED = {fatal_line("Permission denied")};

// Lines of which every fourth has a tab: some 17 MB, long enough to overlap.
std::string large_dirty_text(std::string& cleaned)
{
    std::string text;
    cleaned.clear();
    for (int i = 0; i < 240000; ++i) {
        const std::string number = std::to_string(i);
        if (i % 4 == 0) {
            text += "line " + number + "\tof the large file, with a tab in it and some words after\r\n";
            std::string line = "line " + number;
            line.append(8 - line.size() % 8, ' ');
            cleaned += line + "of the large file, with a tab in it and some words after\r\n";
            continue;
        }
        const std::string line = "line " + number + " of the large file, plain from end to end and clean\r\n";
        text += line;
        cleaned += line;
    }
    return text;
}

}  // namespace

// Two replace runs of one file, the second started a little after the first:
// the original always survives whole, and the run that loses stops at once.
TEST(SideBySide, OverlappingReplaceRunsOfOneFileNeverLoseTheOriginal)
{
    std::string cleaned;
    const std::string original = large_dirty_text(cleaned);
    for (const int delay : {0, 20, 50, 100}) {
        SCOPED_TRACE("second run after " + std::to_string(delay) + " ms");
        TempDir dir;
        write_file(dir / "big.txt", original);
        StartedRun first(dir, "first", {"big.txt", "/REPLACE", "/Q", "/-F"});
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        StartedRun second(dir, "second", {"big.txt", "/REPLACE", "/Q", "/-F"});
        const int statuses[] = {first.wait(), second.wait()};
        const Files files = files_in(dir.path());

        // The data: the original under the input name or the backup name, and
        // the input name holding the original or the whole cleaned copy.
        const Files replaced = {{"big.txt", cleaned}, {"big.BAK", original}};
        EXPECT_EQ(files, replaced);
        // One run replaced the file. The other lost the race before it changed
        // anything, or came after the first and found nothing to clean.
        const int replaced_by = statuses[0] == 0 ? 0 : 1;
        EXPECT_EQ(statuses[replaced_by], 0);
        const int other = statuses[1 - replaced_by];
        EXPECT_TRUE(other == 255 || other == 1) << other;
        if (other == 255) {
            const StartedRun& loser = replaced_by == 0 ? second : first;
            EXPECT_EQ(last_console_lines(loser.console(), 1), PERMISSION_DENIED);
        }
    }
}

// A replace run started while another is between its two renames finds the
// file locked; the name held the whole original or the whole copy throughout.
TEST(SideBySide, ReplaceRunStartedBetweenTheRenamesOfAnotherIsRefused)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to hold a run between its renames";
    TempDir dir;
    write_file(dir / "f.txt", TABBED);
    const std::string trace = dir.path().string() + ".trace";
    // The first run waits two seconds before it renames the copy over the input.
    StartedRun first(dir, "first", {"f.txt", "/REPLACE", "/Q", "/-F"},
                     {"strace", "-f", "-o", trace, "-e", "inject=rename:delay_enter=2000000"});
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir / "f.BAK"); }));
    EXPECT_EQ(read_file(dir / "f.txt"), TABBED);
    EXPECT_EQ(read_file(dir / "f.BAK"), TABBED);

    StartedRun second(dir, "second", {"f.txt", "/REPLACE", "/Q", "/-F"});
    EXPECT_EQ(second.wait(), 255);
    EXPECT_EQ(last_console_lines(second.console(), 1), PERMISSION_DENIED);
    EXPECT_EQ(files_in(dir.path()), (Files{{"f.txt", TABBED}, {"f.BAK", TABBED}, {"f.{X}", CLEANED}}));

    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(files_in(dir.path()), (Files{{"f.txt", CLEANED}, {"f.BAK", TABBED}}));
    std::remove(trace.c_str());
}

// While one run writes its output, another may neither read that file nor
// delete it to write its own; both stop before they create or delete anything.
TEST(SideBySide, FileAnotherRunWritesIsNeitherReadNorOverwritten)
{
    TempDir dir;
    const std::string fifo = dir / "feed";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading and writing, the FIFO keeps the writing run waiting
    // in the middle of its pass for as long as the test wants.
    const int feed = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(::write(feed, "one\r\n", 5), 5);
    StartedRun writer(dir, "writer", {"feed", "out.txt", "/Q", "/-F"});
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir / "out.txt"); }));
    write_file(dir / "other.txt", "two\r\n");

    struct Row {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<Row> rows = {
        {"reading it", {"out.txt", "copy.txt", "/Q", "/-F"}},
        {"replacing it", {"out.txt", "/REPLACE", "/Q", "/-F"}},
        {"overwriting it", {"other.txt", "out.txt", "/OVERWRITE", "/Q", "/-F"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartedRun run(dir, "second", row.args);
        EXPECT_EQ(run.wait(), 255);
        EXPECT_EQ(last_console_lines(run.console(), 1), PERMISSION_DENIED);
        const Files files = files_in(dir.path());
        EXPECT_EQ(files.count("copy.txt") + files.count("out.{X}"), 0U);
        EXPECT_TRUE(files.count("out.txt") == 1);
    }

    ASSERT_EQ(::write(feed, "end\r\n", 5), 5);
    ::close(feed);
    EXPECT_EQ(writer.wait(), 0);
    std::remove(fifo.c_str());
    EXPECT_EQ(files_in(dir.path()), (Files{{"out.txt", "one\r\nend\r\n"}, {"other.txt", "two\r\n"}}));
}

// A file put under the input's name while the pass ran is not the file that
// was read: the run renames nothing, and both files keep their bytes.
TEST(SideBySide, InputNameTakenByAnotherFileMeanwhileStopsTheReplacement)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to hold a run before its renames";
    const std::string newer = "a newer file\r\n";
    TempDir dir;
    write_file(dir / "f.txt", TABBED);
    write_file(dir / "newer.txt", newer);
    const std::string trace = dir.path().string() + ".trace";
    // The first flush to the disk is the copy's, right before the renames.
    StartedRun run(dir, "run", {"f.txt", "/REPLACE", "/Q", "/-F"},
                   {"strace", "-f", "-o", trace, "-e", "inject=fsync:delay_enter=1000000:when=1"});
    ASSERT_TRUE(wait_until([&] { return read_file(dir / "f.{X}") == CLEANED; }));
    ASSERT_EQ(::rename((dir / "newer.txt").c_str(), (dir / "f.txt").c_str()), 0);
    EXPECT_EQ(run.wait(), 255);
    EXPECT_EQ(last_console_lines(run.console(), 3),
              (std::vector<std::string>{text_summary(1), "", fatal_line("Path/File access error")}));
    EXPECT_EQ(files_in(dir.path()), (Files{{"f.txt", newer}, {"f.{X}", CLEANED}}));
    std::remove(trace.c_str());
}
