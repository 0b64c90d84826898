// file_system_test.cpp - the kind of file system that holds an open file.
#include "platform/platform.h"

#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using testing_support::TempDir;

TEST(FileSystem, SharedMemoryIsToldFromOtherFileSystems)
{
    const auto shared = testing_support::shared_memory_directory();
    if (!shared)
        GTEST_SKIP() << "needs a writable /dev/shm on tmpfs";
    TempDir in_memory(*shared);
    testing_support::write_file(in_memory / "file", "bytes");
    // The pipe stays open for the whole loop. Its row hands out a duplicate of the read end, so
    // closing the row's descriptor leaves ends[0] to be closed once after the loop.
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    struct Row {
        const char* name;
        std::function<int()> open;
        platform::FileSystemKind expected;
    };
    const std::vector<Row> rows = {
        {"a file in shared memory", [&] { return ::open((in_memory / "file").c_str(), O_RDONLY | O_CLOEXEC); },
         platform::FileSystemKind::SharedMemory},
        {"a pipe", [&] { return ::dup(ends[0]); }, platform::FileSystemKind::Other},
        {"the process directory", [] { return ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC); },
         platform::FileSystemKind::Other},
        {"no open file", [] { return -1; }, platform::FileSystemKind::Unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int fd = row.open();
        // A row whose open fails also passes -1 here, so it gets Unknown and fails against
        // SharedMemory or Other without a check of its own.
        EXPECT_EQ(platform::file_system_of_fd(fd), row.expected);
        // The last row opens nothing, so there is no descriptor to close.
        if (fd >= 0)
            ::close(fd);
    }
    ::close(ends[0]);
    ::close(ends[1]);
}
