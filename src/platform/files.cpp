// files.cpp - opening and closing descriptors, file status, deleting and
// renaming, over POSIX calls.
//
// Each function makes one system call (or a short fixed sequence) and hands back
// errno untouched. Interrupted calls are retried here; close is never retried.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

OpenResult open_with(const std::string& path, int flags, mode_t mode = 0)
{
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0)
            return {fd, 0};
        if (errno != EINTR)
            return {-1, errno};
    }
}

FileKind kind_of(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Directory;
    if (S_ISLNK(mode))
        return FileKind::Symlink;
    if (S_ISCHR(mode))
        return FileKind::CharDevice;
    if (S_ISBLK(mode))
        return FileKind::BlockDevice;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    return FileKind::Socket;
}

FileStatus status_from(int result, const struct stat& info)
{
    if (result != 0)
        return {FileKind::Missing, errno};
    FileStatus status;
    status.kind = kind_of(info.st_mode);
    status.device = info.st_dev;
    status.inode = info.st_ino;
    status.mode = info.st_mode & 07777;
    status.owner = info.st_uid;
    status.group = info.st_gid;
    status.size = info.st_size;
    status.link_count = info.st_nlink;
    return status;
}

std::string directory_part(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

}  // namespace

FileVersion version_of_fd(int fd)
{
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_SIZE | STATX_MTIME | STATX_CTIME, &info) != 0)
        return {.error = errno};
    const auto nanoseconds = [](const struct statx_timestamp& time) {
        return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return {.size = static_cast<int64_t>(info.stx_size),
            .modified_ns = nanoseconds(info.stx_mtime),
            .changed_ns = nanoseconds(info.stx_ctime)};
}

OpenResult open_for_reading(const std::string& path)
{
    return open_with(path, O_RDONLY);
}

OpenResult open_for_probing(const std::string& path)
{
    return open_with(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
}

OpenResult create_exclusive(const std::string& path, uint32_t mode)
{
    return open_with(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode);
}

OpenResult open_for_appending(const std::string& path, FollowLink follow)
{
    return open_with(path, O_RDWR | O_CREAT | O_NOCTTY | (follow == FollowLink::Yes ? 0 : O_NOFOLLOW), 0666);
}

uint32_t effective_user()
{
    return ::geteuid();
}

OpenResult open_device_for_writing(const std::string& path)
{
    const OpenResult opened = open_with(path, O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (opened.fd < 0)
        return opened;
    const int flags = ::fcntl(opened.fd, F_GETFL);
    if (flags < 0 || ::fcntl(opened.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        (void)::close(opened.fd);
        return {-1, error};
    }
    return opened;
}

int close_fd(int fd)
{
    // On Linux the descriptor is gone even when close reports EINTR, so a retry
    // could close a descriptor opened meanwhile; EINTR is not a failure to report.
    if (::close(fd) == 0 || errno == EINTR)
        return 0;
    return errno;
}

OpenResult open_directory_of(const std::string& path)
{
    return open_with(directory_part(path), O_RDONLY | O_DIRECTORY);
}

FileStatus status_of(const std::string& path)
{
    struct stat info {};
    const int result = ::stat(path.c_str(), &info);
    return status_from(result, info);
}

FileStatus link_status_of(const std::string& path)
{
    struct stat info {};
    const int result = ::lstat(path.c_str(), &info);
    return status_from(result, info);
}

FileStatus status_of_fd(int fd)
{
    struct stat info {};
    const int result = ::fstat(fd, &info);
    return status_from(result, info);
}

bool directory_exists_for(const std::string& path)
{
    return status_of(directory_part(path)).kind == FileKind::Directory;
}

int remove_entry(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int link_no_replace(const std::string& from, const std::string& to)
{
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int rename_replacing(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

OpenResult duplicate(int fd)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy >= 0 ? OpenResult{copy, 0} : OpenResult{-1, errno};
}

OpenResult open_for_locking(const std::string& path)
{
    const OpenResult readable = open_with(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (readable.fd >= 0 || readable.error != EACCES)
        return readable;
    return open_with(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

OpenResult create_unnamed_beside(const std::string& path)
{
    const OpenResult beside = open_with(directory_part(path), O_TMPFILE | O_RDWR, 0600);
    if (beside.fd >= 0)
        return beside;
    const OpenResult in_temporary = open_with(P_tmpdir, O_TMPFILE | O_RDWR, 0600);
    if (in_temporary.fd >= 0)
        return in_temporary;
    // A file system without unnamed files: a private name, removed at once.
    std::string name = std::string(P_tmpdir) + "/veldanox-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return {-1, beside.error};
    (void)::unlink(name.c_str());
    return {fd, 0};
}

int rename_no_replace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // The file system does not know the flag: a hard link cannot replace a name
    // either, and removing the old name afterwards completes the move.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    // A failure here leaves the file under both names, never under neither.
    return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

}  // namespace platform
