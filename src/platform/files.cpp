// files.cpp - file descriptors, file status, deleting and renaming, over POSIX calls.
//
// Each function makes one system call (or a short fixed sequence) and hands back
// errno untouched. Interrupted calls are retried here; close is never retried.
#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {

namespace {

// Covers the lost pages of a mapped part that one of pieces lies in.
bool covers_lost_pages_of(std::span<const std::string_view> pieces)
{
    bool covered = false;
    for (const std::string_view piece : pieces)
        covered = cover_lost_pages(piece) || covered;
    return covered;
}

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
    const std::string_view pieces[] = {first, second};
    return write_fully(fd, pieces);
}

IoResult write_fully(int fd, std::span<const std::string_view> pieces)
{
    std::size_t done = 0;
    std::size_t next = 0;    // the first piece not written whole
    std::size_t within = 0;  // how much of it is written
    int covers_left = 2;
    for (;;) {
        while (next < pieces.size() && within == pieces[next].size()) {
            ++next;
            within = 0;
        }
        if (next == pieces.size())
            return {done, 0};
        // What is left of the pieces, as many as one call takes; empty ones are
        // left out, and a single piece goes out with a plain write.
        std::array<struct iovec, MOST_PIECES_WRITTEN> left{};
        int count = 0;
        for (std::size_t i = next; i < pieces.size() && count < static_cast<int>(left.size()); ++i) {
            const std::string_view piece = i == next ? pieces[i].substr(within) : pieces[i];
            if (!piece.empty())
                left[static_cast<std::size_t>(count++)] = {const_cast<char*>(piece.data()), piece.size()};
        }
        const ssize_t put = count == 1 ? ::write(fd, left[0].iov_base, left[0].iov_len) : ::writev(fd, left.data(), count);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            for (auto moved = static_cast<std::size_t>(put); moved > 0;) {
                const std::size_t taken = std::min(moved, pieces[next].size() - within);
                within += taken;
                moved -= taken;
                if (within == pieces[next].size()) {
                    ++next;
                    within = 0;
                }
            }
            continue;
        }
        // A write that stores nothing without an error is a device that is full.
        if (put == 0)
            return {done, ENOSPC};
        if (errno == EINTR)
            continue;
        // Bytes of a mapped file that lost its pages meanwhile: those pages read
        // as NUL bytes from then on, and the write is made again.
        if (errno == EFAULT && covers_left > 0 && covers_lost_pages_of(pieces.subspan(next))) {
            --covers_left;
            continue;
        }
        return {done, errno};
    }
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

IoResult write_at(int fd, std::string_view bytes, int64_t offset)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put == 0)
            return {done, ENOSPC};
        if (errno != EINTR)
            return {done, errno};
    }
    return {done, 0};
}

IoResult copy_between(int from, int64_t from_offset, int to, int64_t to_offset, int64_t length)
{
    // The same buffer serves a signal handler, which may not allocate; the run
    // holds the terminating signals while it copies itself, so the two never meet.
    static char s_copy_buffer[64 * 1024];
    int64_t done = 0;
    bool in_system = true;
    while (done < length) {
        const auto want = static_cast<std::size_t>(length - done);
        if (in_system) {
            off_t in = static_cast<off_t>(from_offset + done);
            off_t out = static_cast<off_t>(to_offset + done);
            const ssize_t put = ::copy_file_range(from, &in, to, &out, want, 0);
            if (put > 0) {
                done += put;
                continue;
            }
            if (put == 0)
                return {static_cast<std::size_t>(done), ENOSPC};
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
                return {static_cast<std::size_t>(done), errno};
            in_system = false;
        }
        const std::size_t piece = std::min(want, sizeof s_copy_buffer);
        const IoResult got = read_at(from, std::span<char>(s_copy_buffer, piece), from_offset + done);
        if (got.error != 0)
            return {static_cast<std::size_t>(done), got.error};
        if (got.count == 0)
            return {static_cast<std::size_t>(done), EIO};
        const IoResult put = write_at(to, {s_copy_buffer, got.count}, to_offset + done);
        done += static_cast<int64_t>(put.count);
        if (put.error != 0)
            return {static_cast<std::size_t>(done), put.error};
    }
    return {static_cast<std::size_t>(done), 0};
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
