// file_io.cpp - reading and writing open files, over POSIX calls: whole
// buffers, gathered pieces, positioned copies and the disk blocks set aside.
//
// Interrupted calls are retried here and short transfers looped over, so that
// the callers see one outcome per request.
#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {

namespace {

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
        // EFAULT: bytes of a mapped file that lost their pages meanwhile; what
        // the file no longer holds is never made up.
        return {done, errno};
    }
}

int seek_to(int fd, int64_t offset)
{
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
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

}  // namespace platform
