// side_by_side_report_test.cpp - runs at the same time sharing one report: each
// adds its record whole and in one piece, also a run ended by a signal, and one
// ended while another holds the report.
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/started_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

// Many runs at once, text and binary, sharing the default report: each adds
// its record whole and in one piece, and none is lost.
TEST(SideBySide, RunsSharingOneReportEachAddTheirRecordWhole)
{
    constexpr int RUNS = 20;
    TempDir dir;
    std::map<std::string, std::string> expected_records;
    for (int i = 0; i < RUNS; ++i) {
        const std::string name = "in" + std::to_string(i) + (i % 2 == 0 ? ".txt" : ".bin");
        std::string input;
        std::string entries;
        if (i % 2 == 0) {
            // Text: enough bad lines that the record outgrows what is held in memory.
            for (int line = 0; line < 8000; ++line) {
                const std::string bad = "run " + std::to_string(i) + " line " + std::to_string(line) + "\t\x01";
                input += bad + "\r\nclean\r\n";
                entries += bad + "\r\n";
            }
        } else {
            input = std::string(100000, 'x') + "\x01\xC8" + std::string(i, '\r');
            entries = " " + std::to_string(2 + i) + std::string(4 - std::to_string(2 + i).size(), ' ') +
                      " : \x01\xC8" + std::string(i, '\r') + "\r\n";
        }
        write_file(dir / name, input);
        expected_records[name] = report_header(name) + entries;
    }
    std::vector<std::unique_ptr<StartedRun>> runs;
    for (const auto& [name, record] : expected_records) {
        std::vector<std::string> args = {name, name + ".out", "/Q"};
        if (name.ends_with(".bin"))
            args.push_back("/BINARY");
        runs.push_back(std::make_unique<StartedRun>(dir, name, args));
    }
    for (const std::unique_ptr<StartedRun>& run : runs)
        EXPECT_EQ(run->wait(), 0);

    // The records one by one, in whatever order the runs finished.
    const std::string report = masked_report(read_file(dir / "VELDANOX.BAD"));
    const std::string separator = report_separator();
    std::map<std::string, std::string> records;
    for (std::size_t start = 0; start < report.size();) {
        ASSERT_EQ(report.compare(start, separator.size(), separator), 0) << "a record is torn at byte " << start;
        std::size_t end = report.find(separator, start + separator.size());
        // A separator inside a record would be a second record's start.
        if (end == std::string::npos)
            end = report.size();
        const std::string record = report.substr(start, end - start);
        // The run line: "mm-dd-yyyy hh:mm:ss " and the input's name.
        const std::size_t name_start = separator.size() + 20;
        const std::string name = record.substr(name_start, record.find("\r\n", name_start) - name_start);
        EXPECT_EQ(records.count(name), 0U) << name << " has two records";
        records[name] = record;
        start = end;
    }
    EXPECT_EQ(records, expected_records);
}

// A run ended by SIGTERM in the middle of its pass still adds its record, made
// of whole lines.
TEST(SideBySide, RunEndedBySigtermAddsItsRecordOfWholeLines)
{
    TempDir dir;
    const std::string fifo = dir / "feed";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int feed = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    std::string entries;
    for (int line = 0; line < 200; ++line) {
        const std::string bad = "line " + std::to_string(line) + "\t";
        entries += bad + "\r\n";
        const std::string bytes = bad + "\r\n";
        ASSERT_EQ(::write(feed, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    StartedRun run(dir, "run", {"feed", "out.txt", "/Q"});
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir / "out.txt"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.wait(), 128 + SIGTERM);
    ::close(feed);

    const std::string report = masked_report(read_file(dir / "VELDANOX.BAD"));
    const std::string header = report_header("feed");
    ASSERT_EQ(report.substr(0, header.size()), header);
    const std::string added = report.substr(header.size());
    // Whole lines from the start of the entries; by now, all of them.
    EXPECT_EQ(entries.substr(0, added.size()), added);
    EXPECT_EQ(added, entries);
}

namespace {

// Waits up to ten seconds for a started run to end; false when it goes on.
bool ends_within_ten_seconds(StartedRun& run)
{
    for (int i = 0; i < 10000; ++i) {
        // Looked at, not collected: run.wait() takes the status afterwards.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(run.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == run.pid())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

// SIGTERM while another run holds the report's lock (here the test itself, for
// as long as it likes): the run ends at once all the same, and its record is
// appended whole as soon as the lock comes free.
TEST(SideBySide, RunEndedBySigtermWhileTheReportIsLockedStillAddsItsRecord)
{
    TempDir dir;
    const std::string fifo = dir / "feed";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int feed = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const std::string bad_lines = "one\t\r\ntwo\x01\r\n";
    ASSERT_EQ(::write(feed, bad_lines.data(), bad_lines.size()), static_cast<ssize_t>(bad_lines.size()));
    const std::string report = dir / "VELDANOX.BAD";
    write_file(report, "");
    const int holder = ::open(report.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    StartedRun run(dir, "run", {"feed", "out.txt", "/Q"});
    // Once the lines are taken and the run waits for more, its pass is under way.
    ASSERT_TRUE(wait_until([&] { return unread_bytes(feed) == 0 && waits_in_read(run.pid()); }));
    ::kill(run.pid(), SIGTERM);
    const bool ended = ends_within_ten_seconds(run);
    EXPECT_TRUE(ended) << "the run waited for the report's lock";
    EXPECT_EQ(read_file(report), "") << "the record went in under another's lock";
    // What waits for the lock holds nothing else of the run: its output is free.
    const int output = ::open((dir / "out.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(output, 0);
    EXPECT_EQ(::flock(output, LOCK_EX | LOCK_NB), 0) << "the output is still locked";
    ::close(output);
    ::close(holder);
    EXPECT_EQ(run.wait(), 128 + SIGTERM);
    ::close(feed);

    const std::string header = report_header("feed");
    ASSERT_TRUE(wait_until([&] { return read_file(report).size() >= header.size(); }))
        << "the record never came once the lock was free";
    const std::string added = masked_report(read_file(report));
    ASSERT_EQ(added.substr(0, header.size()), header);
    EXPECT_EQ(added, header + bad_lines);
}
