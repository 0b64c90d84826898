// report_channel.cpp - channel #3: the run's record held aside, then appended
// to the report in one piece under the report's lock.
//
// Runs side by side that share a report each add their record whole: the
// separator, the run line and the entries never mix with another run's, and the
// end of the report (or the Ctrl-Z over which a record starts) is looked for
// only under the lock, right before the record goes in. The lock is held for
// that append alone, never for a pass, so the runs still run side by side.
#include "files/files.h"

#include "platform/characters.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace files {

namespace {

using termination::Directory;
using termination::FailedCall;
using termination::FileOperation;

constexpr std::size_t BUFFER_SIZE = 128 * 1024;
using platform::CTRL_Z;
constexpr int64_t CTRL_Z_SEARCH_LENGTH = 128;

// Keeps the compiler from moving the buffer's bytes past the counts that
// publish them to a signal handler.
void order_for_signal()
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Where a record starts: over the first Ctrl-Z among the report's last 128
// bytes, otherwise after its last byte.
FailedCall find_append_position(int fd, int64_t& position)
{
    const platform::FileStatus status = platform::status_of_fd(fd);
    if (status.kind == platform::FileKind::Missing)
        return {FileOperation::Read, status.error};
    const int64_t size = status.size;
    const int64_t tail_length = size < CTRL_Z_SEARCH_LENGTH ? size : CTRL_Z_SEARCH_LENGTH;
    char tail[CTRL_Z_SEARCH_LENGTH];
    const platform::IoResult got =
        platform::read_at(fd, std::span<char>(tail, static_cast<std::size_t>(tail_length)), size - tail_length);
    if (got.error != 0)
        return {FileOperation::Read, got.error};
    position = append_position({tail, got.count}, size);
    return {FileOperation::Write, 0};
}

}  // namespace

int64_t append_position(std::string_view tail, int64_t size)
{
    // An empty tail may have no bytes to point at, which memchr may not be given.
    if (tail.empty())
        return size;
    const void* mark = std::memchr(tail.data(), CTRL_Z, tail.size());
    if (mark == nullptr)
        return size;
    return size - static_cast<int64_t>(tail.size()) + (static_cast<const char*>(mark) - tail.data());
}

void ReportChannel::open(Writer report, termination::SourceLocation where)
{
    m_report = std::move(report);
    if (platform::status_of_fd(m_report.fd()).kind != platform::FileKind::Regular) {
        // A device gets the lines directly, with no lock and no held file.
        m_buffer = platform::allocate_page_buffer(BUFFER_SIZE);
        order_for_signal();
        m_to_device = true;
        return;
    }
    const platform::OpenResult held = platform::create_unnamed_beside(m_report.name());
    if (held.fd < 0)
        termination::raise_failed_call({FileOperation::Create, held.error}, m_report.name(), where);
    m_buffer = platform::allocate_page_buffer(BUFFER_SIZE);
    order_for_signal();
    m_held_fd = held.fd;
}

void ReportChannel::write_text_line(std::string_view text, termination::SourceLocation where)
{
    const std::size_t length = text.size() + m_line_end.size();
    if (m_used + length > BUFFER_SIZE)
        hold_buffer(where);
    if (length > BUFFER_SIZE) {
        // Longer than any line the passes make; it goes to the device or the
        // held file directly.
        const int fd = m_to_device ? m_report.fd() : m_held_fd;
        const platform::IoResult put = platform::write_fully(fd, text, m_line_end);
        if (put.error != 0)
            termination::raise_failed_call({FileOperation::Write, put.error, Directory::Exists, m_report.target()},
                                           m_report.name(), where);
        if (m_to_device)
            return;
        m_held = m_held + static_cast<int64_t>(put.count);
        order_for_signal();
        m_buffer_start = m_held;
        return;
    }
    char* const end = m_buffer.get() + m_used;
    std::memcpy(end, text.data(), text.size());
    std::memcpy(end + text.size(), m_line_end.data(), m_line_end.size());
    order_for_signal();
    m_used = m_used + length;
}

platform::IoResult ReportChannel::send_buffer()
{
    if (m_used == 0)
        return {};
    // From here on a signal takes the buffer as sent: the write it interrupts
    // may have taken some of it, and no line of the record goes out twice.
    m_sent = m_used;
    order_for_signal();
    const platform::IoResult put = platform::write_fully(m_report.fd(), {m_buffer.get(), m_sent});
    order_for_signal();
    m_used = 0;
    order_for_signal();
    m_sent = 0;
    return put;
}

