// file_rights.cpp - a file's owner, permission bits and extended attributes, over POSIX calls.
//
// Each function hands back errno untouched, or 0; a file system that stores no
// owners or permission bits is no failure here.
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

// The errors of a file system that cannot store an owner, a group or permission
// bits (FAT, some FUSE and network mounts), which gives every file the same
// rights anyway, and of an unprivileged user who may not give a file away and
// keeps it as their own, as a copy made by them would be.
bool rights_not_kept(int error)
{
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

// The attribute that holds a file's POSIX ACL.
constexpr const char* ACCESS_ACL = "system.posix_acl_access";

// Reads a list or a value of a size that may change between the two calls.
template <typename Read>
int read_sized(std::vector<char>& out, Read read)
{
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return errno;
        out.resize(static_cast<std::size_t>(size));
        const ssize_t got = read(out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE)
            return errno;
    }
}

}  // namespace

int change_owner(int fd, uint32_t owner, uint32_t group)
{
    if (::fchown(fd, owner, group) != 0 && !rights_not_kept(errno))
        return errno;
    return 0;
}

int change_mode(int fd, uint32_t mode)
{
    if (::fchmod(fd, mode) != 0 && !rights_not_kept(errno))
        return errno;
    return 0;
}

AttributeCopy copy_extended_attributes(int from, int to)
{
    std::vector<char> names;
    if (const int error = read_sized(names, [&](char* list, std::size_t size) { return ::flistxattr(from, list, size); });
        error != 0)
        return {error == ENOTSUP ? 0 : error, AttributeSide::From};
    bool has_acl = false;
    for (std::size_t at = 0; at < names.size();) {
        const char* const name = names.data() + at;
        at += std::strlen(name) + 1;
        std::vector<char> value;
        if (const int error = read_sized(value, [&](char* bytes, std::size_t size) {
                return ::fgetxattr(from, name, bytes, size);
            });
            error != 0) {
            if (error == ENODATA)
                continue;  // removed meanwhile
            return {error, AttributeSide::From};
        }
        has_acl = has_acl || std::strcmp(name, ACCESS_ACL) == 0;
        // Attributes of a namespace this user may not write (trusted, security)
        // or that the copy's file system lacks are left out.
        (void)::fsetxattr(to, name, value.data(), value.size(), 0);
    }
    // An ACL that the directory's default gave the new file is not the input's.
    if (!has_acl && ::fremovexattr(to, ACCESS_ACL) != 0 && errno != ENODATA && errno != ENOTSUP)
        return {errno, AttributeSide::To};
    return {};
}

}  // namespace platform
