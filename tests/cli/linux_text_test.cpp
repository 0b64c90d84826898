// linux_text_test.cpp - Unix line ends and whole escape sequences run end to
// end: the copy, the report and its line ends, the counts, replace mode.
#include "support/cli_expect.h"
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

using namespace testing_support;

namespace {

using namespace std::string_literals;
using Files = std::map<std::string, std::string>;

// Line ends the rows expect in the report. In these tests a run with /LF ends the report's lines
// with LF even where the input had CR LF, and a run without it ends them with CR LF, so the choice
// follows the option and not the input.
const std::string UNIX = "\n";
const std::string DOS = "\r\n";

// One run from in.txt to out.txt with "/Q" and the default report.
struct PassCase {
    const char* name;
    std::vector<std::string> options;
    std::string input;
    std::string output;
    std::string entries;     // the report's lines after its header
    std::string report_end;  // the line end of the report's header
    // Bad lines in text mode, bad bytes in binary mode. A text line counts once however many
    // faults it has: an escape sequence and a lone CR on one line add 1.
    int bad;
};

// Runs each case and checks its status, its last console line (the summary of
// its mode), the copy and the report.
void expect_passes(const std::vector<PassCase>& cases, bool binary)
{
    // A row gets its own TempDir, since a report left by an earlier row would be kept and appended
    // to, and the comparison of the report would then fail.
    for (const PassCase& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", row.input);
        std::vector<std::string> args = {"in.txt", "out.txt", "/Q"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const CliResult result = run_veldanox(dir.path(), args);
        EXPECT_EQ(result.status, 0);
        if (!binary) {
            // Under /Q a text pass prints the opening lines and the summary with nothing between
            // them, so the whole console is compared and a stray status line fails the row.
            EXPECT_EQ(console_lines(result.output),
                      concatenated({opening_lines("in.txt", "T", static_cast<int64_t>(row.input.size()), "out.txt",
                                                  "VELDANOX.BAD"),
                                    {text_summary(row.bad)}}));
        } else {
            // A binary pass also shows bad bytes on the console ahead of the summary, so only the
            // last line is compared here.
            EXPECT_EQ(last_console_lines(result.output, 1), std::vector<std::string>{binary_summary(row.bad)});
        }
        // The map is compared as a whole, so a file in it beyond these three fails the row just as
        // a wrong copy does. The report is expected even when nothing is bad; in text mode it is
        // then the header alone.
        EXPECT_EQ(masked_files(result.files),
                  (Files{{"in.txt", row.input},
                         {"out.txt", row.output},
                         {"VELDANOX.BAD", report_header("in.txt", row.report_end) + row.entries}}));
    }
}

// Tells whether a file was touched. Replacing it by a rename brings another inode, while writing
// it in place keeps the inode but moves the modification time, so both are needed to catch either
// way.
struct FileIdentity {
    ino_t inode = 0;
    int64_t modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Follows symbolic links, as stat does. A failed stat gives the all-zero identity instead of
// failing the test by itself.
FileIdentity identity_of(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    // The seconds are widened to 64 bits before the multiplication, so the product is formed in
    // int64_t: 981158400 s becomes 981158400000000000 ns, well inside its range.
    return {status.st_ino, static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

}  // namespace

// CR LF is one line end, but a lone CR or LF is one too, and a line that did not end in a plain LF
// is bad. In "one\n\rtwo\n" the LF ends "one", the CR ends an empty line, and that empty line is
// the one bad entry. A NUL between CR and LF keeps them from pairing: "one" ends at the CR and is
// bad, and the LF then ends a clean empty line.
TEST(LinuxText, UnixLineEndsInTextMode)
{
    // Literals holding a NUL need the s suffix, or the string would stop at it. "\x1a" "b" is
    // written in two pieces because b is a hex digit and would be read as part of the escape. The
    // tab row shows stops every 8 columns: after one character the tab becomes 7 blanks.
    expect_passes(
        {
            {"LF", {"/LF"}, "one\ntwo\n", "one\ntwo\n", "", UNIX, 0},
            {"CR LF", {"/LF"}, "one\r\ntwo\r\n", "one\ntwo\n", "one\ntwo\n", UNIX, 2},
            {"lone CR", {"/LF"}, "one\rtwo\r", "one\ntwo\n", "one\ntwo\n", UNIX, 2},
            {"LF CR ends two lines, the second empty", {"/LF"}, "one\n\rtwo\n", "one\n\ntwo\n", "\n", UNIX, 1},
            {"CR NUL LF is two line ends", {"/LF"}, "one\r\0\ntwo\n"s, "one\n\ntwo\n", "one\n", UNIX, 1},
            {"CR LF then a lone CR", {"/LF"}, "a\r\n\r", "a\n\n", "a\n\n", UNIX, 2},
            {"NUL is dropped", {"/LF"}, "o\0ne\n"s, "one\n", "", UNIX, 0},
            {"Ctrl-Z is an ordinary byte", {"/LF"}, "a\x1a" "b\nc\n", "a>b\nc\n", "a\x1a" "b\n", UNIX, 1},
            {"last line without its end", {"/LF"}, "one\ntwo", "one\ntwo\n", "two\n", UNIX, 1},
            {"tabs and backspaces repaired", {"/LF"}, "a\tb\nx\b_\n", "a       b\nx\n", "a\tb\nx\b_\n", UNIX, 2},
            {"empty file", {"/LF"}, "", "", "", UNIX, 0},
            {"typed in lower case with a dash", {"-lf"}, "one\r\n", "one\n", "one\n", UNIX, 1},
            {"without /LF an LF is a bad byte", {}, "one\ntwo\r\n", "one two\r\n", "one\ntwo\r\n", DOS, 1},
        },
        false);
}

// A complete sequence vanishes from the copy, while the report shows the line with its sequence
// still in it. An ESC that starts no complete sequence on its own line becomes "<" and the bytes
// after it stay as text. Removal comes before backspaces are applied: in "ab\x1b[1m\bc" the
// sequence goes first, so the backspace takes the b and leaves "ac".
TEST(LinuxText, EscapeSequencesGoWhole)
{
    // The tab row counts columns after the ESC has become "<": "a<[1" fills 4, so the tab gives 4
    // blanks. In the last row the 1310 plain lines take 131000 bytes and a block ends at 131072,
    // so the boundary falls 72 bytes into the coloured line, after its opening sequence and 68 of
    // the c's. Changing either length can move the boundary out of that line.
    expect_passes(
        {
            {"colour log", {"/LF", "/-ESC"}, "\x1b[1;31mERROR\x1b[0m: disk\nok\n", "ERROR: disk\nok\n",
             "\x1b[1;31mERROR\x1b[0m: disk\n", UNIX, 1},
            {"title ended by BEL", {"/LF", "/-ESC"}, "\x1b]0;make\x07$ make\n", "$ make\n", "\x1b]0;make\x07$ make\n",
             UNIX, 1},
            {"title ended by ESC backslash", {"/LF", "/-ESC"}, "\x1b]2;t\x1b\\done\n", "done\n",
             "\x1b]2;t\x1b\\done\n", UNIX, 1},
            {"the short kind", {"/LF", "/-ESC"}, "\x1b(B\x1b=\x1b" "7text\n", "text\n", "\x1b(B\x1b=\x1b" "7text\n",
             UNIX, 1},
            {"control sequence cut off at the line end", {"/LF", "/-ESC"}, "abc\x1b[12\n", "abc<[12\n",
             "abc\x1b[12\n", UNIX, 1},
            {"the rest of a sequence on the next line is text", {"/LF", "/-ESC"}, "a\x1b[1\n2mb\n", "a<[1\n2mb\n",
             "a\x1b[1\n", UNIX, 1},
            {"tab inside a control sequence", {"/LF", "/-ESC"}, "a\x1b[1\tmb\n", "a<[1    mb\n", "a\x1b[1\tmb\n",
             UNIX, 1},
            {"NUL inside a sequence is dropped first", {"/LF", "/-ESC"}, "\x1b[\0" "1mx\n"s, "x\n", "\x1b[1mx\n",
             UNIX, 1},
            {"backspace after a sequence", {"/LF", "/-ESC"}, "ab\x1b[1m\bc\n", "ac\n", "ab\x1b[1m\bc\n", UNIX, 1},
            {"sequence and CR LF", {"/LF", "--esc"}, "\x1b[0mx\r\n", "x\n", "\x1b[0mx\n", UNIX, 1},
            {"without /-ESC an ESC is <", {"/LF"}, "\x1b[1mX\n", "<[1mX\n", "\x1b[1mX\n", UNIX, 1},
            {"on DOS text", {"/-ESC"}, "\x1b[32mok\x1b[0m\r\nplain\r\n", "ok\r\nplain\r\n", "\x1b[32mok\x1b[0m\r\n",
             DOS, 1},
            {"sequence and a lone CR", {"/LF", "/-ESC"}, "\x1b[1mx\ry\n", "x\ny\n", "\x1b[1mx\n", UNIX, 1},
            {"CR LF on a plain line between coloured ones", {"/LF", "/-ESC"}, "\x1b[1ma\na\r\n\x1b[1mb\n", "a\na\nb\n",
             "\x1b[1ma\na\n\x1b[1mb\n", UNIX, 3},
            {"ESC alone at the line end", {"/LF", "/-ESC"}, "ab\x1b\n", "ab<\n", "ab\x1b\n", UNIX, 1},
            {"a coloured line of 5000 characters", {"/LF", "/-ESC"}, "\x1b[1m" + std::string(5000, 'x') + "\x1b[0m\n",
             std::string(5000, 'x') + "\n", "\x1b[1m" + std::string(5000, 'x') + "\x1b[0m\n", UNIX, 1},
            // Read in blocks of 128 KiB, the second of which starts inside the line.
            {"a coloured line across two blocks", {"/LF", "/-ESC"},
             repeated(std::string(99, 'p') + "\n", 1310) + "\x1b[1m" + std::string(200, 'c') + "\x1b[0m\n",
             repeated(std::string(99, 'p') + "\n", 1310) + std::string(200, 'c') + "\n",
             "\x1b[1m" + std::string(200, 'c') + "\x1b[0m\n", UNIX, 1},
        },
        false);
}

// Bytes are replaced one for one, so each copy is as long as its input. The report has a single
// entry: the count, then the bad bytes themselves in input order, then the line end. Without /LF,
// "a\r\nb\n" has 3 bad bytes, so the entry shows CR LF LF and then its own CR LF. A clean input
// still gets an entry, with the count 0.
TEST(LinuxText, BinaryModeKeepsLineEndBytesUnderLfAndIgnoresEscapeRemoval)
{
    expect_passes(
        {
            {"/LF keeps CR and LF", {"/BINARY", "/LF"}, "a\r\nb\x01\n\x1a\t", "a\r\nb \n>\t",
             " 2    : \x01\x1a\n", UNIX, 2},
            {"without /LF they are blanks", {"/BINARY"}, "a\r\nb\n", "a  b ", " 3    : \r\n\n\r\n", DOS, 3},
            {"/-ESC changes nothing", {"/BINARY", "/-ESC"}, "\x1b[1mX\r\n", "<[1mX  ", " 3    : \x1b\r\n\r\n", DOS, 3},
            {"/LF and /-ESC", {"/BINARY", "/LF", "/-ESC"}, "\x1b[1mX\n", "<[1mX\n", " 1    : \x1b\n", UNIX, 1},
            {"/LF on clean LF text", {"/BINARY", "/LF"}, "one\ntwo\n", "one\ntwo\n", " 0    : \n", UNIX, 0},
        },
        true);
}

// Leaves out /Q, so that a status line is expected for each line read, whatever ended it.
TEST(LinuxText, StatusLinesCountEveryLineEnd)
{
    // a (LF), an empty line (CR), b (CR), an empty line (NUL dropped, LF), c (no end).
    const std::string input = "a\n\rb\r\0\nc"s;
    TempDir dir;
    write_file(dir / "in.txt", input);
    const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/LF", "/-F"});
    EXPECT_EQ(result.status, 0);
    // The pairs are the line number and the bad lines so far. The first LF is clean (1, 0); the
    // two CRs raise the count to 1 and 2; the LF after the dropped NUL leaves it at 2; the missing
    // end of the last line makes it 3. The size in the opening lines is 8 bytes, the NUL included.
    EXPECT_EQ(console_lines(result.output),
              concatenated({opening_lines("in.txt", "T", static_cast<int64_t>(input.size()), "out.txt", ""),
                            {line_status(1, 0), line_status(2, 1), line_status(3, 2), line_status(4, 2),
                             line_status(5, 3), text_summary(3)}}));
    EXPECT_EQ(result.files, (Files{{"in.txt", input}, {"out.txt", "a\n\nb\n\nc\n"}}));
}

// The new header and entry are appended with LF ends behind older lines ending in CR LF, so one
// report can hold both kinds.
TEST(LinuxText, AnExistingReportKeepsItsBytesAndGetsLfLines)
{
    const std::string earlier = report_header("old.txt") + "x\ty\r\n";
    TempDir dir;
    write_file(dir / "in.txt", "a\tb\r\n");
    write_file(dir / "VELDANOX.BAD", earlier);
    const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/LF", "/Q"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(masked_files(result.files), (Files{{"in.txt", "a\tb\r\n"},
                                                 {"out.txt", "a       b\n"},
                                                 {"VELDANOX.BAD", earlier + report_header("in.txt", UNIX) + "a\tb\n"}}));
}

// The backup must hold the input byte for byte, CR LF included. The third line already ended in
// LF, so it is missing from the report although the file was rewritten.
TEST(LinuxText, ReplaceTurnsCrLfTextIntoLfText)
{
    const std::string input = "one\r\ntwo\r\nthree\n";
    TempDir dir;
    write_file(dir / "in.txt", input);
    const CliResult result = run_veldanox(dir.path(), {"in.txt", "/REPLACE", "/LF", "/Q"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(masked_files(result.files), (Files{{"in.txt", "one\ntwo\nthree\n"},
                                                 {"in.BAK", input},
                                                 {"VELDANOX.BAD", report_header("in.txt", UNIX) + "one\ntwo\n"}}));
}

// With nothing bad the temporary file is deleted and the input stays as it was, so no backup may
// appear. The exit status is then 1, where a replacement that took place gives 0.
TEST(LinuxText, ReplaceLeavesCleanLfTextUntouched)
{
    const std::string input = "one\ntwo\n\nthree\n";
    TempDir dir;
    write_file(dir / "in.txt", input);
    // An old modification time, so that a rewrite of the file would show.
    const struct timespec old_times[2] = {{981158400, 0}, {981158400, 0}};
    // A failure here must stop the test: with a recent time on the file, an in-place write could
    // be harder to tell from no write.
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "in.txt").c_str(), old_times, 0), 0);
    // Must come after the time is set and before the run, or the comparison at the end would see
    // the test's own change.
    const FileIdentity before = identity_of(dir / "in.txt");
    const CliResult result = run_veldanox(dir.path(), {"in.txt", "/REPLACE", "/LF", "/-F", "/Q"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(console_lines(result.output),
              concatenated({replace_opening_lines("in.txt", "T", static_cast<int64_t>(input.size()), "in.{X}", ""),
                            {text_summary(0), "No bad characters found.  Deleting temporary file."}}));
    EXPECT_EQ(result.files, (Files{{"in.txt", input}}));
    EXPECT_TRUE(identity_of(dir / "in.txt") == before) << "the input was replaced or written";
}

namespace {

// The lines of a check on in.txt from the banner to the "Reading file" line.
std::vector<std::string> check_opening(const std::string& mode, int64_t size, const std::string& report)
{
    // The mode is the single letter the console shows, T or B. An empty report name stands for a
    // run with /-F and selects the line saying that there is none.
    return concatenated({banner_lines(),
                         {"Infile file:  in.txt", "  Opening in mode: " + mode, size_line(size),
                          "Checking only: no output file will be written",
                          report.empty() ? NO_REPORT_LINE : "Report on bad characters will be written to " + report,
                          "", READING_LINE}});
}

}  // namespace

// Under /CHECK the status is 0 for clean input and 1 for bad, unlike replace mode, where 1 means
// that nothing needed replacing. The report is still written; the file ruled out is a cleaned
// copy.
TEST(CheckMode, ExitStatusSaysWhetherAnythingWasBadAndNoFileIsWritten)
{
    struct Row {
        const char* name;
        std::vector<std::string> options;
        std::string input;
        int status;
        std::string entries;
        std::string report_end;
    };
    // The status column is also used below as the expected number of bad lines or bytes, so a new
    // row must have at most one; two bad bytes would still exit with 1 but break the summary.
    const std::vector<Row> rows = {
        {"clean DOS text", {"/CHECK"}, "one\r\ntwo\r\n", 0, "", DOS},
        {"bad DOS text", {"/CHECK"}, "one\ttwo\r\nok\r\n", 1, "one\ttwo\r\n", DOS},
        {"clean LF text", {"-check", "/LF"}, "one\ntwo\n", 0, "", UNIX},
        {"CR LF under /LF", {"/LF", "/CHECK"}, "one\r\ntwo\n", 1, "one\n", UNIX},
        {"colours under /-ESC", {"/CHECK", "/LF", "/-ESC"}, "\x1b[1mx\n", 1, "\x1b[1mx\n", UNIX},
        {"clean binary", {"/CHECK", "/BINARY"}, "abc", 0, " 0    : \r\n", DOS},
        {"bad binary", {"/CHECK", "/BINARY"}, "a\x01", 1, " 1    : \x01\r\n", DOS},
        {"LF text in binary under /LF", {"/CHECK", "/BINARY", "/LF"}, "a\nb\n", 0, " 0    : \n", UNIX},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", row.input);
        const FileIdentity before = identity_of(dir / "in.txt");
        std::vector<std::string> args = {"in.txt", "/Q"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const CliResult result = run_veldanox(dir.path(), args);
        EXPECT_EQ(result.status, row.status);
        // Every bad row has one bad line or byte; a binary pass shows it on a line of its own.
        const bool binary = std::find(args.begin(), args.end(), "/BINARY") != args.end();
        // The option is looked up by its exact spelling, so a binary row has to write /BINARY in
        // this form to be given mode B.
        const std::vector<std::string> opening =
            check_opening(binary ? "B" : "T", static_cast<int64_t>(row.input.size()), "VELDANOX.BAD");
        const std::vector<std::string> lines = console_lines(result.output);
        // After the opening come the summary and, in binary mode, one line per bad byte: "a\x01"
        // gives 2 lines, "abc" gives 1. This has to stop the test on a mismatch, since the
        // iterator range below would run past the end of a shorter output.
        ASSERT_EQ(lines.size(), opening.size() + (binary ? 1 + row.status : 1));
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(opening.size())),
                  opening);
        EXPECT_EQ(lines.back(), binary ? binary_summary(row.status) : text_summary(row.status));
        EXPECT_EQ(masked_files(result.files),
                  (Files{{"in.txt", row.input},
                         {"VELDANOX.BAD", report_header("in.txt", row.report_end) + row.entries}}));
        // The report may be added to the directory, but the input must keep both its inode and its
        // modification time.
        EXPECT_TRUE(identity_of(dir / "in.txt") == before) << "the input was replaced or written";
    }
}

// Checking appends to an older report just as a copying run does. Without /LF the new header and
// entry end in CR LF.
TEST(CheckMode, AnExistingReportKeepsItsEarlierBytes)
{
    const std::string earlier = report_header("old.txt") + "x\ty\r\n";
    TempDir dir;
    write_file(dir / "in.txt", "a\tb\r\n");
    write_file(dir / "VELDANOX.BAD", earlier);
    const CliResult result = run_veldanox(dir.path(), {"in.txt", "/CHECK", "/Q"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(masked_files(result.files),
              (Files{{"in.txt", "a\tb\r\n"}, {"VELDANOX.BAD", earlier + report_header("in.txt") + "a\tb\r\n"}}));
}

// The conflict is found wherever /CHECK stands among the arguments. The message repeats an outfile
// as it was typed, case and directory included, but names the option /REPLACE even when it was
// typed as -replace.
TEST(CheckMode, WithAnOutfileOrReplaceIsAUsageError)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"an outfile", {"in.txt", "Out.TXT", "/CHECK"}, "/CHECK cannot be used with Out.TXT"},
        {"an outfile after it", {"in.txt", "-check", "sub/out.txt"}, "/CHECK cannot be used with sub/out.txt"},
        {"replace", {"in.txt", "/CHECK", "/REPLACE"}, "/CHECK cannot be used with /REPLACE"},
        {"replace typed with a dash in lower case", {"in.txt", "-replace", "/check", "/LF"},
         "/CHECK cannot be used with /REPLACE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", "a\tb\r\n");
        const CliResult result = run_veldanox(dir.path(), row.args);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(console_lines(result.output), concatenated({banner_lines(), {row.message}, help_lines()}));
        // The rows do not give /-F, so this also shows that the run stops before a report is
        // created.
        EXPECT_EQ(result.files, (Files{{"in.txt", "a\tb\r\n"}}));
    }
}

// The ESC reaches the program as a single byte on standard input. The abort has a status of its
// own, 254, apart from the 0 and 1 of a finished check and the 255 of a usage error.
TEST(CheckMode, EscAbortsWith254AndWritesNoFile)
{
    struct Row {
        const char* name;
        std::string mode;
    };
    const Row rows[] = {{"text", "/TEXT"}, {"binary", "/BINARY"}};
    const std::string input = "one\ttwo\r\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", input);
        const CliResult result =
            run_veldanox(dir.path(), {"in.txt", "/CHECK", "/Q", "/-F", row.mode}, with_standard_input("\x1b"));
        EXPECT_EQ(result.status, 254);
        // The letter after the slash is the mode shown on the console: "/TEXT" gives T and
        // "/BINARY" gives B. The two abort lines follow the opening directly, with no summary,
        // although the input holds a tab that a finished text check would count.
        EXPECT_EQ(console_lines(result.output),
                  concatenated({check_opening(row.mode.substr(1, 1), static_cast<int64_t>(input.size()), ""),
                                {"Escape pressed.  Aborting...", "Aborted."}}));
        EXPECT_EQ(result.files, (Files{{"in.txt", input}}));
    }
}
