// reader_test.cpp - a reader's mapped input, or one in shared memory, that
// another program changes ends the run, and a reader or lock that takes
// another's place lets go of what it held.
#include "files/files.h"

#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using testing_support::TempDir;

namespace {

// Everything read_block hands out until the end, after change has been made to
// the file once the first block is in.
std::string read_all_blocks(const std::string& path, const std::function<void()>& change)
{
    files::Reader channel = files::open_channel(files::Channels{}, path, files::OpenMode::ReadLines);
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

// A file large enough to be mapped that another program shortens or makes
// longer while it is read ends the run with "Device I/O error" when the next
// part is due, before a byte of it is handed out as it is now; so does one in
// shared memory, which is read in blocks of a part instead.
TEST(Reader, AMappedFileThatChangesSizeEndsTheRunWhenTheNextPartIsDue)
{
    std::vector<std::pair<const char*, std::filesystem::path>> places = {
        {"in a temporary directory", std::filesystem::temp_directory_path()}};
    if (const auto shared = testing_support::shared_memory_directory())
        places.emplace_back("in shared memory", *shared);
    const std::size_t part = files::MAPPED_BLOCK_SIZE;
    const std::string bytes = numbered_bytes(2 * part + part / 2, 'a');
    const std::string more = numbered_bytes(part + part / 3, 'b');
    for (const auto& [place, parent] : places) {
        TempDir dir(parent);
        const std::string path = dir / "input.txt";
        const std::vector<std::pair<const char*, std::function<void()>>> changes = {
            {"shortened to a part and a half", [&] { ASSERT_EQ(::truncate(path.c_str(), part + part / 2), 0); }},
            {"made longer by a part and a third",
             [&] {
                 const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                 ASSERT_GE(fd, 0);
                 ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
                 ::close(fd);
             }},
        };
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(std::string(place) + ", " + name);
            testing_support::write_file(path, bytes);
            EXPECT_EXIT(
                {
                    const std::string got = read_all_blocks(path, change);
                    std::_Exit(got.size() == bytes.size() ? 3 : 4);
                },
                testing::ExitedWithCode(255), "");
        }
    }
}

// A large file in shared memory, which is read rather than mapped, comes whole
// and in order, in blocks of a part's size to its end, where a mapped file's
// rest would come in blocks of the buffer.
TEST(Reader, LargeFileInSharedMemoryComesWholeInBlocksOfAPart)
{
    const auto shared = testing_support::shared_memory_directory();
    if (!shared)
        GTEST_SKIP() << "needs a writable /dev/shm on tmpfs";
    TempDir dir(*shared);
    const std::string path = dir / "input.txt";
    const std::size_t part = files::MAPPED_BLOCK_SIZE;
    const std::string bytes = numbered_bytes(3 * part + part / 2, 'c');
    testing_support::write_file(path, bytes);
    files::Reader channel = files::open_channel(files::Channels{}, path, files::OpenMode::ReadLines);
    std::string got;
    std::vector<std::size_t> sizes;
    for (std::string_view block = channel.read_block(); !block.empty(); block = channel.read_block()) {
        got += block;
        sizes.push_back(block.size());
    }
    channel.close();
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{part, part, part, part / 2}));
}

namespace {

// True when a descriptor of another open file of path can take an exclusive
// lock on it now, that is when no lock of the run is left on it.
bool lock_is_free(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

}  // namespace

// A locked reader that takes the place of another gives up the file it held
// and its lock with it, also when the one it takes has no lock of its own.
TEST(Reader, MoveAssignmentLetsGoOfTheFileAndTheLockItHeld)
{
    TempDir dir;
    const std::string first = dir / "first.txt";
    const std::string second = dir / "second.txt";
    testing_support::write_file(first, "first\r\n");
    testing_support::write_file(second, "second\r\n");
    files::Reader reader = files::open_channel(files::Channels{}, first, files::OpenMode::ReadLines);
    reader.lock(platform::LockKind::Exclusive, files::LockCheck::None);
    ASSERT_FALSE(lock_is_free(first));
    const platform::FileStatus first_status = platform::status_of(first);
    ASSERT_TRUE(reader.locks(first_status));

    reader = files::open_channel(files::Channels{}, second, files::OpenMode::ReadLines);
    EXPECT_FALSE(reader.locks(first_status));
    EXPECT_FALSE(reader.holds(first_status));
    EXPECT_TRUE(reader.holds(platform::status_of(second)));
    EXPECT_TRUE(lock_is_free(first));
    EXPECT_EQ(reader.read_block(), "second\r\n");
    reader.close();
}

// A lock outlives the closing of the reader that took it, and goes with the
// lock that takes its place.
TEST(Reader, LockOutlivesCloseUntilReplaced)
{
    TempDir dir;
    const std::string path = dir / "input.txt";
    testing_support::write_file(path, "line\r\n");
    files::Reader reader = files::open_channel(files::Channels{}, path, files::OpenMode::ReadLines);
    reader.lock(platform::LockKind::Shared, files::LockCheck::NameStillNamesFile);
    reader.close();
    EXPECT_FALSE(lock_is_free(path));
    EXPECT_TRUE(reader.locks(platform::status_of(path)));
    reader = files::Reader();
    EXPECT_TRUE(lock_is_free(path));
}

// Parts may be mapped or read, and the choice may change at any block: the
// bytes handed out are the file's, in order, once each, whichever way each
// part came, by read_block and by read_part alike.
TEST(Reader, PartsReadOrMappedInAnyOrderGiveTheFileOnce)
{
    TempDir dir;
    const std::string path = dir / "in.txt";
    std::string original;
    for (int i = 0; original.size() < (std::size_t{7} << 20) + 12345; ++i)
        original += std::to_string(i) + ' ';
    testing_support::write_file(path, original);
    struct Row {
        const char* name;
        std::function<bool(int)> mapped;  // whether parts are wanted mapped before call n
    };
    const Row rows[] = {
        {"read from the start, mapped after the second call", [](int n) { return n >= 2; }},
        {"mapped, then read from the fourth call", [](int n) { return n < 3; }},
        {"changed at every call", [](int n) { return n % 2 == 0; }},
        {"read throughout", [](int) { return false; }},
    };
    for (const bool by_parts : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (by_parts ? ", read_part" : ", read_block"));
            files::Reader channel = files::open_channel(files::Channels{}, path, files::OpenMode::ReadBytes);
            std::vector<char> buffer(1 << 20);
            std::string got;
            for (int n = 0;; ++n) {
                channel.map_parts(row.mapped(n));
                const std::string_view bytes = by_parts ? channel.read_part(buffer) : channel.read_block();
                if (bytes.empty())
                    break;
                got += bytes;
            }
            channel.close();
            EXPECT_TRUE(got == original) << "got " << got.size() << " of " << original.size() << " bytes";
        }
    }
}
