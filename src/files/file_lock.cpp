// file_lock.cpp - a lock of the run on one of its files, kept on a descriptor
// of its own until the run ends.
#include "files/channel.h"

#include <cerrno>
#include <utility>

namespace files {

Lock& Lock::operator=(Lock&& other) noexcept
{
    if (this != &other) {
        release();
        swap(other);
    }
    return *this;
}

void Lock::swap(Lock& other) noexcept
{
    std::swap(m_fd, other.m_fd);
    std::swap(m_device, other.m_device);
    std::swap(m_inode, other.m_inode);
}

void Lock::release() noexcept
{
    // Closing the last descriptor of the open file lets go of its lock.
    if (m_fd >= 0)
        (void)platform::close_fd(std::exchange(m_fd, -1));
}

bool Lock::locks(const platform::FileStatus& status) const
{
    return m_fd >= 0 && status.kind != platform::FileKind::Missing && status.device == m_device &&
           status.inode == m_inode;
}

void Lock::take(const OpenFile& file, platform::LockKind kind, LockCheck check, termination::SourceLocation where)
{
    if (file.fd < 0 || file.is_device || file.standard_stream)
        return;
    const int error = platform::try_lock(file.fd, kind);
    if (error == EWOULDBLOCK)
        termination::raise_described_error(termination::PERMISSION_DENIED, file.name, termination::error_texts::LOCKED,
                                           where);
    if (error != 0) {
        if (platform::locking_unsupported(error))
            return;
        termination::raise_failed_call({termination::FileOperation::Lock, error}, file.name, where);
    }
    // The lock lasts until the run ends, past the closing of the channel, so that
    // no other run takes the file while completion renames it.
    const platform::OpenResult kept = platform::duplicate(file.fd);
    if (kept.fd < 0)
        termination::raise_failed_call({termination::FileOperation::Open, kept.error}, file.name, where);
    release();
    m_fd = kept.fd;
    m_device = file.device;
    m_inode = file.inode;
    // A file another run deleted or renamed away before the lock came is not
    // the file of that name any more.
    if (check == LockCheck::NameStillNamesFile && !file.is_file(platform::status_of(file.name)))
        termination::raise_described_error(termination::PERMISSION_DENIED, file.name,
                                           termination::error_texts::GONE_BEFORE_LOCKED, where);
}

}  // namespace files
