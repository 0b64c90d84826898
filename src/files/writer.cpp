// writer.cpp - a file the run writes: its buffer, the bytes it is lent, the disk
// blocks it sets aside, and its closing, each of which either succeeds or ends
// the run.
#include "files/channel.h"

#include "files/files.h"
#include "platform/characters.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace files {

namespace {

using termination::Directory;
using termination::FileOperation;

}  // namespace

Writer::Writer(int fd, std::string name, const platform::FileStatus& status)
    : Channel(fd, std::move(name), status), m_buffer(platform::allocate_page_buffer(WRITE_BUFFER_SIZE))
{
}

Writer Writer::discarding()
{
    Writer writer;
    writer.m_discards = true;
    writer.m_buffer = platform::allocate_page_buffer(WRITE_BUFFER_SIZE);
    return writer;
}

Writer& Writer::operator=(Writer&& other) noexcept
{
    if (this != &other) {
        // What this writer held is written out and closed first, never dropped.
        close_at_end();
        drop_lock();
        swap(other);
    }
    return *this;
}

void Writer::swap(Writer& other) noexcept
{
    Channel::swap(other);
    std::swap(m_discards, other.m_discards);
    std::swap(m_buffer, other.m_buffer);
    std::swap(m_pending, other.m_pending);
    std::swap(m_deferred, other.m_deferred);
    std::swap(m_reservation.written, other.m_reservation.written);
    std::swap(m_reservation.reserved, other.m_reservation.reserved);
    const int reserving = m_reservation.fd;
    m_reservation.fd = other.m_reservation.fd;
    other.m_reservation.fd = reserving;
}

void Writer::defer_unchanged_input(Reader& input)
{
    // The output's bytes must start where the input's do, with none gone out.
    if (m_discards || !is_named_file() || !input.is_named_file() || m_pending.piece_count > 0 ||
        m_reservation.written > 0 || m_reservation.reserved > 0)
        return;
    m_deferred = {.input = &input};
    // Bytes that are only counted are looked at once and never written from memory.
    input.map_parts(false);
}

bool Writer::counts_unchanged(std::size_t length)
{
    if (m_deferred.input != nullptr)
        m_deferred.length += static_cast<int64_t>(length);
    return writes_nothing();
}

void Writer::write_unchanged(std::string_view bytes, termination::SourceLocation where)
{
    if (!counts_unchanged(bytes.size()))
        write_borrowed(bytes, where);
}

void Writer::write_unchanged_line(std::string_view text, std::string_view line_end,
                                  termination::SourceLocation where)
{
    if (!counts_unchanged(text.size() + line_end.size()))
        write_text_line(text, line_end, where);
}

platform::IoResult Writer::copy_deferred(const Deferred& deferred)
{
    if (deferred.length == 0)
        return {};
    // A few bytes are read into the buffer, which holds nothing yet, and go out
    // with what follows them, in the same calls as if they had been written there.
    if (deferred.length <= static_cast<int64_t>(CHANNEL_BUFFER_SIZE / 2)) {
        const auto length = static_cast<std::size_t>(deferred.length);
        const platform::IoResult got = platform::read_at(deferred.input->fd(), {m_buffer.get(), length}, 0);
        if (got.error != 0 || got.count < length)
            return {got.count, got.error != 0 ? got.error : EIO};
        m_pending.used = length;
        m_pending.pieces[0] = {m_buffer.get(), length};
        m_pending.piece_count = 1;
        return {};
    }
    const platform::IoResult copied = platform::copy_between(deferred.input->fd(), 0, m_file.fd, 0, deferred.length);
    m_reservation.written += static_cast<int64_t>(copied.count);
    if (copied.error != 0)
        return copied;
    // The copy leaves the offset alone; what follows goes after it.
    return {copied.count, platform::seek_to(m_file.fd, deferred.length)};
}

void Writer::write_deferred(termination::SourceLocation where)
{
    catch_up(where, false);
}

