// held_file_test.cpp - a held file against the names that may or may not still
// name it: the same entry, a link's own entry, and an entry swapped meanwhile.
#include "files/files.h"

#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using namespace testing_support;

namespace {

int open_read(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

TEST(HeldFile, NameIsComparedByItsEntryWithTheFileHeld)
{
    TempDir dir;
    write_file(dir / "file", "bytes\n");
    write_file(dir / "other", "other bytes\n");
    std::filesystem::create_symlink("file", dir / "link");
    std::filesystem::create_hard_link(dir / "file", dir / "second");
    const int fd = open_read(dir / "file");
    ASSERT_GE(fd, 0);
    const files::HeldFile held = files::HeldFile::of_descriptor(fd, dir / "file");
    ::close(fd);

    EXPECT_TRUE(held.is_named_by(dir / "file"));
    // A second name is the same file; a symbolic link to it is an entry of its own.
    EXPECT_TRUE(held.is_named_by(dir / "second"));
    EXPECT_FALSE(held.is_named_by(dir / "link"));
    EXPECT_FALSE(held.is_named_by(dir / "missing"));
    // Another file put under the name is not the file held, whatever its bytes.
    ASSERT_EQ(std::rename((dir / "other").c_str(), (dir / "file").c_str()), 0);
    EXPECT_FALSE(held.is_named_by(dir / "file"));
}

TEST(HeldFile, EntryOfASymbolicLinkIsTheLinkItself)
{
    TempDir dir;
    write_file(dir / "file", "bytes\n");
    std::filesystem::create_symlink("file", dir / "link");
    std::filesystem::create_symlink("nowhere", dir / "dangling");
    const files::HeldFile link = files::HeldFile::of_entry(dir / "link", termination::FileOperation::Delete);
    EXPECT_EQ(link.status().kind, platform::FileKind::Symlink);
    EXPECT_TRUE(link.is_named_by(dir / "link"));
    EXPECT_FALSE(link.is_named_by(dir / "file"));
    const files::HeldFile dangling = files::HeldFile::of_entry(dir / "dangling", termination::FileOperation::Delete);
    EXPECT_EQ(dangling.status().kind, platform::FileKind::Symlink);
}
