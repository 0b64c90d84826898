// linked_inputs_test.cpp - replace mode on inputs reached through links: a
// symbolic link's target is replaced and the link stays a link; a file with
// several names is written in place, so that every name sees the cleaned text.
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/fault_injection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace testing_support;

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::string TABBED = "plain\r\ntab\there\r\n";
const std::string TABBED_CLEANED = "plain\r\ntab     here\r\n";
const std::string OLD_BACKUP = "an older backup\r\n";

struct stat status_of(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// The lines of a replace run in text mode on input whose file is replaced
// under the name replaced, one bad line in 17 bytes, no report.
std::vector<std::string> replace_lines(const std::string& input, const std::string& replaced_stem,
                                       const std::vector<std::string>& after_summary)
{
    return concatenated({replace_opening_lines(input, "T", 17, replaced_stem + ".{X}", ""),
                         {text_summary(1)},
                         after_summary});
}

std::vector<std::string> renaming_lines(const std::string& stem)
{
    return {"Renaming " + stem + ".TXT as " + stem + ".BAK", "Renaming temporary file as " + stem + ".TXT"};
}

}  // namespace

// The file a symbolic link leads to, followed to the end, is the one replaced,
// as if its own path had been typed: the temporary and backup names stand beside
// it and the lines name it by its real path; the link keeps its text.
TEST(LinkedInputs, SymbolicLinkInputReplacesItsTargetAndStaysALink)
{
    struct Row {
        const char* name;
        std::string target;  // where the file replaced lies, below the directory
        // Makes the links in dir, whose real path is real.
        std::function<void(const TempDir& dir, const std::string& real)> link;
        Files links;  // the links as files_in shows them
    };
    const std::vector<Row> rows = {
        {"relative link", "NOTES.TXT", [](const TempDir& dir, const std::string&) { fs::create_symlink("NOTES.TXT", dir / "INPUT"); },
         {{"INPUT", "-> NOTES.TXT"}}},
        {"absolute link", "NOTES.TXT",
         [](const TempDir& dir, const std::string& real) { fs::create_symlink(real + "/NOTES.TXT", dir / "INPUT"); }, {}},
        {"chain of two links", "NOTES.TXT",
         [](const TempDir& dir, const std::string&) {
             fs::create_symlink("MIDDLE", dir / "INPUT");
             fs::create_symlink("NOTES.TXT", dir / "MIDDLE");
         },
         {{"INPUT", "-> MIDDLE"}, {"MIDDLE", "-> NOTES.TXT"}}},
        {"target in another directory", "sub/NOTES.TXT",
         [](const TempDir& dir, const std::string&) { fs::create_symlink("sub/NOTES.TXT", dir / "INPUT"); }, {{"INPUT", "-> sub/NOTES.TXT"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string real = fs::canonical(dir.path()).string();
        fs::create_directory(dir / "sub");
        write_file(dir / row.target, TABBED);
        ::chmod((dir / row.target).c_str(), 0640);
        row.link(dir, real);
        Files links = row.links;
        if (links.empty())
            links["INPUT"] = "-> " + real + "/NOTES.TXT";

        const CliResult result = run_veldanox(dir.path(), {"INPUT", "/REPLACE", "/Q", "/-F"});
        EXPECT_EQ(result.status, 0);
        const std::string stem = real + "/" + row.target.substr(0, row.target.size() - 4);
        EXPECT_EQ(console_lines(result.output), replace_lines("INPUT", stem, renaming_lines(stem)));
        Files expected = links;
        const std::string backup = row.target.substr(0, row.target.size() - 4) + ".BAK";
        expected[row.target] = TABBED_CLEANED;
        expected[backup] = TABBED;
        EXPECT_EQ(result.files, expected);
        EXPECT_TRUE(fs::is_symlink(dir / "INPUT"));
        EXPECT_EQ(permission_bits(dir / row.target), 0640);
        EXPECT_EQ(permission_bits(dir / backup), 0640);
    }
}

// A file with several names is written in place: every name keeps the one
// inode and shows the cleaned text, and the backup is a copy of its own with
// the original's bytes and rights. A backup name that is itself a second name
// of the input (an earlier replacement interrupted) goes as any older backup.
TEST(LinkedInputs, InputWithSeveralNamesIsWrittenInPlace)
{
    struct Row {
        const char* name;
        std::vector<std::string> other_names;  // further names of REPORT.TXT
        bool older_backup;                      // a REPORT.BAK of its own
        bool in_place;                          // false: replaced by renames
    };
    const std::vector<Row> rows = {
        {"second name beside it", {"OTHER.TXT"}, false, true},
        {"second name in another directory, an older backup", {"sub/OTHER.TXT"}, true, true},
        {"backup name a second name of the input", {"REPORT.BAK"}, false, false},
        {"backup name and a third name", {"REPORT.BAK", "OTHER.TXT"}, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        fs::create_directory(dir / "sub");
        write_file(dir / "REPORT.TXT", TABBED);
        ::chmod((dir / "REPORT.TXT").c_str(), 0640);
        for (const std::string& name : row.other_names)
            fs::create_hard_link(dir / "REPORT.TXT", dir / name);
        if (row.older_backup)
            write_file(dir / "REPORT.BAK", OLD_BACKUP);
        const ino_t inode = status_of(dir / "REPORT.TXT").st_ino;

        const CliResult result = run_veldanox(dir.path(), {"REPORT.TXT", "/REPLACE", "/Q", "/-F"});
        EXPECT_EQ(result.status, 0);
        std::vector<std::string> after = renaming_lines("REPORT");
        if (row.older_backup || row.other_names.front() == "REPORT.BAK")
            after.insert(after.begin(), "Killing REPORT.BAK");
        EXPECT_EQ(console_lines(result.output), replace_lines("REPORT.TXT", "REPORT", after));
        Files expected = {{"REPORT.TXT", TABBED_CLEANED}, {"REPORT.BAK", TABBED}};
        for (const std::string& name : row.other_names) {
            if (name != "REPORT.BAK")
                expected[name] = TABBED_CLEANED;
        }
        EXPECT_EQ(result.files, expected);
        // As ls -li shows them: one inode under every name but the backup's.
        EXPECT_EQ(status_of(dir / "REPORT.TXT").st_ino == inode, row.in_place);
        for (const std::string& name : row.other_names) {
            if (name != "REPORT.BAK") {
                EXPECT_EQ(status_of(dir / name).st_ino, inode) << name;
            }
        }
        EXPECT_NE(status_of(dir / "REPORT.BAK").st_ino, status_of(dir / "REPORT.TXT").st_ino);
        EXPECT_EQ(status_of(dir / "REPORT.BAK").st_nlink, 1u);
        EXPECT_EQ(permission_bits(dir / "REPORT.TXT"), 0640);
        EXPECT_EQ(permission_bits(dir / "REPORT.BAK"), 0640);
    }
}

// A read-only file with several names would be written all the same: the run
// stops before the backup is made, and every name keeps the original.
TEST(LinkedInputs, ReadOnlyInputWithSeveralNamesIsRefusedBeforeTheBackup)
{
    TempDir dir;
    write_file(dir / "REPORT.TXT", TABBED);
    write_file(dir / "REPORT.BAK", OLD_BACKUP);
    fs::create_hard_link(dir / "REPORT.TXT", dir / "OTHER.TXT");
    ::chmod((dir / "REPORT.TXT").c_str(), 0444);
    const CliResult result = run_veldanox(dir.path(), {"REPORT.TXT", "/REPLACE", "/Q", "/-F"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(console_lines(result.output), replace_lines("REPORT.TXT", "REPORT", {"", fatal_line("Path/File access error")}));
    EXPECT_EQ(result.files, (Files{{"OTHER.TXT", TABBED},
                                   {"REPORT.BAK", OLD_BACKUP},
                                   {"REPORT.TXT", TABBED},
                                   {"REPORT.{X}", TABBED_CLEANED}}));
    EXPECT_EQ(result.error, "veldanox: REPORT.TXT: Permission denied\n");
    EXPECT_EQ(permission_bits(dir / "REPORT.TXT"), 0444);
}
