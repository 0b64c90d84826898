// command_line_test.cpp - the command line and the set-up lines, run end to end.
#include "support/cli_expect.h"
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Five bytes, one clean line.
const std::string CLEAN_TEXT = "one\r\n";
// Eight bytes, one line that the tab makes bad.
const std::string TAB_TEXT = "a\tb\r\n";
// In text mode the tab runs to the next multiple of eight columns: "a" fills column 1, seven
// blanks fill columns 2 to 8, and "b" lands in column 9. The five input bytes so become eleven,
// with the CR LF kept.
const std::string TAB_TEXT_CLEANED = "a       b\r\n";

using Files = std::map<std::string, std::string>;

}  // namespace

// The expected lines are spelled out here as literals, while most later tests build theirs with
// opening_lines, banner_lines and text_summary. A change in the wording of the set-up lines has to
// be made here as well as in those helpers.
TEST(CommandLine, RunShowsTheSetUpLinesInOrder)
{
    // The size is that of TAB_TEXT: "a", tab, "b", CR and LF make 5 bytes. The mode is T because
    // neither row has a mode word.
    const std::vector<std::string> banner = {
        "VELDANOX   Last revised 01/08/94      Press Esc to abort early",
        "VELDANOX:  Removes non-printable characters from a text file.",
        "Infile file:  notes.txt",
        "  Opening in mode: T",
        "  Size in bytes:           5",
    };
    struct Row {
        std::string name;
        std::vector<std::string> args;
        std::vector<std::string> lines;  // after the banner and the input's lines
        Files files;
    };
    // The first row runs without /Q and so has a "Lines processed" line before the summary; the
    // second has /Q and goes straight from the reading line to the summary. In both, the report
    // holds its header followed by the bad line as it was read, tab included, not as it was
    // cleaned.
    const std::vector<Row> rows = {
        {"a normal run",
         {"notes.txt", "clean.txt"},
         {"Output file:  clean.txt", "Report on bad characters will be written to VELDANOX.BAD", "",
          "hh:mm:ss:  Reading file until the bitter end...",
          "hh:mm:ss:  Lines processed           1   Bad lines       1",
          "hh:mm:ss:  Done.  Number of bad lines:            1"},
         {{"notes.txt", TAB_TEXT},
          {"clean.txt", TAB_TEXT_CLEANED},
          {"VELDANOX.BAD", report_header("notes.txt") + TAB_TEXT}}},
        // A replace run names the temporary file in place of the output.
        {"a replace run",
         {"notes.txt", "/REPLACE", "/Q"},
         {"Temporary file being created: notes.{X}", "Report on bad characters will be written to VELDANOX.BAD", "",
          "hh:mm:ss:  Reading file until the bitter end...", "hh:mm:ss:  Done.  Number of bad lines:            1",
          "Renaming notes.txt as notes.BAK", "Renaming temporary file as notes.txt"},
         {{"notes.BAK", TAB_TEXT},
          {"notes.txt", TAB_TEXT_CLEANED},
          {"VELDANOX.BAD", report_header("notes.txt") + TAB_TEXT}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new directory for each row keeps the files of one run out of the next row's
        // comparison, which covers every file the run leaves behind.
        TempDir dir;
        write_file(dir / "notes.txt", TAB_TEXT);
        const CliResult result = run_veldanox(dir.path(), row.args);
        EXPECT_EQ(result.status, 0);
        std::vector<std::string> expected = banner;
        expected.insert(expected.end(), row.lines.begin(), row.lines.end());
        EXPECT_EQ(console_lines(result.output), expected);
        // The whole map is compared, so a leftover file fails the row just as a missing one does:
        // after the replace run a remaining notes.{X} would show up here. Tests whose runs leave a
        // report compare through masked_files; those without one compare result.files directly.
        EXPECT_EQ(masked_files(result.files), row.files);
    }
}

// A command line can fail in two ways that end alike, with the help and status 255: its words are
// wrong, or its input can't be used. The input's name is printed before the file is looked for, so
// the second kind shows an "Infile file:" line first.
TEST(CommandLine, UnusableCommandLinesShowTheHelpAndTouchNoFile)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        // Empty where help was asked for, since no error comes before it then. Otherwise it holds
        // the reason, with the offending word upper-cased and a leading dash shown as a slash:
        // "-X" is reported as "/X".
        std::vector<std::string> before_help;  // the lines between the banner and the help
    };
    // Words made of blanks count as no words. /REPLACE lifts the need for an output name, so
    // "/REPLACE" alone gets past the parameter check and fails later on an empty input name, which
    // leaves two blanks in "Input data set  not found". With "/REPLACE", b.txt still takes the
    // output's place, so c.txt is the third plain word and the one refused.
    const std::vector<Row> rows = {
        {"no words", {}, {"Did not specify enough parameters."}},
        {"only blanks", {" ", "   "}, {"Did not specify enough parameters."}},
        {"input alone", {"notes.txt"}, {"Did not specify enough parameters."}},
        {"input and options only", {"notes.txt", "/Q", "/BINARY"}, {"Did not specify enough parameters."}},
        {"replace alone", {"/REPLACE"}, {"Infile file:  ", "Input data set  not found"}},
        {"missing input", {"missing.txt", "out.txt"}, {"Infile file:  missing.txt", "Input data set missing.txt not found"}},
        {"directory as input", {"sub", "out.txt"}, {"Infile file:  sub", "Input data set sub not found"}},
        {"question mark", {"/?"}, {}},
        {"slash help", {"/HELP"}, {}},
        {"help word", {"HELP"}, {}},
        {"help in lower case", {"help"}, {}},
        {"dash help in lower case", {"-help"}, {}},
        {"dash question mark", {"-?"}, {}},
        {"help as the output name", {"notes.txt", "help"}, {}},
        {"help after a full command", {"notes.txt", "out.txt", "/?"}, {}},
        {"words after help are not looked at", {"/?", "-X"}, {}},
        {"dash option unknown", {"notes.txt", "out.txt", "-X"}, {"Unexpected parameter \"/X\""}},
        {"lower-case unknown option shows upper-cased", {"notes.txt", "out.txt", "/bogus"}, {"Unexpected parameter \"/BOGUS\""}},
        {"unknown option before the names", {"-x", "notes.txt", "out.txt"}, {"Unexpected parameter \"/X\""}},
        {"slash word without a further slash is an option", {"notes.txt", "out.txt", "/tmp"}, {"Unexpected parameter \"/TMP\""}},
        {"third plain word", {"notes.txt", "out.txt", "extra.txt"}, {"Unexpected parameter \"EXTRA.TXT\""}},
        {"third plain word after replace", {"notes.txt", "/REPLACE", "b.txt", "c.txt"}, {"Unexpected parameter \"C.TXT\""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "notes.txt", CLEAN_TEXT);
        // The directory is there for the row that names "sub" as input: the name exists, yet it
        // must be reported as not found. The expected map below has no entry for it, as the map
        // lists files.
        std::filesystem::create_directory(dir / "sub");
        const CliResult result = run_veldanox(dir.path(), row.args);
        // Help that was asked for ends with 255 too, the same status as a faulty command line.
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(console_lines(result.output), concatenated({banner_lines(), row.before_help, help_lines()}));
        EXPECT_EQ(result.files, (Files{{"notes.txt", CLEAN_TEXT}}));
    }
}

// The ninth words are chosen so that each would end the run with the help and status 255 if it
// were read: a third plain word, a help request and an unknown option. A normal run with status 0
// therefore proves that the word was dropped.
TEST(CommandLine, WordsAfterTheEighthAreIgnored)
{
    struct Row {
        const char* name;
        std::string ninth;
    };
    const std::vector<Row> rows = {
        {"a ninth plain word", "third.txt"},
        {"a ninth help request", "/?"},
        {"a ninth unknown option", "/X"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "notes.txt", CLEAN_TEXT);
        // Two names and six options make exactly eight words, so row.ninth is the first one past
        // the limit. The repeated /Q and /TEXT are fillers that change nothing; removing one would
        // move row.ninth into the range that is read.
        const CliResult result = run_veldanox(
            dir.path(), {"notes.txt", "clean.txt", "/Q", "/TEXT", "/-F", "/Q", "/TEXT", "/Q", row.ninth});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({opening_lines("notes.txt", "T", 5, "clean.txt", ""),
                                {text_summary(0)}}));
        EXPECT_EQ(result.files, (Files{{"notes.txt", CLEAN_TEXT}, {"clean.txt", CLEAN_TEXT}}));
    }
}

