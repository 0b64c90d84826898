// channel_test.cpp - a channel that takes another's file first writes out and
// closes its own.
#include "files/files.h"

#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <string>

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
