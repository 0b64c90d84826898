// pty_run.cpp - the pseudo-terminal harness: a child on the terminal, keys, screen.
//
// The harness keeps its own descriptor of the terminal's slave side open for
// the whole run, so the modes can be read before the program starts and after
// it has ended. Once the program has ended that descriptor is closed, and the
// master side is read until the system reports the other side gone, so not a
// byte the program wrote is lost.
#include "support/pty_run.h"

#include "support/cli_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// How long the program may stay silent before the run counts as hung. It only
// stops a broken run; nothing here measures the program's speed.
constexpr int SILENCE_MILLISECONDS = 20'000;
// How often the harness looks whether the program has ended while it waits.
constexpr int LOOK_MILLISECONDS = 50;
// A repeated key is typed again after this many quiet looks.
constexpr int REPEAT_LOOKS = 4;
constexpr std::size_t READ_SIZE = 64 * 1024;

void write_keys(int fd, std::string_view keys)
{
    while (!keys.empty()) {
        const ssize_t put = ::write(fd, keys.data(), keys.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        keys.remove_prefix(static_cast<std::size_t>(put));
    }
}

// Reads what is ready on the master side into the result. Gives false when the
// other side is gone (EIO once every slave descriptor is closed).
bool read_output(int master, PtyResult& result)
{
    std::string buffer(READ_SIZE, '\0');
    const ssize_t got = ::read(master, buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (got <= 0)
        return false;
    buffer.resize(static_cast<std::size_t>(got));
    result.output += buffer;
    result.screen.feed(buffer);
    return true;
}

// True while the process is blocked in a read of its standard input.
bool blocked_reading_input(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string descriptor;
    if (!(in >> number >> descriptor))
        return false;  // "running", or the process is gone
    return number == SYS_read && descriptor == "0x0";
}

// True while the process is stopped. A state that cannot be read (no /proc, or
// the process is gone) counts as stopped, so that the step is not held up.
bool is_stopped(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The state follows the command name, which stands in parentheses and may
    // hold blanks and parentheses of its own.
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= line.size())
        return true;
    const char state = line[name_end + 2];
    return state == 'T' || state == 't';
}

int exit_status_of(int wait_status)
{
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

void set_close_on_exec(int fd)
{
    (void)::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

struct winsize window_size_of(TerminalSize size)
{
    struct winsize window {};
    window.ws_row = static_cast<unsigned short>(size.rows);
    window.ws_col = static_cast<unsigned short>(size.columns);
    return window;
}

// The process the steps act on: the program itself, or, for a job, the group
// it leads, learnt from the terminal while the program has its foreground.
struct Program {
    pid_t child = -1;  // the program, or the session's leader of a job
    PtyOptions::Job job = PtyOptions::Job::Leader;
    pid_t group = -1;  // a foreground job's group, once known

    pid_t signal_target(int master)
    {
        if (group <= 0 && job == PtyOptions::Job::Foreground)
            group = ::tcgetpgrp(master);
        return group > 0 ? -group : child;
    }
    pid_t stopping_process(int master)
    {
        const pid_t target = signal_target(master);
        return target < 0 ? -target : target;
    }
};

// Has the session's leader hand the terminal's foreground on, and waits until
// the terminal shows it has.
void move_foreground(PtyStep::Foreground foreground, Program& program, int master)
{
    if (foreground == PtyStep::Foreground::Unchanged)
        return;
    const bool to_leader = foreground == PtyStep::Foreground::ToLeader;
    if (to_leader)
        (void)program.signal_target(master);
    ::kill(program.child, to_leader ? SIGUSR1 : SIGUSR2);
    // The leader's group is the leader's own number; the program's is learnt
    // from the terminal once it has it.
    const auto moved = [&] { return (::tcgetpgrp(master) == program.child) == to_leader; };
    const Clock::time_point start = Clock::now();
    while (!moved() && Clock::now() - start < std::chrono::milliseconds(SILENCE_MILLISECONDS))
        ::usleep(1000);
    if (!to_leader && program.group <= 0)
        program.group = ::tcgetpgrp(master);
}

// What the person at the terminal does once a step is due: the modes of that
// moment are kept, then the keys, the new window size, the foreground and the
// signal follow.
void take_step(const PtyStep& step, Program& program, int master, int slave, PtyResult& result)
{
    struct termios modes {};
    (void)::tcgetattr(slave, &modes);
    result.modes_at_steps.push_back(modes);
    result.output_at_steps.push_back(result.output.size());
    write_keys(master, step.keys);
    if (step.resize) {
        const struct winsize size = window_size_of(*step.resize);
        (void)::ioctl(master, TIOCSWINSZ, &size);
    }
    move_foreground(step.foreground, program, master);
    if (step.signal != 0)
        ::kill(program.signal_target(master), step.signal);
    ++result.steps_taken;
}

// True once the step may act on what, besides the screen, it waits for.
bool may_act(const PtyStep& step, Program& program, int master)
{
    if (step.wait_for_key_read && !blocked_reading_input(program.child))
        return false;
    return !step.wait_for_stop || is_stopped(program.stopping_process(master));
}

// The part of the run while the program lives: output, steps, and the end.
void follow_program(pid_t child, int master, int slave, const PtyOptions& options, PtyResult& result)
{
    Program program{.child = child, .job = options.job};
    bool fresh_output = false;
    bool armed = false;  // the next step's screen condition has held
    const PtyStep* repeating = nullptr;
    int quiet_looks = 0;
    Clock::time_point last_output = Clock::now();
    Clock::time_point last_step = last_output;
    for (;;) {
        struct pollfd request {master, POLLIN, 0};
        const int ready = ::poll(&request, 1, LOOK_MILLISECONDS);
        if (ready > 0 && (request.revents & POLLIN) != 0) {
            if (!read_output(master, result))
                break;
            fresh_output = true;
            quiet_looks = 0;
            last_output = Clock::now();
        }
        int wait_status = 0;
        if (::waitpid(child, &wait_status, WNOHANG) == child) {
            result.status = exit_status_of(wait_status);
            return;
        }
        const PtyStep* step_due =
            result.steps_taken < options.steps.size() ? &options.steps[result.steps_taken] : nullptr;
        if (step_due != nullptr && fresh_output && !armed)
            armed = step_due->ready(result.screen);
        if (armed && may_act(*step_due, program, master)) {
            take_step(*step_due, program, master, slave, result);
            repeating = step_due->repeat == KeyRepeat::UntilExit ? step_due : nullptr;
            fresh_output = false;
            armed = false;
            quiet_looks = 0;
            last_step = Clock::now();
            continue;
        }
        if (ready == 0 && repeating != nullptr && ++quiet_looks >= REPEAT_LOOKS) {
            write_keys(master, repeating->keys);
            quiet_looks = 0;
        }
        // A step that never comes, while the program goes on writing, is a
        // broken run too.
        const bool step_stuck = step_due != nullptr && Clock::now() - last_step > std::chrono::milliseconds(SILENCE_MILLISECONDS);
        if (!result.timed_out &&
            (step_stuck || Clock::now() - last_output > std::chrono::milliseconds(SILENCE_MILLISECONDS))) {
            result.timed_out = true;
            if (program.group > 0)
                ::kill(-program.group, SIGKILL);
            ::kill(child, SIGKILL);
        }
    }
    result.status = wait_for_status(child);
}

// With the last slave descriptor closed, the master gives everything still on
// its way and then EIO.
void read_until_gone(int master, PtyResult& result)
{
    for (;;) {
        struct pollfd request {master, POLLIN, 0};
        const int ready = ::poll(&request, 1, SILENCE_MILLISECONDS);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || !read_output(master, result))
            return;
    }
}

}  // namespace

ScreenCondition screen_shows(std::string text)
{
    return [text = std::move(text)](const TerminalEmulator& screen) {
        return screen.rows_containing(text) > 0;
    };
}

ScreenCondition cursor_after(std::string text)
{
    return [text = std::move(text)](const TerminalEmulator& screen) {
        return screen.text_before_cursor() == text;
    };
}

bool can_see_key_reads()
{
    std::ifstream in("/proc/self/syscall");
    long number = -1;
    return static_cast<bool>(in >> number);
}

namespace {

pid_t s_program = -1;

// The leader's answers to the harness: SIGUSR1 takes the terminal's foreground
// back, as a shell does for "bg"; SIGUSR2 gives it to the program, as for "fg".
void move_foreground_in_leader(int signal_number)
{
    (void)::tcsetpgrp(STDIN_FILENO, signal_number == SIGUSR1 ? ::getpgrp() : s_program);
}

// Called in the session leader: the program goes on in a child in a new process
// group, which the leader gives the terminal or not, while the leader waits for
// it and ends as it ended.
void run_as_job(bool foreground)
{
    const pid_t program = ::fork();
    if (program < 0)
        ::_exit(127);
    if (program == 0) {
        if (::setpgid(0, 0) != 0)
            ::_exit(127);
        return;
    }
    (void)::setpgid(program, program);
    s_program = program;
    // The leader hands the terminal over as a shell does.
    ::signal(SIGTTOU, SIG_IGN);
    ::signal(SIGUSR1, move_foreground_in_leader);
    ::signal(SIGUSR2, move_foreground_in_leader);
    if (foreground)
        (void)::tcsetpgrp(STDIN_FILENO, program);
    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// Starts the program in dir with the terminal's slave side as its controlling
// terminal, as options say. Everything the child needs is made before the fork.
pid_t start_on_terminal(const fs::path& dir, const std::vector<std::string>& args, int slave,
                        const PtyOptions& options)
{
    std::vector<std::string> command{veldanox_binary()};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string input_path = options.standard_input ? options.standard_input->string() : std::string();
    const std::string terminal_type = options.terminal_type;
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child > 0)
        return child;
    // The slave becomes the controlling terminal and standard input, output
    // and error of a new session, as a login shell would have it.
    if (::login_tty(slave) != 0 || ::chdir(dir.c_str()) != 0)
        ::_exit(127);
    if (terminal_type.empty())
        ::unsetenv("TERM");
    else
        ::setenv("TERM", terminal_type.c_str(), 1);
    if (options.job != PtyOptions::Job::Leader)
        run_as_job(options.job == PtyOptions::Job::Foreground);
    if (!input_path.empty()) {
        const int input = ::open(input_path.c_str(), O_RDONLY);
        if (input < 0 || ::dup2(input, STDIN_FILENO) < 0)
            ::_exit(127);
        ::close(input);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

}  // namespace

PtyResult run_on_terminal(const fs::path& dir, const std::vector<std::string>& args,
                          const PtyOptions& options)
{
    PtyResult result;
    result.screen = TerminalEmulator(options.size.rows, options.size.columns);
    if (options.last_row)
        result.screen.set_row_text(options.size.rows, *options.last_row);

    struct winsize size = window_size_of(options.size);
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        throw std::runtime_error("openpty failed");
    set_close_on_exec(master);
    set_close_on_exec(slave);
    (void)::tcgetattr(slave, &result.modes_before);
    if (options.job != PtyOptions::Job::Leader) {
        struct termios modes = result.modes_before;
        modes.c_lflag |= TOSTOP;
        (void)::tcsetattr(slave, TCSANOW, &modes);
        result.modes_before = modes;
    }

    const pid_t child = start_on_terminal(dir, args, slave, options);
    follow_program(child, master, slave, options, result);
    (void)::tcgetattr(slave, &result.modes_after);
    ::close(slave);
    read_until_gone(master, result);
    ::close(master);
    result.files = files_in(dir);
    return result;
}

}  // namespace testing_support
