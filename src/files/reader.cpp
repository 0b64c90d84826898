// reader.cpp - a file the run reads: in blocks through its buffer, or in parts
// mapped into memory, each of which either succeeds or ends the run.
#include "files/channel.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace files {

namespace {

using termination::Directory;
using termination::FileOperation;

}  // namespace

Reader::Reader(int fd, std::string name, const platform::FileStatus& status)
    : Channel(fd, std::move(name), status)
{
    const bool large = status.kind == platform::FileKind::Regular &&
                       status.size >= static_cast<int64_t>(MAPPED_BLOCK_SIZE);
    // A file in shared memory is itself pages of memory: mapping them costs
    // more in faults and page tables than the copy a read makes, so a large
    // one is read instead, in blocks as large as the parts would be.
    const bool in_memory = large && platform::file_system_of_fd(fd) == platform::FileSystemKind::SharedMemory;
    m_block_size = in_memory ? MAPPED_BLOCK_SIZE : large ? READ_BLOCK_SIZE : CHANNEL_BUFFER_SIZE;
    m_buffer = platform::allocate_page_buffer(m_block_size);
    if (status.kind != platform::FileKind::Regular)
        return;
    m_mapping.maps_blocks = large && !in_memory;
    // The version is noted once, here; a file whose version cannot be asked is
    // taken as it reads.
    m_version = platform::version_of_fd(fd);
    m_checks_version = m_version.error == 0;
}

Reader& Reader::operator=(Reader&& other) noexcept
{
    if (this != &other) {
        close_at_end();
        drop_lock();
        swap(other);
    }
    return *this;
}

void Reader::swap(Reader& other) noexcept
{
    Channel::swap(other);
    std::swap(m_block_size, other.m_block_size);
    std::swap(m_buffer, other.m_buffer);
    std::swap(m_read_next, other.m_read_next);
    std::swap(m_read_end, other.m_read_end);
    std::swap(m_mapping, other.m_mapping);
    std::swap(m_checks_version, other.m_checks_version);
    std::swap(m_version, other.m_version);
}

void Reader::check_unchanged(termination::SourceLocation where) const
{
    if (!m_checks_version || !is_open())
        return;
    const platform::FileVersion now = platform::version_of_fd(m_file.fd);
    if (now.error != 0)
        raise_read_failure(now.error, where);
    if (now != m_version)
        termination::raise_described_error(termination::DEVICE_IO_ERROR, name(),
                                           termination::error_texts::CHANGED_WHILE_READ, where);
}

void Reader::raise_read_failure(int error, termination::SourceLocation where) const
{
    termination::raise_failed_call({FileOperation::Read, error, Directory::Exists, target()}, name(), where);
}

int64_t Reader::size(termination::SourceLocation where) const
{
    const platform::FileStatus status = platform::status_of_fd(m_file.fd);
    if (status.kind == platform::FileKind::Missing)
        raise_read_failure(status.error, where);
    return status.size;
}

std::size_t Reader::read(std::span<char> buffer, termination::SourceLocation where)
{
    // The file is read in blocks of the reader's buffer, far larger than what
    // one call asks for, so that a pass in small chunks costs few system calls.
    std::size_t done = 0;
    while (done < buffer.size()) {
        if (m_read_next == m_read_end && buffer.size() - done >= CHANNEL_BUFFER_SIZE / 2) {
            // A large request is read straight into the caller's span.
            const platform::IoResult got = platform::read_fully(m_file.fd, buffer.subspan(done));
            if (got.error != 0)
                raise_read_failure(got.error, where);
            if (got.count < buffer.size() - done)
                check_unchanged(where);
            m_mapping.mapped_to += static_cast<int64_t>(got.count);
            return done + got.count;
        }
        if (m_read_next == m_read_end) {
            const platform::IoResult got =
                platform::read_fully(m_file.fd, std::span<char>(m_buffer.get(), CHANNEL_BUFFER_SIZE));
            if (got.error != 0)
                raise_read_failure(got.error, where);
            m_read_next = 0;
            m_read_end = got.count;
            if (got.count < CHANNEL_BUFFER_SIZE)
                check_unchanged(where);
            if (got.count == 0)
                break;
        }
        const std::size_t length = std::min(buffer.size() - done, m_read_end - m_read_next);
        std::memcpy(buffer.data() + done, m_buffer.get() + m_read_next, length);
        m_read_next += length;
        done += length;
    }
    m_mapping.mapped_to += static_cast<int64_t>(done);
    return done;
}

