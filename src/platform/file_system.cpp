// file_system.cpp - which kind of file system holds an open file, for the
// choices that depend on how it keeps its files.
#include "platform/platform.h"

#include <cerrno>

#include <linux/magic.h>
#include <sys/vfs.h>

namespace platform {

FileSystemKind file_system_of_fd(int fd)
{
    struct statfs info {};
    for (;;) {
        if (::fstatfs(fd, &info) == 0)
            break;
        if (errno != EINTR)
            return FileSystemKind::Unknown;
    }
    if (info.f_type == TMPFS_MAGIC)
        return FileSystemKind::SharedMemory;
    return FileSystemKind::Other;
}

}  // namespace platform