void Writer::catch_up(termination::SourceLocation where, bool more_follow)
{
    const Deferred deferred = std::exchange(m_deferred, {});
    if (deferred.input == nullptr)
        return;
    deferred.input->map_parts(true);
    if (const platform::IoResult copied = copy_deferred(deferred); copied.error != 0) {
        // An input that came up short has changed since it was read: that is the fault then.
        if (static_cast<int64_t>(copied.count) < deferred.length)
            deferred.input->check_unchanged(where);
        abandon();
        termination::raise_failed_call({FileOperation::Write, copied.error, Directory::Exists, target()}, name(),
                                       where);
    }
    // The blocks for what follows, when more does.
    if (more_follow && deferred.reservation > 0)
        reserve(deferred.reservation);
}

void Writer::write(std::string_view bytes, termination::SourceLocation where)
{
    if (bytes.empty())
        return;
    if (m_deferred.input != nullptr)
        catch_up(where, true);
    // A large write goes out from where it lies, after what is buffered, so
    // that a run of unchanged input is never copied into the buffer first.
    if (bytes.size() >= WRITE_BUFFER_SIZE / 2) {
        add_piece(bytes, where);
        write_out(where);
        return;
    }
    char* const at = room_for(bytes.size(), where);
    std::memcpy(at, bytes.data(), bytes.size());
    m_pending.used += bytes.size();
    add_piece({at, bytes.size()}, where);
}

inline char* Writer::room_for(std::size_t length, termination::SourceLocation where)
{
    if (m_pending.used + length > WRITE_BUFFER_SIZE || m_pending.piece_count == m_pending.pieces.size())
        flush(where);
    return m_buffer.get() + m_pending.used;
}

void Writer::write_borrowed(std::string_view bytes, termination::SourceLocation where)
{
    // Below this a copy costs less than one more piece for the system to gather.
    constexpr std::size_t LEAST_BORROWED = 512;
    if (m_deferred.input != nullptr)
        catch_up(where, true);
    if (bytes.size() < LEAST_BORROWED || bytes.size() >= WRITE_BUFFER_SIZE / 2) {
        write(bytes, where);
        return;
    }
    add_piece(bytes, where);
    m_pending.holds_borrowed = true;
}

inline void Writer::add_piece(std::string_view bytes, termination::SourceLocation where)
{
    Pending& pending = m_pending;
    if (pending.piece_count > 0) {
        std::string_view& last = pending.pieces[pending.piece_count - 1];
        if (last.data() + last.size() == bytes.data()) {
            last = {last.data(), last.size() + bytes.size()};
            return;
        }
    }
    // Bytes copied into the buffer always find a piece free (room_for sees to
    // it), so only lent bytes can find them all taken.
    if (pending.piece_count == pending.pieces.size())
        write_out(where);
    pending.pieces[pending.piece_count++] = bytes;
}