void ReportChannel::hold_buffer(termination::SourceLocation where)
{
    if (m_to_device) {
        if (const platform::IoResult put = send_buffer(); put.error != 0)
            termination::raise_failed_call({FileOperation::Write, put.error, Directory::Exists, m_report.target()},
                                           m_report.name(), where);
        return;
    }
    if (m_used == 0)
        return;
    const platform::IoResult put = platform::write_fully(m_held_fd, {m_buffer.get(), m_used});
    // The held file's bytes past m_held are not part of the record until the
    // whole buffer is there; after a failure the buffer still holds them.
    if (put.error != 0)
        termination::raise_failed_call({FileOperation::Write, put.error}, m_report.name(), where);
    // In this order a signal sees each line once: in the held file once m_held
    // has grown past it, in the buffer until then.
    order_for_signal();
    m_held = m_held + static_cast<int64_t>(put.count);
    order_for_signal();
    m_used = 0;
    order_for_signal();
    m_buffer_start = m_held;
}

FailedCall ReportChannel::write_record()
{
    const int fd = m_report.fd();
    int64_t position = 0;
    FailedCall failed = find_append_position(fd, position);
    const int64_t held = m_held;
    const int64_t skipped = held - m_buffer_start;
    const std::size_t used = m_used;
    if (failed.error == 0 && held > 0)
        failed = {FileOperation::Write, platform::copy_between(m_held_fd, 0, fd, position, held).error};
    if (failed.error == 0 && skipped >= 0 && static_cast<std::size_t>(skipped) < used) {
        const std::string_view rest(m_buffer.get() + skipped, used - static_cast<std::size_t>(skipped));
        failed = {FileOperation::Write, platform::write_at(fd, rest, position + held).error};
    }
    return failed;
}

FailedCall ReportChannel::append_record()
{
    if (m_appended)
        return {FileOperation::Write, 0};
    const int fd = m_report.fd();
    // The lock is waited for with the terminating signals let through, so that
    // a run kept waiting by another can still be ended; a signal meanwhile sees
    // to the record itself (append_from_signal). A file system that cannot
    // lock still gets the record, without the lock.
    const int lock_error = platform::lock_waiting(fd);
    if (lock_error != 0 && !platform::locking_unsupported(lock_error))
        return {FileOperation::Write, lock_error};
    // Under the lock, a signal would append the record a second time.
    platform::hold_terminating_signals();
    const FailedCall failed = m_appended ? FailedCall{FileOperation::Write, 0} : write_record();
    m_appended = true;
    if (lock_error == 0)
        (void)platform::unlock(fd);
    platform::release_terminating_signals();
    return failed;
}

void ReportChannel::close_held()
{
    // A signal from here on finds no record to append.
    const int held_fd = m_held_fd;
    m_held_fd = -1;
    order_for_signal();
    (void)platform::close_fd(held_fd);
    m_buffer.reset();
    m_used = 0;
    m_held = 0;
    m_buffer_start = 0;
}

void ReportChannel::close(termination::SourceLocation where)
{
    if (!is_open())
        return;
    if (m_to_device)
        hold_buffer(where);
    if (m_held_fd >= 0) {
        const FailedCall failed = append_record();
        close_held();
        if (failed.error != 0) {
            m_report.close_at_end();
            termination::raise_failed_call(failed, m_report.name(), where);
        }
    }
    m_report.close(where);
}

void ReportChannel::close_at_end()
{
    if (!is_open())
        return;
    FailedCall failed{FileOperation::Write, 0};
    if (m_to_device)
        failed = {FileOperation::Write, send_buffer().error, Directory::Exists, m_report.target()};
    if (m_held_fd >= 0) {
        failed = append_record();
        close_held();
    }
    if (failed.error != 0)
        termination::report_failed_call_while_closing(failed, m_report.name(),
                                                      termination::place_of(termination::SourceLocation::current()));
    m_report.close_at_end();
}

void ReportChannel::append_from_signal() noexcept
{
    if (m_appended)
        return;
    if (m_to_device) {
        // What the buffer holds and was not yet sent; a device that takes no
        // more now is not waited for.
        m_appended = true;
        const std::size_t from = m_sent;
        const std::size_t to = m_used;
        if (from >= to || !platform::stop_waiting_on_writes(m_report.fd()))
            return;
        (void)platform::write_fully(m_report.fd(), {m_buffer.get() + from, to - from});
        return;
    }
    if (m_held_fd < 0)
        return;
    m_appended = true;
    const int fd = m_report.fd();
    const int lock_error = platform::try_lock(fd, platform::LockKind::Exclusive);
    if (lock_error == 0 || platform::locking_unsupported(lock_error)) {
        (void)write_record();
        return;
    }
    // Another run holds the report while it adds its own record, for as long
    // as that takes. This run ends now; a copy of it waits for the lock and
    // appends the record then. Without a copy the record is lost.
    // The copy keeps nothing of the run but the two files of the record: no
    // lock on the input or output, no pipe that a reader waits to see closed.
    if (lock_error != EWOULDBLOCK || platform::start_copy_from_signal(fd, m_held_fd) != 0)
        return;
    if (platform::lock_waiting(fd) == 0)
        (void)write_record();
    platform::exit_process(0);
}

}  // namespace files
