// signals.cpp - signal handling for the run, and the end of the process.
//
// Ctrl-C and Ctrl-\ do nothing during a run, a closed pipe or an oversized file
// shows up as a failed write instead of killing the process, and every signal
// that would end the process puts the terminal back first. A stop (Ctrl-Z)
// puts the terminal back too, and the continue has the terminal's owner ask
// whether the run is in the foreground before it takes the terminal again.
// SIGBUS is one of the ending signals, except for the one case that the mapped
// parts of a file handle themselves: a page of the part that the file lost.
#include "platform/platform.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// A run in the background never stops for the terminal: it leaves the terminal
// alone, and its console lines still go out.
constexpr std::array<int, 6> IGNORED_SIGNALS{SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTTOU, SIGTTIN};
// Every signal whose default ends the process and that a program may catch.
constexpr std::array<int, 9> TERMINATING_SIGNALS{SIGTERM, SIGHUP,    SIGUSR1, SIGUSR2, SIGALRM,
                                                 SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR};
constexpr std::array<int, 2> STOPPING_SIGNALS{SIGTSTP, SIGCONT};

std::array<struct sigaction, IGNORED_SIGNALS.size()> s_saved_ignored{};
std::array<struct sigaction, TERMINATING_SIGNALS.size()> s_saved_terminating{};
std::array<struct sigaction, STOPPING_SIGNALS.size()> s_saved_stopping{};
struct sigaction s_saved_window_change {};
struct sigaction s_saved_bus_error {};
bool s_bus_error_armed = false;
volatile sig_atomic_t s_window_changed = 0;
bool s_taken_over = false;
int s_hold_depth = 0;
SignalActions s_actions{};

void unblock(int signal_number)
{
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
}

void die_of_signal(int signal_number)
{
    if (s_actions.before_dying != nullptr)
        s_actions.before_dying();
    ::signal(signal_number, SIG_DFL);
    unblock(signal_number);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

// A page of a mapped part that the file no longer holds ends the run through
// on_lost_page (covered with NUL bytes where no run has the hook); any other
// SIGBUS, a sent one among them (its si_code says so), ends the run as the
// other ending signals do.
void on_bus_error(int signal_number, siginfo_t* info, void*)
{
    const int saved_errno = errno;
    if (info != nullptr && info->si_code == BUS_ADRERR && in_mapped_part(info->si_addr)) {
        // The fault is the read itself, in the pass's own code: the run ends
        // from here as it would from there, with nothing of the page read.
        if (s_actions.on_lost_page != nullptr)
            s_actions.on_lost_page();
        if (cover_lost_page(info->si_addr)) {
            errno = saved_errno;
            return;
        }
    }
    die_of_signal(signal_number);
}

// Every signal that ends the run, and the stop and continue, each masked while
// a handler of one of them runs.
sigset_t handled_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : TERMINATING_SIGNALS)
        sigaddset(&set, signal_number);
    for (const int signal_number : STOPPING_SIGNALS)
        sigaddset(&set, signal_number);
    sigaddset(&set, SIGBUS);
    return set;
}

void stop_or_continue(int signal_number)
{
    const int saved_errno = errno;
    if (signal_number == SIGTSTP) {
        if (s_actions.before_stopping != nullptr)
            s_actions.before_stopping();
        // Stopped here by the default action; a SIGCONT lets raise return.
        ::signal(SIGTSTP, SIG_DFL);
        unblock(SIGTSTP);
        ::raise(SIGTSTP);
        struct sigaction again {};
        again.sa_handler = stop_or_continue;
        sigemptyset(&again.sa_mask);
        again.sa_flags = SA_RESTART;
        ::sigaction(SIGTSTP, &again, nullptr);
    }
    if (s_actions.after_continuing != nullptr)
        s_actions.after_continuing();
    errno = saved_errno;
}

void note_window_change(int)
{
    s_window_changed = 1;
}

sigset_t terminating_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : TERMINATING_SIGNALS)
        sigaddset(&set, signal_number);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGBUS);
    return set;
}

}  // namespace

