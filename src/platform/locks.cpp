// locks.cpp - whole-file locks over flock, which every run on the machine sees.
//
// Each function hands back errno untouched, or 0. Interrupted calls are retried.
#include "platform/platform.h"

#include <cerrno>

#include <sys/file.h>

namespace platform {

int try_lock(int fd, LockKind kind)
{
    const int operation = (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (;;) {
        if (::flock(fd, operation) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

int lock_waiting(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

int unlock(int fd)
{
    return ::flock(fd, LOCK_UN) == 0 ? 0 : errno;
}

bool locking_unsupported(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

}  // namespace platform
