// replace_faults_test.cpp - every system call of a replace run on its files made
// to fail in turn: the message line, the status, and where the data went.
//
// The run cleans REPORT.TXT, which has one bad line, while an older REPORT.BAK
// exists. On those names and the directory the program makes, in this order:
//   newfstatat 2 the entry REPORT.TXT, 11 its rights at completion
//   openat   1 probe of REPORT.TXT, 2 REPORT.TXT for reading, 3 REPORT.{X} created,
//            4 probe of REPORT.BAK, 5 the entry REPORT.BAK held, 6 REPORT.BAK to lock
//            it for deleting, 7 the directory
//   flock    1 REPORT.TXT, 2 REPORT.{X}, 3 REPORT.BAK
//   read     1 REPORT.TXT, 2 its end
//   close    1 probe of REPORT.TXT, 2 REPORT.TXT, 3 REPORT.{X}, 4 probe of REPORT.BAK,
//            5 REPORT.BAK's lock after deleting, 6 its held entry, 7 the directory
//   write 1, fchown 1, fchmod 1, fsync 1    REPORT.{X} taking the input's place;
//            between fchown and fchmod, flistxattr 1 of REPORT.TXT and the copy's attributes,
//            fremovexattr 1 the ACL that the copy has and REPORT.TXT lacks
//   unlink   1 REPORT.BAK
//   link     1 REPORT.TXT as REPORT.BAK
//   rename   1 REPORT.{X} over REPORT.TXT
//   fsync    2 the directory
// Without hard links each step is a rename that never replaces (renameat2), and
// where renameat2 does not know the no-replace flag, a link and an unlink of the old name.
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/fault_injection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using Files = std::map<std::string, std::string>;

const std::string TABBED = "plain\r\ntab\there\r\n";
const std::string TABBED_CLEANED = "plain\r\ntab     here\r\n";
const std::string OLD_BACKUP = "an older backup\r\n";
const std::string CLEAN = "clean\r\n";

const std::string KILLING = "Killing REPORT.BAK";
const std::string RENAMING_INPUT = "Renaming REPORT.TXT as REPORT.BAK";
const std::string RENAMING_COPY = "Renaming temporary file as REPORT.TXT";

enum class Fixture {
    BadLine,  // REPORT.TXT with a bad line, an older REPORT.BAK
    Clean,    // REPORT.TXT with nothing bad, no backup
    // REPORT.TXT with a bad line and a second name OTHER.TXT, an older REPORT.BAK:
    // written in place. After the older backup is deleted the calls go on with
    //   openat 7 REPORT.BAK created, copy_file_range 1 its bytes, fchown 2,
    //   fsync 2 REPORT.BAK, fsync 3 the directory; openat 9 REPORT.{X} and 10
    //   REPORT.TXT opened again, ftruncate 1 and copy_file_range 2 REPORT.TXT,
    //   fsync 4 REPORT.TXT; unlink 2 REPORT.{X}, fsync 5 the directory.
    HardLinked,
};

// The console of the bad-line run up to the summary, then lines.
std::vector<std::string> after_summary(const std::vector<std::string>& lines)
{
    return concatenated({replace_opening_lines("REPORT.TXT", "T", 17, "REPORT.{X}", ""), {text_summary(1)}, lines});
}

// The console of the bad-line run up to the "Reading file" line, then lines.
std::vector<std::string> after_reading_line(const std::vector<std::string>& lines)
{
    return concatenated({replace_opening_lines("REPORT.TXT", "T", 17, "REPORT.{X}", ""), lines});
}

// The console of the bad-line run up to the mode line, then lines.
std::vector<std::string> after_mode_line(const std::vector<std::string>& lines)
{
    return concatenated({banner_lines(), {"Infile file:  REPORT.TXT", "  Opening in mode: T"}, lines});
}

