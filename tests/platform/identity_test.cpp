// identity_test.cpp - the real path of a name reached through symbolic links.
#include "platform/platform.h"

#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

using namespace testing_support;

TEST(ResolvePath, FollowsEveryLinkToTheEnd)
{
    TempDir dir;
    // The temporary directory may itself lie behind a symbolic link, which would be followed too,
    // so the expected path starts from its canonical form.
    const std::string real = std::filesystem::canonical(dir.path()).string();
    std::filesystem::create_directory(dir / "sub");
    write_file(dir / "sub/file", "bytes\n");
    // Relative targets are looked up from the link's own directory: first leads to middle, and
    // middle to sub/file.
    std::filesystem::create_symlink("sub/file", dir / "middle");
    std::filesystem::create_symlink("middle", dir / "first");
    std::filesystem::create_symlink("nowhere", dir / "dangling");

    const platform::ResolvedPath chain = platform::resolve_path(dir / "first");
    EXPECT_EQ(chain.error, 0);
    EXPECT_EQ(chain.path, real + "/sub/file");
    // The link itself exists; ENOENT comes from its missing target.
    EXPECT_EQ(platform::resolve_path(dir / "dangling").error, ENOENT);
}
