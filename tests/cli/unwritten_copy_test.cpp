// unwritten_copy_test.cpp - a copy whose bytes are all the input's own is not
// written while they are: a clean input replaced writes nothing, and the first
// difference, wherever it comes, gives the copy a copy mode gives.
#include "support/cli_run.h"
#include "support/fault_injection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// DOS lines of 1 to 80 characters, as many as make at least size bytes; the
// 2 MiB part boundary falls inside one of them for any size past it.
std::string clean_dos_lines(std::size_t size, std::string_view line_end = "\r\n")
{
    std::string text;
    for (unsigned i = 0; text.size() < size; ++i) {
        text.append(1 + (i * 37) % 80, static_cast<char>('a' + i % 26));
        text += line_end;
    }
    return text;
}

// The lines of a run's output that tell of a bad byte, with their places.
std::vector<std::string> bad_byte_lines(const std::string& output)
{
    std::vector<std::string> lines;
    for (std::size_t at = output.find("Bad character"); at != std::string::npos;
         at = output.find("Bad character", at + 1))
        lines.push_back(output.substr(at, output.find('\n', at) - at));
    return lines;
}

// The size of a block of the binary pass, which is read in four parts where
// nothing is written yet.
constexpr std::size_t BINARY_BLOCK = 2080000;
constexpr std::size_t BINARY_PART = BINARY_BLOCK / 4;

// The calls of a traced run that write to a file.
std::vector<std::string> writing_calls(const std::string& trace)
{
    std::vector<std::string> calls;
    std::size_t start = 0;
    while (start < trace.size()) {
        std::size_t end = trace.find('\n', start);
        if (end == std::string::npos)
            end = trace.size();
        const std::string line = trace.substr(start, end - start);
        for (const char* call : {"write(", "writev(", "pwrite64(", "pwritev(", "copy_file_range(", "fallocate("})
            if (line.find(call) != std::string::npos)
                calls.push_back(line);
        start = end + 1;
    }
    return calls;
}

struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> options;
};

}  // namespace

