// hostile_names_test.cpp - names planted to redirect a run's writes or to have it
// delete what is no file, outputs the run cannot read, and inputs or reports
// that would make it wait for ever.
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/started_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
const std::string VICTIM = "the victim's own lines\r\n";
constexpr uid_t NOBODY = 65534;

bool setpriv_works()
{
    return std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true >/dev/null 2>&1") == 0;
}

}  // namespace

// A link under the report's name that another user planted never redirects the
// lines; the user's own link (or root's) is followed as the user meant it.
TEST(HostileNames, ReportLinkOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link to another user";
    struct Row {
        const char* name;
        std::string target;
        bool planted;  // the link belongs to another user
        int status;
        std::vector<std::string> last;
        Files files;
    };
    const std::string header = report_header("in.txt");
    const std::vector<Row> rows = {
        {"to a file of someone else", "victim", true, 255,
         {"", fatal_line("Path/File access error")},
         {{"in.txt", TABBED}, {"out.txt", ""}, {"victim", VICTIM}, {"VELDANOX.BAD", "-> victim"}}},
        {"to nothing", "nothing", true, 255,
         {"", fatal_line("Path/File access error")},
         {{"in.txt", TABBED}, {"out.txt", ""}, {"victim", VICTIM}, {"VELDANOX.BAD", "-> nothing"}}},
        {"the user's own", "victim", false, 0, {text_summary(1)},
         {{"in.txt", TABBED}, {"out.txt", CLEANED}, {"victim", VICTIM + header + TABBED}, {"VELDANOX.BAD", "-> victim"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", TABBED);
        write_file(dir / "victim", VICTIM);
        const std::string link = dir / "VELDANOX.BAD";
        std::filesystem::create_symlink(row.target, link);
        if (row.planted) {
            ASSERT_EQ(::lchown(link.c_str(), NOBODY, NOBODY), 0);
        }
        const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/Q"});
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(last_console_lines(result.output, row.last.size()), row.last);
        EXPECT_EQ(masked_files(result.files), row.files);
    }
}

// A FIFO as the report that nobody reads ends the run at once instead of
// hanging in the open.
TEST(HostileNames, ReportFifoWithoutReaderIsUnavailable)
{
    TempDir dir;
    write_file(dir / "in.txt", TABBED);
    ASSERT_EQ(::mkfifo((dir / "pipe.bad").c_str(), 0600), 0);
    const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/Q", "/Fpipe.bad"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(last_console_lines(result.output, 2), (std::vector<std::string>{"", fatal_line("Device unavailable")}));
}

// A link to nothing under the output's name exists: it gets the refusal or is
// replaced by the output itself, and what it points at is never created.
TEST(HostileNames, DanglingLinkAsTheOutputIsAnExistingFile)
{
    struct Row {
        const char* name;
        std::string option;
        std::vector<std::string> last;
        Files files;
    };
    const std::vector<Row> rows = {
        {"refused", "/-OVERWRITE", {"Output file:  out.txt", "Output file already exists.  Specify /OVERWRITE next time"},
         {{"in.txt", TABBED}, {"out.txt", "-> elsewhere"}}},
        {"overwritten", "/OVERWRITE", {text_summary(1)}, {{"in.txt", TABBED}, {"out.txt", CLEANED}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", TABBED);
        std::filesystem::create_symlink("elsewhere", dir / "out.txt");
        const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", row.option, "/Q", "/-F"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(last_console_lines(result.output, row.last.size()), row.last);
        EXPECT_EQ(result.files, row.files);
    }
}

// Links to what may never be deleted, under the output name and the backup name.
TEST(HostileNames, LinksToDevicesAndDirectoriesAreNeverDeleted)
{
    struct Row {
        const char* name;
        std::string link;
        std::string target;
        std::vector<std::string> args;
        std::vector<std::string> last;
        Files files;
    };
    const std::vector<Row> rows = {
        {"output links to /dev/null", "out.txt", "/dev/null", {"in.txt", "out.txt", "/OVERWRITE", "/Q", "/-F"},
         {"Output file:  out.txt", "", fatal_line("Path/File access error")},
         {{"in.txt", TABBED}, {"out.txt", "-> /dev/null"}, {"dir/keep", "kept"}}},
        {"output links to a directory", "out.txt", "dir", {"in.txt", "out.txt", "/OVERWRITE", "/Q", "/-F"},
         {"Output file:  out.txt", "", fatal_line("Path/File access error")},
         {{"in.txt", TABBED}, {"out.txt", "-> dir"}, {"dir/keep", "kept"}}},
        {"old backup links to /dev/null", "in.BAK", "/dev/null", {"in.txt", "/REPLACE", "/Q", "/-F"},
         {"Killing in.BAK", "", fatal_line("Path/File access error")},
         {{"in.txt", TABBED}, {"in.{X}", CLEANED}, {"in.BAK", "-> /dev/null"}, {"dir/keep", "kept"}}},
        {"old backup links to a directory", "in.BAK", "dir", {"in.txt", "/REPLACE", "/Q", "/-F"},
         {"Renaming in.txt as in.BAK", "", fatal_line("File already exists")},
         {{"in.txt", TABBED}, {"in.{X}", CLEANED}, {"in.BAK", "-> dir"}, {"dir/keep", "kept"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", TABBED);
        std::filesystem::create_directory(dir / "dir");
        write_file(dir / "dir/keep", "kept");
        std::filesystem::create_symlink(row.target, dir / row.link);
        const CliResult result = run_veldanox(dir.path(), row.args);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(last_console_lines(result.output, row.last.size()), row.last);
        EXPECT_EQ(result.files, row.files);
    }
}

// An output the user may write but not read still exists: no silent overwrite.
TEST(HostileNames, WriteOnlyOutputOfAnOrdinaryUserGetsTheRefusal)
{
    if (::geteuid() != 0 || !setpriv_works())
        GTEST_SKIP() << "needs root and setpriv to run the program as an ordinary user";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    write_file(dir / "in.txt", TABBED);
    write_file(dir / "out.txt", "kept\r\n");
    ASSERT_EQ(::chown((dir / "out.txt").c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(::chmod((dir / "out.txt").c_str(), 0200), 0);
    CliOptions options;
    options.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/-OVERWRITE", "/Q", "/-F"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(last_console_lines(result.output, 1),
              (std::vector<std::string>{"Output file already exists.  Specify /OVERWRITE next time"}));
    EXPECT_EQ(result.files, (Files{{"in.txt", TABBED}, {"out.txt", "kept\r\n"}}));
}

// A device of NUL bytes has no line end: Esc still stops the run.
TEST(HostileNames, EscStopsAnInputWithoutLineEnds)
{
    TempDir dir;
    int keys[2];
    ASSERT_EQ(::pipe2(keys, O_CLOEXEC), 0);
    StartedRun run(dir, "run", {"/dev/zero", "out.txt", "/Q", "/-F"}, {}, keys[0]);
    ::close(keys[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(::write(keys[1], "\x1b", 1), 1);
    EXPECT_EQ(run.wait(), 254);
    ::close(keys[1]);
    EXPECT_EQ(last_console_lines(run.console(), 2),
              (std::vector<std::string>{"Escape pressed.  Aborting...", "Aborted."}));
    EXPECT_EQ(files_in(dir.path()), (Files{{"out.txt", ""}}));
}

// Opening a FIFO as the input waits for a writer; the set-up lines are out by then.
TEST(HostileNames, SetUpLinesShowWhileAFifoInputWaitsForAWriter)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "feed").c_str(), 0600), 0);
    StartedRun run(dir, "run", {"feed", "out.txt", "/Q", "/-F"});
    EXPECT_TRUE(wait_until([&] { return run.console().find("  Opening in mode: T\r\n") != std::string::npos; }))
        << run.console();
    // The writer lets the open go on.
    const int feed = ::open((dir / "feed").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(::write(feed, "x\r\n", 3), 3);
    ::close(feed);
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(read_file(dir / "out.txt"), "x\r\n");
}
