// smoke_test.cpp - one whole text-mode run, as a user first meets the program.
#include "support/cli_run.h"

#include <gtest/gtest.h>

using namespace testing_support;

// The tab after "tab" stands at column 3, so five blanks take "here" to column 8, and that makes
// one bad line.
TEST(Smoke, CleansATextFileAndReportsTheBadLines)
{
    TempDir dir;
    write_file(dir / "notes.txt", "plain\r\ntab\there\r\n");
    const CliResult result = run_veldanox(dir.path(), {"notes.txt", "clean.txt", "/Q"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.files.at("clean.txt"), "plain\r\ntab     here\r\n");
    const std::vector<std::string> lines = output_lines(result.output);
    ASSERT_GE(lines.size(), 2u);
    // The first eight characters are the time of day, which differs between runs.
    EXPECT_EQ(lines.back().substr(8), ":  Done.  Number of bad lines:            1");
}