TEST(UnwrittenCopy, CleanInputReplacedWritesNoByteOfItsCopy)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to see what the run writes";
    const Case cases[] = {
        {"DOS text", clean_dos_lines(20000), {}},
        {"DOS text, a line across the first mapped part's end", clean_dos_lines(5 << 20), {}},
        {"Unix text", clean_dos_lines(20000, "\n"), {"/LF"}},
        {"Unix text past 2 MiB", clean_dos_lines(3 << 20, "\n"), {"/LF", "/-ESC"}},
        {"UTF-8 text", "caf\xc3\xa9 na\xc3\xafve\n\xe2\x80\x94 done\n", {"/LF", "/UTF8"}},
        {"binary", std::string(3 << 20, 'b'), {"/BINARY"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", row.input);
        struct stat before {};
        ASSERT_EQ(::stat((dir / "in.txt").c_str(), &before), 0);
        const std::string trace = dir.path().parent_path() / (dir.path().filename().string() + ".trace");
        std::vector<std::string> args = {"in.txt", "/REPLACE", "/Q", "/-F"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const CliResult result =
            run_veldanox(dir.path(), args, {.wrapper = strace_wrapper(trace, {"in.{X}", dir / "in.{X}"}, {})});
        const std::string calls = read_file(trace);
        std::remove(trace.c_str());
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(calls.find("openat("), std::string::npos) << "the copy was never created:\n" << calls;
        EXPECT_EQ(writing_calls(calls), std::vector<std::string>{});
        EXPECT_EQ(result.files.size(), 1u) << "the copy was left, or a backup made";
        EXPECT_TRUE(read_file(dir / "in.txt") == row.input);
        struct stat after {};
        ASSERT_EQ(::stat((dir / "in.txt").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

// The replaced input holds what the same run gives as a copy to a file of
// its own, which is written as it goes, wherever the first difference lies: in
// the last line, right after a line across a mapped part's end, past a prefix
// short enough for the buffer or not, in the last byte of a binary file.
TEST(UnwrittenCopy, FirstDifferenceAnywhereGivesTheCopyThatCopyModeGives)
{
    const std::string long_prefix = clean_dos_lines(300000);
    const Case cases[] = {
        {"bad last line after a short prefix", clean_dos_lines(2000) + "tab\there\r\n", {}},
        {"bad last line after a long prefix", long_prefix + "tab\there\r\n", {}},
        {"bad last line without its end", long_prefix + "bell\a", {}},
        {"a NUL and a bad line", long_prefix + std::string("nul\0here\r\n", 10) + long_prefix + "\x01\r\n", {}},
        {"bad line after one across 2 MiB", clean_dos_lines(3 << 20) + "esc\x1b\r\n" + long_prefix, {}},
        {"LF file with one CR LF line", clean_dos_lines(100000, "\n") + "dos\r\n" + "end\n", {"/LF"}},
        {"log with a colour code last", clean_dos_lines(100000, "\n") + "\x1b[1mbold\x1b[0m\n", {"/LF", "/-ESC"}},
        {"log with a colour code after a short prefix", clean_dos_lines(2000, "\n") + "\x1b[1mbold\x1b[0m\nend\n",
         {"/LF", "/-ESC"}},
        {"UTF-8 with a stray byte", clean_dos_lines(100000, "\n") + "caf\xe9\n", {"/LF", "/UTF8"}},
        {"binary, last byte bad", std::string(3 << 20, 'b') + "\x02", {"/BINARY"}},
        {"binary UTF-8, bad byte past a block", std::string(3 << 20, 'b') + "\xc3\xa9\xff", {"/BINARY", "/UTF8"}},
        {"binary, bad bytes in a block's third part and last byte",
         std::string(BINARY_BLOCK + 2 * BINARY_PART + 7, 'b') + "\x03" + std::string(BINARY_PART, 'b') + "\x04",
         {"/BINARY"}},
        {"binary, bad bytes first and last in a block's parts",
         std::string(BINARY_PART, 'b') + "\x05" + std::string(BINARY_PART - 2, 'b') + "\x06" + "\x07" +
             std::string(BINARY_BLOCK, 'b'),
         {"/BINARY"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", row.input);
        std::vector<std::string> copy_args = {"in.txt", "copy.txt", "/Q", "/-F"};
        copy_args.insert(copy_args.end(), row.options.begin(), row.options.end());
        const CliResult copied = run_veldanox(dir.path(), copy_args);
        ASSERT_EQ(copied.status, 0);
        std::vector<std::string> replace_args = {"in.txt", "/REPLACE", "/Q", "/-F"};
        replace_args.insert(replace_args.end(), row.options.begin(), row.options.end());
        const CliResult replaced = run_veldanox(dir.path(), replace_args);
        EXPECT_EQ(replaced.status, 0);
        EXPECT_TRUE(read_file(dir / "in.txt") == read_file(dir / "copy.txt"));
        EXPECT_TRUE(read_file(dir / "in.BAK") == row.input);
        EXPECT_FALSE(replaced.files.contains("in.{X}"));
        EXPECT_EQ(bad_byte_lines(replaced.output), bad_byte_lines(copied.output));
    }
}

// Where nothing is written yet, a binary block is read in parts as the pass
// gets to them; a read that fails in any of them leaves the copy as a failed
// read of the whole block would: the blocks before it, not the parts.
TEST(UnwrittenCopy, FailedReadInsideABinaryBlockLeavesTheBlocksBeforeIt)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to fail a read";
    const std::string input = std::string(2 * BINARY_BLOCK, 'b') + "\x01";
    // The input's reads: the first block's four parts, then the second's.
    for (const char* failing : {"5", "6", "8"}) {
        SCOPED_TRACE(testing::Message() << "read " << failing << " fails");
        TempDir dir;
        write_file(dir / "in.bin", input);
        const std::string trace = dir.path().parent_path() / (dir.path().filename().string() + ".trace");
        const CliResult result =
            run_veldanox(dir.path(), {"in.bin", "/REPLACE", "/BINARY", "/Q", "/-F"},
                         {.wrapper = strace_wrapper(trace, {"in.bin", dir / "in.bin"}, {{"read", failing, "EIO"}})});
        std::remove(trace.c_str());
        EXPECT_EQ(result.status, 255);
        EXPECT_NE(result.output.find("Device I/O error"), std::string::npos);
        EXPECT_TRUE(read_file(dir / "in.bin") == input) << "the input was changed";
        EXPECT_TRUE(read_file(dir / "in.{X}") == input.substr(0, BINARY_BLOCK));
    }
}

// The copy of the input's bytes is the first thing written: when it fails, that
// is the run's error, and the input keeps its name and bytes.
TEST(UnwrittenCopy, FailedCopyOfTheInputsBytesEndsTheRunWithItsError)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to fail the copy";
    const std::string input = clean_dos_lines(300000) + "tab\there\r\n";
    struct Row {
        const char* name;
        std::vector<InjectedFault> faults;
        int status;
        std::string copy_left;  // what the temporary file holds afterwards
    };
    const Row rows[] = {
        {"the copy finds the disk full", {{"copy_file_range", "1", "ENOSPC"}}, 255, ""},
        {"the copy fails to read", {{"copy_file_range", "1", "EIO"}}, 255, ""},
        // A system that cannot copy between the two files: read and written instead.
        {"no copy between these files", {{"copy_file_range", "1+", "EXDEV"}}, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "in.txt", input);
        const std::string trace = dir.path().parent_path() / (dir.path().filename().string() + ".trace");
        const CliResult result = run_veldanox(
            dir.path(), {"in.txt", "/REPLACE", "/Q", "/-F"},
            {.wrapper = strace_wrapper(trace, {"in.{X}", dir / "in.{X}"}, row.faults)});
        std::remove(trace.c_str());
        EXPECT_EQ(result.status, row.status);
        if (row.status == 0) {
            EXPECT_TRUE(read_file(dir / "in.BAK") == input);
            EXPECT_TRUE(read_file(dir / "in.txt") == clean_dos_lines(300000) + "tab     here\r\n");
            continue;
        }
        EXPECT_TRUE(read_file(dir / "in.txt") == input) << "the input was changed";
        EXPECT_FALSE(result.files.contains("in.BAK"));
        EXPECT_EQ(read_file(dir / "in.{X}"), row.copy_left);
    }
}

// A real disk too small for the copy: the run fails as it copies the input's
// bytes, with "Disk full", and the input stays as it was under its name.
TEST(UnwrittenCopy, DiskThatFillsDuringTheCopyLeavesTheInput)
{
    TempDir dir;
    SmallDisk disk(dir / "small", 5 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "needs to mount a small tmpfs (root): " << disk.why();
    const std::string input = clean_dos_lines(3 << 20) + "tab\there\r\n";
    write_file(dir / "small/in.txt", input);
    const CliResult result = run_veldanox(dir / "small", {"in.txt", "/REPLACE", "/-F"});
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(mask_addresses(result.output).find("Disk full in module VELDANOX at address ####:####"),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(read_file(dir / "small/in.txt") == input);
    EXPECT_FALSE(result.files.contains("in.BAK"));
}

namespace {

// An XFS file system with shared blocks (reflink) in an image file, mounted on
// a loop device under dir for as long as the object lives.
class BlockSharingDisk {
public:
    explicit BlockSharingDisk(const TempDir& dir) : m_image(dir / "xfs.img"), m_mount_point(dir / "xfs")
    {
        if (::geteuid() != 0 || std::system("command -v mkfs.xfs >/dev/null 2>&1") != 0) {
            m_why = "needs root and mkfs.xfs";
            return;
        }
        const std::string make = "truncate -s 320M '" + m_image + "' && mkfs.xfs -q -m reflink=1 '" + m_image +
                                 "' && mkdir '" + m_mount_point + "' && mount -o loop '" + m_image + "' '" +
                                 m_mount_point + "' 2>/dev/null";
        m_mounted = std::system(make.c_str()) == 0;
        if (!m_mounted)
            m_why = "could not make and mount an XFS image on a loop device";
    }
    ~BlockSharingDisk()
    {
        if (m_mounted)
            (void)std::system(("umount '" + m_mount_point + "'").c_str());
    }
    BlockSharingDisk(const BlockSharingDisk&) = delete;
    BlockSharingDisk& operator=(const BlockSharingDisk&) = delete;

    [[nodiscard]] bool mounted() const { return m_mounted; }
    [[nodiscard]] const std::string& why() const { return m_why; }
    [[nodiscard]] const std::string& path() const { return m_mount_point; }

private:
    std::string m_image;
    std::string m_mount_point;
    bool m_mounted = false;
    std::string m_why;
};

}  // namespace

// On a file system that shares blocks, a copy whose bytes are the input's is
// made by the system and writes none of them; any difference gives the copy
// that a file system without sharing gets, the dropped NUL of a clean line too.
TEST(UnwrittenCopy, CopyOnAFileSystemThatSharesBlocks)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to see what the run writes";
    TempDir dir;
    const BlockSharingDisk disk(dir);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    struct Row {
        const char* name;
        std::string input;
        std::vector<std::string> options;
        bool shared;  // the whole copy is made by the system
    };
    const std::string prefix = clean_dos_lines(300000);
    const Row rows[] = {
        {"clean DOS text", clean_dos_lines(5 << 20), {}, true},
        {"clean binary", std::string(3 << 20, 'b'), {"/BINARY"}, true},
        {"clean Unix text", clean_dos_lines(3 << 20, "\n"), {"/LF"}, true},
        {"a dropped NUL the only difference", prefix + std::string("n\0l\r\n", 5) + prefix, {}, false},
        {"a Ctrl-Z ends the text", prefix + "\x1a" + "after", {}, false},
        {"bad line in the middle", prefix + "tab\there\r\n" + prefix, {}, false},
        {"binary, bad bytes", prefix + "\x01" + prefix, {"/BINARY"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(dir / "in.txt", row.input);
        write_file(disk.path() + "/in.txt", row.input);
        std::vector<std::string> args = {"in.txt", "out.txt", "/Q", "/-F"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const CliResult written = run_veldanox(dir.path(), args);
        const std::string trace = dir / "trace";
        const std::string out = disk.path() + "/out.txt";
        const CliResult shared =
            run_veldanox(disk.path(), args, {.wrapper = strace_wrapper(trace, {"out.txt", out}, {})});
        EXPECT_EQ(shared.status, written.status);
        EXPECT_TRUE(read_file(out) == read_file(dir / "out.txt"));
        const std::vector<std::string> calls = writing_calls(read_file(trace));
        if (row.shared) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_NE(calls.front().find("copy_file_range("), std::string::npos) << calls.front();
        }
        std::remove(out.c_str());
        std::remove((dir / "out.txt").c_str());
    }
}
