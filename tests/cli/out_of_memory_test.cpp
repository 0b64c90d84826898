// out_of_memory_test.cpp - a run that runs out of memory ends with its message,
// never with an abort, and leaves the data under one of its names.
#include "support/cli_expect.h"
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_support;

TEST(OutOfMemory, EveryLimitEndsWithAMessageOrTheWholeRun)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under a limit of the address space";
#endif
    const std::string tabbed = "a\tb\r\nplain\r\n";
    const std::string cleaned = "a       b\r\nplain\r\n";
    const std::string banner = "VELDANOX   Last revised 01/08/94      Press Esc to abort early";
    const std::string out_of_memory = fatal_line("Out of string space");
    int ran_out = 0;
    // From too little for the program to start to more than the run needs,
    // whether it is linked statically or, needing megabytes more, against
    // shared libraries.
    for (int limit = 1000; limit <= 12000; limit += 200) {
        SCOPED_TRACE("ulimit -v " + std::to_string(limit));
        TempDir dir;
        write_file(dir / "f.txt", tabbed);
        CliOptions options;
        options.wrapper = {"sh", "-c", "ulimit -v " + std::to_string(limit) + " && exec \"$0\" \"$@\""};
        const CliResult result = run_veldanox(dir.path(), {"f.txt", "/REPLACE", "/Q", "/-F"}, options);
        const std::vector<std::string> lines = console_lines(result.output);
        // Below some limit the loader or the language runtime fails before the
        // program's first line; that is not the run's to answer for.
        if (lines.empty() || lines.front() != banner)
            continue;
        EXPECT_NE(result.status, 134) << result.output;
        if (result.status == 255) {
            EXPECT_NE(lines.back().find(" in module VELDANOX at address ####:####"), std::string::npos) << result.output;
            ran_out += lines.back() == out_of_memory ? 1 : 0;
            // Standard error has its line too, written as the message is, without memory.
            if (lines.back() == out_of_memory) {
                EXPECT_EQ(result.error, "veldanox: out of memory\n");
            }
        }
        const auto input = result.files.find("f.txt");
        ASSERT_NE(input, result.files.end());
        EXPECT_TRUE(input->second == tabbed || input->second == cleaned);
        const auto backup = result.files.find("f.BAK");
        EXPECT_TRUE(input->second == tabbed || (backup != result.files.end() && backup->second == tabbed));
    }
    if (ran_out == 0)
        GTEST_SKIP() << "no limit here let the program start and then run out of memory";
}
