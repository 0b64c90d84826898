// completion_test.cpp - the end of a finished pass: the summary, and in replace
// mode the deletion of an unneeded copy or the swap of the copy for the input.
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/fault_injection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace {

using namespace std::string_literals;
using Files = std::map<std::string, std::string>;

// One bad line: only its tab changes.
const std::string TABBED = "plain\r\ntab\there\r\n";
const std::string TABBED_CLEANED = "plain\r\ntab     here\r\n";
const std::string OLD_BACKUP = "an older backup\r\n";

const std::string DELETING_LINE = "No bad characters found.  Deleting temporary file.";

// The lines of a replace run on REPORT.TXT in text mode up to the "Reading file" line.
std::vector<std::string> report_txt_opening(int64_t size)
{
    return replace_opening_lines("REPORT.TXT", "T", size, "REPORT.{X}", "");
}

const std::vector<std::string> RENAMING_LINES = {"Renaming REPORT.TXT as REPORT.BAK",
                                                 "Renaming temporary file as REPORT.TXT"};

// Runs the program in dir with standard output a pipe whose reading end is
// already closed, so that every console write fails.
CliResult run_into_closed_pipe(const TempDir& dir, const std::vector<std::string>& args)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    ::close(ends[0]);
    std::vector<std::string> command = {veldanox_binary()};
    command.insert(command.end(), args.begin(), args.end());
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw std::runtime_error("cannot open /dev/null");
    const int child = start_in(dir.path(), command, in, ends[1]);
    ::close(in);
    ::close(ends[1]);
    CliResult result;
    result.status = wait_for_status(child);
    result.files = files_in(dir.path());
    return result;
}

}  // namespace

