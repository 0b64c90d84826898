// channel.cpp - a channel of the run: reading, writing, reserving, locking and
// closing one open file, each of which either succeeds or ends the run.
#include "files/files.h"

#include "platform/characters.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace files {

namespace {

using termination::Directory;
using termination::FileOperation;

}  // namespace

bool is_device_kind(platform::FileKind kind)
{
    return kind == platform::FileKind::CharDevice || kind == platform::FileKind::BlockDevice ||
           kind == platform::FileKind::Fifo || kind == platform::FileKind::Socket;
}

Channel::Channel(int fd, std::string name, OpenMode mode, const platform::FileStatus& status)
    : m_fd(fd), m_name(std::move(name)), m_mode(mode), m_is_device(is_device_kind(status.kind)),
      m_device(status.device), m_inode(status.inode), m_buffer(platform::allocate_page_buffer(CHANNEL_BUFFER_SIZE)),
      m_maps_blocks((mode == OpenMode::ReadLines || mode == OpenMode::ReadBytes) &&
                    status.kind == platform::FileKind::Regular &&
                    status.size >= static_cast<int64_t>(MAPPED_BLOCK_SIZE))
{
}

Channel Channel::discarding()
{
    Channel channel;
    channel.m_mode = OpenMode::WriteLines;
    channel.m_discards = true;
    channel.m_buffer = platform::allocate_page_buffer(CHANNEL_BUFFER_SIZE);
    return channel;
}

Channel::Channel(Channel&& other) noexcept
{
    *this = std::move(other);
}

Channel& Channel::operator=(Channel&& other) noexcept
{
    if (this == &other)
        return *this;
    // What this channel held is written out and closed first, never dropped.
    // A lock it took stays until the run ends, as every lock of a run does.
    close_at_end();
    m_fd = std::exchange(other.m_fd, -1);
    m_name = std::move(other.m_name);
    m_mode = other.m_mode;
    m_discards = std::exchange(other.m_discards, false);
    m_is_device = other.m_is_device;
    m_standard_stream = other.m_standard_stream;
    m_device = other.m_device;
    m_inode = other.m_inode;
    m_buffer = std::move(other.m_buffer);
    m_used = std::exchange(other.m_used, 0);
    m_pieces = other.m_pieces;
    m_piece_count = std::exchange(other.m_piece_count, 0);
    m_holds_borrowed = std::exchange(other.m_holds_borrowed, false);
    m_read_next = std::exchange(other.m_read_next, 0);
    m_read_end = std::exchange(other.m_read_end, 0);
    m_maps_blocks = std::exchange(other.m_maps_blocks, false);
    m_mapped_to = std::exchange(other.m_mapped_to, 0);
    m_part_start = std::exchange(other.m_part_start, 0);
    m_mapped = std::move(other.m_mapped);
    m_written = std::exchange(other.m_written, 0);
    m_reserved = std::exchange(other.m_reserved, 0);
    m_reserving_fd = std::exchange(other.m_reserving_fd, -1);
    if (other.m_lock_fd >= 0)
        m_lock_fd = std::exchange(other.m_lock_fd, -1);
    return *this;
}

bool Channel::holds(const platform::FileStatus& status) const
{
    return is_open() && status.kind != platform::FileKind::Missing && status.device == m_device &&
           status.inode == m_inode;
}

bool Channel::locks(const platform::FileStatus& status) const
{
    return m_lock_fd >= 0 && status.kind != platform::FileKind::Missing && status.device == m_device &&
           status.inode == m_inode;
}

int64_t Channel::size(termination::SourceLocation where) const
{
    const platform::FileStatus status = platform::status_of_fd(m_fd);
    if (status.kind == platform::FileKind::Missing)
        termination::raise_failed_call({FileOperation::Read, status.error, Directory::Exists, target()}, m_name,
                                       where);
    return status.size;
}

