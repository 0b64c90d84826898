// fatal_error_test.cpp - runs that end with a fatal error: the message line on the
// redirected console, exit status 255, and what the files hold afterwards.
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/fault_injection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace testing_support;

namespace {

using Files = std::map<std::string, std::string>;

// Two lines, the second bad because of its tab.
const std::string NOTES = "plain\r\ntab\there\r\n";
const std::string NOTES_CLEANED = "plain\r\ntab     here\r\n";

// The console up to the output line of a run on notes.txt in text mode.
std::vector<std::string> lines_up_to_output(const std::string& output)
{
    return concatenated({banner_lines(),
                         {"Infile file:  notes.txt", "  Opening in mode: T", size_line(17),
                          "Output file:  " + output}});
}

// Runs the program in dir with a new pseudo-terminal as standard input and
// standard output redirected to a file. A run that waits for a key on the
// terminal is ended by timeout (status 124) instead of hanging the test.
CliResult run_with_terminal_input(const TempDir& dir, const std::vector<std::string>& args)
{
    CliOptions options;
    options.input_from_terminal = true;
    options.wrapper = {"timeout", "20"};
    return run_veldanox(dir.path(), args, options);
}

void make_read_only_old_file(const TempDir& dir)
{
    write_file(dir / "old.txt", "old\r\n");
    ::chmod((dir / "old.txt").c_str(), 0444);
}

// Runs notes.txt onto the node "special" with /OVERWRITE and checks the refusal.
void expect_special_output_kept(const TempDir& dir, mode_t kind)
{
    const CliResult result = run_veldanox(dir.path(), {"notes.txt", "special", "/OVERWRITE"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(console_lines(result.output),
              concatenated({lines_up_to_output("special"), {"", fatal_line("Path/File access error")}}));
    EXPECT_EQ(result.files, (Files{{"notes.txt", NOTES}}));
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "special").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, kind);
}

}  // namespace

