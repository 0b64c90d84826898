// signals.cpp - signal handling for the run, and the end of the process.
//
// Ctrl-C and Ctrl-\ do nothing during a run, a closed pipe or an oversized file
// shows up as a failed write instead of killing the process, and SIGTERM or
// SIGHUP put the terminal back before the process dies of them.
#include "platform/platform.h"

#include <array>
#include <csignal>
#include <cstdlib>

#include <unistd.h>

namespace platform {

namespace {

// A run in the background never stops for the terminal: it leaves the terminal
// alone, and its console lines still go out.
constexpr std::array<int, 6> IGNORED_SIGNALS{SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTTOU, SIGTTIN};
constexpr std::array<int, 2> TERMINATING_SIGNALS{SIGTERM, SIGHUP};

std::array<struct sigaction, IGNORED_SIGNALS.size()> s_saved_ignored{};
std::array<struct sigaction, TERMINATING_SIGNALS.size()> s_saved_terminating{};
bool s_taken_over = false;
int s_hold_depth = 0;
void (*s_restore_on_signal)() = nullptr;

void die_of_signal(int signal_number)
{
    if (s_restore_on_signal != nullptr)
        s_restore_on_signal();
    ::signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

sigset_t terminating_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : TERMINATING_SIGNALS)
        sigaddset(&set, signal_number);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    return set;
}

}  // namespace

void take_over_signals(void (*restore_on_signal)())
{
    s_restore_on_signal = restore_on_signal;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < IGNORED_SIGNALS.size(); ++i)
        ::sigaction(IGNORED_SIGNALS[i], &ignore, &s_saved_ignored[i]);

    struct sigaction die {};
    die.sa_handler = die_of_signal;
    sigemptyset(&die.sa_mask);
    for (const int signal_number : TERMINATING_SIGNALS)
        sigaddset(&die.sa_mask, signal_number);
    for (std::size_t i = 0; i < TERMINATING_SIGNALS.size(); ++i)
        ::sigaction(TERMINATING_SIGNALS[i], &die, &s_saved_terminating[i]);
    s_taken_over = true;
}

void give_back_signals()
{
    if (!s_taken_over)
        return;
    for (std::size_t i = 0; i < IGNORED_SIGNALS.size(); ++i)
        ::sigaction(IGNORED_SIGNALS[i], &s_saved_ignored[i], nullptr);
    for (std::size_t i = 0; i < TERMINATING_SIGNALS.size(); ++i)
        ::sigaction(TERMINATING_SIGNALS[i], &s_saved_terminating[i], nullptr);
    s_taken_over = false;
    s_hold_depth = 0;
    release_terminating_signals();
}

void hold_terminating_signals()
{
    if (s_hold_depth++ > 0)
        return;
    const sigset_t set = terminating_set();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

void release_terminating_signals()
{
    if (s_hold_depth > 1) {
        --s_hold_depth;
        return;
    }
    s_hold_depth = 0;
    const sigset_t set = terminating_set();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void exit_process(int status)
{
    ::_exit(status);
}

void write_from_signal(int fd, const char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t put = ::write(fd, bytes, length);
        if (put <= 0)
            return;
        bytes += put;
        length -= static_cast<std::size_t>(put);
    }
}

}  // namespace platform
