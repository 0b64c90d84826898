// side_by_side_test.cpp - runs at the same time on the same files: replace runs of
// one input, a run reading what another writes, and many runs sharing one report.
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/fault_injection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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

const std::string PERMISSION_DENIED_LINE = "Permission denied in module VELDANOX at address ####:####";

// A run started in the background, its console going to a file beside the directory.
class StartedRun {
public:
    StartedRun(const TempDir& dir, const std::string& name, const std::vector<std::string>& args,
               const std::vector<std::string>& wrapper = {}, int input = -1)
        : m_console(dir.path().string() + "." + name + ".console")
    {
        std::vector<std::string> command = wrapper;
        command.push_back(veldanox_binary());
        command.insert(command.end(), args.begin(), args.end());
        const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open(m_console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        m_child = start_in(dir.path(), command, input >= 0 ? input : nothing, out);
        ::close(nothing);
        ::close(out);
    }
    ~StartedRun()
    {
        if (m_status < 0)
            (void)wait();
        std::remove(m_console.c_str());
    }
    StartedRun(const StartedRun&) = delete;
    StartedRun& operator=(const StartedRun&) = delete;

    int wait()
    {
        if (m_status < 0)
            m_status = wait_for_status(m_child);
        return m_status;
    }
    [[nodiscard]] int pid() const { return m_child; }
    [[nodiscard]] std::vector<std::string> console() const { return console_lines(read_file(m_console)); }

private:
    std::string m_console;
    int m_child = -1;
    int m_status = -1;
};

// Waits up to five seconds for a condition on the file system.
template <typename Condition>
bool wait_until(Condition condition)
{
    for (int i = 0; i < 5000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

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
            const std::vector<std::string> lines = (replaced_by == 0 ? second : first).console();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), PERMISSION_DENIED_LINE);
        }
    }
}

// A replace run started while another is between its two renames finds the
// file locked; the name held the whole original or the whole copy throughout.
TEST(SideBySide, ReplaceRunStartedBetweenTheRenamesOfAnotherIsRefused)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to hold a run between its renames";
    const std::string original = "a\tb\r\n";
    const std::string cleaned = "a       b\r\n";
    TempDir dir;
    write_file(dir / "f.txt", original);
    const std::string trace = dir.path().string() + ".trace";
    // The first run waits two seconds before it renames the copy over the input.
    StartedRun first(dir, "first", {"f.txt", "/REPLACE", "/Q", "/-F"},
                     {"strace", "-f", "-o", trace, "-e", "inject=rename:delay_enter=2000000"});
    ASSERT_TRUE(wait_until([&] { return exists(dir / "f.BAK"); }));
    EXPECT_EQ(read_file(dir / "f.txt"), original);
    EXPECT_EQ(read_file(dir / "f.BAK"), original);

    StartedRun second(dir, "second", {"f.txt", "/REPLACE", "/Q", "/-F"});
    EXPECT_EQ(second.wait(), 255);
    EXPECT_EQ(second.console().back(), PERMISSION_DENIED_LINE);
    EXPECT_EQ(files_in(dir.path()), (Files{{"f.txt", original}, {"f.BAK", original}, {"f.{X}", cleaned}}));

    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(files_in(dir.path()), (Files{{"f.txt", cleaned}, {"f.BAK", original}}));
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
    ASSERT_TRUE(wait_until([&] { return exists(dir / "out.txt"); }));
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
        EXPECT_EQ(run.console().back(), PERMISSION_DENIED_LINE);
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