// The console of the bad-line run up to the temporary-file line, then lines.
std::vector<std::string> after_temporary_line(const std::vector<std::string>& lines)
{
    return after_mode_line(
        concatenated({{size_line(17), "Temporary file being created: REPORT.{X}"}, lines}));
}

const std::vector<std::string> REPLACED_LINES = after_summary({KILLING, RENAMING_INPUT, RENAMING_COPY});

// Where the data lie after each way the run can stop.
const Files UNTOUCHED = {{"REPORT.BAK", OLD_BACKUP}, {"REPORT.TXT", TABBED}};
const Files EMPTY_COPY = {{"REPORT.BAK", OLD_BACKUP}, {"REPORT.TXT", TABBED}, {"REPORT.{X}", ""}};
const Files COPY_BESIDE_INPUT = {{"REPORT.BAK", OLD_BACKUP}, {"REPORT.TXT", TABBED}, {"REPORT.{X}", TABBED_CLEANED}};
const Files COPY_BESIDE_INPUT_NO_BACKUP = {{"REPORT.TXT", TABBED}, {"REPORT.{X}", TABBED_CLEANED}};
const Files INPUT_MOVED_TO_BACKUP = {{"REPORT.BAK", TABBED}, {"REPORT.{X}", TABBED_CLEANED}};
const Files INPUT_UNDER_BOTH_NAMES = {
    {"REPORT.BAK", TABBED}, {"REPORT.TXT", TABBED}, {"REPORT.{X}", TABBED_CLEANED}};
const Files REPLACED = {{"REPORT.BAK", TABBED}, {"REPORT.TXT", TABBED_CLEANED}};

// Where the data of the hard-linked fixture lie: both names always name one file.
const Files LINKED_COPY_BESIDE_INPUT = {{"OTHER.TXT", TABBED}, {"REPORT.TXT", TABBED}, {"REPORT.{X}", TABBED_CLEANED}};
const Files LINKED_BACKUP_MADE = {
    {"OTHER.TXT", TABBED}, {"REPORT.BAK", TABBED}, {"REPORT.TXT", TABBED}, {"REPORT.{X}", TABBED_CLEANED}};
const Files LINKED_INPUT_EMPTIED = {
    {"OTHER.TXT", ""}, {"REPORT.BAK", TABBED}, {"REPORT.TXT", ""}, {"REPORT.{X}", TABBED_CLEANED}};
const Files LINKED_INPUT_WRITTEN = {
    {"OTHER.TXT", TABBED_CLEANED}, {"REPORT.BAK", TABBED}, {"REPORT.TXT", TABBED_CLEANED}, {"REPORT.{X}", TABBED_CLEANED}};
const Files LINKED_REPLACED = {{"OTHER.TXT", TABBED_CLEANED}, {"REPORT.BAK", TABBED}, {"REPORT.TXT", TABBED_CLEANED}};

constexpr int NO_COPY = -1;

struct FaultRow {
    const char* name;
    Fixture fixture;
    std::vector<InjectedFault> faults;
    int status;
    std::vector<std::string> lines;
    Files files;
    int copy_mode;  // the permission bits of REPORT.{X} when it is left, else NO_COPY
};

}  // namespace