// Nothing bad: the copy is thrown away and the input stays byte for byte, even
// where the copy would have differed (line ends, NUL, the bytes after Ctrl-Z).
TEST(Completion, NothingBadDeletesTheCopyAndKeepsTheInput)
{
    struct Row {
        const char* name;
        std::string input;
        std::string mode;
        std::vector<std::string> pass_lines;
        std::string summary;
    };
    const std::vector<Row> rows = {
        {"text mode, all lines clean", "clean\r\nlone CR\rnul\0here\r\nlast\x1ajunk\tafter"s, "T", {},
         text_summary(0)},
        {"binary mode, no bad byte", "abc", "B", {}, binary_summary(0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "REPORT.TXT", row.input);
        const std::string mode_word = row.mode == "B" ? "/BINARY" : "/TEXT";
        const CliResult result = run_veldanox(dir.path(), {"REPORT.TXT", "/REPLACE", mode_word, "/Q", "/-F"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({replace_opening_lines("REPORT.TXT", row.mode, static_cast<int64_t>(row.input.size()),
                                                      "REPORT.{X}", ""),
                                row.pass_lines,
                                {row.summary, DELETING_LINE}}));
        EXPECT_EQ(result.files, (Files{{"REPORT.TXT", row.input}}));
    }
}

// Something bad: the input moves to the backup name and the copy takes its place.
TEST(Completion, ReplacementKeepsTheOldInputAsTheBackup)
{
    struct Row {
        const char* name;
        std::string input;
        std::string mode;
        std::optional<std::string> older_backup;
        std::vector<std::string> lines_after_opening;
        std::string cleaned;
    };
    const std::vector<Row> rows = {
        {"only a tab changes, no older backup", TABBED, "T", std::nullopt,
         concatenated({{text_summary(1)}, RENAMING_LINES}), TABBED_CLEANED},
        {"an older backup is killed first", TABBED, "T", OLD_BACKUP,
         concatenated({{text_summary(1), "Killing REPORT.BAK"}, RENAMING_LINES}), TABBED_CLEANED},
        {"binary mode", "a\x01z", "B", OLD_BACKUP,
         concatenated({{bad_character_line(2, 1, 1), binary_summary(1), "Killing REPORT.BAK"},
                       RENAMING_LINES}),
         "a z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "REPORT.TXT", row.input);
        if (row.older_backup)
            write_file(dir / "REPORT.BAK", *row.older_backup);
        const std::string mode_word = row.mode == "B" ? "/BINARY" : "/TEXT";
        const CliResult result = run_veldanox(dir.path(), {"REPORT.TXT", "/REPLACE", mode_word, "/Q", "/-F"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({replace_opening_lines("REPORT.TXT", row.mode, static_cast<int64_t>(row.input.size()),
                                                      "REPORT.{X}", ""),
                                row.lines_after_opening}));
        EXPECT_EQ(result.files, (Files{{"REPORT.BAK", row.input}, {"REPORT.TXT", row.cleaned}}));
    }
}

// Without replace mode the run ends after the summary with status 0, whatever the count.
TEST(Completion, WithoutReplaceTheRunEndsAfterTheSummary)
{
    struct Row {
        const char* name;
        std::string input;
        std::string mode;
        std::vector<std::string> lines_after_opening;
        std::string cleaned;
    };
    const std::vector<Row> rows = {
        {"text mode, a bad line", TABBED, "T", {text_summary(1)}, TABBED_CLEANED},
        {"text mode, nothing bad", "clean\r\n", "T", {text_summary(0)}, "clean\r\n"},
        {"binary mode, a bad byte", "a\x01z", "B", {bad_character_line(2, 1, 1), binary_summary(1)}, "a z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", row.input);
        const std::string mode_word = row.mode == "B" ? "/BINARY" : "/TEXT";
        const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", mode_word, "/Q", "/-F"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({opening_lines("in.txt", row.mode, static_cast<int64_t>(row.input.size()), "out.txt", ""),
                                row.lines_after_opening}));
        EXPECT_EQ(result.files, (Files{{"in.txt", row.input}, {"out.txt", row.cleaned}}));
    }
}

// A backup name that cannot be taken stops the swap before the input is touched.
TEST(Completion, BackupNameThatCannotBeTakenStopsTheSwap)
{
    struct Row {
        const char* name;
        std::function<void(const TempDir&)> prepare;
        std::vector<std::string> lines_after_summary;
        Files files;
    };
    const std::vector<Row> rows = {
        {"read-only older backup",
         [](const TempDir& dir) {
             write_file(dir / "REPORT.BAK", OLD_BACKUP);
             ::chmod((dir / "REPORT.BAK").c_str(), 0444);
         },
         {"Killing REPORT.BAK", "", fatal_line("Path/File access error")},
         {{"REPORT.BAK", OLD_BACKUP}, {"REPORT.TXT", TABBED}, {"REPORT.{X}", TABBED_CLEANED}}},
        // The name exists but does not open for reading, so there is no "Killing" line.
        {"dangling symbolic link as the backup",
         [](const TempDir& dir) { std::filesystem::create_symlink("nowhere", dir / "REPORT.BAK"); },
         {"Renaming REPORT.TXT as REPORT.BAK", "", fatal_line("File already exists")},
         {{"REPORT.BAK", "-> nowhere"}, {"REPORT.TXT", TABBED}, {"REPORT.{X}", TABBED_CLEANED}}},
        {"directory as the backup",
         [](const TempDir& dir) { std::filesystem::create_directory(dir / "REPORT.BAK"); },
         {"Renaming REPORT.TXT as REPORT.BAK", "", fatal_line("File already exists")},
         {{"REPORT.TXT", TABBED}, {"REPORT.{X}", TABBED_CLEANED}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "REPORT.TXT", TABBED);
        row.prepare(dir);
        const CliResult result = run_veldanox(dir.path(), {"REPORT.TXT", "/REPLACE", "/Q", "/-F"});
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({report_txt_opening(17), {text_summary(1)}, row.lines_after_summary}));
        EXPECT_EQ(result.files, row.files);
    }
}

// Inputs that replace mode cannot swap safely are refused right after the input
// line, before the input is opened (a FIFO would wait for a writer) and before
// anything is written: no copy, no report, no backup.
TEST(Completion, InputsThatCannotBeReplacedAreRefused)
{
    struct Row {
        const char* name;
        std::string input;
        bool fifo;
        std::string refusal;
    };
    const std::vector<Row> rows = {
        {"extension of the temporary file", "N.{X}", false,
         "Cannot replace N.{X}: it has the extension of the temporary file"},
        {"extension of the backup file", "N.BAK", false, "Cannot replace N.BAK: it has the extension of the backup file"},
        {"FIFO without a writer", "pipe", true, "Cannot replace pipe: it is not a regular file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        Files files;
        if (row.fifo) {
            ASSERT_EQ(::mkfifo((dir / row.input).c_str(), 0644), 0);
        } else {
            write_file(dir / row.input, TABBED);
            files[row.input] = TABBED;
        }
        // A run that waits for a writer on the FIFO is ended rather than hanging the test.
        CliOptions options;
        options.wrapper = {"timeout", "10"};
        const CliResult result = run_veldanox(dir.path(), {row.input, "/REPLACE", "/Q"}, options);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({banner_lines(), {"Infile file:  " + row.input, row.refusal}}));
        EXPECT_EQ(result.files, files);
        if (row.fifo) {
            EXPECT_EQ(permission_bits(dir / row.input), 0644);
        }
    }
}

// The copy that takes the input's place gets the input's permission bits, and the
// backup keeps them, so a private file stays private.
TEST(Completion, ReplacementKeepsThePermissionBits)
{
    for (const int mode : {0600, 0644, 0640}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        write_file(dir / "REPORT.TXT", TABBED);
        ASSERT_EQ(::chmod((dir / "REPORT.TXT").c_str(), static_cast<mode_t>(mode)), 0);
        const CliResult result = run_veldanox(dir.path(), {"REPORT.TXT", "/REPLACE", "/Q", "/-F"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.files, (Files{{"REPORT.BAK", TABBED}, {"REPORT.TXT", TABBED_CLEANED}}));
        EXPECT_EQ(permission_bits(dir / "REPORT.TXT"), mode);
        EXPECT_EQ(permission_bits(dir / "REPORT.BAK"), mode);
    }
}

// Esc stops the run before completion: the input is untouched and the copy so far
// stays behind, private to its owner whatever the input's mode.
TEST(Completion, EscLeavesAPrivateCopyOfTheLinesSoFar)
{
    TempDir dir;
    write_file(dir / "REPORT.TXT", TABBED);
    ASSERT_EQ(::chmod((dir / "REPORT.TXT").c_str(), 0644), 0);
    // The first key is taken at the test before line 1, the Esc before line 2.
    const CliResult result =
        run_veldanox(dir.path(), {"REPORT.TXT", "/REPLACE", "/-F"}, with_standard_input("k\x1b"));
    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(console_lines(result.output),
              concatenated({report_txt_opening(17),
                            {line_status(1, 0), "Escape pressed.  Aborting...", "Aborted."}}));
    EXPECT_EQ(result.files, (Files{{"REPORT.TXT", TABBED}, {"REPORT.{X}", "plain\r\n"}}));
    EXPECT_EQ(permission_bits(dir / "REPORT.{X}"), 0600);
    EXPECT_EQ(permission_bits(dir / "REPORT.TXT"), 0644);
}

// A link planted under the temporary name is removed, never written through: the
// file it leads to keeps its bytes, and the run goes on as if it were not there.
TEST(Completion, LinkPlantedAsTheTemporaryFileIsNotFollowed)
{
    struct Row {
        const char* name;
        std::function<void(const TempDir&)> plant;
    };
    const std::vector<Row> rows = {
        {"symbolic link",
         [](const TempDir& dir) { std::filesystem::create_symlink("victim.txt", dir / "REPORT.{X}"); }},
        {"hard link",
         [](const TempDir& dir) { std::filesystem::create_hard_link(dir / "victim.txt", dir / "REPORT.{X}"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "REPORT.TXT", TABBED);
        write_file(dir / "victim.txt", "not to be touched\r\n");
        ::chmod((dir / "victim.txt").c_str(), 0644);
        row.plant(dir);
        const CliResult result = run_veldanox(dir.path(), {"REPORT.TXT", "/REPLACE", "/Q", "/-F"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({report_txt_opening(17), {text_summary(1)}, RENAMING_LINES}));
        EXPECT_EQ(result.files, (Files{{"REPORT.BAK", TABBED},
                                       {"REPORT.TXT", TABBED_CLEANED},
                                       {"victim.txt", "not to be touched\r\n"}}));
        EXPECT_EQ(permission_bits(dir / "victim.txt"), 0644);
        EXPECT_EQ(std::filesystem::hard_link_count(dir / "victim.txt"), 1u);
    }
}

// The console is not a file of the run: with nobody reading standard output the
// replacement is still done.
TEST(Completion, ReplacementCompletesWhenStandardOutputIsAClosedPipe)
{
    TempDir dir;
    write_file(dir / "REPORT.TXT", TABBED);
    const CliResult result = run_into_closed_pipe(dir, {"REPORT.TXT", "/REPLACE", "/-F"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.files, (Files{{"REPORT.BAK", TABBED}, {"REPORT.TXT", TABBED_CLEANED}}));
}
