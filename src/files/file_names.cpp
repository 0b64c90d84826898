// file_names.cpp - the files of the run by name: opening, creating, deleting
// and renaming, each of which either succeeds or ends the run.
//
// Two rules guard the user's files here. A file that a channel holds is never
// deleted or opened for writing again (compared by device and inode, so every
// spelling and link of it counts). A file with no write permission bit at all
// is read-only: it is never deleted or written, whoever runs the program.
#include "files/files.h"

#include <array>
#include <cassert>
#include <cerrno>
#include <optional>
#include <utility>

namespace files {

namespace {

using termination::Directory;
using termination::FailedCall;
using termination::FileOperation;

constexpr uint32_t WRITE_BITS = 0222;
constexpr uint32_t PRIVATE_MODE = 0600;

[[noreturn]] void raise_open_failure(int error, const std::string& name, termination::SourceLocation where)
{
    termination::raise_failed_call({FileOperation::Open, error}, name, where);
}

[[noreturn]] void raise_already_open(const std::string& name, termination::SourceLocation where)
{
    termination::raise_described_error(termination::FILE_ALREADY_OPEN, name, termination::error_texts::ALREADY_OPEN,
                                       where);
}

// The checks before a file that may exist is written: not held, not read-only.
// A read-only file is refused as the system refuses a file it may not write.
void check_writable(const Channels& channels, const platform::FileStatus& status, const std::string& name,
                    termination::SourceLocation where)
{
    if (status.kind == platform::FileKind::Missing)
        return;
    if (channels.hold(status))
        raise_already_open(name, where);
    if (is_read_only(status))
        termination::raise_failed_call({FileOperation::Open, EACCES}, name, where);
}

// A reader or writer of the descriptor just opened.
template <typename OpenedChannel>
OpenedChannel channel_for(platform::OpenResult opened, const std::string& name, termination::SourceLocation where)
{
    if (opened.fd < 0)
        raise_open_failure(opened.error, name, where);
    const platform::FileStatus status = platform::status_of_fd(opened.fd);
    if (status.kind == platform::FileKind::Missing) {
        (void)platform::close_fd(opened.fd);
        raise_open_failure(status.error, name, where);
    }
    return OpenedChannel(opened.fd, name, status);
}

[[noreturn]] void raise_rename_failure(int error, const std::string& from, const std::string& to,
                                      termination::SourceLocation where)
{
    const Directory directory = platform::directory_exists_for(from) && platform::directory_exists_for(to)
                                    ? Directory::Exists
                                    : Directory::Missing;
    std::array<char, termination::ERROR_TEXT_SIZE> text{};
    termination::raise_described_error(termination::message_number_for({FileOperation::Rename, error, directory}),
                                       from, termination::error_text(error, text), where);
}


// Keeps another run from deleting name while this one removes it: a file that
// another run holds locked stops the run instead. A file this run cannot open
// at all is left to the system's own checks. What opens must be the entry that
// was checked: a FIFO or device put under the name meanwhile is neither locked
// nor deleted.
class DeletionLock {
public:
    DeletionLock(const std::string& name, const HeldFile& entry, termination::SourceLocation where)
        : m_fd(platform::open_for_locking(name).fd)
    {
        if (m_fd < 0)
            return;
        if (!entry.status().is_same_file(platform::status_of_fd(m_fd))) {
            (void)platform::close_fd(std::exchange(m_fd, -1));
            termination::raise_described_error(termination::PATH_FILE_ACCESS_ERROR, name,
                                               termination::error_texts::NOT_THE_FILE_CHECKED, where);
        }
        const int error = platform::try_lock(m_fd, platform::LockKind::Exclusive);
        if (error == 0 || platform::locking_unsupported(error))
            return;
        (void)platform::close_fd(std::exchange(m_fd, -1));
        if (error == EWOULDBLOCK)
            termination::raise_described_error(termination::PERMISSION_DENIED, name, termination::error_texts::LOCKED,
                                               where);
        termination::raise_failed_call({FileOperation::Delete, error}, name, where);
    }
    ~DeletionLock()
    {
        if (m_fd >= 0)
            (void)platform::close_fd(m_fd);
    }
    DeletionLock(const DeletionLock&) = delete;
    DeletionLock& operator=(const DeletionLock&) = delete;

private:
    int m_fd = -1;
};

// A symbolic link counts as what it points at: only a link to a regular file
// or to nothing may go.
bool may_be_deleted(const platform::FileStatus& entry, const std::string& name)
{
    if (entry.kind == platform::FileKind::Regular)
        return true;
    if (entry.kind != platform::FileKind::Symlink)
        return false;
    const platform::FileKind target = platform::status_of(name).kind;
    return target == platform::FileKind::Regular || target == platform::FileKind::Missing;
}

}  // namespace

bool is_read_only(const platform::FileStatus& status)
{
    return status.kind == platform::FileKind::Regular && (status.mode & WRITE_BITS) == 0;
}

Reader open_channel(const Channels&, const std::string& name, [[maybe_unused]] OpenMode mode, termination::SourceLocation where)
{
    assert((mode == OpenMode::ReadLines || mode == OpenMode::ReadBytes) && "files written are made or appended");
    return channel_for<Reader>(platform::open_for_reading(name), name, where);
}

Writer open_appending_channel(const Channels& channels, const std::string& name, termination::SourceLocation where)
{
    const platform::FileStatus status = platform::status_of(name);
    check_writable(channels, status, name, where);
    // A link is only followed when it is the user's own (or root's): one planted
    // by another user in a directory anyone can write would redirect the lines.
    const platform::FileStatus entry = platform::link_status_of(name);
    const bool is_link = entry.kind == platform::FileKind::Symlink;
    if (is_link && entry.owner != platform::effective_user() && entry.owner != 0)
        raise_open_failure(EACCES, name, where);
    if (is_device_kind(status.kind))
        return channel_for<Writer>(platform::open_device_for_writing(name), name, where);
    // Never emptied: another run may have just created it and added its record.
    const platform::FollowLink follow = is_link ? platform::FollowLink::Yes : platform::FollowLink::No;
    return channel_for<Writer>(platform::open_for_appending(name, follow), name, where);
}

NameToReplace name_to_replace(const std::string& input_name, termination::SourceLocation where)
{
    const platform::FileStatus entry = platform::link_status_of(input_name);
    if (entry.kind == platform::FileKind::Missing)
        raise_open_failure(entry.error, input_name, where);
    if (entry.kind != platform::FileKind::Symlink)
        return {input_name, entry};
    // The link stays a link: the file it leads to is the one replaced, as if
    // its own path had been typed.
    const platform::ResolvedPath target = platform::resolve_path(input_name);
    if (target.error != 0)
        raise_open_failure(target.error, input_name, where);
    const platform::FileStatus target_entry = platform::link_status_of(target.path);
    if (target_entry.kind == platform::FileKind::Missing)
        raise_open_failure(target_entry.error, target.path, where);
    return {target.path, target_entry};
}

std::optional<Reader> open_file_to_replace(const std::string& name, [[maybe_unused]] OpenMode mode, termination::SourceLocation where)
{
    assert((mode == OpenMode::ReadLines || mode == OpenMode::ReadBytes) && "the file replaced is read");
    // Whether it is a regular file is decided on the descriptor that is read:
    // a FIFO or device put under the name since it was checked is never read.
    const platform::OpenResult opened = platform::open_for_reading_without_waiting(name);
    if (opened.fd < 0)
        raise_open_failure(opened.error, name, where);
    const platform::FileStatus status = platform::status_of_fd(opened.fd);
    if (status.kind != platform::FileKind::Regular) {
        (void)platform::close_fd(opened.fd);
        if (status.kind == platform::FileKind::Missing)
            raise_open_failure(status.error, name, where);
        return std::nullopt;
    }
    return Reader(opened.fd, name, status);
}

Writer create_channel(const std::string& name, OpenMode, uint32_t permissions, termination::SourceLocation where)
{
    Writer channel = channel_for<Writer>(platform::create_exclusive(name, permissions), name, where);
    channel.lock(platform::LockKind::Exclusive, LockCheck::NameStillNamesFile, where);
    return channel;
}

Writer create_private_channel(const Channels& channels, const std::string& name, OpenMode mode,
                               termination::SourceLocation where)
{
    if (platform::link_status_of(name).kind != platform::FileKind::Missing)
        delete_file(channels, name, where);
    return create_channel(name, mode, PRIVATE_MODE, where);
}

void delete_file(const Channels& channels, const std::string& name, termination::SourceLocation where)
{
    const platform::FileStatus entry = platform::link_status_of(name);
    if (entry.kind == platform::FileKind::Missing)
        termination::raise_failed_call({FileOperation::Delete, entry.error}, name, where);
    // Only a file or a link to one is ever removed: a device node, a FIFO or a
    // directory named as the output, or a link to one, must survive an "/OVERWRITE".
    if (!may_be_deleted(entry, name))
        termination::raise_described_error(termination::PATH_FILE_ACCESS_ERROR, name,
                                           termination::error_texts::NEVER_DELETED, where);
    const platform::FileStatus target = platform::status_of(name);
    if (channels.hold(target))
        raise_already_open(name, where);
    if (is_read_only(entry))
        termination::raise_failed_call({FileOperation::Delete, EACCES}, name, where);
    // The checks above and the unlink below are tied to one inode: the entry
    // is held by a descriptor of its own, which must be what was checked, and
    // the name must still be that entry right before it goes.
    const HeldFile held = HeldFile::of_entry(name, FileOperation::Delete, where);
    if (!held.status().is_same_file(entry))
        termination::raise_described_error(termination::PATH_FILE_ACCESS_ERROR, name,
                                           termination::error_texts::NOT_THE_FILE_CHECKED, where);
    std::optional<DeletionLock> lock;
    if (entry.kind == platform::FileKind::Regular && !channels.lock(target))
        lock.emplace(name, held, where);
    held.check_named_by(name, termination::error_texts::NOT_THE_FILE_CHECKED, where);
    if (const int error = platform::remove_entry(name); error != 0)
        termination::raise_failed_call({FileOperation::Delete, error}, name, where);
}

void rename_file(const std::string& from, const std::string& to, termination::SourceLocation where)
{
    const int error = platform::rename_no_replace(from, to);
    if (error == 0)
        return;
    raise_rename_failure(error, from, to, where);
}

bool link_file(const std::string& from, const std::string& to, termination::SourceLocation where)
{
    const int error = platform::link_no_replace(from, to);
    if (error == 0)
        return true;
    // A file system without hard links (or a file the system will not let this
    // user link) leaves the plain renames.
    if (error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS)
        return false;
    raise_rename_failure(error, from, to, where);
}

void rename_over(const std::string& from, const std::string& to, termination::SourceLocation where)
{
    if (const int error = platform::rename_replacing(from, to); error != 0)
        raise_rename_failure(error, from, to, where);
}

void sync_directory_of(const std::string& name, termination::SourceLocation where)
{
    const platform::OpenResult directory = platform::open_directory_of(name);
    if (directory.fd < 0)
        termination::raise_failed_call({FileOperation::Open, directory.error}, name, where);
    if (const int error = platform::sync_fd(directory.fd); error != 0) {
        (void)platform::close_fd(directory.fd);
        termination::raise_failed_call({FileOperation::Sync, error}, name, where);
    }
    if (const int error = platform::close_fd(directory.fd); error != 0)
        termination::raise_failed_call({FileOperation::Close, error}, name, where);
}

}  // namespace files
