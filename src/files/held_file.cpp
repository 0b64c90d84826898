// held_file.cpp - a file the run has checked, held by a descriptor of its own,
// against which names are compared right before the run acts on them.
#include "files/files.h"

#include <utility>

namespace files {

namespace {

using termination::FileOperation;

}  // namespace

// Takes ownership of fd, which the destructor closes; held_or_fail calls this only once the status
// has been read.
HeldFile::HeldFile(int fd, const platform::FileStatus& status) : m_fd(fd), m_status(status)
{
}

HeldFile HeldFile::of_descriptor(int fd, const std::string& name, termination::SourceLocation where)
{
    // The caller keeps its own fd and may close it without ending this hold.
    const platform::OpenResult held = platform::duplicate(fd);
    if (held.fd < 0)
        termination::raise_failed_call({FileOperation::Open, held.error}, name, where);
    // A failure from here on is reported as a failed read, no longer as a failed open.
    return held_or_fail(held.fd, FileOperation::Read, name, where);
}

HeldFile HeldFile::of_entry(const std::string& name, termination::FileOperation operation,
                            termination::SourceLocation where)
{
    const platform::OpenResult held = platform::open_entry(name);
    if (held.fd < 0)
        termination::raise_failed_call({operation, held.error}, name, where);
    return held_or_fail(held.fd, operation, name, where);
}

// Takes over fd: it ends up in the returned object or is closed before the error is raised, as no
// destructor would do it yet.
HeldFile HeldFile::held_or_fail(int fd, termination::FileOperation operation, const std::string& name,
                                termination::SourceLocation where)
{
    const platform::FileStatus status = platform::status_of_fd(fd);
    if (status.kind == platform::FileKind::Missing) {
        (void)platform::close_fd(fd);
        termination::raise_failed_call({operation, status.error}, name, where);
    }
    return HeldFile(fd, status);
}

// The source is left with -1, so its destructor closes nothing and it matches no name from then
// on.
HeldFile::HeldFile(HeldFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_status(other.m_status)
{
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept
{
    // Moving an object onto itself would otherwise close its descriptor and then keep the closed
    // number.
    if (this != &other) {
        if (m_fd >= 0)
            (void)platform::close_fd(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_status = other.m_status;
    }
    return *this;
}

HeldFile::~HeldFile()
{
    // Only a check was made through this descriptor; closing it changes nothing.
    if (m_fd >= 0)
        (void)platform::close_fd(m_fd);
}

bool HeldFile::is_named_by(const std::string& name) const
{
    // The stored status is enough, since the open descriptor keeps the inode from being reused.
    return m_fd >= 0 && m_status.is_same_file(platform::link_status_of(name));
}

void HeldFile::check_named_by(const std::string& name, std::string_view text, termination::SourceLocation where) const
{
    // An empty or moved-from object fails here for every name.
    if (!is_named_by(name))
        termination::raise_described_error(termination::PATH_FILE_ACCESS_ERROR, name, text, where);
}

}  // namespace files
