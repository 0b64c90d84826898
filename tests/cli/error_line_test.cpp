// error_line_test.cpp - the line that a fatal end writes on standard error,
// "veldanox: NAME: TEXT", beside its message on the console: what each end
// says, and where the line is left out because standard error is the console.
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/fault_injection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace testing_support;

namespace {

// Two lines, the second bad because of its tab.
const std::string NOTES = "plain\r\ntab\there\r\n";

// Rows that need nothing beyond notes.txt name this function, because the loop calls prepare for
// each row and calling an empty std::function throws.
void no_preparation(const TempDir&) {}

// The console's own lines are as they were: no line of standard error among them.
void expect_console_without_error_line(const CliResult& result)
{
    // Searches the whole console text for the prefix, not just line starts, so the error line is
    // caught even when it is glued to the end of another line.
    EXPECT_EQ(result.output.find("veldanox: "), std::string::npos) << result.output;
}

}  // namespace

// Each row runs in a directory of its own and must end with status 255. Standard error is compared
// whole, so a missing newline, a second line or a differently spelled file name fails the row. The
// name expected is the one given in the arguments, as "./notes.txt" shows.
TEST(ErrorLine, EachFatalEndNamesItsFileAndWhatHappened)
{
    struct Row {
        const char* name;
        std::function<void(const TempDir&)> prepare;
        std::vector<std::string> args;
        std::string error;
        // The default lets rows without key presses leave the field out; only the row that answers
        // "o" sets it.
        std::optional<std::string> keys = std::nullopt;
    };
    // The length rows sit just past the limit of 32766. A third line of 32767 characters is one
    // too long as read. A line of 32760 characters and a tab has only 32761 as read, but 32760 is
    // a multiple of 8, so the tab fills eight columns and the line grows to 32768. In the binary
    // row all 32768 bytes are bad, so the last one is the first past 32767.
    const std::vector<Row> rows = {
        {"input not found", no_preparation, {"missing.txt", "out.txt"},
         "veldanox: missing.txt: No such file or directory\n"},
        {"input a directory",
         [](const TempDir& dir) { std::filesystem::create_directory(dir / "sub"); },
         {"sub", "out.txt"},
         "veldanox: sub: Is a directory\n"},
        {"output in a directory that does not exist", no_preparation, {"notes.txt", "missing/out.txt"},
         "veldanox: missing/out.txt: No such file or directory\n"},
        {"input named again as the output, /OVERWRITE", no_preparation, {"notes.txt", "./notes.txt", "/OVERWRITE"},
         "veldanox: ./notes.txt: already open in this run\n"},
        {"report named as the input", no_preparation, {"notes.txt", "out.txt", "-Fnotes.txt"},
         "veldanox: notes.txt: already open in this run\n"},
        {"read-only output, answered o",
         [](const TempDir& dir) {
             // The content has to be written before the mode drops to 0444, since a read-only file
             // would normally refuse the write.
             write_file(dir / "old.txt", "old\r\n");
             ::chmod((dir / "old.txt").c_str(), 0444);
         },
         {"notes.txt", "old.txt"},
         "veldanox: old.txt: Permission denied\n",
         "o"},
        {"FIFO as the output, /OVERWRITE",
         [](const TempDir& dir) { ASSERT_EQ(::mkfifo((dir / "special").c_str(), 0666), 0); },
         {"notes.txt", "special", "/OVERWRITE"},
         "veldanox: special: not a regular file or a link to one, so it is never deleted\n"},
        {"report a FIFO without a reader",
         [](const TempDir& dir) { ASSERT_EQ(::mkfifo((dir / "pipe.bad").c_str(), 0600), 0); },
         {"notes.txt", "out.txt", "/Q", "/Fpipe.bad"},
         "veldanox: pipe.bad: No such device or address\n"},
        {"report on a full device", no_preparation, {"notes.txt", "out.txt", "-F/dev/full", "/Q"},
         "veldanox: /dev/full: No space left on device\n"},
        {"line too long",
         [](const TempDir& dir) { write_file(dir / "in.txt", "first\r\nsec\tond\r\n" + std::string(32767, 'a')); },
         {"in.txt", "out.txt"},
         "veldanox: in.txt: line 3 is longer than 32766 characters\n"},
        {"line too long once its tabs are expanded",
         [](const TempDir& dir) { write_file(dir / "in.txt", "first\r\n" + std::string(32760, 'a') + "\t\r\n"); },
         {"in.txt", "out.txt"},
         "veldanox: in.txt: line 2 is longer than 32766 characters with its tabs expanded\n"},
        {"32,768th bad byte",
         [](const TempDir& dir) { write_file(dir / "in.bin", std::string(32768, '\0')); },
         {"in.bin", "out.bin", "/BINARY", "/Q"},
         "veldanox: in.bin: more than 32767 bad bytes\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "notes.txt", NOTES);
        // Runs after notes.txt is written. An ASSERT that fails inside a prepare function returns
        // from that function alone, so the run below still takes place, with the test already
        // marked as failed.
        row.prepare(dir);
        CliOptions options;
        options.input = row.keys;
        const CliResult result = run_veldanox(dir.path(), row.args, options);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.error, row.error);
        expect_console_without_error_line(result);
    }
}

