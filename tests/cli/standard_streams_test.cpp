// standard_streams_test.cpp - standard input and output as the run's files: "-"
// and the names of standard output, the cleaned bytes through pipes, the
// console on standard error, and the refusals that still hold.
#include "support/cli_expect.h"
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using Files = std::map<std::string, std::string>;

const std::string NOTES = "plain\r\ntab\there\r\n";
const std::string NOTES_CLEANED = "plain\r\ntab     here\r\n";

// The console of a quiet text run with bad lines (one, as notes.txt has), no report.
std::vector<std::string> quiet_run_lines(const std::string& input, int64_t size, const std::string& output,
                                         int64_t bad = 1)
{
    return concatenated({opening_lines(input, "T", size, output, ""), {text_summary(bad)}});
}

}  // namespace

// A filter between two pipes: the cleaned bytes exactly on standard output, the
// console's lines on standard error.
TEST(StandardStreams, PipeInPipeOut)
{
    TempDir dir;
    CliOptions options;
    options.input = NOTES;
    options.input_through_pipe = true;
    options.output_to = OutputTo::Pipe;
    const CliResult result = run_veldanox(dir.path(), {"-", "-", "/Q", "/-F"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, NOTES_CLEANED);
    EXPECT_EQ(console_lines(result.error), quiet_run_lines("-", 0, "-"));
    EXPECT_EQ(result.files, Files{});
}

// Every name of standard output is written as it stands, here a regular file
// that exists: no question is asked, nothing is deleted or created.
TEST(StandardStreams, StandardOutputIsWrittenAsItIsUnderAnyOfItsNames)
{
    for (const std::string name : {"-", "/dev/stdout", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        write_file(dir / "notes.txt", NOTES);
        const CliResult result = run_veldanox(dir.path(), {"notes.txt", name, "/Q", "/-F"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, NOTES_CLEANED);
        EXPECT_EQ(console_lines(result.error), quiet_run_lines("notes.txt", 17, name));
        EXPECT_EQ(result.files, (Files{{"notes.txt", NOTES}}));
    }
}

// A shell's ">>" is kept: the cleaned lines follow what the file held.
TEST(StandardStreams, AppendedStandardOutputKeepsWhatItHeld)
{
    TempDir dir;
    write_file(dir / "notes.txt", NOTES);
    write_file(dir / "log.txt", "earlier\r\n");
    CliOptions options;
    options.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" >> log.txt"};
    const CliResult result = run_veldanox(dir.path(), {"notes.txt", "-", "/Q", "/-F"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.files, (Files{{"log.txt", "earlier\r\n" + NOTES_CLEANED}, {"notes.txt", NOTES}}));
    EXPECT_EQ(console_lines(result.error), quiet_run_lines("notes.txt", 17, "-"));
}

// Standard output is a file of the run: a pipe that no one reads fails as any
// output does, with the message on the console on standard error only.
TEST(StandardStreams, ClosedPipeAsTheOutputIsADeviceError)
{
    TempDir dir;
    write_file(dir / "notes.txt", NOTES);
    CliOptions options;
    options.output_to = OutputTo::ClosedPipe;
    const CliResult result = run_veldanox(dir.path(), {"notes.txt", "-", "/Q", "/-F"}, options);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(console_lines(result.error),
              concatenated({quiet_run_lines("notes.txt", 17, "-"), {"", fatal_line("Device I/O error")}}));
    EXPECT_EQ(result.files, (Files{{"notes.txt", NOTES}}));
}

// Standard output open on the input is the input named again.
TEST(StandardStreams, StandardOutputOnTheInputIsAlreadyOpen)
{
    TempDir dir;
    write_file(dir / "notes.txt", NOTES);
    CliOptions options;
    options.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" >> notes.txt"};
    const CliResult result = run_veldanox(dir.path(), {"notes.txt", "-", "/-F"}, options);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(console_lines(result.error),
              concatenated({banner_lines(),
                            {"Infile file:  notes.txt", "  Opening in mode: T", size_line(17), "Output file:  -", "",
                             fatal_line("File already open")}}));
    EXPECT_EQ(result.files, (Files{{"notes.txt", NOTES}}));
}

// Replace mode needs a name to put the copy under; standard input has none.
TEST(StandardStreams, StandardInputCannotBeReplaced)
{
    TempDir dir;
    CliOptions options;
    options.input = NOTES;
    const CliResult result = run_veldanox(dir.path(), {"-", "/REPLACE"}, options);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(console_lines(result.output),
              concatenated({banner_lines(),
                            {"Infile file:  -", "Cannot replace -: standard input has no name to replace"}}));
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.files, Files{});
}

// "-" as the input in text mode, from a pipe and from a file: every byte is
// the input's, none is taken as a key, and the console stays on standard output.
TEST(StandardStreams, StandardInputAsTheInputInTextMode)
{
    for (const bool through_pipe : {true, false}) {
        SCOPED_TRACE(through_pipe ? "pipe" : "file");
        TempDir dir;
        CliOptions options;
        options.input = "\x1b" + NOTES;
        options.input_through_pipe = through_pipe;
        const CliResult result = run_veldanox(dir.path(), {"-", "out.txt", "/Q", "/-F"}, options);
        EXPECT_EQ(result.status, 0);
        const int64_t size = through_pipe ? 0 : 18;
        EXPECT_EQ(console_lines(result.output), quiet_run_lines("-", size, "out.txt", 2));
        EXPECT_EQ(result.files, (Files{{"out.txt", "<" + NOTES_CLEANED}}));
        EXPECT_EQ(result.error, "");
    }
}

// Binary mode reads as many bytes as the input's size says: all of a file.
TEST(StandardStreams, StandardInputAndOutputInBinaryMode)
{
    TempDir dir;
    CliOptions options;
    options.input = "ab\xc9";
    const CliResult result = run_veldanox(dir.path(), {"-", "-", "/BINARY", "/Q", "/-F"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "ab+");
    EXPECT_EQ(result.files, Files{});
}

// With standard output as the output, a standard input that is not the input
// still gives its keys: Esc stops the run.
TEST(StandardStreams, KeysStillComeFromARedirectedStandardInput)
{
    TempDir dir;
    write_file(dir / "notes.txt", NOTES);
    CliOptions options;
    options.input = "\x1b";
    options.output_to = OutputTo::Pipe;
    const CliResult result = run_veldanox(dir.path(), {"notes.txt", "-", "/-F"}, options);
    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(last_console_lines(result.error, 2),
              (std::vector<std::string>{"Escape pressed.  Aborting...", "Aborted."}));
}
