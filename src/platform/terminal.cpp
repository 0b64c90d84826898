// terminal.cpp - raw input mode on the terminal, entered once and put back once.
#include "platform/platform.h"

#include <cerrno>

#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

struct termios s_saved_mode {};
struct termios s_raw_mode {};
int s_raw_fd = -1;
volatile int s_suspended_fd = -1;

void set_mode(int fd, const struct termios& mode)
{
    while (::tcsetattr(fd, TCSANOW, &mode) != 0 && errno == EINTR) {
    }
}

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
    s_raw_mode = raw;
    s_raw_fd = fd;
    return 0;
}

void leave_raw_mode()
{
    if (s_raw_fd < 0)
        return;
    // Async-signal-safe: also called from the handler of a signal that ends the run.
    set_mode(s_raw_fd, s_saved_mode);
    s_raw_fd = -1;
}

void suspend_raw_mode()
{
    if (s_raw_fd < 0)
        return;
    set_mode(s_raw_fd, s_saved_mode);
    s_suspended_fd = s_raw_fd;
}

void resume_raw_mode()
{
    const int fd = s_suspended_fd;
    if (fd < 0 || fd != s_raw_fd)
        return;
    s_suspended_fd = -1;
    set_mode(fd, s_raw_mode);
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
