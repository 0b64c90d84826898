// linux_words_test.cpp - the words of the Linux text options on the command
// line, and "--help" and "--version" on standard output.
#include "support/cli_expect.h"
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace testing_support;

namespace {

using Files = std::map<std::string, std::string>;

// Ten bytes in two lines. Both end in CR LF, so under /LF both count as bad although their text
// holds nothing to clean.
const std::string CLEAN_TEXT = "one\r\ntwo\r\n";

// The line end follows every line, the last one too, so the result can be compared with raw
// output. An empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines, const std::string& line_end)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + line_end;
    return text;
}

// The words before a last one: eight words in all with it.
std::vector<std::string> seven_words_and(const std::string& last)
{
    // The repeated /Q and /TEXT are padding: a repeated option is accepted but still takes up a
    // place in the count.
    return {"notes.txt", "clean.txt", "/Q", "/-F", "/TEXT", "/Q", "/TEXT", last};
}

// The empty first line sets this part off from help_lines(), which --help prints just before it.
const std::vector<std::string> LINUX_HELP_LINES = {
    "",
    "Options for Linux text (not in the help of /?):",
    "  /LF        says that lines end with LF alone (CR LF and a lone CR end a",
    "             line too); every line is written with LF, a line that ended",
    "             otherwise counts as bad, and Ctrl-Z is an ordinary character",
    "  /-ESC      removes terminal escape sequences (colours, cursor moves,",
    "             window titles) whole instead of showing them as text",
    "  /UTF8      says that the text is UTF-8: its characters are kept as they",
    "             are, tabs stop by display width and a backspace takes one",
    "             whole character",
    "  /CHECK     only checks: no output file is written and the infile is",
    "             left alone; exit status 0 when no line was bad, 1 when some",
    "             were--in the place of an outfile spec or /REPLACE",
    "  --help     shows this help; --version shows the version and licence",
    "Options combine, e.g. VELDANOX notes.txt /REPLACE /LF /-ESC",
};

// The whole output of --version; unlike --help, it has no banner before it.
const std::vector<std::string> VERSION_LINES = {
    "veldanox 1.1.0",
    "Copyright (c) 2026 The VELDANOX developers",
    "Free software under the MIT licence: you may use, change and pass it on.",
    "It comes with no warranty.",
};

}  // namespace

TEST(LinuxWords, ALinuxOptionPastTheEighthWordIsAUsageError)
{
    struct Row {
        const char* name;
        std::string ninth;
        std::string message;
    };
    // The message shows a word in upper case with its first dash turned into a slash. So "-lf" is
    // reported as "/LF", while "--esc" keeps its second dash and becomes "/-ESC".
    const std::vector<Row> rows = {
        {"/LF", "/LF", "Unexpected parameter \"/LF\""},
        {"in lower case with a dash", "-lf", "Unexpected parameter \"/LF\""},
        {"/-ESC with two dashes", "--esc", "Unexpected parameter \"/-ESC\""},
        {"/CHECK", "/check", "Unexpected parameter \"/CHECK\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "notes.txt", CLEAN_TEXT);
        // The /Q passed here is the eighth word, which makes row.ninth the first one past the
        // limit.
        std::vector<std::string> args = seven_words_and("/Q");
        args.push_back(row.ninth);
        const CliResult result = run_veldanox(dir.path(), args);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(console_lines(result.output), concatenated({banner_lines(), {row.message}, help_lines()}));
        // No clean.txt may appear: the run has to stop before it creates its output.
        EXPECT_EQ(result.files, (Files{{"notes.txt", CLEAN_TEXT}}));
    }
}

TEST(LinuxWords, ALinuxOptionAsTheEighthWordWorks)
{
    TempDir dir;
    write_file(dir / "notes.txt", CLEAN_TEXT);
    const CliResult result = run_veldanox(dir.path(), seven_words_and("-LF"));
    EXPECT_EQ(result.status, 0);
    // The size is the 10 bytes of CLEAN_TEXT, and the summary counts 2 bad lines, one for each CR
    // LF.
    EXPECT_EQ(console_lines(result.output),
              concatenated({opening_lines("notes.txt", "T", 10, "clean.txt", ""), {text_summary(2)}}));
    EXPECT_EQ(result.files, (Files{{"notes.txt", CLEAN_TEXT}, {"clean.txt", "one\ntwo\n"}}));
}

TEST(LinuxWords, HelpAndVersionGoToStandardOutputAloneWithLfLineEnds)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string output;
    };
    // In the last row the empty word and the blank one do not count, so --version still stands
    // alone.
    const std::vector<Row> rows = {
        {"--help", {"--help"}, joined(concatenated({banner_lines(), help_lines(), LINUX_HELP_LINES}), "\n")},
        {"--version", {"--version"}, joined(VERSION_LINES, "\n")},
        {"--version among empty words", {"", "--version", " "}, joined(VERSION_LINES, "\n")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const CliResult result = run_veldanox(dir.path(), row.args);
        EXPECT_EQ(result.status, 0);
        // Compared raw, not through console_lines, so that a stray CR before a line end fails the
        // test.
        EXPECT_EQ(result.output, row.output);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.files, Files{});
    }
}

TEST(LinuxWords, OnlyTheExactWordsAloneAskForTheLongHelp)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> before_help;
    };
    // A near miss is treated as an ordinary unknown option. The message names that option even
    // when another word follows or precedes it.
    const std::vector<Row> rows = {
        {"--HELP", {"--HELP"}, {"Unexpected parameter \"/-HELP\""}},
        {"--help with another word", {"--help", "x"}, {"Unexpected parameter \"/-HELP\""}},
        {"--Version", {"--Version"}, {"Unexpected parameter \"/-VERSION\""}},
        {"--version after an input", {"notes.txt", "--version"}, {"Unexpected parameter \"/-VERSION\""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        // The directory is empty, so the last row also shows that a bad word is reported before a
        // missing notes.txt.
        const CliResult result = run_veldanox(dir.path(), row.args);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(console_lines(result.output), concatenated({banner_lines(), row.before_help, help_lines()}));
        EXPECT_EQ(result.files, Files{});
    }
}

TEST(LinuxWords, QuestionMarkShowsTheHelpOfOldByteForByte)
{
    TempDir dir;
    const CliResult result = run_veldanox(dir.path(), {"/?"});
    EXPECT_EQ(result.status, 255);
    // Here the lines end with CR LF and LINUX_HELP_LINES must be absent, whereas --help uses LF
    // and includes them.
    EXPECT_EQ(result.output, joined(concatenated({banner_lines(), help_lines()}), "\r\n"));
    EXPECT_EQ(result.files, Files{});
}

TEST(LinuxWords, HelpThatCannotBeWrittenIsNoSuccess)
{
    for (const std::string word : {"--help", "--version"}) {
        SCOPED_TRACE(word);
        TempDir dir;
        const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Every write to /dev/full fails with ENOSPC, which stands in for a full disk behind
        // standard output.
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        // ASSERT rather than EXPECT: the test stops here instead of handing the child a descriptor
        // of -1.
        ASSERT_GE(input, 0);
        ASSERT_GE(full, 0);
        const int child = start_in(dir.path(), {veldanox_binary(), word}, input, full);
        ::close(input);
        ::close(full);
        // With working output both words end with 0, so 255 shows that the failed write reached
        // the exit status.
        EXPECT_EQ(wait_for_status(child), 255);
        EXPECT_EQ(files_in(dir.path()), Files{});
    }
}
