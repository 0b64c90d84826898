// fifo_input.cpp - the writer of a FIFO input, which holds its rest back until a
// gate opens or goes on until the reader is gone.
#include "support/fifo_input.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

namespace {

constexpr auto LOOK_INTERVAL = std::chrono::milliseconds(1);
constexpr std::size_t ENDLESS_PIECE = 16 * 1024;  // written every look

// Writes all of bytes; false once the test ends while no one reads. The run
// opens its input once to learn what it is and then again to read it, so a
// FIFO may have no reader for a moment before the reading starts: a write then
// fails with EPIPE and is made again, into the same FIFO, which keeps what was
// written before.
bool write_all(int fd, std::string_view bytes, const std::atomic<bool>& ending)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno == EPIPE && !ending) {
            std::this_thread::sleep_for(LOOK_INTERVAL);
            continue;
        }
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

FifoInput::FifoInput(std::string path, std::string first, std::string rest, Kind kind)
    : m_path(std::move(path)), m_first(std::move(first)), m_endless(kind == Kind::Endless)
{
    // The endless rest goes in pieces of some kilobytes, each a whole number of its lines.
    while (m_endless && !rest.empty() && m_rest.size() < ENDLESS_PIECE)
        m_rest += rest;
    if (!m_endless)
        m_rest = std::move(rest);
    // A run that stops reading early must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    (void)::mkfifo(m_path.c_str(), 0600);
    m_open = m_endless;
    m_writer = std::thread([this] { write_parts(); });
}

FifoInput::~FifoInput()
{
    m_ending = true;
    m_open = true;
    m_writer.join();
    (void)::unlink(m_path.c_str());
}

ScreenCondition FifoInput::opening_when(ScreenCondition condition)
{
    return [this, condition = std::move(condition)](const TerminalEmulator& screen) {
        if (!condition(screen))
            return false;
        open_gate();
        return true;
    };
}

void FifoInput::write_parts()
{
    // Opening without waiting fails until the run has opened the FIFO to read it;
    // a run that never does is given up when the test ends.
    int fd = -1;
    while ((fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        if (m_ending || errno != ENXIO)
            return;
        std::this_thread::sleep_for(LOOK_INTERVAL);
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bool reading = write_all(fd, m_first, m_ending);
    while (reading && !m_open)
        std::this_thread::sleep_for(LOOK_INTERVAL);
    if (reading && !m_endless)
        (void)write_all(fd, m_rest, m_ending);
    while (reading && m_endless && !m_ending) {
        reading = write_all(fd, m_rest, m_ending);
        std::this_thread::sleep_for(LOOK_INTERVAL);
    }
    ::close(fd);
}

}  // namespace testing_support
