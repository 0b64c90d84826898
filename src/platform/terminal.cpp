// terminal.cpp - raw input mode on the terminal, entered once and put back once.
#include "platform/platform.h"

#include <cerrno>

#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

struct termios s_saved_mode {};
int s_raw_fd = -1;

}  // namespace

int enter_raw_mode(int fd)
{
    if (::tcgetattr(fd, &s_saved_mode) != 0)
        return errno;
    struct termios raw = s_saved_mode;
    // Input only: keys arrive one by one, unechoed, and Ctrl-C or Ctrl-\ are plain
    // bytes. Output processing stays, so a line feed still returns the carriage.
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    while (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        if (errno != EINTR)
            return errno;
    }
    s_raw_fd = fd;
    return 0;
}

void leave_raw_mode()
{
    if (s_raw_fd < 0)
        return;
    // Async-signal-safe: also called from the SIGTERM and SIGHUP handler.
    while (::tcsetattr(s_raw_fd, TCSANOW, &s_saved_mode) != 0 && errno == EINTR) {
    }
    s_raw_fd = -1;
}

bool in_foreground(int fd)
{
    return ::tcgetpgrp(fd) == ::getpgrp();
}

void discard_typed_ahead(int fd)
{
    (void)::tcflush(fd, TCIFLUSH);
}

}  // namespace platform
