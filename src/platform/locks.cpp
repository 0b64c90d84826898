// locks.cpp - whole-file locks over flock, which every run on the machine sees.
//
// Each function hands back errno untouched, or 0. Interrupted calls are retried.
#include "platform/platform.h"

#include <cerrno>

#include <sys/file.h>

namespace platform {

namespace {

int flock_retried(int fd, int operation)
{
    for (;;) {
        if (::flock(fd, operation) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

}  // namespace

int try_lock(int fd, LockKind kind)
{
    return flock_retried(fd, (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
}

int lock_waiting(int fd)
{
    return flock_retried(fd, LOCK_EX);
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