std::size_t Channel::read(std::span<char> buffer, termination::SourceLocation where)
{
    // The file is read in blocks of the channel's buffer, far larger than what
    // one call asks for, so that a pass in small chunks costs few system calls.
    std::size_t done = 0;
    while (done < buffer.size()) {
        if (m_read_next == m_read_end && buffer.size() - done >= CHANNEL_BUFFER_SIZE / 2) {
            // A large request is read straight into the caller's span.
            const platform::IoResult got = platform::read_fully(m_fd, buffer.subspan(done));
            if (got.error != 0)
                termination::raise_failed_call({FileOperation::Read, got.error, Directory::Exists, target()},
                                               m_name, where);
            return done + got.count;
        }
        if (m_read_next == m_read_end) {
            const platform::IoResult got =
                platform::read_fully(m_fd, std::span<char>(m_buffer.get(), CHANNEL_BUFFER_SIZE));
            if (got.error != 0)
                termination::raise_failed_call({FileOperation::Read, got.error, Directory::Exists, target()},
                                               m_name, where);
            m_read_next = 0;
            m_read_end = got.count;
            if (got.count == 0)
                break;
        }
        const std::size_t length = std::min(buffer.size() - done, m_read_end - m_read_next);
        std::memcpy(buffer.data() + done, m_buffer.get() + m_read_next, length);
        m_read_next += length;
        done += length;
    }
    return done;
}

std::string_view Channel::read_part(std::span<char> buffer, termination::SourceLocation where)
{
    if (const std::string_view part = map_next(buffer.size(), where); !part.empty())
        return part;
    return {buffer.data(), read(buffer, where)};
}

std::string_view Channel::read_block(termination::SourceLocation where)
{
    if (const std::string_view block = map_next(MAPPED_BLOCK_SIZE, where); !block.empty())
        return block;
    const platform::IoResult got = platform::read_some(m_fd, std::span<char>(m_buffer.get(), CHANNEL_BUFFER_SIZE));
    if (got.error != 0)
        termination::raise_failed_call({FileOperation::Read, got.error, Directory::Exists, target()}, m_name,
                                       where);
    return {m_buffer.get(), got.count};
}

std::string_view Channel::map_next(std::size_t length, termination::SourceLocation where)
{
    if (!m_maps_blocks)
        return {};
    // Bytes that lie in the part mapped already come from it.
    const std::string_view mapped = m_mapped.bytes();
    const int64_t part_end = m_part_start + static_cast<int64_t>(mapped.size());
    if (m_mapped_to + static_cast<int64_t>(length) <= part_end) {
        const std::string_view bytes = mapped.substr(static_cast<std::size_t>(m_mapped_to - m_part_start), length);
        m_mapped_to += static_cast<int64_t>(length);
        return bytes;
    }
    release_mapped_block(where);
    // The size is asked before every part, so that a file shortened meanwhile
    // ends where it ends now; what a growing file adds is read after the parts.
    const int64_t left = size(where) - m_mapped_to;
    if (left >= static_cast<int64_t>(length)) {
        const std::size_t part_size = std::max(length, std::min(MAPPED_BLOCK_SIZE, static_cast<std::size_t>(left)));
        platform::MappedPartResult part = platform::map_file_part(m_fd, m_mapped_to, part_size);
        if (part.error == 0) {
            m_mapped = std::move(part.part);
            m_part_start = m_mapped_to;
            m_mapped_to += static_cast<int64_t>(length);
            return m_mapped.bytes().substr(0, length);
        }
        // A file that cannot be mapped is read, from where the parts ended.
    }
    m_maps_blocks = false;
    if (m_mapped_to > 0) {
        if (const int error = platform::seek_to(m_fd, m_mapped_to); error != 0)
            termination::raise_failed_call({FileOperation::Read, error, Directory::Exists, target()}, m_name,
                                           where);
    }
    return {};
}

void Channel::release_mapped_block(termination::SourceLocation where)
{
    if (const int error = m_mapped.release(); error != 0)
        termination::raise_failed_call({FileOperation::Read, error, Directory::Exists, target()}, m_name, where);
}