std::string_view Reader::read_part(std::span<char> buffer, termination::SourceLocation where)
{
    if (const std::string_view part = map_next(buffer.size(), where); !part.empty())
        return part;
    return {buffer.data(), read(buffer, where)};
}

std::string_view Reader::read_block(termination::SourceLocation where)
{
    if (const std::string_view block = map_next(MAPPED_BLOCK_SIZE, where); !block.empty())
        return block;
    const platform::IoResult got = platform::read_some(m_file.fd, std::span<char>(m_buffer.get(), m_block_size));
    if (got.error != 0)
        raise_read_failure(got.error, where);
    // The end of a regular file: it must be where it was.
    if (got.count == 0)
        check_unchanged(where);
    m_mapping.mapped_to += static_cast<int64_t>(got.count);
    return {m_buffer.get(), got.count};
}

std::string_view Reader::map_next(std::size_t length, termination::SourceLocation where)
{
    Mapping& mapping = m_mapping;
    if (!mapping.maps_blocks)
        return {};
    // Bytes that lie in the part mapped already come from it.
    const std::string_view mapped = mapping.part.bytes();
    const int64_t part_end = mapping.part_start + static_cast<int64_t>(mapped.size());
    if (mapping.mapped_to + static_cast<int64_t>(length) <= part_end) {
        const std::string_view bytes =
            mapped.substr(static_cast<std::size_t>(mapping.mapped_to - mapping.part_start), length);
        mapping.mapped_to += static_cast<int64_t>(length);
        return bytes;
    }
    release_mapped_part(where);
    // Parts that are not wanted are read; the file goes on from where the
    // mapped ones ended. Mapping takes over again once no byte read waits.
    if (!mapping.wanted || m_read_next != m_read_end) {
        if (!mapping.offset_at_next) {
            if (const int error = platform::seek_to(m_file.fd, mapping.mapped_to); error != 0)
                raise_read_failure(error, where);
            mapping.offset_at_next = true;
        }
        return {};
    }
    // The size is asked before every part, so that a file shortened meanwhile
    // ends where it ends now; what a growing file adds is read after the parts.
    const int64_t size_now = size(where);
    if (m_checks_version && size_now != m_version.size)
        check_unchanged(where);
    const int64_t left = size_now - mapping.mapped_to;
    if (left >= static_cast<int64_t>(length)) {
        const std::size_t part_size = std::max(length, std::min(MAPPED_BLOCK_SIZE, static_cast<std::size_t>(left)));
        platform::MappedPartResult part = platform::map_file_part(m_file.fd, mapping.mapped_to, part_size);
        if (part.error == 0) {
            mapping.part = std::move(part.part);
            mapping.part_start = mapping.mapped_to;
            mapping.mapped_to += static_cast<int64_t>(length);
            mapping.offset_at_next = false;
            return mapping.part.bytes().substr(0, length);
        }
        // A file that cannot be mapped is read, from where the parts ended.
    }
    mapping.maps_blocks = false;
    if (!mapping.offset_at_next) {
        if (const int error = platform::seek_to(m_file.fd, mapping.mapped_to); error != 0)
            raise_read_failure(error, where);
        mapping.offset_at_next = true;
    }
    return {};
}

void Reader::release_mapped_part(termination::SourceLocation where)
{
    if (const int error = m_mapping.part.release(); error != 0)
        raise_read_failure(error, where);
}

void Reader::close(termination::SourceLocation where)
{
    if (!is_open())
        return;
    release_mapped_part(where);
    const int error = platform::close_fd(std::exchange(m_file.fd, -1));
    if (error != 0)
        termination::raise_failed_call({FileOperation::Close, error, Directory::Exists, target()}, name(), where);
}

void Reader::close_at_end()
{
    if (!is_open())
        return;
    (void)m_mapping.part.release();
    if (const int error = platform::close_fd(std::exchange(m_file.fd, -1)); error != 0)
        termination::report_failed_call_while_closing({FileOperation::Close, error, Directory::Exists, target()},
                                                      name(), termination::place_of(termination::SourceLocation::current()));
}

}  // namespace files