void Writer::write_text_line(std::string_view text, std::string_view line_end, termination::SourceLocation where)
{
    if (m_deferred.input != nullptr)
        catch_up(where, true);
    const std::size_t length = text.size() + line_end.size();
    if (length >= WRITE_BUFFER_SIZE / 2) {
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
    m_pending.used += length;
    add_piece({at, length}, where);
}

std::span<char> Writer::line_room(std::size_t most)
{
    if (m_pending.piece_count == m_pending.pieces.size())
        return {};
    return {m_buffer.get() + m_pending.used, std::min(most, WRITE_BUFFER_SIZE - m_pending.used)};
}

void Writer::commit_line(std::size_t length, termination::SourceLocation where)
{
    if (m_deferred.input != nullptr) {
        // The deferred bytes may be read into the buffer where the line lies:
        // it goes after them, as any other write does.
        const std::string line(m_buffer.get() + m_pending.used, length);
        write(line, where);
        return;
    }
    char* const at = m_buffer.get() + m_pending.used;
    m_pending.used += length;
    add_piece({at, length}, where);
}

void Writer::flush(termination::SourceLocation where)
{
    if (m_pending.piece_count > 0)
        write_out(where);
}

void Writer::flush_borrowed(termination::SourceLocation where)
{
    if (m_pending.holds_borrowed)
        write_out(where);
}

void Writer::write_out(termination::SourceLocation where)
{
    const platform::IoResult put = write_pieces();
    if (put.error == 0)
        return;
    // What the system did not take is lost; the writer is closed at once so that
    // the end of the run does not try to write it again.
    abandon();
    termination::raise_failed_call({FileOperation::Write, put.error, Directory::Exists, target()}, name(), where);
}

platform::IoResult Writer::write_pieces()
{
    const std::size_t count = std::exchange(m_pending.piece_count, 0);
    m_pending.used = 0;
    m_pending.holds_borrowed = false;
    if (m_discards)
        return {};
    const platform::IoResult put =
        platform::write_fully(m_file.fd, std::span<const std::string_view>(m_pending.pieces.data(), count));
    m_reservation.written += static_cast<int64_t>(put.count);
    return put;
}

void Writer::release_reservation_from_signal() const noexcept
{
    if (const int fd = m_reservation.fd; fd >= 0)
        (void)platform::release_blocks_past_end(fd);
}

void Writer::reserve(int64_t size)
{
    if (!is_open() || m_file.is_device || m_file.standard_stream || size <= 0)
        return;
    // Blocks set aside now could stand where a copy shares the input's; they are
    // set aside once the copy is made, if it is.
    if (m_deferred.input != nullptr) {
        m_deferred.reservation = size;
        return;
    }
    // Shared memory sets pages aside by filling each with zeros, which costs as
    // much as the writes that allocate them as they go and keeps nothing
    // together: it is not asked.
    if (platform::file_system_of_fd(m_file.fd) == platform::FileSystemKind::SharedMemory)
        return;
    // A file system that cannot set blocks aside, or a full disk, only means the
    // writes allocate as they go; a full disk is then reported by them.
    // A disk too full for all of it may have set part aside, which goes back.
    // A signal is to give the blocks back from the moment they may exist.
    m_reservation.fd = m_file.fd;
    if (platform::reserve_blocks(m_file.fd, size) == 0) {
        m_reservation.reserved = size;
        return;
    }
    (void)platform::release_blocks_past_end(m_file.fd);
    m_reservation.fd = -1;
}

void Writer::release_unused_reservation()
{
    // Only space is at stake here, never data, so a failure is not reported.
    if (m_reservation.reserved > m_reservation.written)
        (void)platform::release_blocks_past_end(m_file.fd);
    m_reservation.reserved = 0;
    m_reservation.fd = -1;
}

void Writer::abandon()
{
    release_unused_reservation();
    (void)platform::close_fd(std::exchange(m_file.fd, -1));
    m_pending.used = 0;
    m_pending.piece_count = 0;
    m_pending.holds_borrowed = false;
}

void Writer::sync(termination::SourceLocation where)
{
    write_deferred(where);
    flush(where);
    // Nothing more is written: what is left of the reservation goes before the flush to the disk.
    release_unused_reservation();
    if (const int error = platform::sync_fd(m_file.fd); error != 0) {
        abandon();
        termination::raise_failed_call({FileOperation::Sync, error}, name(), where);
    }
}

void Writer::adopt_rights(const Reader& from, const platform::FileStatus& status, termination::SourceLocation where)
{
    copy_rights(from.fd(), from.name(), m_file.fd, name(), status, where);
}

void Writer::close(termination::SourceLocation where)
{
    if (!is_open())
        return;
    write_deferred(where);
    flush(where);
    release_unused_reservation();
    const int error = platform::close_fd(std::exchange(m_file.fd, -1));
    if (error != 0)
        termination::raise_failed_call({FileOperation::Close, error, Directory::Exists, target()}, name(), where);
}

void Writer::close_at_end()
{
    if (!is_open())
        return;
    const termination::Place place = termination::place_of(termination::SourceLocation::current());
    // Whatever way the run ends, the output holds what it was given, the input's
    // own bytes first.
    if (m_deferred.input != nullptr) {
        if (const platform::IoResult copied = copy_deferred(std::exchange(m_deferred, {})); copied.error != 0) {
            abandon();
            termination::report_failed_call_while_closing(
                {FileOperation::Write, copied.error, Directory::Exists, target()}, name(), place);
            return;
        }
    }
    if (m_pending.piece_count > 0) {
        if (const platform::IoResult put = write_pieces(); put.error != 0) {
            abandon();
            termination::report_failed_call_while_closing({FileOperation::Write, put.error, Directory::Exists, target()},
                                                          name(), place);
            return;
        }
    }
    release_unused_reservation();
    if (const int error = platform::close_fd(std::exchange(m_file.fd, -1)); error != 0)
        termination::report_failed_call_while_closing({FileOperation::Close, error, Directory::Exists, target()},
                                                      name(), place);
}

}  // namespace files