void Channel::write(std::string_view bytes, termination::SourceLocation where)
{
    if (bytes.empty())
        return;
    // A large write goes out from where it lies, after what is buffered, so
    // that a run of unchanged input is never copied into the buffer first.
    if (bytes.size() >= CHANNEL_BUFFER_SIZE / 2) {
        add_piece(bytes, where);
        write_out(where);
        return;
    }
    char* const at = room_for(bytes.size(), where);
    std::memcpy(at, bytes.data(), bytes.size());
    m_used += bytes.size();
    add_piece({at, bytes.size()}, where);
}

char* Channel::room_for(std::size_t length, termination::SourceLocation where)
{
    if (m_used + length > CHANNEL_BUFFER_SIZE || m_piece_count == m_pieces.size())
        flush(where);
    return m_buffer.get() + m_used;
}

void Channel::write_borrowed(std::string_view bytes, termination::SourceLocation where)
{
    // Below this a copy costs less than one more piece for the system to gather.
    constexpr std::size_t LEAST_BORROWED = 512;
    if (bytes.size() < LEAST_BORROWED || bytes.size() >= CHANNEL_BUFFER_SIZE / 2) {
        write(bytes, where);
        return;
    }
    add_piece(bytes, where);
    m_holds_borrowed = true;
}

void Channel::add_piece(std::string_view bytes, termination::SourceLocation where)
{
    if (m_piece_count > 0) {
        std::string_view& last = m_pieces[m_piece_count - 1];
        if (last.data() + last.size() == bytes.data()) {
            last = {last.data(), last.size() + bytes.size()};
            return;
        }
    }
    // Bytes copied into the buffer always find a piece free (room_for sees to
    // it), so only lent bytes can find them all taken.
    if (m_piece_count == m_pieces.size())
        write_out(where);
    m_pieces[m_piece_count++] = bytes;
}

void Channel::write_text_line(std::string_view text, std::string_view line_end, termination::SourceLocation where)
{
    const std::size_t length = text.size() + line_end.size();
    if (length >= CHANNEL_BUFFER_SIZE / 2) {
        write(text, where);
        write(line_end, where);
        return;
    }
    // A line shorter than half the buffer goes in with its line end, in one piece.
    char* const at = room_for(length, where);
    std::memcpy(at, text.data(), text.size());
    // A line end is one or two bytes, too few for a call to copy them.
    for (std::size_t i = 0; i < line_end.size(); ++i)
        at[text.size() + i] = line_end[i];
    m_used += length;
    add_piece({at, length}, where);
}

void Channel::flush(termination::SourceLocation where)
{
    if (m_piece_count > 0)
        write_out(where);
}

void Channel::flush_borrowed(termination::SourceLocation where)
{
    if (m_holds_borrowed)
        write_out(where);
}

void Channel::write_out(termination::SourceLocation where)
{
    const platform::IoResult put = write_pieces();
    if (put.error == 0)
        return;
    // What the system did not take is lost; the channel is closed at once so that
    // the end of the run does not try to write it again.
    abandon();
    termination::raise_failed_call({FileOperation::Write, put.error, Directory::Exists, target()}, m_name, where);
}

platform::IoResult Channel::write_pieces()
{
    const std::size_t count = std::exchange(m_piece_count, 0);
    m_used = 0;
    m_holds_borrowed = false;
    if (m_discards)
        return {};
    const platform::IoResult put = platform::write_fully(m_fd, std::span<const std::string_view>(m_pieces.data(), count));
    m_written += static_cast<int64_t>(put.count);
    return put;
}

void Channel::release_reservation_from_signal() const noexcept
{
    if (const int fd = m_reserving_fd; fd >= 0)
        (void)platform::release_blocks_past_end(fd);
}