// Many runs at once, text and binary, sharing the default report: each adds
// its record whole and in one piece, and none is lost.
TEST(SideBySide, RunsSharingOneReportEachAddTheirRecordWhole)
{
    constexpr int RUNS = 20;
    TempDir dir;
    std::map<std::string, std::string> expected_records;
    for (int i = 0; i < RUNS; ++i) {
        const std::string name = "in" + std::to_string(i) + (i % 2 == 0 ? ".txt" : ".bin");
        std::string input;
        std::string entries;
        if (i % 2 == 0) {
            // Text: enough bad lines that the record outgrows what is held in memory.
            for (int line = 0; line < 8000; ++line) {
                const std::string bad = "run " + std::to_string(i) + " line " + std::to_string(line) + "\t\x01";
                input += bad + "\r\nclean\r\n";
                entries += bad + "\r\n";
            }
        } else {
            input = std::string(100000, 'x') + "\x01\xC8" + std::string(i, '\r');
            entries = " " + std::to_string(2 + i) + std::string(4 - std::to_string(2 + i).size(), ' ') +
                      " : \x01\xC8" + std::string(i, '\r') + "\r\n";
        }
        write_file(dir / name, input);
        expected_records[name] = report_header(name) + entries;
    }
    std::vector<std::unique_ptr<StartedRun>> runs;
    for (const auto& [name, record] : expected_records) {
        std::vector<std::string> args = {name, name + ".out", "/Q"};
        if (name.ends_with(".bin"))
            args.push_back("/BINARY");
        runs.push_back(std::make_unique<StartedRun>(dir, name, args));
    }
    for (const std::unique_ptr<StartedRun>& run : runs)
        EXPECT_EQ(run->wait(), 0);

    // The records one by one, in whatever order the runs finished.
    const std::string report = masked_report(read_file(dir / "VELDANOX.BAD"));
    const std::string separator = report_separator();
    std::map<std::string, std::string> records;
    for (std::size_t start = 0; start < report.size();) {
        ASSERT_EQ(report.compare(start, separator.size(), separator), 0) << "a record is torn at byte " << start;
        std::size_t end = report.find(separator, start + separator.size());
        // A separator inside a record would be a second record's start.
        if (end == std::string::npos)
            end = report.size();
        const std::string record = report.substr(start, end - start);
        // The run line: "mm-dd-yyyy hh:mm:ss " and the input's name.
        const std::size_t name_start = separator.size() + 20;
        const std::string name = record.substr(name_start, record.find("\r\n", name_start) - name_start);
        EXPECT_EQ(records.count(name), 0U) << name << " has two records";
        records[name] = record;
        start = end;
    }
    EXPECT_EQ(records, expected_records);
}

