// files_test.cpp - writing two pieces through a descriptor that takes part at a time.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Everything that comes out of the read end of a pipe until it closes.
std::string drain(int fd)
{
    std::string got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

TEST(WriteFully, WritesBothPiecesInOrderThroughAPipeThatTakesPartAtATime)
{
    // A pipe holds far less than the two pieces, so the system takes them in
    // parts that end inside the first piece, at its end and inside the second.
    struct Row {
        const char* name;
        std::size_t first;
        std::size_t second;
    };
    const Row rows[] = {
        {"both large", 300000, 200000},
        {"first small", 10, 400000},
        {"first empty", 0, 200000},
        {"second empty", 200000, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string first(row.first, 'a');
        std::string second(row.second, 'b');
        for (std::size_t i = 0; i < first.size(); i += 997)
            first[i] = static_cast<char>('c' + i % 7);
        for (std::size_t i = 0; i < second.size(); i += 991)
            second[i] = static_cast<char>('k' + i % 5);
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        (void)::fcntl(ends[1], F_SETPIPE_SZ, 4096);
        std::string got;
        std::thread reader([&] { got = drain(ends[0]); });
        const platform::IoResult put = platform::write_fully(ends[1], first, second);
        ::close(ends[1]);
        reader.join();
        ::close(ends[0]);
        EXPECT_EQ(put.error, 0);
        EXPECT_EQ(put.count, first.size() + second.size());
        EXPECT_TRUE(got == first + second) << "got " << got.size() << " bytes";
    }
}

TEST(WriteFully, ReportsTheErrorAndWhatWentOutBeforeIt)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    // With no reader the first call fails with EPIPE; SIGPIPE is ignored for it.
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    const platform::IoResult put = platform::write_fully(ends[1], "abc", "def");
    ::sigaction(SIGPIPE, &before, nullptr);
    ::close(ends[1]);
    EXPECT_EQ(put.error, EPIPE);
    EXPECT_EQ(put.count, 0u);
}

TEST(WriteFully, WritesMorePiecesThanOneCallTakesInOrder)
{
    // Pieces of every length from empty to several pages, more of them than
    // one call gathers, through a pipe that takes part of a call at a time.
    std::vector<std::string> pieces;
    std::string expected;
    for (std::size_t i = 0; i < 3 * platform::MOST_PIECES_WRITTEN + 5; ++i) {
        pieces.emplace_back((i * 577) % 9000, static_cast<char>('a' + i % 26));
        expected += pieces.back();
    }
    const std::vector<std::string_view> views(pieces.begin(), pieces.end());
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    (void)::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    std::string got;
    std::thread reader([&] { got = drain(ends[0]); });
    const platform::IoResult put = platform::write_fully(ends[1], views);
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(put.error, 0);
    EXPECT_EQ(put.count, expected.size());
    EXPECT_TRUE(got == expected) << "got " << got.size() << " bytes";
}
