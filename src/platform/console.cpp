// console.cpp - standard output and input as the console: redirection, size, raw reads.
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

volatile sig_atomic_t s_input_signalled = 1;
int s_armed_fd = -1;
int s_saved_flags = 0;
pid_t s_saved_owner = 0;
struct sigaction s_saved_sigio {};

void note_input(int)
{
    s_input_signalled = 1;
}

}  // namespace

bool is_terminal(int fd)
{
    return ::isatty(fd) == 1;
}

bool terminal_places_cursor()
{
    const char* const type = std::getenv("TERM");
    return type != nullptr && *type != '\0' && std::strcmp(type, "dumb") != 0;
}

WindowSize window_size(int fd)
{
    struct winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row < 2 || size.ws_col < 1)
        return {};
    return {size.ws_row, size.ws_col};
}

void write_console(std::string_view bytes)
{
    write_console(STANDARD_OUTPUT, bytes);
}

void write_console(int fd, std::string_view bytes)
{
    // A closed pipe or a full disk under the console must not stop the run:
    // what cannot be written is dropped.
    (void)write_fully(fd, bytes);
}

bool same_open_file(int fd, int other_fd)
{
    const FileStatus first = status_of_fd(fd);
    const FileStatus second = status_of_fd(other_fd);
    return first.kind != FileKind::Missing && second.kind != FileKind::Missing && first.device == second.device &&
           first.inode == second.inode;
}

std::string_view error_description(int error)
{
    // The description, unlike strerror, is never translated and never formed
    // in a buffer, so it reads the same under every locale and needs no memory.
    const char* const text = ::strerrordesc_np(error);
    return text != nullptr ? std::string_view(text) : std::string_view();
}

bool input_ready(int fd)
{
    struct pollfd request {fd, POLLIN, 0};
    for (;;) {
        const int result = ::poll(&request, 1, 0);
        if (result >= 0)
            return result > 0 && (request.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        if (errno != EINTR)
            return false;
    }
}

void pause_milliseconds(int milliseconds)
{
    struct timespec delay {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}


bool arm_input_signal(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    struct sigaction handler {};
    handler.sa_handler = note_input;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    if (::sigaction(SIGIO, &handler, &s_saved_sigio) != 0)
        return false;
    s_saved_owner = ::fcntl(fd, F_GETOWN);
    s_saved_flags = flags;
    s_armed_fd = fd;
    if (::fcntl(fd, F_SETOWN, ::getpid()) != 0 || ::fcntl(fd, F_SETFL, flags | O_ASYNC) != 0) {
        disarm_input_signal();
        return false;
    }
    // Keys typed before the signal was armed are looked for at the first test.
    s_input_signalled = 1;
    return true;
}

bool input_signalled()
{
    if (s_input_signalled == 0)
        return false;
    s_input_signalled = 0;
    return true;
}

void disarm_input_signal()
{
    if (s_armed_fd < 0)
        return;
    (void)::fcntl(s_armed_fd, F_SETFL, s_saved_flags);
    (void)::fcntl(s_armed_fd, F_SETOWN, s_saved_owner);
    ::sigaction(SIGIO, &s_saved_sigio, nullptr);
    s_armed_fd = -1;
}

}  // namespace platform