TEST(ReplaceFaults, EachFailingCallEndsTheRunWithTheDataUnderOneOfTheNames)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to make system calls fail";

    const std::vector<FaultRow> rows = {
        // Set-up.
        {"input vanishes before it is opened", Fixture::BadLine, {{"openat", "2", "ENOENT"}}, 255,
         after_mode_line({"", fatal_line("File not found")}), UNTOUCHED, NO_COPY},
        {"input may not be opened", Fixture::BadLine, {{"openat", "2", "EACCES"}}, 255,
         after_mode_line({"", fatal_line("Path/File access error")}), UNTOUCHED, NO_COPY},
        {"input's kind cannot be read", Fixture::BadLine, {{"newfstatat", "2", "EIO"}}, 255,
         concatenated({banner_lines(), {"Infile file:  REPORT.TXT", "", fatal_line("Device I/O error")}}), UNTOUCHED,
         NO_COPY},
        {"no room for the temporary file", Fixture::BadLine, {{"openat", "3", "ENOSPC"}}, 255,
         after_temporary_line({"", fatal_line("Too many files")}), UNTOUCHED, NO_COPY},
        {"directory on a read-only mount", Fixture::BadLine, {{"openat", "3", "EROFS"}}, 255,
         after_temporary_line({"", fatal_line("Permission denied")}), UNTOUCHED, NO_COPY},
        // Locks: another run holds the input or the older backup; a file system that cannot lock.
        {"input locked by another run", Fixture::BadLine, {{"flock", "1", "EAGAIN"}}, 255,
         after_mode_line({"", fatal_line("Permission denied")}), UNTOUCHED, NO_COPY},
        {"file system cannot lock", Fixture::BadLine, {{"flock", "1+", "ENOLCK"}}, 0, REPLACED_LINES, REPLACED,
         NO_COPY},
        // The pass. Setting the copy's blocks aside is only a help; without it the run is the same.
        {"file system sets no blocks aside", Fixture::BadLine, {{"fallocate", "1", "EOPNOTSUPP"}}, 0,
         REPLACED_LINES, REPLACED, NO_COPY},
        {"disk too full to set the blocks aside", Fixture::BadLine, {{"fallocate", "1", "ENOSPC"}}, 0,
         REPLACED_LINES, REPLACED, NO_COPY},
        {"input read fails", Fixture::BadLine, {{"read", "1", "EIO"}}, 255,
         after_reading_line({"", fatal_line("Device I/O error")}), EMPTY_COPY, 0600},
        // Completion: the input's rights are read, then the copy is readied with the
        // input still open for its attributes.
        {"input's rights cannot be read", Fixture::BadLine, {{"newfstatat", "11", "EIO"}}, 255,
         after_summary({"", fatal_line("Device I/O error")}), COPY_BESIDE_INPUT, 0600},
        {"copy written to a full disk", Fixture::BadLine, {{"write", "1", "ENOSPC"}}, 255,
         after_summary({"", fatal_line("Disk full")}), EMPTY_COPY, 0600},
        {"copy past the file size limit", Fixture::BadLine, {{"write", "1", "EFBIG"}}, 255,
         after_summary({"", fatal_line("Disk full")}), EMPTY_COPY, 0600},
        {"copy write fails", Fixture::BadLine, {{"write", "1", "EIO"}}, 255,
         after_summary({"", fatal_line("Device I/O error")}), EMPTY_COPY, 0600},
        {"input attributes cannot be read", Fixture::BadLine, {{"flistxattr", "1", "EIO"}}, 255,
         after_summary({"", fatal_line("Device I/O error")}), COPY_BESIDE_INPUT, 0600},
        {"copy's ACL cannot be taken away", Fixture::BadLine, {{"fremovexattr", "1", "ENOSPC"}}, 255,
         after_summary({"", fatal_line("Path/File access error")}), COPY_BESIDE_INPUT, 0600},
        {"file system without attributes", Fixture::BadLine, {{"flistxattr", "1", "EOPNOTSUPP"}}, 0, REPLACED_LINES,
         REPLACED, NO_COPY},
        {"input close fails", Fixture::BadLine, {{"close", "2", "EIO"}}, 255,
         after_summary({"", fatal_line("Device I/O error")}), COPY_BESIDE_INPUT, 0644},
        {"owner may not be given away", Fixture::BadLine, {{"fchown", "1", "EPERM"}}, 0, REPLACED_LINES, REPLACED,
         NO_COPY},
        {"owner change fails", Fixture::BadLine, {{"fchown", "1", "EIO"}}, 255,
         after_summary({"", fatal_line("Device I/O error")}), COPY_BESIDE_INPUT, 0600},
        // A file system that stores no owners or permission bits gives every file the same rights.
        {"file system without owners", Fixture::BadLine, {{"fchown", "1", "ENOSYS"}}, 0, REPLACED_LINES, REPLACED,
         NO_COPY},
        {"file system refuses owners", Fixture::BadLine, {{"fchown", "1", "EOPNOTSUPP"}}, 0, REPLACED_LINES,
         REPLACED, NO_COPY},
        {"mode change refused", Fixture::BadLine, {{"fchmod", "1", "EPERM"}}, 0, REPLACED_LINES, REPLACED, NO_COPY},
        {"file system without permission bits", Fixture::BadLine, {{"fchmod", "1", "ENOSYS"}}, 0, REPLACED_LINES,
         REPLACED, NO_COPY},
        {"file system refuses permission bits", Fixture::BadLine, {{"fchmod", "1", "EOPNOTSUPP"}}, 0, REPLACED_LINES,
         REPLACED, NO_COPY},
        {"mode change fails", Fixture::BadLine, {{"fchmod", "1", "EIO"}}, 255,
         after_summary({"", fatal_line("Device I/O error")}), COPY_BESIDE_INPUT, 0600},
        {"copy flush fails", Fixture::BadLine, {{"fsync", "1", "EIO"}}, 255,
         after_summary({"", fatal_line("Device I/O error")}), COPY_BESIDE_INPUT, 0644},
        {"copy flush finds the disk full", Fixture::BadLine, {{"fsync", "1", "ENOSPC"}}, 255,
         after_summary({"", fatal_line("Device I/O error")}), COPY_BESIDE_INPUT, 0644},
        {"copy close fails", Fixture::BadLine, {{"close", "3", "EIO"}}, 255,
         after_summary({"", fatal_line("Device I/O error")}), COPY_BESIDE_INPUT, 0644},
        // Completion: the swap.
        {"older backup does not open for reading", Fixture::BadLine, {{"openat", "4", "EACCES"}}, 255,
         after_summary({RENAMING_INPUT, "", fatal_line("File already exists")}), COPY_BESIDE_INPUT, 0644},
        {"older backup locked by another run", Fixture::BadLine, {{"flock", "3", "EAGAIN"}}, 255,
         after_summary({KILLING, "", fatal_line("Permission denied")}), COPY_BESIDE_INPUT, 0644},
        {"older backup may not be deleted", Fixture::BadLine, {{"unlink", "1", "EACCES"}}, 255,
         after_summary({KILLING, "", fatal_line("Path/File access error")}), COPY_BESIDE_INPUT, 0644},
        {"older backup on a read-only mount", Fixture::BadLine, {{"unlink", "1", "EROFS"}}, 255,
         after_summary({KILLING, "", fatal_line("Permission denied")}), COPY_BESIDE_INPUT, 0644},
        {"input link across disks", Fixture::BadLine, {{"link", "1", "EXDEV"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, "", fatal_line("Rename across disks")}),
         COPY_BESIDE_INPUT_NO_BACKUP, 0644},
        {"input link fails otherwise", Fixture::BadLine, {{"link", "1", "EOVERFLOW"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, "", fatal_line("Illegal function call")}),
         COPY_BESIDE_INPUT_NO_BACKUP, 0644},
        {"copy rename across disks", Fixture::BadLine, {{"rename", "1", "EXDEV"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, RENAMING_COPY, "", fatal_line("Rename across disks")}),
         INPUT_UNDER_BOTH_NAMES, 0644},
        // A file system without hard links: two renames that never replace.
        {"no hard links: two renames", Fixture::BadLine, {{"link", "1", "EPERM"}}, 0, REPLACED_LINES, REPLACED,
         NO_COPY},
        {"input with too many links: two renames", Fixture::BadLine, {{"link", "1", "EMLINK"}}, 0, REPLACED_LINES,
         REPLACED, NO_COPY},
        {"no hard links: input rename across disks", Fixture::BadLine,
         {{"link", "1", "EPERM"}, {"renameat2", "1", "EXDEV"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, "", fatal_line("Rename across disks")}),
         COPY_BESIDE_INPUT_NO_BACKUP, 0644},
        {"no hard links: copy rename across disks", Fixture::BadLine,
         {{"link", "1", "EPERM"}, {"renameat2", "2", "EXDEV"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, RENAMING_COPY, "", fatal_line("Rename across disks")}),
         INPUT_MOVED_TO_BACKUP, 0644},
        // Nor the no-replace flag: link and unlink instead.
        {"renames by link and unlink", Fixture::BadLine, {{"link", "1", "EPERM"}, {"renameat2", "1+", "EINVAL"}}, 0,
         REPLACED_LINES, REPLACED, NO_COPY},
        {"input link refused", Fixture::BadLine, {{"link", "1+", "EPERM"}, {"renameat2", "1+", "EINVAL"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, "", fatal_line("Path/File access error")}),
         COPY_BESIDE_INPUT_NO_BACKUP, 0644},
        {"no hard links: copy finds the input name taken", Fixture::BadLine,
         {{"link", "1", "EPERM"}, {"renameat2", "2", "EEXIST"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, RENAMING_COPY, "", fatal_line("File already exists")}),
         INPUT_MOVED_TO_BACKUP, 0644},
        {"old input name not unlinked: both names kept", Fixture::BadLine,
         {{"link", "1", "EPERM"}, {"renameat2", "1+", "EINVAL"}, {"unlink", "2", "EIO"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, "", fatal_line("Device I/O error")}), INPUT_UNDER_BOTH_NAMES,
         0644},
        // After the swap: the directory flush.
        // Opening the directory is an open like any other; only the flush itself is 57.
        {"directory does not open", Fixture::BadLine, {{"openat", "7", "EACCES"}}, 255,
         concatenated({REPLACED_LINES, {"", fatal_line("Path/File access error")}}), REPLACED, NO_COPY},
        {"directory flush fails", Fixture::BadLine, {{"fsync", "2", "EIO"}}, 255,
         concatenated({REPLACED_LINES, {"", fatal_line("Device I/O error")}}), REPLACED, NO_COPY},
        {"directory close fails", Fixture::BadLine, {{"close", "7", "EIO"}}, 255,
         concatenated({REPLACED_LINES, {"", fatal_line("Device I/O error")}}), REPLACED, NO_COPY},
        // The existence probe answers false on any failure and never ends the run.
        {"probe close fails", Fixture::BadLine, {{"close", "1", "EIO"}}, 0, REPLACED_LINES, REPLACED, NO_COPY},
        // An input with a second name: the backup is a copy, then the input is written in place.
        {"backup copy cannot be created", Fixture::HardLinked, {{"openat", "7", "ENOSPC"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, "", fatal_line("Too many files")}), LINKED_COPY_BESIDE_INPUT, 0644},
        {"backup copy finds the disk full", Fixture::HardLinked, {{"copy_file_range", "1", "ENOSPC"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, "", fatal_line("Disk full")}), LINKED_COPY_BESIDE_INPUT, 0644},
        {"backup owner change fails", Fixture::HardLinked, {{"fchown", "2", "EIO"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, "", fatal_line("Device I/O error")}), LINKED_BACKUP_MADE, 0644},
        {"backup flush fails", Fixture::HardLinked, {{"fsync", "2", "EIO"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, "", fatal_line("Device I/O error")}), LINKED_BACKUP_MADE, 0644},
        {"backup directory flush fails", Fixture::HardLinked, {{"fsync", "3", "EIO"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, "", fatal_line("Device I/O error")}), LINKED_BACKUP_MADE, 0644},
        {"input does not open for writing", Fixture::HardLinked, {{"openat", "10", "EACCES"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, RENAMING_COPY, "", fatal_line("Path/File access error")}),
         LINKED_BACKUP_MADE, 0644},
        {"input cannot be emptied", Fixture::HardLinked, {{"ftruncate", "1", "EIO"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, RENAMING_COPY, "", fatal_line("Device I/O error")}),
         LINKED_BACKUP_MADE, 0644},
        {"write-back finds the disk full", Fixture::HardLinked, {{"copy_file_range", "2", "ENOSPC"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, RENAMING_COPY, "", fatal_line("Disk full")}), LINKED_INPUT_EMPTIED,
         0644},
        {"write-back flush fails", Fixture::HardLinked, {{"fsync", "4", "EIO"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, RENAMING_COPY, "", fatal_line("Device I/O error")}),
         LINKED_INPUT_WRITTEN, 0644},
        {"copy not deleted after the write-back", Fixture::HardLinked, {{"unlink", "2", "EACCES"}}, 255,
         after_summary({KILLING, RENAMING_INPUT, RENAMING_COPY, "", fatal_line("Path/File access error")}),
         LINKED_INPUT_WRITTEN, 0644},
        {"directory flush after the write-back fails", Fixture::HardLinked, {{"fsync", "5", "EIO"}}, 255,
         concatenated({REPLACED_LINES, {"", fatal_line("Device I/O error")}}), LINKED_REPLACED, NO_COPY},
        // Nothing bad: the copy is deleted instead. Its bytes would all be the
        // input's, so none was written: a copy that cannot go is left empty.
        {"unneeded copy may not be deleted", Fixture::Clean, {{"unlink", "1", "EACCES"}}, 255,
         concatenated({replace_opening_lines("REPORT.TXT", "T", 7, "REPORT.{X}", ""),
                       {text_summary(0), "No bad characters found.  Deleting temporary file.", "",
                        fatal_line("Path/File access error")}}),
         (Files{{"REPORT.TXT", CLEAN}, {"REPORT.{X}", ""}}), 0600},
        {"unneeded copy vanished", Fixture::Clean, {{"unlink", "1", "ENOENT"}}, 255,
         concatenated({replace_opening_lines("REPORT.TXT", "T", 7, "REPORT.{X}", ""),
                       {text_summary(0), "No bad characters found.  Deleting temporary file.", "",
                        fatal_line("File not found")}}),
         (Files{{"REPORT.TXT", CLEAN}, {"REPORT.{X}", ""}}), 0600},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        // Shared memory is never asked to set blocks aside, so no such call can fail there.
        if (on_shared_memory(dir.path()) && row.faults.front().syscall == "fallocate")
            continue;
        if (row.fixture != Fixture::Clean) {
            write_file(dir / "REPORT.TXT", TABBED);
            write_file(dir / "REPORT.BAK", OLD_BACKUP);
            if (row.fixture == Fixture::HardLinked)
                std::filesystem::create_hard_link(dir / "REPORT.TXT", dir / "OTHER.TXT");
        } else {
            write_file(dir / "REPORT.TXT", CLEAN);
        }
        const std::string trace_path = dir.path().string() + ".trace";
        std::vector<std::string> paths = {".", dir.path().string()};
        for (const std::string name : {"REPORT.TXT", "REPORT.{X}", "REPORT.BAK"}) {
            paths.push_back(name);
            paths.push_back(dir / name);
        }
        CliOptions options;
        options.wrapper = strace_wrapper(trace_path, paths, row.faults);
        const CliResult result = run_veldanox(dir.path(), {"REPORT.TXT", "/REPLACE", "/Q", "/-F"}, options);
        const std::string trace = read_file(trace_path);
        std::remove(trace_path.c_str());

        EXPECT_NE(trace.find("(INJECTED)"), std::string::npos) << "no call was failed; the trace:\n" << trace;
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(console_lines(result.output), row.lines);
        EXPECT_EQ(result.files, row.files);
        EXPECT_EQ(permission_bits(dir / "REPORT.{X}"), row.copy_mode);
    }
}
