// mapped_file_test.cpp - a mapped part of a file, and the file shortened under it.
#include "platform/platform.h"

#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using testing_support::TempDir;

constexpr std::size_t PAGE = 4096;

// Bytes that differ from page to page and from NUL everywhere.
std::string page_bytes(std::size_t pages)
{
    std::string bytes(pages * PAGE, 'x');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + (i / 7 + i / PAGE) % 26);
    return bytes;
}

class MappedPartTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_bytes = page_bytes(4);
        testing_support::write_file(m_path, m_bytes);
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(m_fd, 0);
    }
    void TearDown() override { ::close(m_fd); }

    // Every byte of the part, each read by the processor from the mapping.
    static std::string touched(std::string_view bytes)
    {
        std::string copy(bytes.size(), '\0');
        const volatile char* from = bytes.data();
        for (std::size_t i = 0; i < bytes.size(); ++i)
            copy[i] = from[i];
        return copy;
    }

    TempDir m_dir;
    std::string m_path = m_dir / "part.bin";
    std::string m_bytes;
    int m_fd = -1;
};

}  // namespace

TEST_F(MappedPartTest, HoldsTheBytesOfThePartOfTheFile)
{
    platform::MappedPartResult mapped = platform::map_file_part(m_fd, PAGE, 2 * PAGE);
    ASSERT_EQ(mapped.error, 0);
    EXPECT_EQ(touched(mapped.part.bytes()), m_bytes.substr(PAGE, 2 * PAGE));
    EXPECT_EQ(mapped.part.release(), 0);
    EXPECT_TRUE(mapped.part.bytes().empty());
}

// The file shortened under the part, in the middle of a page: without a run to
// end, the page that holds the new end keeps its bytes up to it, and everything
// after reads as NUL bytes when the processor touches it. A write that copies
// from the lost pages fails instead, with nothing made up past the page that
// holds the new end.
TEST_F(MappedPartTest, PagesTheFileLosesReadAsNulBytesAndFailWrites)
{
    const std::size_t new_size = PAGE + 100;
    for (const bool by_write : {false, true}) {
        SCOPED_TRACE(by_write ? "copied out by a write" : "touched by the processor");
        testing_support::write_file(m_path, m_bytes);
        platform::MappedPartResult mapped = platform::map_file_part(m_fd, 0, m_bytes.size());
        ASSERT_EQ(mapped.error, 0);
        ASSERT_EQ(::ftruncate(m_fd, static_cast<off_t>(new_size)), 0);
        if (by_write) {
            const std::string copy_path = m_dir / "copy.bin";
            const int copy = ::open(copy_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(copy, 0);
            const platform::IoResult put = platform::write_fully(copy, mapped.part.bytes());
            ::close(copy);
            EXPECT_EQ(put.error, EFAULT);
            EXPECT_LE(put.count, 2 * PAGE);
            const std::string copied = testing_support::read_file(copy_path);
            EXPECT_TRUE(copied.substr(0, new_size) == m_bytes.substr(0, std::min(copied.size(), new_size)));
        } else {
            std::string expected = m_bytes.substr(0, new_size);
            expected.resize(m_bytes.size(), '\0');
            EXPECT_TRUE(touched(mapped.part.bytes()) == expected);
        }
        // A shortened file is no read error.
        EXPECT_EQ(mapped.part.release(), 0);
    }
}

TEST_F(MappedPartTest, ABusErrorOutsideThePartStillEndsTheProcess)
{
    platform::MappedPartResult mapped = platform::map_file_part(m_fd, 0, PAGE);
    ASSERT_EQ(mapped.error, 0);
    EXPECT_EXIT(
        {
            // A mapping of its own, past the end of the shortened file.
            void* const other = ::mmap(nullptr, 2 * PAGE, PROT_READ, MAP_SHARED, m_fd, 2 * PAGE);
            if (other == MAP_FAILED || ::ftruncate(m_fd, PAGE) != 0)
                std::_Exit(3);
            std::_Exit(*static_cast<volatile char*>(other) == 'q' ? 4 : 5);
        },
        testing::KilledBySignal(SIGBUS), "");
    EXPECT_EQ(mapped.part.release(), 0);
}