// A run ended by SIGTERM in the middle of its pass still adds its record, made
// of whole lines.
TEST(SideBySide, RunEndedBySigtermAddsItsRecordOfWholeLines)
{
    TempDir dir;
    const std::string fifo = dir / "feed";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int feed = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    std::string entries;
    for (int line = 0; line < 200; ++line) {
        const std::string bad = "line " + std::to_string(line) + "\t";
        entries += bad + "\r\n";
        const std::string bytes = bad + "\r\n";
        ASSERT_EQ(::write(feed, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    StartedRun run(dir, "run", {"feed", "out.txt", "/Q"});
    ASSERT_TRUE(wait_until([&] { return exists(dir / "out.txt"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.wait(), 128 + SIGTERM);
    ::close(feed);

    const std::string report = masked_report(read_file(dir / "VELDANOX.BAD"));
    const std::string header = report_header("feed");
    ASSERT_EQ(report.substr(0, header.size()), header);
    const std::string added = report.substr(header.size());
    // Whole lines from the start of the entries; by now, all of them.
    EXPECT_EQ(entries.substr(0, added.size()), added);
    EXPECT_EQ(added, entries);
}

// Links to what may never be deleted, under the output name and the backup name.
TEST(SideBySide, LinksToDevicesAndDirectoriesAreNeverDeleted)
{
    const std::string tabbed = "a\tb\r\n";
    const std::string cleaned = "a       b\r\n";
    struct Row {
        const char* name;
        std::string link;
        std::string target;
        std::vector<std::string> args;
        std::vector<std::string> last_lines;
        Files files;
    };
    const std::vector<Row> rows = {
        {"output links to /dev/null", "out.txt", "/dev/null", {"in.txt", "out.txt", "/OVERWRITE", "/Q", "/-F"},
         {"Output file:  out.txt", "", "Path/File access error in module VELDANOX at address ####:####"},
         {{"in.txt", tabbed}, {"out.txt", "-> /dev/null"}, {"dir/keep", "kept"}}},
        {"output links to a directory", "out.txt", "dir", {"in.txt", "out.txt", "/OVERWRITE", "/Q", "/-F"},
         {"Output file:  out.txt", "", "Path/File access error in module VELDANOX at address ####:####"},
         {{"in.txt", tabbed}, {"out.txt", "-> dir"}, {"dir/keep", "kept"}}},
        {"old backup links to /dev/null", "in.BAK", "/dev/null", {"in.txt", "/REPLACE", "/Q", "/-F"},
         {"Killing in.BAK", "", "Path/File access error in module VELDANOX at address ####:####"},
         {{"in.txt", tabbed}, {"in.{X}", cleaned}, {"in.BAK", "-> /dev/null"}, {"dir/keep", "kept"}}},
        {"old backup links to a directory", "in.BAK", "dir", {"in.txt", "/REPLACE", "/Q", "/-F"},
         {"Renaming in.txt as in.BAK", "", "File already exists in module VELDANOX at address ####:####"},
         {{"in.txt", tabbed}, {"in.{X}", cleaned}, {"in.BAK", "-> dir"}, {"dir/keep", "kept"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", tabbed);
        std::filesystem::create_directory(dir / "dir");
        write_file(dir / "dir/keep", "kept");
        std::filesystem::create_symlink(row.target, dir / row.link);
        const CliResult result = run_veldanox(dir.path(), row.args);
        EXPECT_EQ(result.status, 255);
        const std::vector<std::string> lines = console_lines(result.output);
        ASSERT_GE(lines.size(), row.last_lines.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(row.last_lines.size()), lines.end()),
                  row.last_lines);
        EXPECT_EQ(result.files, row.files);
    }
}

// The input read through standard input itself: no byte of it is taken as a key.
TEST(SideBySide, StandardInputAsTheInputLosesNoByteToTheKeyboard)
{
    std::string input;
    for (int line = 0; line < 20000; ++line)
        input += "line " + std::to_string(line) + " \x1b with an Esc byte in it\r\n";
    std::string cleaned = input;
    std::replace(cleaned.begin(), cleaned.end(), '\x1b', '<');
    TempDir dir;
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    StartedRun run(dir, "run", {"/dev/stdin", "out.txt", "/Q", "/-F"}, {}, pipe_ends[0]);
    ::close(pipe_ends[0]);
    std::thread feeder([&] {
        (void)::write(pipe_ends[1], input.data(), input.size());
        ::close(pipe_ends[1]);
    });
    EXPECT_EQ(run.wait(), 0);
    feeder.join();
    EXPECT_EQ(files_in(dir.path()), (Files{{"out.txt", cleaned}}));
}

// The plain lines read just before a line that is too long are in the output,
// whether the pass takes them one by one (a key may come) or all at once.
TEST(SideBySide, LinesBeforeATooLongLineAreWrittenOnBothPaths)
{
    const std::string input = "x\tx\r\nok\r\nok\r\nok\r\n" + std::string(32767, 'y') + "\r\n";
    const std::string written = "x       x\r\nok\r\nok\r\nok\r\n";
    const std::vector<std::string> lines =
        concatenated({opening_lines("in.txt", "T", static_cast<int64_t>(input.size()), "out.txt", "VELDANOX.BAD"),
                      {line_status(1, 1), line_status(2, 1), line_status(3, 1), line_status(4, 1), "",
                       ILLEGAL_FUNCTION_CALL_LINE}});
    const Files files = {{"in.txt", input}, {"out.txt", written}, {"VELDANOX.BAD", report_header("in.txt") + "x\tx\r\n"}};
    {
        SCOPED_TRACE("all at once: standard input has ended");
        TempDir dir;
        write_file(dir / "in.txt", input);
        const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt"});
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(console_lines(result.output), lines);
        EXPECT_EQ(masked_files(result.files), files);
    }
    {
        SCOPED_TRACE("one by one: standard input is an idle pipe");
        TempDir dir;
        write_file(dir / "in.txt", input);
        int pipe_ends[2];
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
        StartedRun run(dir, "run", {"in.txt", "out.txt"}, {}, pipe_ends[0]);
        ::close(pipe_ends[0]);
        EXPECT_EQ(run.wait(), 255);
        ::close(pipe_ends[1]);
        EXPECT_EQ(run.console(), lines);
        EXPECT_EQ(masked_files(files_in(dir.path())), files);
    }
}

// A file put under the input's name while the pass ran is not the file that
// was read: the run renames nothing, and both files keep their bytes.
TEST(SideBySide, InputNameTakenByAnotherFileMeanwhileStopsTheReplacement)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to hold a run before its renames";
    const std::string original = "a\tb\r\n";
    const std::string cleaned = "a       b\r\n";
    const std::string newer = "a newer file\r\n";
    TempDir dir;
    write_file(dir / "f.txt", original);
    write_file(dir / "newer.txt", newer);
    const std::string trace = dir.path().string() + ".trace";
    // The first flush to the disk is the copy's, right before the renames.
    StartedRun run(dir, "run", {"f.txt", "/REPLACE", "/Q", "/-F"},
                   {"strace", "-f", "-o", trace, "-e", "inject=fsync:delay_enter=1000000:when=1"});
    ASSERT_TRUE(wait_until([&] { return read_file(dir / "f.{X}") == cleaned; }));
    ASSERT_EQ(::rename((dir / "newer.txt").c_str(), (dir / "f.txt").c_str()), 0);
    EXPECT_EQ(run.wait(), 255);
    const std::vector<std::string> lines = run.console();
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{text_summary(1), "", "Path/File access error in module VELDANOX at address ####:####"}));
    EXPECT_EQ(files_in(dir.path()), (Files{{"f.txt", newer}, {"f.{X}", cleaned}}));
    std::remove(trace.c_str());
}
