// in_place.cpp - a file changed where it lies, for an input that has names
// besides the one replaced: its backup made as a copy, and the cleaned copy
// written back into the input file itself.
//
// Renaming the cleaned copy into the input's place would give only one of the
// input's names the new text and leave the others with the old. Written in
// place, the inode and so every name, the owner, the rights, the ACL and the
// other attributes stay as they were. The order keeps the data whole after a
// crash at any moment: the whole original stands under the backup name, on the
// disk with its directory, before the input is touched, and the cleaned copy
// stays whole under its own name until the input has reached the disk.
#include "files/files.h"

namespace files {

namespace {

using termination::Directory;
using termination::FileOperation;

[[noreturn]] void raise_write_failure(int error, const std::string& name, termination::SourceLocation where)
{
    termination::raise_failed_call({FileOperation::Write, error, Directory::Exists}, name, where);
}

// Copies the whole of from (its size now) into to from their starts.
void copy_bytes(int from, const std::string& from_name, int to, const std::string& to_name,
                termination::SourceLocation where)
{
    const platform::FileStatus source = platform::status_of_fd(from);
    if (source.kind == platform::FileKind::Missing)
        termination::raise_failed_call({FileOperation::Read, source.error}, from_name, where);
    const platform::IoResult copied = platform::copy_between(from, 0, to, 0, source.size);
    if (copied.error != 0)
        raise_write_failure(copied.error, to_name, where);
}

void sync_and_close(int fd, const std::string& name, termination::SourceLocation where)
{
    if (const int error = platform::sync_fd(fd); error != 0) {
        (void)platform::close_fd(fd);
        termination::raise_failed_call({FileOperation::Sync, error}, name, where);
    }
    if (const int error = platform::close_fd(fd); error != 0)
        termination::raise_failed_call({FileOperation::Close, error}, name, where);
}

// Opens name for reading or for writing in place, and holds it only when it is
// still the file that was checked: another file put under the name meanwhile
// is neither read nor written.
int open_checked(const std::string& name, const HeldFile& expected, platform::OpenResult opened,
                 termination::SourceLocation where)
{
    if (opened.fd < 0)
        termination::raise_failed_call({FileOperation::Open, opened.error}, name, where);
    if (!expected.status().is_same_file(platform::status_of_fd(opened.fd))) {
        (void)platform::close_fd(opened.fd);
        termination::raise_described_error(termination::PATH_FILE_ACCESS_ERROR, name,
                                           termination::error_texts::NOT_THE_FILE_CHECKED, where);
    }
    return opened.fd;
}

}  // namespace

void copy_rights(int from, const std::string& from_name, int to, const std::string& to_name,
                 const platform::FileStatus& status, termination::SourceLocation where)
{
    // The owner first, since giving a file away clears its set-user-ID bit;
    // the permission bits last, so that they and the ACL's entries agree.
    if (const int error = platform::change_owner(to, status.owner, status.group); error != 0)
        termination::raise_failed_call({FileOperation::ChangeRights, error}, to_name, where);
    // A failure to read the original's attributes is a failed read of it; one
    // to take the ACL away from the copy is a change of the copy's rights.
    if (const platform::AttributeCopy copied = platform::copy_extended_attributes(from, to); copied.error != 0) {
        if (copied.side == platform::AttributeSide::To)
            termination::raise_failed_call({FileOperation::ChangeRights, copied.error}, to_name, where);
        termination::raise_failed_call({FileOperation::Read, copied.error}, from_name, where);
    }
    if (const int error = platform::change_mode(to, status.mode); error != 0)
        termination::raise_failed_call({FileOperation::ChangeRights, error}, to_name, where);
}

void copy_as_new_file(const HeldFile& from, const std::string& from_name, const std::string& to,
                      termination::SourceLocation where)
{
    // Private until it has the original's rights, as the temporary file is.
    constexpr uint32_t PRIVATE_MODE = 0600;
    const platform::OpenResult created = platform::create_exclusive(to, PRIVATE_MODE);
    if (created.fd < 0)
        termination::raise_failed_call({FileOperation::Create, created.error}, to, where);
    const platform::FileStatus source = platform::status_of_fd(from.fd());
    if (source.kind == platform::FileKind::Missing)
        termination::raise_failed_call({FileOperation::Read, source.error}, from_name, where);
    const platform::IoResult copied = platform::copy_between(from.fd(), 0, created.fd, 0, source.size);
    if (copied.error != 0) {
        // A backup that is not whole is none: its name goes again, where it is
        // still the file made here.
        if (platform::status_of_fd(created.fd).is_same_file(platform::link_status_of(to)))
            (void)platform::remove_entry(to);
        (void)platform::close_fd(created.fd);
        raise_write_failure(copied.error, to, where);
    }
    copy_rights(from.fd(), from_name, created.fd, to, from.status(), where);
    sync_and_close(created.fd, to, where);
    sync_directory_of(to, where);
}

void write_back(const HeldFile& copy, const std::string& copy_name, const HeldFile& target,
                const std::string& target_name, termination::SourceLocation where)
{
    const int source = open_checked(copy_name, copy, platform::open_for_reading_without_waiting(copy_name), where);
    const int fd = open_checked(target_name, target, platform::open_for_rewriting(target_name), where);
    if (const int error = platform::truncate_fd(fd, 0); error != 0)
        raise_write_failure(error, target_name, where);
    copy_bytes(source, copy_name, fd, target_name, where);
    sync_and_close(fd, target_name, where);
    if (const int error = platform::close_fd(source); error != 0)
        termination::raise_failed_call({FileOperation::Close, error}, copy_name, where);
}

}  // namespace files