// Each row of the errno table that a replace run reaches, through a call made
// to fail: the system's own text for the errno, after the name of the file the
// call was about (a rename's the name it renamed from).
TEST(ErrorLine, AFailedCallGivesTheSystemsTextForItsErrno)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to make the calls fail";
    struct Row {
        const char* name;
        // Each fault gives the system call, which occurrence of it fails, and the errno it
        // returns. With openat, "2" hits the input and "3" the temporary file, as the expected
        // names show. Adding or removing an earlier call of the same kind on these files in the
        // program therefore moves the fault, and the numbers here must follow.
        std::vector<InjectedFault> faults;
        std::string message;  // the console's message, for the row of the table
        std::string error;
    };
    // The console message depends on the step as well as the errno: ENOSPC reads "Too many files"
    // when the copy is opened but "Device I/O error" when it is flushed, while standard error has
    // the same text both times. The lock row is the exception to the system's text, with wording
    // of its own for EAGAIN. The last row needs two faults: the refused link sends the run on to
    // renameat2, whose second call is the one that concerns the copy.
    const std::vector<Row> rows = {
        {"input vanishes before it is opened", {{"openat", "2", "ENOENT"}}, "File not found",
         "veldanox: REPORT.TXT: No such file or directory\n"},
        {"input may not be opened", {{"openat", "2", "EACCES"}}, "Path/File access error",
         "veldanox: REPORT.TXT: Permission denied\n"},
        {"directory on a read-only mount", {{"openat", "3", "EROFS"}}, "Permission denied",
         "veldanox: REPORT.{X}: Read-only file system\n"},
        {"input locked by another run", {{"flock", "1", "EAGAIN"}}, "Permission denied",
         "veldanox: REPORT.TXT: locked by another process\n"},
        {"no room for the temporary file", {{"openat", "3", "ENOSPC"}}, "Too many files",
         "veldanox: REPORT.{X}: No space left on device\n"},
        {"input read fails", {{"read", "1", "EIO"}}, "Device I/O error", "veldanox: REPORT.TXT: Input/output error\n"},
        {"copy past the file size limit", {{"write", "1", "EFBIG"}}, "Disk full", "veldanox: REPORT.{X}: File too large\n"},
        {"copy flush finds the disk full", {{"fsync", "1", "ENOSPC"}}, "Device I/O error",
         "veldanox: REPORT.{X}: No space left on device\n"},
        {"mode change fails", {{"fchmod", "1", "EACCES"}}, "Path/File access error",
         "veldanox: REPORT.{X}: Permission denied\n"},
        {"older backup may not be deleted", {{"unlink", "1", "EACCES"}}, "Path/File access error",
         "veldanox: REPORT.BAK: Permission denied\n"},
        {"input link across disks", {{"link", "1", "EXDEV"}}, "Rename across disks",
         "veldanox: REPORT.TXT: Invalid cross-device link\n"},
        {"input link fails otherwise", {{"link", "1", "EOVERFLOW"}}, "Illegal function call",
         "veldanox: REPORT.TXT: Value too large for defined data type\n"},
        {"copy rename across disks", {{"rename", "1", "EXDEV"}}, "Rename across disks",
         "veldanox: REPORT.{X}: Invalid cross-device link\n"},
        {"no hard links: copy finds the input name taken", {{"link", "1", "EPERM"}, {"renameat2", "2", "EEXIST"}},
         "File already exists", "veldanox: REPORT.{X}: File exists\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "REPORT.TXT", NOTES);
        // Present in every row, so that the unlink row has an older backup to delete.
        write_file(dir / "REPORT.BAK", "an older backup\r\n");
        // The trace goes beside the run's directory, not into it, so it never appears among the
        // files the run works on. That is also why it is removed by hand after the run.
        const std::string trace_path = dir.path().string() + ".trace";
        std::vector<std::string> paths = {".", dir.path().string()};
        // Each file is listed both by its bare name and by its full path, so that a call can be
        // matched whichever way it names the file.
        for (const std::string name : {"REPORT.TXT", "REPORT.{X}", "REPORT.BAK"}) {
            paths.push_back(name);
            paths.push_back(dir / name);
        }
        CliOptions options;
        options.wrapper = strace_wrapper(trace_path, paths, row.faults);
        const CliResult result = run_veldanox(dir.path(), {"REPORT.TXT", "/REPLACE", "/Q", "/-F"}, options);
        std::remove(trace_path.c_str());
        EXPECT_EQ(result.status, 255);
        // Only the last line is compared, because the faults strike at different stages and the
        // lines before it vary with how far the run got.
        EXPECT_EQ(console_lines(result.output).back(), fatal_line(row.message));
        EXPECT_EQ(result.error, row.error);
    }
}

