// identity.cpp - which file a name or a descriptor stands for, and the opens
// that act on a file the run has checked, over POSIX calls.
//
// A name is a question to the file system and may be answered differently a
// moment later; a descriptor stays with its inode. The calls here give the
// descriptors that the checks of the files room compare names against.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

OpenResult open_checked(const std::string& path, int flags)
{
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0)
            return {fd, 0};
        if (errno != EINTR)
            return {-1, errno};
    }
}

}  // namespace

OpenResult open_entry(const std::string& path)
{
    return open_checked(path, O_PATH | O_NOFOLLOW);
}

OpenResult open_for_reading_without_waiting(const std::string& path)
{
    return open_checked(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
}

OpenResult open_for_rewriting(const std::string& path)
{
    return open_checked(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
}

ResolvedPath resolve_path(const std::string& path)
{
    // The library allocates the result, of whatever length the path has.
    char* const resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return {{}, errno};
    ResolvedPath result{resolved, 0};
    std::free(resolved);
    return result;
}

int truncate_fd(int fd, int64_t length)
{
    for (;;) {
        if (::ftruncate(fd, static_cast<off_t>(length)) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

}  // namespace platform
