// started_run.cpp - a run in the background and the wait for what it does.
#include "support/started_run.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testing_support {

// Runs the program as a child process and lets a test watch it while it works. The constructor
// joins wrapper, program and args into one command and sends its output to a console file that
// console() can read at any time. Runs sharing a directory need different names, since opening
// truncates that file. The destructor goes through wait(), so the console is removed only after
// the wait.
StartedRun::StartedRun(const TempDir& dir, const std::string& name, const std::vector<std::string>& args,
                       const std::vector<std::string>& wrapper, int input)
    : m_console(dir.path().string() + "." + name + ".console")
{
    std::vector<std::string> command = wrapper;
    command.push_back(veldanox_binary());
    command.insert(command.end(), args.begin(), args.end());
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(m_console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (nothing < 0 || out < 0)
        throw std::runtime_error("cannot open the standard input or output of the run");
    m_child = start_in(dir.path(), command, input >= 0 ? input : nothing, out);
    ::close(nothing);
    ::close(out);
}

StartedRun::~StartedRun()
{
    (void)wait();
    std::remove(m_console.c_str());
}

int StartedRun::wait()
{
    // A negative status means not collected yet; a child can be reaped only once, so later calls
    // return the stored value.
    if (m_status < 0)
        m_status = wait_for_status(m_child);
    return m_status;
}

std::string StartedRun::console() const
{
    return read_file(m_console);
}

bool waits_in_read(int pid)
{
    const std::string call = read_file("/proc/" + std::to_string(pid) + "/syscall");
    // The space makes the whole first word 0; a process that is not blocked reads "running" and
    // fails the match.
    return call.rfind("0 ", 0) == 0;
}

int unread_bytes(int fd)
{
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

bool wait_until(const std::function<bool()>& condition)
{
    // The 5000 pauses of 1 ms make the five seconds; time spent inside condition comes on top.
    for (int i = 0; i < 5000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace testing_support