// A terminal, "2>&1" or a second opening of the console's file never get the
// line a second time: the message on the console is all, byte for byte.
TEST(ErrorLine, NotWrittenWhereStandardErrorIsTheConsolesFile)
{
    struct Row {
        const char* name;
        bool error_to_output;
        std::vector<std::string> wrapper;
    };
    // The first row shares one open file between both streams. The second opens the same file anew
    // through /proc/self/fd/1, so the two streams are separate openings of one file; ">>" appends
    // instead of truncating what is already there. The program's path arrives as $0 and its
    // arguments as "$@", and exec puts the program in the shell's place, so the status is the
    // program's own.
    const std::vector<Row> rows = {
        {"2>&1", true, {}},
        {"the console's file opened again", false, {"sh", "-c", "exec \"$0\" \"$@\" 2>>/proc/self/fd/1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "notes.txt", NOTES);
        CliOptions options;
        options.error_to_output = row.error_to_output;
        options.wrapper = row.wrapper;
        const CliResult result = run_veldanox(dir.path(), {"notes.txt", "missing/out.txt"}, options);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({banner_lines(),
                                {"Infile file:  notes.txt", "  Opening in mode: T", size_line(17),
                                 "Output file:  missing/out.txt", "", fatal_line("Path not found")}}));
        // Checks the text itself rather than split lines: the message's own CR LF must be the very
        // last bytes, so nothing may follow it.
        EXPECT_TRUE(mask_addresses(result.output).ends_with(fatal_line("Path not found") + "\r\n"));
        // Both rows steer standard error into the console's file, so this stays empty even if the
        // line were written; the two checks on the output are what would catch it.
        EXPECT_EQ(result.error, "");
    }
}

// Runs in which nothing failed, however they end, leave standard error empty.
TEST(ErrorLine, ARunWithoutFailureWritesNothingThere)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> keys;
        int status;
    };
    // The status says nothing about the error line: the help ends with 255 just as a fatal end
    // does, and Esc with 254, yet neither writes one. Naming the input as its own output is no
    // failure under /-OVERWRITE, whereas /OVERWRITE makes it a fatal end in the first test.
    const std::vector<Row> rows = {
        {"a bad line cleaned", {"notes.txt", "out.txt", "/Q"}, std::nullopt, 0},
        {"the input replaced", {"notes.txt", "/REPLACE", "/Q"}, std::nullopt, 0},
        {"Esc", {"notes.txt", "out.txt"}, "\x1b", 254},
        {"existing output refused", {"notes.txt", "notes.txt", "/-OVERWRITE"}, std::nullopt, 0},
        {"the help", {"/?"}, std::nullopt, 255},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "notes.txt", NOTES);
        CliOptions options;
        options.input = row.keys;
        const CliResult result = run_veldanox(dir.path(), row.args, options);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.error, "");
    }
}