// Failures found while the files are set up: the run ends before any line is read.
TEST(FatalError, SetUpFailuresEndTheRunWithTheirMessage)
{
    struct Row {
        const char* name;
        std::function<void(const TempDir&)> prepare;
        std::vector<std::string> args;
        std::optional<std::string> keys;
        std::vector<std::string> lines_after_output;
        Files files;
    };
    const std::vector<Row> rows = {
        {"input named again as the output, /OVERWRITE",
         [](const TempDir&) {},
         {"notes.txt", "notes.txt", "/OVERWRITE"},
         std::nullopt,
         {"", fatal_line("File already open")},
         {{"notes.txt", NOTES}}},
        {"input named again in another spelling, answered O",
         [](const TempDir&) {},
         {"notes.txt", "./notes.txt"},
         "O",
         {"Output file ./notes.txt already exists.", "Overwrite or Quit (O,Q)? O", "",
          fatal_line("File already open")},
         {{"notes.txt", NOTES}}},
        {"report named as the input",
         [](const TempDir&) {},
         {"notes.txt", "out.txt", "-Fnotes.txt"},
         std::nullopt,
         {"Report on bad characters will be written to notes.txt", "", "", fatal_line("File already open")},
         {{"notes.txt", NOTES}, {"out.txt", ""}}},
        {"report named as the output",
         [](const TempDir&) {},
         {"notes.txt", "out.txt", "-Fout.txt"},
         std::nullopt,
         {"Report on bad characters will be written to out.txt", "", "", fatal_line("File already open")},
         {{"notes.txt", NOTES}, {"out.txt", ""}}},
        {"report a hard link to the input",
         [](const TempDir& dir) { std::filesystem::create_hard_link(dir / "notes.txt", dir / "link.txt"); },
         {"notes.txt", "out.txt", "-Flink.txt"},
         std::nullopt,
         {"Report on bad characters will be written to link.txt", "", "", fatal_line("File already open")},
         {{"link.txt", NOTES}, {"notes.txt", NOTES}, {"out.txt", ""}}},
        {"output in a directory that does not exist",
         [](const TempDir&) {},
         {"notes.txt", "missing/out.txt"},
         std::nullopt,
         {"", fatal_line("Path not found")},
         {{"notes.txt", NOTES}}},
        {"read-only output, /OVERWRITE",
         make_read_only_old_file,
         {"notes.txt", "old.txt", "/OVERWRITE"},
         std::nullopt,
         {"", fatal_line("Path/File access error")},
         {{"notes.txt", NOTES}, {"old.txt", "old\r\n"}}},
        {"read-only output, answered o",
         make_read_only_old_file,
         {"notes.txt", "old.txt"},
         "o",
         {"Output file old.txt already exists.", "Overwrite or Quit (O,Q)? o", "",
          fatal_line("Path/File access error")},
         {{"notes.txt", NOTES}, {"old.txt", "old\r\n"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "notes.txt", NOTES);
        row.prepare(dir);
        CliOptions options;
        options.input = row.keys;
        const CliResult result = run_veldanox(dir.path(), row.args, options);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({lines_up_to_output(row.args[1]), row.lines_after_output}));
        // The message line stands on a line of its own, after an empty one, and is ended.
        EXPECT_TRUE(mask_addresses(result.output).ends_with("\r\n\r\n" + row.lines_after_output.back() + "\r\n"));
        EXPECT_EQ(result.files, row.files);
        // Root may write any file, but a read-only one keeps its mode.
        if (row.files.contains("old.txt")) {
            EXPECT_EQ(permission_bits(dir / "old.txt"), 0444);
        }
    }
}

// "/OVERWRITE" with a FIFO as the output: the node is not a file and is never deleted.
TEST(FatalError, FifoAsOutputIsNeverDeleted)
{
    TempDir dir;
    write_file(dir / "notes.txt", NOTES);
    ASSERT_EQ(::mkfifo((dir / "special").c_str(), 0666), 0);
    expect_special_output_kept(dir, S_IFIFO);
}

// The same for a device node like /dev/full, made in the test's own directory so
// that a faulty run cannot remove a node of the system.
TEST(FatalError, DeviceAsOutputIsNeverDeleted)
{
    TempDir dir;
    write_file(dir / "notes.txt", NOTES);
    if (::mknod((dir / "special").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "needs root to make a device node";
    expect_special_output_kept(dir, S_IFCHR);
}

// /dev/full takes the report's lines without complaint until they are written out
// at the close, after the summary; the output is complete by then.
TEST(FatalError, ReportOnAFullDeviceFailsWhenItIsClosed)
{
    TempDir dir;
    write_file(dir / "notes.txt", NOTES);
    const CliResult result = run_veldanox(dir.path(), {"notes.txt", "out.txt", "-F/dev/full", "/Q"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(console_lines(result.output),
              concatenated({opening_lines("notes.txt", "T", 17, "out.txt", "/dev/full"),
                            {text_summary(1), "", fatal_line("Disk full")}}));
    EXPECT_EQ(result.files, (Files{{"notes.txt", NOTES}, {"out.txt", NOTES_CLEANED}}));
}

// The report is closed after the temporary file, so the failure stops the
// replacement before its first rename: input and copy are both still there.
TEST(FatalError, ReportOnAFullDeviceStopsTheReplacement)
{
    TempDir dir;
    write_file(dir / "NOTES.TXT", NOTES);
    const CliResult result = run_veldanox(dir.path(), {"NOTES.TXT", "/REPLACE", "-F/dev/full", "/Q"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(console_lines(result.output),
              concatenated({replace_opening_lines("NOTES.TXT", "T", 17, "NOTES.{X}", "/dev/full"),
                            {text_summary(1), "", fatal_line("Disk full")}}));
    EXPECT_EQ(result.files, (Files{{"NOTES.TXT", NOTES}, {"NOTES.{X}", NOTES_CLEANED}}));
}

// Esc fixes status 254 before the channels are closed; a close that fails then
// still prints its message line, and the status stays 254.
TEST(FatalError, FullDeviceAfterEscapeKeepsStatus254)
{
    TempDir dir;
    write_file(dir / "notes.txt", NOTES);
    const CliResult result =
        run_veldanox(dir.path(), {"notes.txt", "out.txt", "-F/dev/full"}, with_standard_input("\x1b"));
    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(console_lines(result.output),
              concatenated({opening_lines("notes.txt", "T", 17, "out.txt", "/dev/full"),
                            {"Escape pressed.  Aborting...", "Aborted.", "", fatal_line("Disk full")}}));
    EXPECT_EQ(result.files, (Files{{"notes.txt", NOTES}, {"out.txt", ""}}));
}

// The output lies on a disk that fills up during the pass; the report lies on
// another disk and is closed normally with the bad lines read until then.
TEST(FatalError, DiskThatFillsUpDuringThePass)
{
    TempDir dir;
    SmallDisk disk(dir / "small", 64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "needs root to mount a tmpfs (" << disk.why() << ")";

    // More lines than the writer's buffer holds, so that it is written out
    // before the end.
    std::string input;
    std::string cleaned;
    for (int i = 0; i < 60000; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%05d", i);
        input += "line " + std::string(number) + " with a tab\there\r\n";
        cleaned += "line " + std::string(number) + " with a tab   here\r\n";
    }
    write_file(dir / "big.txt", input);
    const CliResult result = run_veldanox(dir.path(), {"big.txt", "small/out.txt", "/Q"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(console_lines(result.output),
              concatenated({opening_lines("big.txt", "T", static_cast<int64_t>(input.size()), "small/out.txt",
                                          "VELDANOX.BAD"),
                            {"", fatal_line("Disk full")}}));

    ASSERT_EQ(result.files.size(), 3u);
    EXPECT_EQ(result.files.at("big.txt"), input);
    // The output holds what the disk took of the bytes written, a beginning of the
    // cleaned copy that the run did not finish.
    const std::string& output = result.files.at("small/out.txt");
    EXPECT_FALSE(output.empty());
    EXPECT_LT(output.size(), cleaned.size());
    EXPECT_EQ(output, cleaned.substr(0, output.size()));
    // The report holds its header and every line read before the failure, each as
    // read and whole; the output cannot be ahead of the lines read.
    const std::string report = masked_report(result.files.at("VELDANOX.BAD"));
    const std::string header = report_header("big.txt");
    ASSERT_EQ(report.substr(0, header.size()), header);
    const std::string entries = report.substr(header.size());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries, input.substr(0, entries.size()));
    EXPECT_EQ(entries.substr(entries.size() - 2), "\r\n");
    std::size_t end_of_lines_read = 0;
    for (std::size_t at = entries.find("\r\n"); at != std::string::npos; at = entries.find("\r\n", at + 2))
        end_of_lines_read = cleaned.find("\r\n", end_of_lines_read) + 2;
    EXPECT_LE(output.size(), end_of_lines_read);
}

// A binary output sets its blocks aside at the start. On a disk too small for
// all of it the writes still fill the disk before "Disk full"; on one just large
// enough the run completes.
TEST(FatalError, BinaryOutputOnASmallDisk)
{
    TempDir dir;
    SmallDisk disk(dir / "small", 256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "needs root to mount a tmpfs (" << disk.why() << ")";
    struct Row {
        const char* name;
        std::size_t size;
        int status;
    };
    const Row rows[] = {
        {"fits", 200 * 1024, 0},
        {"does not fit", 1024 * 1024, 255},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string input(row.size, 'a');
        for (std::size_t i = 0; i < input.size(); i += 1000)
            input[i] = '\t';
        input[123] = '\xc9';
        std::string cleaned = input;
        cleaned[123] = '+';
        write_file(dir / "in.bin", input);
        std::filesystem::remove(std::filesystem::path(dir / "small") / "out.bin");
        const CliResult result = run_veldanox(dir.path(), {"in.bin", "small/out.bin", "/BINARY", "/Q", "/-F"});
        EXPECT_EQ(result.status, row.status);
        const std::string& output = result.files.at("small/out.bin");
        if (row.status == 0) {
            EXPECT_EQ(output, cleaned);
            continue;
        }
        EXPECT_EQ(console_lines(result.output).back(), fatal_line("Disk full"));
        // Nearly all of the disk went to the output before it was full.
        EXPECT_GT(output.size(), 200u * 1024);
        EXPECT_EQ(output, cleaned.substr(0, output.size()));
    }
}

// With a person at the keyboard but the console redirected, the message goes to
// the redirected output and the run ends at once, without "Press any key".
TEST(FatalError, RedirectedOutputDoesNotWaitForAKeyAtTheTerminal)
{
    TempDir dir;
    write_file(dir / "notes.txt", NOTES);
    const CliResult result = run_with_terminal_input(dir, {"notes.txt", "notes.txt", "/OVERWRITE"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(console_lines(result.output),
              concatenated({lines_up_to_output("notes.txt"), {"", fatal_line("File already open")}}));
    EXPECT_EQ(mask_addresses(result.output).substr(result.output.find("Output file:  ")),
              "Output file:  notes.txt\r\n\r\n" + fatal_line("File already open") + "\r\n");
    EXPECT_EQ(result.files, (Files{{"notes.txt", NOTES}}));
}

// A channel that fails while the others are closed after a fatal error adds a
// second message line; the status stays 255.
TEST(FatalError, FailureWhileClosingAfterAFatalErrorAddsASecondLine)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to make a read fail";
    TempDir dir;
    write_file(dir / "notes.txt", NOTES);
    const std::string trace_path = dir.path().string() + ".trace";
    CliOptions options;
    options.wrapper = strace_wrapper(trace_path, {"notes.txt", dir / "notes.txt"}, {{"read", "1", "EIO"}});
    const CliResult result = run_veldanox(dir.path(), {"notes.txt", "out.txt", "-F/dev/full", "/Q"}, options);
    std::remove(trace_path.c_str());
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(console_lines(result.output),
              concatenated({opening_lines("notes.txt", "T", 17, "out.txt", "/dev/full"),
                            {"", fatal_line("Device I/O error"), "", fatal_line("Disk full")}}));
    EXPECT_EQ(result.files, (Files{{"notes.txt", NOTES}, {"out.txt", ""}}));
}
