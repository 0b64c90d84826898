// fifo_input.h - an input that a FIFO delivers from a thread of the test, so
// that a pass on a terminal lasts until the steps of the test have acted, however
// quickly the program reads.
#pragma once

#include "support/pty_run.h"

#include <atomic>
#include <string>
#include <thread>

namespace testing_support {

class FifoInput {
public:
    enum class Kind {
        // The first part at once, the rest once the gate opens; then the input ends.
        Gated,
        // The first part at once, then the rest again and again, a little every
        // millisecond, until the test ends: an input that never ends.
        Endless,
    };
    FifoInput(std::string path, std::string first, std::string rest, Kind kind);
    // Opens the gate if it is still shut, waits for the writer and removes the FIFO.
    ~FifoInput();
    FifoInput(const FifoInput&) = delete;
    FifoInput& operator=(const FifoInput&) = delete;

    // The FIFO's name, the run's input. It lies outside the directory whose
    // files a run collects, since reading a FIFO there would wait.
    [[nodiscard]] const std::string& path() const { return m_path; }
    void open_gate() { m_open = true; }
    // A condition that holds when condition holds, and then opens the gate: the
    // rest comes while the step acts.
    [[nodiscard]] ScreenCondition opening_when(ScreenCondition condition);

private:
    void write_parts();

    std::string m_path;
    std::string m_first;
    std::string m_rest;
    bool m_endless;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_ending{false};
    std::thread m_writer;
};

}  // namespace testing_support
