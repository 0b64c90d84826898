// disk_blocks_test.cpp - the disk blocks an output sets aside for the input's
// length when its pass starts, before a byte of it is written.
#include "support/cli_run.h"
#include "support/disk_blocks.h"
#include "support/fault_injection.h"
#include "support/started_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace testing_support;

TEST(DiskBlocks, OutputSetsAsideTheInputsLengthBeforeItsFirstWrite)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to hold a run once it has set blocks aside";
    struct Row {
        const char* name;
        std::string input;
        std::string mode;
    };
    const Row rows[] = {
        {"text pass", repeated("a plain line of text\r\n", 400000), "/TEXT"},
        {"binary pass", std::string(8 << 20, 'a'), "/BINARY"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const auto size = static_cast<int64_t>(row.input.size());
        if (!can_set_blocks_aside(dir.path(), size))
            GTEST_SKIP() << "the file system of " << dir.path() << " sets no disk blocks aside";
        write_file(dir / "in.txt", row.input);
        // The run stops for a second right after the one call that sets blocks
        // aside; without that call it is never held, and its output only has the
        // blocks of the bytes written.
        StartedRun run(dir, "run", {"in.txt", "out.txt", row.mode, "/Q", "/-F"},
                       {"strace", "-f", "-o", "/dev/null", "-e", "trace=fallocate", "-e",
                        "inject=fallocate:delay_exit=1000000:when=1"});
        BlockUse held;
        const bool set_aside = wait_until([&] {
            held = block_use(dir / "out.txt");
            return held.allocated >= size;
        });
        EXPECT_TRUE(set_aside) << "the output never took blocks for the input's length";
        EXPECT_EQ(held.size, 0) << "the output took its blocks only as its bytes were written";
        EXPECT_EQ(run.wait(), 0);
        EXPECT_TRUE(read_file(dir / "out.txt") == row.input) << "the output is not a copy of the clean input";
    }
}