// The input has two lines of five bytes, hence the size of 10. The console must equal the opening
// lines plus the summary, so a single status line between them fails the test.
TEST(CommandLine, QuietInAnySpellingDrawsNoStatusLines)
{
    for (const std::string word : {"-q", "/q", "/Q", "-Q"}) {
        SCOPED_TRACE(word);
        TempDir dir;
        write_file(dir / "notes.txt", "one\r\ntwo\r\n");
        const CliResult result = run_veldanox(dir.path(), {"notes.txt", "clean.txt", word, "/-F"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({opening_lines("notes.txt", "T", 10, "clean.txt", ""),
                                {text_summary(0)}}));
        EXPECT_EQ(result.files, (Files{{"notes.txt", "one\r\ntwo\r\n"}, {"clean.txt", "one\r\ntwo\r\n"}}));
    }
}

// A mode word replaces the effect of an earlier one, so "/BINARY" then "/text" runs in text mode.
// Both the announced mode and the output are checked, because the line alone would not show which
// pass really ran.
TEST(CommandLine, ModeWordsInAnyCaseAndTheLastOneWins)
{
    struct Row {
        const char* name;
        std::vector<std::string> mode_words;
        std::string mode_line;
        std::string output;
    };
    // In text mode the tab is expanded; in binary mode it passes and the CR LF turns into blanks.
    const std::vector<Row> rows = {
        {"default", {}, "  Opening in mode: T", TAB_TEXT_CLEANED},
        {"binary", {"/BINARY"}, "  Opening in mode: B", "a\tb  "},
        {"binary in lower case with a dash", {"-binary"}, "  Opening in mode: B", "a\tb  "},
        {"text after binary", {"/BINARY", "/text"}, "  Opening in mode: T", TAB_TEXT_CLEANED},
        {"binary after text", {"/TEXT", "/Binary"}, "  Opening in mode: B", "a\tb  "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "notes.txt", TAB_TEXT);
        std::vector<std::string> args = {"notes.txt", "clean.txt", "/Q", "/-F"};
        // The mode words go in after the names and the other options, in the row's order, which is
        // what decides between two of them.
        args.insert(args.end(), row.mode_words.begin(), row.mode_words.end());
        const CliResult result = run_veldanox(dir.path(), args);
        EXPECT_EQ(result.status, 0);
        const std::vector<std::string> lines = console_lines(result.output);
        // The mode line is the fourth: two banner lines and the input's name come before it.
        // ASSERT rather than EXPECT keeps lines[3] from reading past the end when a run stops
        // early; it also leaves the test, so later rows are not run.
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[3], row.mode_line);
        EXPECT_EQ(result.files, (Files{{"notes.txt", TAB_TEXT}, {"clean.txt", row.output}}));
    }
}

