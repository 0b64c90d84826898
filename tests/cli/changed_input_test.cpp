// changed_input_test.cpp - an input that another program changes while the run
// reads it: the run ends with "Device I/O error", never with an output that no
// whole version of the input gives, and in replace mode renames nothing.
//
// The run's own calls on its input are slowed down under strace (every read
// but the first, and every mapping of a part but the first), so that the
// change, made as soon as the run has created its output, lands in the middle
// of the pass.
#include "support/cli_run.h"
#include "support/fault_injection.h"
#include "support/started_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// Lines of 4 KiB with a tab in every tenth, so that a whole run has bad lines
// to report, and few enough line ends that binary mode takes them all.
std::string text_input(std::size_t size)
{
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "line " + std::to_string(line) + (line % 10 == 0 ? "\t" : " ") + std::string(4096, 'x') + "\r\n";
    return text;
}

// The ways another program changes the input, each on the file at path of
// the given size.
struct Change {
    const char* name;
    std::function<void(const std::string& path, std::size_t size)> make;
};

void append_to(const std::string& path, std::size_t)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string more = "appended\r\n";
    EXPECT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    ::close(fd);
}

void rewrite_in_place(const std::string& path, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string other(64, 'Z');
    EXPECT_EQ(::pwrite(fd, other.data(), other.size(), static_cast<off_t>(size / 2)),
              static_cast<ssize_t>(other.size()));
    ::close(fd);
}

const std::vector<Change> CHANGES = {
    {"truncated to nothing", [](const std::string& path, std::size_t) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }},
    {"truncated to half",
     [](const std::string& path, std::size_t size) {
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size / 2)), 0);
     }},
    {"rewritten in place", rewrite_in_place},
    {"appended to", append_to},
};

struct ModeRow {
    const char* name;
    std::vector<std::string> args;  // after the input's name
    std::string output;             // the file the run creates before its pass
};

const std::vector<ModeRow> MODES = {
    {"text", {"out.txt", "/Q", "/-F"}, "out.txt"},
    {"binary", {"out.txt", "/BINARY", "/Q", "/-F"}, "out.txt"},
    {"replace", {"/REPLACE", "/Q", "/-F"}, "in.{X}"},
};

}  // namespace

TEST(ChangedInput, ChangeDuringThePassEndsTheRunWithDeviceIoError)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to slow the run's reads down";
    // A small input is read in blocks; one of 2 MiB or more is mapped in parts,
    // or read in blocks of a part where it lies in shared memory.
    struct Place {
        const char* name;
        std::filesystem::path parent;
        std::size_t size;
    };
    std::vector<Place> places = {{"small", std::filesystem::temp_directory_path(), std::size_t{300} << 10},
                                 {"large", std::filesystem::temp_directory_path(), std::size_t{6} << 20}};
    if (const auto shared = shared_memory_directory())
        places.push_back({"large in shared memory", *shared, std::size_t{6} << 20});
    for (const Place& place : places) {
        const std::string original = text_input(place.size);
        for (const ModeRow& mode : MODES) {
            for (const Change& change : CHANGES) {
                SCOPED_TRACE(std::string(mode.name) + ", " + place.name + ", " + std::to_string(original.size()) +
                             " bytes, " + change.name);
                TempDir dir(place.parent);
                const std::string input = dir / "in.txt";
                write_file(input, original);
                // An old modification time, which any write of the other program changes.
                const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, input.c_str(), old_times, 0), 0);
                const std::vector<std::string> wrapper = {
                    "strace", "-f", "--quiet=all", "-o", "/dev/null", "-P", input,
                    "--inject=read,mmap:delay_enter=200000:when=2+"};
                std::vector<std::string> args = {"in.txt"};
                args.insert(args.end(), mode.args.begin(), mode.args.end());
                StartedRun run(dir, "run", args, wrapper);
                // The output is created after the input is open and before the pass.
                const bool started = wait_until([&] { return std::filesystem::exists(dir / mode.output); });
                change.make(input, original.size());
                const std::string changed = read_file(input);
                const int status = run.wait();
                EXPECT_TRUE(started) << "the run never created " << mode.output;
                EXPECT_EQ(status, 255) << run.console();
                EXPECT_NE(run.console().find("Device I/O error"), std::string::npos) << run.console();
                // In replace mode nothing is renamed: the input stays as the other
                // program left it, and no backup is made.
                EXPECT_TRUE(read_file(input) == changed);
                EXPECT_FALSE(std::filesystem::exists(dir / "in.BAK"));
            }
        }
    }
}

namespace {

// The process that a started tracer runs: its first child, 0 while there is none.
int traced_child(int tracer)
{
    const std::string children = read_file("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
    return children.empty() ? 0 : std::stoi(children);
}

}  // namespace

TEST(ChangedInput, FileShortenedInsideAMappedPageShowsNoNulItNeverHeld)
{
    if (!strace_works())
        GTEST_SKIP() << "needs strace, allowed to trace a child, to hold the run inside its mapping of the input";
    // A file shortened in the middle of a page of a part already mapped reads as
    // NUL bytes to the end of that page, without a fault; the run must end with
    // "Device I/O error" before one of them is a bad byte of its own.
    TempDir dir;
    if (on_shared_memory(dir.path()))
        GTEST_SKIP() << "needs a temporary directory off shared memory, where a large input is mapped";
    const std::string input = dir / "in.bin";
    write_file(input, std::string(std::size_t{6} << 20, 'x'));
    const std::vector<std::string> wrapper = {"strace", "-f", "--quiet=all", "-o", "/dev/null", "-P", input,
                                              "--inject=mmap:delay_exit=300000:when=1"};
    StartedRun run(dir, "run", {"in.bin", "out.bin", "/BINARY", "/-F"}, wrapper);
    // The first part, 2 MiB, is mapped and the run held right after the call:
    // read-only and shared (1 and 1), where a sanitizer's mappings of the same
    // length are writable and private.
    const bool inside = wait_until([&] {
        const int child = traced_child(run.pid());
        return child != 0 &&
               read_file("/proc/" + std::to_string(child) + "/syscall").rfind("9 0x0 0x200000 0x1 0x1 ", 0) == 0;
    });
    ASSERT_EQ(::truncate(input.c_str(), (1 << 20) + 100), 0);
    const int status = run.wait();
    ASSERT_TRUE(inside) << "the run was never seen mapping its input";
    EXPECT_EQ(status, 255) << run.console();
    EXPECT_NE(run.console().find("Device I/O error"), std::string::npos) << run.console();
    EXPECT_EQ(run.console().find("Val   0"), std::string::npos) << run.console();
}
