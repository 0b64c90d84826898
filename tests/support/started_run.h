// started_run.h - the program started in the background, for tests that act on
// its files or send it signals while it runs.
#pragma once

#include "support/cli_run.h"

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// A run started in dir that goes on while the test works, its console going to a
// file beside the directory, so that the directory holds only what the run left.
class StartedRun {
public:
    // Starts the program with args, after the words of wrapper (a tracer, say).
    // Standard input is the descriptor input, or /dev/null when it is -1; the
    // caller keeps and closes its own copy.
    StartedRun(const TempDir& dir, const std::string& name, const std::vector<std::string>& args,
               const std::vector<std::string>& wrapper = {}, int input = -1);
    // Waits for a run that was not waited for, then removes the console file.
    ~StartedRun();
    StartedRun(const StartedRun&) = delete;
    StartedRun& operator=(const StartedRun&) = delete;

    // Waits for the run the first time: its exit status, or 128 + the signal that ended it.
    int wait();
    // The process started: the wrapper's when there is one.
    [[nodiscard]] int pid() const { return m_child; }
    // Every byte the run has written to its console so far.
    [[nodiscard]] std::string console() const;

private:
    std::string m_console;
    int m_child = -1;
    int m_status = -1;
};

// True when the process waits in a read call now (the system says so in
// /proc/PID/syscall, whose first word is the call's number, 0 for read).
[[nodiscard]] bool waits_in_read(int pid);
// The bytes a pipe or FIFO open on fd holds that no one has read yet, or -1.
[[nodiscard]] int unread_bytes(int fd);

// Tries condition every millisecond for up to five seconds; true once it holds,
// false when it never did.
[[nodiscard]] bool wait_until(const std::function<bool()>& condition);

}  // namespace testing_support
