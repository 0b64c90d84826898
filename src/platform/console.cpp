// console.cpp - standard output and input as the console: redirection, size, raw reads.
#include "platform/platform.h"

#include <cerrno>
#include <ctime>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

bool is_terminal(int fd)
{
    return ::isatty(fd) == 1;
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
    // A closed pipe or a full disk under standard output must not stop the run:
    // what cannot be written is dropped.
    (void)write_fully(STANDARD_OUTPUT, bytes);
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

}  // namespace platform
