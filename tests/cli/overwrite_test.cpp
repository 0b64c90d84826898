// overwrite_test.cpp - an output file that exists already: refused, overwritten, or
// asked about, with the answers coming from a redirected standard input.
#include "support/cli_expect.h"
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using Files = std::map<std::string, std::string>;

const std::string NOTES = "plain\r\ntab\there\r\n";
const std::string NOTES_CLEANED = "plain\r\ntab     here\r\n";
const std::string OLD_OUTPUT = "old output\r\n";

// The question as the redirected console shows it: its first line, then the
// prompt, which waits for the key on the same line.
const std::string QUESTION = "Output file out.txt already exists.\r\nOverwrite or Quit (O,Q)? ";

// The redirected console of a run on notes.txt up to its output line, byte for byte.
std::string bytes_up_to_output_line()
{
    std::string bytes;
    for (const std::string& line : banner_lines())
        bytes += line + "\r\n";
    bytes += "Infile file:  notes.txt\r\n  Opening in mode: T\r\n" + size_line(17) + "\r\n";
    bytes += "Output file:  out.txt\r\n";
    return bytes;
}

}  // namespace

// Runs that end at the check: nothing after it is shown, nothing is written, and
// the status is 0, as for any end that fixed no code. No clock time is shown
// before the check, so the whole console is compared byte for byte.
TEST(Overwrite, RunsThatEndAtTheCheckLeaveTheOutputAlone)
{
    struct Row {
        const char* name;
        std::vector<std::string> options;
        std::optional<std::string> keys;
        std::string after_output_line;
    };
    const std::vector<Row> rows = {
        {"refused with /-OVERWRITE", {"/-OVERWRITE"}, std::nullopt,
         "Output file already exists.  Specify /OVERWRITE next time\r\n"},
        {"lower-case n quits", {}, "n", QUESTION + "n\r\n"},
        {"Q quits", {}, "Q", QUESTION + "Q\r\n"},
        {"standard input that is empty", {}, "", QUESTION},
        {"A is refused, then the input ends", {}, "A", QUESTION + "A\r\n" + QUESTION},
        // Each byte is a key. The echo of CR and of LF is a line end of its own,
        // followed by the line end of the echo.
        {"x, CR and LF are refused one by one", {}, "x\r\n",
         QUESTION + "x\r\n" + QUESTION + "\r\n\r\n" + QUESTION + "\r\n\r\n" + QUESTION},
        // The bytes of a cursor key are three keys when standard input is a file.
        {"ESC [ A is three refused keys", {}, "\x1b[A",
         QUESTION + "\x1b\r\n" + QUESTION + "[\r\n" + QUESTION + "A\r\n" + QUESTION},
        {"Esc is refused and does not abort", {}, "\x1bq", QUESTION + "\x1b\r\n" + QUESTION + "q\r\n"},
        {"/OVERASK after /-OVERWRITE asks", {"/-OVERWRITE", "/OVERASK"}, "q", QUESTION + "q\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "notes.txt", NOTES);
        write_file(dir / "out.txt", OLD_OUTPUT);
        std::vector<std::string> args = {"notes.txt", "out.txt"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        CliOptions options;
        options.input = row.keys;
        const CliResult result = run_veldanox(dir.path(), args, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, bytes_up_to_output_line() + row.after_output_line);
        EXPECT_EQ(result.files, (Files{{"notes.txt", NOTES}, {"out.txt", OLD_OUTPUT}}));
    }
}

// Runs that go on past the check: the output ends up holding this run's copy alone.
TEST(Overwrite, RunsThatGoOnWriteAFreshOutput)
{
    struct Row {
        const char* name;
        std::vector<std::string> options;
        std::optional<std::string> keys;
        bool output_exists;
        std::vector<std::string> question_lines;
    };
    const std::vector<Row> rows = {
        {"/-OVERWRITE without an output file says nothing", {"/-OVERWRITE"}, std::nullopt, false, {}},
        {"/OVERWRITE deletes without a line", {"/OVERWRITE"}, std::nullopt, true, {}},
        {"lower-case o is accepted and echoed as typed", {}, "o", true,
         {"Output file out.txt already exists.", "Overwrite or Quit (O,Q)? o"}},
        {"A is refused and the question comes again", {}, "AO", true,
         {"Output file out.txt already exists.", "Overwrite or Quit (O,Q)? A",
          "Output file out.txt already exists.", "Overwrite or Quit (O,Q)? O"}},
        {"Esc is refused like any other key", {}, "\x1bo", true,
         {"Output file out.txt already exists.", "Overwrite or Quit (O,Q)? \x1b",
          "Output file out.txt already exists.", "Overwrite or Quit (O,Q)? o"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "notes.txt", NOTES);
        // Longer than the new copy, so that a leftover tail would show.
        if (row.output_exists)
            write_file(dir / "out.txt", OLD_OUTPUT + std::string(100, 'x'));
        std::vector<std::string> args = {"notes.txt", "out.txt", "/Q", "/-F"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        CliOptions options;
        options.input = row.keys;
        const CliResult result = run_veldanox(dir.path(), args, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({banner_lines(),
                                {"Infile file:  notes.txt", "  Opening in mode: T", size_line(17),
                                 "Output file:  out.txt"},
                                row.question_lines,
                                {NO_REPORT_LINE, "", READING_LINE, text_summary(1)}}));
        EXPECT_EQ(result.files, (Files{{"notes.txt", NOTES}, {"out.txt", NOTES_CLEANED}}));
    }
}
