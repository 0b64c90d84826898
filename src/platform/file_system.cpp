// file_system.cpp - which kind of file system holds an open file, for the
// choices that depend on how it keeps its files.
#include "platform/file_system.h"

#include <cerrno>
#include <cstring>

#include <linux/magic.h>
#include <sys/vfs.h>

namespace platform {

namespace {

// The file system of fd, asked again when a signal interrupts; false when it cannot be asked.
bool file_system_info(int fd, struct statfs& info)
{
    for (;;) {
        if (::fstatfs(fd, &info) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

FileSystemKind file_system_of_fd(int fd)
{
    struct statfs info {};
    if (!file_system_info(fd, info))
        return FileSystemKind::Unknown;
    if (info.f_type == TMPFS_MAGIC)
        return FileSystemKind::SharedMemory;
    return FileSystemKind::Other;
}

bool may_share_blocks(int from, int to)
{
    // The file systems whose copy_file_range shares the blocks, where they allow it.
    struct statfs first {};
    struct statfs second {};
    if (!file_system_info(from, first) || !file_system_info(to, second))
        return false;
    if (first.f_type != second.f_type || (first.f_type != XFS_SUPER_MAGIC && first.f_type != BTRFS_SUPER_MAGIC))
        return false;
    return std::memcmp(&first.f_fsid, &second.f_fsid, sizeof first.f_fsid) == 0;
}

}  // namespace platform
