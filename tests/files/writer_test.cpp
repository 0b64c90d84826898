// writer_test.cpp - a writer that takes another's file first writes out and
// closes its own; borrowed bytes keep their place among copied ones; an output
// in shared memory sets no pages aside.
#include "files/files.h"

#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include <sys/stat.h>

using testing_support::TempDir;

TEST(Writer, MoveAssignmentWritesOutAndClosesWhatItHeld)
{
    TempDir dir;
    const std::string first = dir / "first.txt";
    const std::string second = dir / "second.txt";
    files::Writer channel = files::create_channel(first, files::OpenMode::WriteLines, 0600);
    channel.write_text_line("buffered, not yet written");
    channel = files::create_channel(second, files::OpenMode::WriteLines, 0600);
    EXPECT_EQ(testing_support::read_file(first), "buffered, not yet written\r\n");
    channel.write_text_line("second");
    channel.close();
    EXPECT_EQ(testing_support::read_file(second), "second\r\n");
}

// Borrowed bytes go out from where they lie, in their place among the copied
// ones, however many pieces that makes and wherever the buffer fills.
TEST(Writer, WritesBorrowedAndCopiedBytesInTheirOrder)
{
    TempDir dir;
    const std::string path = dir / "out.txt";
    std::vector<std::string> lent;
    for (int i = 0; i < 300; ++i)
        lent.emplace_back(static_cast<std::size_t>(400 + (i * 911) % 3000), static_cast<char>('A' + i % 26));
    std::string expected;
    files::Writer channel = files::create_channel(path, files::OpenMode::WriteLines, 0600);
    for (std::size_t i = 0; i < lent.size(); ++i) {
        channel.write_borrowed(lent[i]);
        expected += lent[i];
        // Copied bytes between some of them, now and then a large run.
        const std::string copied = i % 50 == 7 ? std::string(files::WRITE_BUFFER_SIZE, 'z')
                                               : std::string(i % 3, static_cast<char>('a' + i % 26));
        channel.write(copied);
        expected += copied;
    }
    channel.close();
    EXPECT_TRUE(testing_support::read_file(path) == expected);
}

// An output in shared memory takes its pages as its bytes are written: setting
// them aside first would fill each with zeros for nothing.
TEST(Writer, OutputInSharedMemorySetsNoPagesAside)
{
    const auto shared = testing_support::shared_memory_directory();
    if (!shared)
        GTEST_SKIP() << "needs a writable /dev/shm on tmpfs";
    TempDir dir(*shared);
    const std::string path = dir / "out.txt";
    files::Writer channel = files::create_channel(path, files::OpenMode::WriteLines, 0600);
    channel.reserve(int64_t{4} << 20);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_blocks, 0);
    channel.write_text_line("one line");
    channel.close();
    EXPECT_EQ(testing_support::read_file(path), "one line\r\n");
}

// A line written into the buffer's room goes out in its place among the other
// bytes, wherever the buffer fills; a room left unused sends nothing.
TEST(Writer, SendsALineFromItsRoomInItsPlace)
{
    TempDir dir;
    const std::string path = dir / "out.txt";
    const std::string lent(700, 'L');
    std::string expected;
    files::Writer channel = files::create_channel(path, files::OpenMode::WriteLines, 0600);
    for (std::size_t i = 0; i < 400; ++i) {
        const std::string line(i * 37 % 4000, static_cast<char>('a' + i % 26));
        const std::span<char> room = channel.line_room(4096);
        if (room.size() < line.size()) {
            // The buffer is too full for it: it goes the ordinary way.
            channel.write(line);
        } else {
            line.copy(room.data(), line.size());
            channel.commit_line(line.size());
        }
        expected += line;
        // Asking for room writes nothing out; only a full buffer does.
        if (i == 0) {
            EXPECT_EQ(testing_support::read_file(path), "");
        }
        if (i % 3 == 0) {
            channel.write_borrowed(lent);
            expected += lent;
        }
        if (i % 5 == 0) {
            // Filled and then not sent, as for a line cleaned another way.
            const std::span<char> unused = channel.line_room(4096);
            std::fill(unused.begin(), unused.end(), 'X');
            channel.write("copied");
            expected += "copied";
        }
    }
    channel.close();
    EXPECT_TRUE(testing_support::read_file(path) == expected);
}