bool arm_bus_error_handler()
{
    if (s_bus_error_armed)
        return true;
    struct sigaction bus {};
    bus.sa_sigaction = on_bus_error;
    bus.sa_flags = SA_SIGINFO;
    bus.sa_mask = handled_set();
    s_bus_error_armed = ::sigaction(SIGBUS, &bus, &s_saved_bus_error) == 0;
    return s_bus_error_armed;
}

void take_over_signals(const SignalActions& actions)
{
    s_actions = actions;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < IGNORED_SIGNALS.size(); ++i)
        ::sigaction(IGNORED_SIGNALS[i], &ignore, &s_saved_ignored[i]);

    // One handler at a time: each of them is masked while any runs.
    const sigset_t all_of_them = handled_set();

    struct sigaction die {};
    die.sa_handler = die_of_signal;
    die.sa_mask = all_of_them;
    for (std::size_t i = 0; i < TERMINATING_SIGNALS.size(); ++i)
        ::sigaction(TERMINATING_SIGNALS[i], &die, &s_saved_terminating[i]);

    // The stop lets SIGCONT through to end it; reads and writes go on after it.
    struct sigaction stop {};
    stop.sa_handler = stop_or_continue;
    stop.sa_mask = all_of_them;
    sigdelset(&stop.sa_mask, SIGCONT);
    stop.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < STOPPING_SIGNALS.size(); ++i)
        ::sigaction(STOPPING_SIGNALS[i], &stop, &s_saved_stopping[i]);

    struct sigaction window {};
    window.sa_handler = note_window_change;
    sigemptyset(&window.sa_mask);
    window.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &window, &s_saved_window_change);
    (void)arm_bus_error_handler();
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
    for (std::size_t i = 0; i < STOPPING_SIGNALS.size(); ++i)
        ::sigaction(STOPPING_SIGNALS[i], &s_saved_stopping[i], nullptr);
    ::sigaction(SIGWINCH, &s_saved_window_change, nullptr);
    if (s_bus_error_armed)
        ::sigaction(SIGBUS, &s_saved_bus_error, nullptr);
    s_bus_error_armed = false;
    s_taken_over = false;
    s_hold_depth = 0;
    release_terminating_signals();
}

bool take_window_change()
{
    if (s_window_changed == 0)
        return false;
    s_window_changed = 0;
    return true;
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

namespace {

// In a copy of the process: closes every descriptor but the ones kept, so that
// the copy holds no lock, pipe or terminal of the process's.
void keep_only_descriptors(std::array<int, 3> kept) noexcept
{
    // In rising order, by hand: nothing else is safe in a signal handler.
    for (std::size_t i = 0; i < kept.size(); ++i)
        for (std::size_t j = i + 1; j < kept.size(); ++j)
            if (kept[j] < kept[i]) {
                const int swapped = kept[i];
                kept[i] = kept[j];
                kept[j] = swapped;
            }
    unsigned next = 0;  // the lowest descriptor not yet dealt with
    for (const int fd : kept) {
        const auto keep = static_cast<unsigned>(fd);
        if (keep > next)
            (void)::close_range(next, keep - 1, 0);
        next = keep + 1;
    }
    (void)::close_range(next, ~0U, 0);
}

}  // namespace

int start_copy_from_signal(int first_kept, int second_kept) noexcept
{
    // This process goes on only once the copy has closed the other descriptors,
    // so that none of its locks or pipes outlives it in the copy.
    std::array<int, 2> ready{};
    if (::pipe2(ready.data(), O_CLOEXEC) != 0)
        return -1;
    const pid_t copy = ::_Fork();
    if (copy != 0) {
        (void)::close(ready[1]);
        char byte = 0;
        while (copy > 0 && ::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
        }
        (void)::close(ready[0]);
        return copy < 0 ? -1 : static_cast<int>(copy);
    }
    keep_only_descriptors({first_kept, second_kept, ready[1]});
    (void)::close(ready[1]);
    // Away from the terminal's signals to the run's process group, and ended
    // by any terminating signal sent to it alone.
    (void)::setsid();
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (const int signal_number : TERMINATING_SIGNALS)
        ::sigaction(signal_number, &plain, nullptr);
    const sigset_t set = terminating_set();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    return 0;
}

bool stop_waiting_on_writes(int fd) noexcept
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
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