void Channel::reserve(int64_t size)
{
    if (!is_open() || m_is_device || m_standard_stream || size <= 0)
        return;
    // A file system that cannot set blocks aside, or a full disk, only means the
    // writes allocate as they go; a full disk is then reported by them.
    // A disk too full for all of it may have set part aside, which goes back.
    // A signal is to give the blocks back from the moment they may exist.
    m_reserving_fd = m_fd;
    if (platform::reserve_blocks(m_fd, size) == 0) {
        m_reserved = size;
        return;
    }
    (void)platform::release_blocks_past_end(m_fd);
    m_reserving_fd = -1;
}

void Channel::release_unused_reservation()
{
    // Only space is at stake here, never data, so a failure is not reported.
    if (m_reserved > m_written)
        (void)platform::release_blocks_past_end(m_fd);
    m_reserved = 0;
    m_reserving_fd = -1;
}

void Channel::abandon()
{
    (void)m_mapped.release();
    release_unused_reservation();
    (void)platform::close_fd(m_fd);
    m_fd = -1;
    m_used = 0;
    m_piece_count = 0;
    m_holds_borrowed = false;
}

void Channel::sync(termination::SourceLocation where)
{
    flush(where);
    // Nothing more is written: what is left of the reservation goes before the flush to the disk.
    release_unused_reservation();
    if (const int error = platform::sync_fd(m_fd); error != 0) {
        abandon();
        termination::raise_failed_call({FileOperation::Sync, error}, m_name, where);
    }
}

void Channel::adopt_rights(const Channel& from, const platform::FileStatus& status, termination::SourceLocation where)
{
    copy_rights(from.fd(), from.name(), m_fd, m_name, status, where);
}

void Channel::close(termination::SourceLocation where)
{
    if (!is_open())
        return;
    flush(where);
    release_mapped_block(where);
    release_unused_reservation();
    const int error = platform::close_fd(std::exchange(m_fd, -1));
    if (error != 0)
        termination::raise_failed_call({FileOperation::Close, error, Directory::Exists, target()}, m_name, where);
}

void Channel::close_at_end()
{
    if (!is_open())
        return;
    const termination::Place place = termination::place_of(termination::SourceLocation::current());
    if (m_piece_count > 0) {
        if (const platform::IoResult put = write_pieces(); put.error != 0) {
            abandon();
            termination::report_failed_call_while_closing({FileOperation::Write, put.error, Directory::Exists, target()},
                                                          m_name, place);
            return;
        }
    }
    (void)m_mapped.release();
    release_unused_reservation();
    if (const int error = platform::close_fd(std::exchange(m_fd, -1)); error != 0)
        termination::report_failed_call_while_closing({FileOperation::Close, error, Directory::Exists, target()},
                                                      m_name, place);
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

void Channel::lock(platform::LockKind kind, LockCheck check, termination::SourceLocation where)
{
    if (!is_open() || m_is_device || m_standard_stream)
        return;
    const int error = platform::try_lock(m_fd, kind);
    if (error == EWOULDBLOCK)
        termination::raise_described_error(termination::PERMISSION_DENIED, m_name, termination::error_texts::LOCKED,
                                           where);
    if (error != 0) {
        if (platform::locking_unsupported(error))
            return;
        termination::raise_failed_call({FileOperation::Lock, error}, m_name, where);
    }
    // The lock lasts until the run ends, past the closing of the channel, so that
    // no other run takes the file while completion renames it.
    const platform::OpenResult kept = platform::duplicate(m_fd);
    if (kept.fd < 0)
        termination::raise_failed_call({FileOperation::Open, kept.error}, m_name, where);
    m_lock_fd = kept.fd;
    // A file another run deleted or renamed away before the lock came is not
    // the file of that name any more.
    if (check == LockCheck::NameStillNamesFile && !holds(platform::status_of(m_name)))
        termination::raise_described_error(termination::PERMISSION_DENIED, m_name,
                                           termination::error_texts::GONE_BEFORE_LOCKED, where);
}

}  // namespace files
