// channels.cpp - the channels of a run together: what they hold, what they
// lock, and their closing on every way out.
#include "files/files.h"

#include <utility>

namespace files {

bool is_device_kind(platform::FileKind kind)
{
    return kind == platform::FileKind::CharDevice || kind == platform::FileKind::BlockDevice ||
           kind == platform::FileKind::Fifo || kind == platform::FileKind::Socket;
}

OpenFile::OpenFile(int fd, std::string name, const platform::FileStatus& status)
    : fd(fd), name(std::move(name)), is_device(is_device_kind(status.kind)), device(status.device),
      inode(status.inode)
{
}

bool OpenFile::is_file(const platform::FileStatus& status) const
{
    return status.kind != platform::FileKind::Missing && status.device == device && status.inode == inode;
}

Channel::~Channel()
{
    if (is_open())
        (void)platform::close_fd(m_file.fd);
}

void Channel::swap(Channel& other) noexcept
{
    std::swap(m_file, other.m_file);
    std::swap(m_lock, other.m_lock);
}

bool Channels::hold(const platform::FileStatus& status) const
{
    return input.holds(status) || output.holds(status) || report.holds(status);
}

bool Channels::lock(const platform::FileStatus& status) const
{
    return input.locks(status) || output.locks(status);
}

void Channels::release()
{
    // The output first: bytes it was lent may lie in the input's block.
    output.close_at_end();
    input.close_at_end();
    report.close_at_end();
}

void Channels::release_from_signal() noexcept
{
    report.append_from_signal();
    output.release_reservation_from_signal();
}

}  // namespace files
