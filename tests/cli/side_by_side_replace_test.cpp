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

namespace {

// One call of a run held for two seconds under strace: the when-th call of
// syscall among those on the watched names, held on entry or on its return.
struct HeldCall {
    std::string syscall;
    int when = 1;
    std::string at = "delay_enter";
};

// The wrapper that holds the call; only calls on names (relative and absolute)
// are traced and counted.
std::vector<std::string> holding_wrapper(const TempDir& dir, const std::string& trace,
                                         const std::vector<std::string>& names, const HeldCall& held)
{
    // A run that would wait for ever on a FIFO is ended rather than hanging the test.
    std::vector<std::string> wrapper = {"timeout", "20", "strace", "-f", "--quiet=all", "-o", trace};
    for (const std::string& name : names) {
        for (const std::string& path : {name, dir / name}) {
            wrapper.push_back("-P");
            wrapper.push_back(path);
        }
    }
    wrapper.push_back("--inject=" + held.syscall + ":" + held.at + "=2000000:when=" + std::to_string(held.when));
    return wrapper;
}

// True once the trace shows the held call begun: strace writes a call's name
// and arguments when it enters it.
bool call_begun(const std::string& trace, const HeldCall& held)
{
    const std::string text = read_file(trace);
    int count = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + at, end - at);
        // "PID  call(...": the process number is padded to a width of its own.
        const std::size_t call = line.find_first_not_of(' ', line.find(' '));
        if (call != std::string_view::npos && line.substr(call).starts_with(held.syscall + "("))
            ++count;
        at = end + 1;
    }
    return count >= held.when;
}

// Puts a FIFO in the place of the entry at path, in one rename.
void swap_in_fifo(const std::string& path)
{
    const std::string fifo = path + ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(::rename(fifo.c_str(), path.c_str()), 0);
}

bool is_fifo(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

}  // namespace

// The checks before a delete and the unlink are tied to one inode: a FIFO put
// under the output's name while the run deletes the old output, after its
// checks and before its unlink, is never deleted.
TEST(SideBySide, FifoPutInPlaceOfAnOutputBeingDeletedStays)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to hold a run between its checks and its unlink";
    const std::vector<std::pair<const char*, HeldCall>> rows = {
        {"before the entry is held", {"openat", 1}},
        {"before the entry is locked", {"flock", 1}},
    };
    for (const auto& [name, held] : rows) {
        SCOPED_TRACE(name);
        TempDir dir;
        write_file(dir / "in.txt", TABBED);
        write_file(dir / "out.txt", "an old output\r\n");
        const std::string trace = dir.path().string() + ".trace";
        StartedRun run(dir, "run", {"in.txt", "out.txt", "/OVERWRITE", "/Q", "/-F"},
                       holding_wrapper(dir, trace, {"out.txt"}, held));
        ASSERT_TRUE(wait_until([&] { return call_begun(trace, held); })) << "the trace:\n" << read_file(trace);
        swap_in_fifo(dir / "out.txt");
        EXPECT_EQ(run.wait(), 255);
        EXPECT_EQ(last_console_lines(run.console(), 1),
                  (std::vector<std::string>{fatal_line("Path/File access error")}));
        EXPECT_TRUE(is_fifo(dir / "out.txt"));
        EXPECT_EQ(files_in(dir.path()), (Files{{"in.txt", TABBED}}));
        std::remove(trace.c_str());
    }
}

// A file put under the temporary name after the copy was closed is not the
// copy the run wrote: it never takes the input's name, and nothing is renamed.
TEST(SideBySide, FilePlantedAsTheTemporaryFileNeverTakesTheInputsName)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to hold a run after the copy is closed";
    const std::string planted = "planted by another program\r\n";
    TempDir dir;
    write_file(dir / "f.txt", TABBED);
    write_file(dir / "planted", planted);
    const std::string trace = dir.path().string() + ".trace";
    // On the names watched, the third close is the copy's.
    const HeldCall held{"close", 3, "delay_exit"};
    StartedRun run(dir, "run", {"f.txt", "/REPLACE", "/Q", "/-F"},
                   holding_wrapper(dir, trace, {"f.txt", "f.{X}", "f.BAK"}, held));
    ASSERT_TRUE(wait_until([&] { return call_begun(trace, held); })) << "the trace:\n" << read_file(trace);
    ASSERT_EQ(::rename((dir / "planted").c_str(), (dir / "f.{X}").c_str()), 0);
    EXPECT_EQ(run.wait(), 255);
    EXPECT_EQ(last_console_lines(run.console(), 3),
              (std::vector<std::string>{text_summary(1), "", fatal_line("Path/File access error")}));
    EXPECT_EQ(files_in(dir.path()), (Files{{"f.txt", TABBED}, {"f.{X}", planted}}));
    std::remove(trace.c_str());
}

// Whether the input is a regular file is decided on the descriptor that is read:
// a FIFO put under its name after the name was checked is refused, not waited on.
TEST(SideBySide, FifoPutInPlaceOfTheInputBeforeItOpensIsRefused)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to hold a run before it opens its input";
    TempDir dir;
    write_file(dir / "f.txt", TABBED);
    const std::string trace = dir.path().string() + ".trace";
    // On f.txt: the probe's fstat, the entry's lstat, then the stat right before the open.
    const HeldCall held{"newfstatat", 3};
    StartedRun run(dir, "run", {"f.txt", "/REPLACE", "/Q", "/-F"}, holding_wrapper(dir, trace, {"f.txt"}, held));
    ASSERT_TRUE(wait_until([&] { return call_begun(trace, held); })) << "the trace:\n" << read_file(trace);
    swap_in_fifo(dir / "f.txt");
    EXPECT_EQ(run.wait(), 255);
    EXPECT_EQ(console_lines(run.console()),
              concatenated({banner_lines(),
                            {"Infile file:  f.txt", "  Opening in mode: T",
                             "Cannot replace f.txt: it is not a regular file"}}));
    EXPECT_TRUE(is_fifo(dir / "f.txt"));
    EXPECT_EQ(files_in(dir.path()), Files{});
    std::remove(trace.c_str());
}
