// files.cpp - file descriptors, file status, deleting and renaming, over POSIX calls.
//
// Each function makes one system call (or a short fixed sequence) and hands back
// errno untouched. Interrupted calls are retried here; close is never retried.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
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

// Repeats a read until size bytes have come or the file ends; read_from gets the
// count done so far and returns what one read call returns.
template <typename ReadFrom>
IoResult read_until_full(std::size_t size, ReadFrom read_from)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read_from(done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0)
            break;
        if (errno != EINTR)
            return {done, errno};
    }
    return {done, 0};
}

}  // namespace

OpenResult open_for_reading(const std::string& path)
{
    return open_with(path, O_RDONLY);
}

OpenResult open_for_probing(const std::string& path)
{
    return open_with(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
}

OpenResult open_for_writing(const std::string& path)
{
    return open_with(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0666);
}

OpenResult create_exclusive(const std::string& path, uint32_t mode)
{
    return open_with(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode);
}

OpenResult open_for_update(const std::string& path)
{
    return open_with(path, O_RDWR | O_NOCTTY);
}

OpenResult open_device_for_writing(const std::string& path)
{
    return open_with(path, O_WRONLY | O_NOCTTY);
}

IoResult read_fully(int fd, std::span<char> buffer)
{
    return read_until_full(buffer.size(), [&](std::size_t done) {
        return ::read(fd, buffer.data() + done, buffer.size() - done);
    });
}

IoResult read_some(int fd, std::span<char> buffer)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got >= 0)
            return {static_cast<std::size_t>(got), 0};
        if (errno != EINTR)
            return {0, errno};
    }
}

IoResult read_at(int fd, std::span<char> buffer, int64_t offset)
{
    return read_until_full(buffer.size(), [&](std::size_t done) {
        return ::pread(fd, buffer.data() + done, buffer.size() - done,
                       static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
}

IoResult write_fully(int fd, std::string_view bytes)
{
    return write_fully(fd, bytes, {});
}

IoResult write_fully(int fd, std::string_view first, std::string_view second)
{
    std::size_t done = 0;
    while (done < first.size() + second.size()) {
        // What is left of the two pieces; a single piece goes out with a plain write.
        const std::size_t done_of_first = std::min(done, first.size());
        const std::string_view rest_of_first = first.substr(done_of_first);
        const std::string_view rest_of_second = second.substr(done - done_of_first);
        struct iovec pieces[2];
        int count = 0;
        for (const std::string_view piece : {rest_of_first, rest_of_second}) {
            if (!piece.empty())
                pieces[count++] = {const_cast<char*>(piece.data()), piece.size()};
        }
        const ssize_t put =
            count == 1 ? ::write(fd, pieces[0].iov_base, pieces[0].iov_len) : ::writev(fd, pieces, count);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        // A write that stores nothing without an error is a device that is full.
        if (put == 0)
            return {done, ENOSPC};
        if (errno != EINTR)
            return {done, errno};
    }
    return {done, 0};
}

int seek_to(int fd, int64_t offset)
{
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int close_fd(int fd)
{
    // On Linux the descriptor is gone even when close reports EINTR, so a retry
    // could close a descriptor opened meanwhile; EINTR is not a failure to report.
    if (::close(fd) == 0 || errno == EINTR)
        return 0;
    return errno;
}

int sync_fd(int fd)
{
    for (;;) {
        if (::fsync(fd) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

int reserve_blocks(int fd, int64_t length)
{
    // The system call itself: the library's portable form would write zeros
    // where the file system cannot set blocks aside.
    for (;;) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

int release_blocks_past_end(int fd)
{
    // Cutting a file to its own length frees what lies past it.
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return errno;
    for (;;) {
        if (::ftruncate(fd, status.st_size) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

OpenResult open_directory_of(const std::string& path)
{
    return open_with(directory_part(path), O_RDONLY | O_DIRECTORY);
}

int copy_owner_and_mode(int fd, uint32_t owner, uint32_t group, uint32_t mode)
{
    // Only a privileged user may give a file away; a plain user keeps the file
    // as their own, which is what a copy made by them would get anyway.
    if (::fchown(fd, owner, group) != 0 && errno != EPERM)
        return errno;
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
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
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        (void)::unlink(to.c_str());
        return error;
    }
    return 0;
}

}  // namespace platform