// A report word is /F with the name joined to it. With no name, with a minus before the F, or with
// "NUL:" in any case, there is no report; "NUL" without its colon is an ordinary file name.
TEST(CommandLine, ReportWordsChooseTheReportFile)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string output;       // the output file name the run takes
        std::string report;       // the name announced; empty for no report
        bool report_created;      // whether a file of that name appears
    };
    // The name after the F keeps its case even though the option letter may have either. In the
    // last row the blank ends the option: "/F" turns the report off, and REPORT.LOG, being the
    // second plain word, becomes the output.
    const std::vector<Row> rows = {
        {"default", {"notes.txt", "clean.txt"}, "clean.txt", "VELDANOX.BAD", true},
        {"slash F alone", {"notes.txt", "clean.txt", "/F"}, "clean.txt", "", false},
        {"slash minus F", {"notes.txt", "clean.txt", "/-F"}, "clean.txt", "", false},
        {"dash minus F", {"notes.txt", "clean.txt", "--F"}, "clean.txt", "", false},
        {"NUL colon", {"notes.txt", "clean.txt", "/FNUL:"}, "clean.txt", "", false},
        {"nul colon in lower case", {"notes.txt", "clean.txt", "/fnul:"}, "clean.txt", "", false},
        {"NUL without colon is a file", {"notes.txt", "clean.txt", "/FNUL"}, "clean.txt", "NUL", true},
        {"name keeps its case", {"notes.txt", "clean.txt", "-fMy.Log"}, "clean.txt", "My.Log", true},
        {"later word wins", {"notes.txt", "clean.txt", "/-F", "/Fkept.bad"}, "clean.txt", "kept.bad", true},
        {"slash F and a separate name", {"notes.txt", "/F", "REPORT.LOG"}, "REPORT.LOG", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "notes.txt", TAB_TEXT);
        std::vector<std::string> args = row.args;
        // /Q keeps status lines out of the comparison below. It comes last and leaves the order of
        // the report words alone, which "later word wins" depends on.
        args.push_back("/Q");
        const CliResult result = run_veldanox(dir.path(), args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({opening_lines("notes.txt", "T", 5, row.output, row.report),
                                {text_summary(1)}}));
        // The report is added under a condition because indexing the map with an empty name would
        // create an entry called "" that no run leaves behind.
        Files expected = {{"notes.txt", TAB_TEXT}, {row.output, TAB_TEXT_CLEANED}};
        if (row.report_created)
            expected[row.report] = report_header("notes.txt") + TAB_TEXT;
        EXPECT_EQ(masked_files(result.files), expected);
    }
}

