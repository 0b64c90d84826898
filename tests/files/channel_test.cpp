// channel_test.cpp - a channel that takes another's file first writes out and
// closes its own; borrowed bytes keep their place among copied ones.
#include "files/files.h"

#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using testing_support::TempDir;

TEST(Channel, MoveAssignmentWritesOutAndClosesWhatItHeld)
{
    TempDir dir;
    const std::string first = dir / "first.txt";
    const std::string second = dir / "second.txt";
    files::Channel channel = files::create_channel(first, files::OpenMode::WriteLines, 0600);
    channel.write_text_line("buffered, not yet written");
    channel = files::create_channel(second, files::OpenMode::WriteLines, 0600);
    EXPECT_EQ(testing_support::read_file(first), "buffered, not yet written\r\n");
    channel.write_text_line("second");
    channel.close();
    EXPECT_EQ(testing_support::read_file(second), "second\r\n");
}

// Borrowed bytes go out from where they lie, in their place among the copied
// ones, however many pieces that makes and wherever the buffer fills.
TEST(Channel, WritesBorrowedAndCopiedBytesInTheirOrder)
{
    TempDir dir;
    const std::string path = dir / "out.txt";
    std::vector<std::string> lent;
    for (int i = 0; i < 300; ++i)
        lent.emplace_back(static_cast<std::size_t>(400 + (i * 911) % 3000), static_cast<char>('A' + i % 26));
    std::string expected;
    files::Channel channel = files::create_channel(path, files::OpenMode::WriteLines, 0600);
    for (std::size_t i = 0; i < lent.size(); ++i) {
        channel.write_borrowed(lent[i]);
        expected += lent[i];
        // Copied bytes between some of them, now and then a large run.
        const std::string copied = i % 50 == 7 ? std::string(files::CHANNEL_BUFFER_SIZE, 'z')
                                               : std::string(i % 3, static_cast<char>('a' + i % 26));
        channel.write(copied);
        expected += copied;
    }
    channel.close();
    EXPECT_TRUE(testing_support::read_file(path) == expected);
}

namespace {

// Everything read_block hands out until the end, after change has been made to
// the file once the first block is in.
std::string read_all_blocks(const std::string& path, const std::function<void()>& change)
{
    files::Channel channel = files::open_channel(files::Channels{}, path, files::OpenMode::ReadLines);
    std::string got;
    bool changed = false;
    for (std::string_view block = channel.read_block(); !block.empty(); block = channel.read_block()) {
        got += block;
        if (!changed) {
            change();
            changed = true;
        }
    }
    channel.close();
    return got;
}

std::string numbered_bytes(std::size_t size, char salt)
{
    std::string bytes(size, ' ');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('!' + (i / 3 + static_cast<std::size_t>(salt)) % 90);
    return bytes;
}

}  // namespace

// A file large enough to be mapped ends where it ends when the next part is
// due, whether another program has shortened it or made it longer meanwhile.
TEST(Channel, AMappedFileEndsWhereItEndsWhenTheNextPartIsDue)
{
    TempDir dir;
    const std::string path = dir / "input.txt";
    const std::size_t part = files::MAPPED_BLOCK_SIZE;
    const std::string bytes = numbered_bytes(2 * part + part / 2, 'a');
    {
        SCOPED_TRACE("shortened to a part and a half");
        testing_support::write_file(path, bytes);
        const std::string got = read_all_blocks(path, [&] { ASSERT_EQ(::truncate(path.c_str(), part + part / 2), 0); });
        EXPECT_TRUE(got == bytes.substr(0, part + part / 2)) << "got " << got.size() << " bytes";
    }
    {
        SCOPED_TRACE("made longer by a part and a third");
        testing_support::write_file(path, bytes);
        const std::string more = numbered_bytes(part + part / 3, 'b');
        const std::string got = read_all_blocks(path, [&] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
            ::close(fd);
        });
        EXPECT_TRUE(got == bytes + more) << "got " << got.size() << " bytes";
    }
}
