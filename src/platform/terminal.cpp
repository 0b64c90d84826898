// terminal.cpp - the terminal's modes: kept once, raw input mode set and put back.
//
// These calls only carry out what the terminal's owner in the console decides;
// nothing else in the program changes the terminal's modes.
#include "platform/platform.h"

#include <cerrno>

#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

struct termios s_kept_mode {};
struct termios s_raw_mode {};
int s_fd = -1;

int set_mode(int fd, const struct termios& mode)
{
    while (::tcsetattr(fd, TCSANOW, &mode) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Input only: keys arrive one by one and unechoed. The signal keys stay on so
// that the suspend key (Ctrl-Z) still stops the run, but the interrupt and quit
// keys (Ctrl-C, Ctrl-\) are switched off and arrive as nothing. Output
// processing stays, so a line feed still returns the carriage.
struct termios raw_from(const struct termios& kept)
{
    struct termios raw = kept;
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
    raw.c_lflag |= ISIG;
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

}  // namespace

int keep_terminal_mode(int fd)
{
    if (::tcgetattr(fd, &s_kept_mode) != 0)
        return errno;
    s_raw_mode = raw_from(s_kept_mode);
    s_fd = fd;
    return 0;
}

int set_raw_mode()
{
    return s_fd < 0 ? EBADF : set_mode(s_fd, s_raw_mode);
}

void put_kept_mode()
{
    if (s_fd >= 0)
        (void)set_mode(s_fd, s_kept_mode);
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