// Two inputs differ in case alone, so a run that folded the name would read "other" and find no
// bad line. This needs a file system that tells case apart; elsewhere the second write_file would
// replace the first file.
TEST(CommandLine, FileNamesKeepTheCaseTheyWereTypedIn)
{
    TempDir dir;
    write_file(dir / "Notes.Txt", TAB_TEXT);
    write_file(dir / "NOTES.TXT", "other\r\n");
    const CliResult result = run_veldanox(dir.path(), {"Notes.Txt", "Clean.out", "-fRun.Bad", "-q"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(console_lines(result.output),
              concatenated({opening_lines("Notes.Txt", "T", 5, "Clean.out", "Run.Bad"),
                            {text_summary(1)}}));
    EXPECT_EQ(masked_files(result.files), (Files{
                                              {"Notes.Txt", TAB_TEXT},
                                              {"NOTES.TXT", "other\r\n"},
                                              {"Clean.out", TAB_TEXT_CLEANED},
                                              {"Run.Bad", report_header("Notes.Txt") + TAB_TEXT},
                                          }));
}

// An absolute path starts with a slash as an option does, but the further slashes in it make it a
// plain word. The report name uses the dash form, "-F" and the path, because "/F" joined to a path
// would itself be read as a plain word, as the next test shows.
TEST(CommandLine, AbsolutePathsArePlainWordsAndReportNames)
{
    TempDir dir;
    write_file(dir / "notes.txt", TAB_TEXT);
    const std::string input = dir / "notes.txt";
    const std::string output = dir / "clean.txt";
    const std::string report = dir / "report.bad";
    // The announced names and the report header carry the full paths as typed, while the file map
    // below uses names relative to the directory.
    const CliResult result = run_veldanox(dir.path(), {input, output, "-F" + report, "/Q"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(console_lines(result.output),
              concatenated({opening_lines(input, "T", 5, output, report),
                            {text_summary(1)}}));
    EXPECT_EQ(masked_files(result.files), (Files{
                                              {"notes.txt", TAB_TEXT},
                                              {"clean.txt", TAB_TEXT_CLEANED},
                                              {"report.bad", report_header(input) + TAB_TEXT},
                                          }));
}

// The run fails when it opens its output, after the input's lines and the output's name have been
// shown but before any report is announced. This is an error of the run and not of the command
// line, so a fatal line ends it with status 255 and no help follows.
TEST(CommandLine, SlashFFollowedByAnAbsolutePathIsAPlainWord)
{
    TempDir dir;
    write_file(dir / "notes.txt", TAB_TEXT);
    // The word names the output file /F/..., whose directory /F does not exist.
    const std::string word = "/F" + (dir / "report.bad");
    const CliResult result = run_veldanox(dir.path(), {"notes.txt", word, "/Q"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(console_lines(result.output),
              concatenated({banner_lines(),
                            {"Infile file:  notes.txt", "  Opening in mode: T", "  Size in bytes:           5"},
                            label_and_value("Output file:  ", word),
                            {"", fatal_line("Path not found")}}));
    EXPECT_EQ(result.files, (Files{{"notes.txt", TAB_TEXT}}));
}

// B.TXT is accepted as a word but never created. The temporary name and the backup name both come
// from the input by changing its extension, A.TXT to A.{X} and A.BAK, and the backup holds the
// original bytes.
TEST(CommandLine, ReplaceDiscardsAnOutputName)
{
    TempDir dir;
    write_file(dir / "A.TXT", TAB_TEXT);
    const CliResult result = run_veldanox(dir.path(), {"A.TXT", "B.TXT", "/REPLACE", "/Q", "/-F"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(console_lines(result.output),
              concatenated({replace_opening_lines("A.TXT", "T", 5, "A.{X}", ""),
                            {text_summary(1), "Renaming A.TXT as A.BAK", "Renaming temporary file as A.TXT"}}));
    EXPECT_EQ(result.files, (Files{{"A.BAK", TAB_TEXT}, {"A.TXT", TAB_TEXT_CLEANED}}));
}

// Each argument is one word, blanks and all, and a name with blanks is used as it stands.
TEST(CommandLine, NamesWithBlanksAreOneWordEach)
{
    struct Row {
        std::string name;
        std::vector<std::string> args;
        std::vector<std::string> lines;
        Files files;  // besides "old", which a name cut at its blank would find
    };
    // Blanks around a word are dropped, so "  old notes.txt " and "/q " work as if typed without
    // them, while blanks inside a word stay. In the replace row the extension is changed after the
    // last part of the name, giving "old notes.{X}" and "old notes.BAK".
    const std::vector<Row> rows = {
        {"an output and a report named with blanks",
         {"  old notes.txt ", "clean copy.txt", "/q ", "-Fmy report.bad"},
         concatenated({opening_lines("old notes.txt", "T", 5, "clean copy.txt", "my report.bad"), {text_summary(1)}}),
         {{"notes.txt", CLEAN_TEXT},
          {"old notes.txt", TAB_TEXT},
          {"clean copy.txt", TAB_TEXT_CLEANED},
          {"my report.bad", report_header("old notes.txt") + TAB_TEXT}}},
        {"an input with blanks replaced in place",
         {"old notes.txt", "/REPLACE", "/Q", "/-F"},
         concatenated({replace_opening_lines("old notes.txt", "T", 5, "old notes.{X}", ""),
                       {text_summary(1), "Renaming old notes.txt as old notes.BAK",
                        "Renaming temporary file as old notes.txt"}}),
         {{"notes.txt", CLEAN_TEXT}, {"old notes.txt", TAB_TEXT_CLEANED}, {"old notes.BAK", TAB_TEXT}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        // "old" and "notes.txt" are decoys for a name split at its blank. They hold five bytes
        // like the real input, so the size line could not tell them apart; their clean text would
        // give a count of 0 bad lines instead of 1.
        write_file(dir / "old", CLEAN_TEXT);
        write_file(dir / "notes.txt", CLEAN_TEXT);
        write_file(dir / "old notes.txt", TAB_TEXT);
        const CliResult result = run_veldanox(dir.path(), row.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(console_lines(result.output), row.lines);
        // Each row lists its own files, and "old" is added here because both runs must leave it
        // unchanged.
        Files files = row.files;
        files.emplace("old", CLEAN_TEXT);
        EXPECT_EQ(masked_files(result.files), files);
    }
}

// The number is right-aligned in twelve columns after the colon: 0 has eleven blanks before it,
// and 1,234,567, nine characters wide with its commas, has three. The line is written out in each
// row so that the test doesn't rely on the helper that formats it elsewhere.
TEST(CommandLine, SizeLineGroupsTheInputSizeByThousands)
{
    struct Row {
        const char* name;
        std::size_t size;
        std::string line;
    };
    const std::vector<Row> rows = {
        {"empty", 0, "  Size in bytes:           0"},
        {"three digits", 999, "  Size in bytes:         999"},
        {"four digits", 1000, "  Size in bytes:       1,000"},
        {"seven digits", 1234567, "  Size in bytes:   1,234,567"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        // The letter "a" passes a binary run unchanged, so the output equals the input and the bad
        // count is 0 at any size. For the empty row this also means that an empty out.bin is still
        // created.
        const std::string bytes(row.size, 'a');
        write_file(dir / "data.bin", bytes);
        const CliResult result = run_veldanox(dir.path(), {"data.bin", "out.bin", "/BINARY", "/Q", "/-F"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(console_lines(result.output),
                  concatenated({banner_lines(),
                                {"Infile file:  data.bin", "  Opening in mode: B", row.line, "Output file:  out.bin",
                                 NO_REPORT_LINE, "", READING_LINE, binary_summary(0)}}));
        EXPECT_EQ(result.files, (Files{{"data.bin", bytes}, {"out.bin", bytes}}));
    }
}
