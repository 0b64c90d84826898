// platform.h - the thin POSIX layer: files, the console descriptors, terminal, clock, signals.
//
// Nothing here prints or ends the process. Every call that can fail returns a
// [[nodiscard]] result carrying the errno value read straight after the failing
// call; EINTR is retried and short writes are looped over inside this layer.
#pragma once

#include "platform/file_system.h"
#include "platform/mapped_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// True in a build that runs the plain byte-at-a-time loops alone (the CMake
// option VELDANOX_SCALAR), so that tests cover them whole on any processor;
// every fast path stands behind a plain form and is left out then.
#if defined(VELDANOX_SCALAR)
constexpr bool SCALAR_BUILD = true;
#else
constexpr bool SCALAR_BUILD = false;
#endif

// True where the processor has AVX2 (and popcnt with it), which the wide scans
// need; asked once.
[[nodiscard]] inline bool has_avx2()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return supported;
#else
    return false;
#endif
}

// True where the processor has the byte operations of AVX-512 (BW) and its
// byte permutes (VBMI), which translate 64 bytes by the whole table in a few
// steps, with BMI2 beside them; asked once.
[[nodiscard]] inline bool has_avx512_bytes()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool supported = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                                  __builtin_cpu_supports("bmi2");
    return supported;
#else
    return false;
#endif
}

// How far ahead of a long scan its bytes are asked for. The pages of a file
// just mapped come from main memory, not from the processor's caches, and the
// processor's own prefetching stops at the end of each page. A prefetch of an
// address that is not mapped is dropped, never a fault.
constexpr std::size_t PREFETCH_DISTANCE = 1024;

// --- files.cpp ---

// The outcome of a call that opens a descriptor: fd >= 0 on success, else error.
struct OpenResult {
    int fd = -1;
    int error = 0;
};

// The outcome of a read or write: how many bytes moved, and the errno that
// stopped it early (0 when all moved or a read reached the end of the file).
struct IoResult {
    std::size_t count = 0;
    int error = 0;
};

enum class FileKind { Missing, Regular, Directory, Symlink, CharDevice, BlockDevice, Fifo, Socket };

// Which file a name or a descriptor stands for: its device and inode. The run
// compares a name with a file it holds by these two numbers alone.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    [[nodiscard]] bool operator==(const FileIdentity&) const = default;
};

// What stat or lstat says of a name or descriptor; kind Missing when the call failed.
struct FileStatus {
    FileKind kind = FileKind::Missing;
    int error = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t mode = 0;  // the permission bits only
    uint32_t owner = 0;
    uint32_t group = 0;
    int64_t size = 0;
    uint64_t link_count = 1;  // the names the file has

    [[nodiscard]] FileIdentity identity() const { return {device, inode}; }
    // True when both describe one file that exists.
    [[nodiscard]] bool is_same_file(const FileStatus& other) const
    {
        return kind != FileKind::Missing && other.kind == kind && other.identity() == identity();
    }
};

// What a file held at one moment as far as the system tells: its size and the
// times (in nanoseconds) of its last change of data and of status. Another
// program's write, truncate or new file changes one of them.
struct FileVersion {
    int error = 0;  // the call failed; the rest is not known
    int64_t size = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;

    [[nodiscard]] bool operator==(const FileVersion&) const = default;
};
// The version of the open file now (statx).
[[nodiscard]] FileVersion version_of_fd(int fd);

// Opens an existing file for reading.
[[nodiscard]] OpenResult open_for_reading(const std::string& path);
// Opens for reading without waiting on a FIFO or a device; used by the existence probe.
[[nodiscard]] OpenResult open_for_probing(const std::string& path);
// Creates a new file that must not exist yet, never following a link, with the given mode.
[[nodiscard]] OpenResult create_exclusive(const std::string& path, uint32_t mode);
enum class FollowLink { No, Yes };
// Opens a file for reading and writing, creating it (0666 less umask) when it
// does not exist, and never emptying it; a symbolic link fails (ELOOP) unless
// it is to be followed.
[[nodiscard]] OpenResult open_for_appending(const std::string& path, FollowLink follow);
// Opens an existing device or FIFO for writing without waiting for it: a FIFO
// that no one reads fails (ENXIO). Writes to it then wait as usual.
[[nodiscard]] OpenResult open_device_for_writing(const std::string& path);
// The user the program runs as, for comparing with the owner of a file.
[[nodiscard]] uint32_t effective_user();

// Closes the descriptor once (never retried); returns the errno or 0.
[[nodiscard]] int close_fd(int fd);
// Opens the directory that holds path, for flushing the renames made in it.
[[nodiscard]] OpenResult open_directory_of(const std::string& path);
[[nodiscard]] FileStatus status_of(const std::string& path);       // follows links
[[nodiscard]] FileStatus link_status_of(const std::string& path);  // the entry itself
[[nodiscard]] FileStatus status_of_fd(int fd);
// True when the directory part of path exists and is a directory.
[[nodiscard]] bool directory_exists_for(const std::string& path);

// Removes one directory entry; returns the errno or 0.
[[nodiscard]] int remove_entry(const std::string& path);
// Renames without ever replacing an existing name; returns the errno or 0. Where
// the file system lacks the no-replace flag it links and unlinks, and a failed
// unlink leaves the file under both names.
[[nodiscard]] int rename_no_replace(const std::string& from, const std::string& to);
// Gives the file at from a second name, never replacing an existing one; returns the errno or 0.
[[nodiscard]] int link_no_replace(const std::string& from, const std::string& to);
// Renames from over to in one step, replacing what to named; returns the errno or 0.
[[nodiscard]] int rename_replacing(const std::string& from, const std::string& to);

// A second descriptor of the same open file, which shares its lock.
[[nodiscard]] OpenResult duplicate(int fd);
// Opens an existing file of path, not following a link, only to lock it; read
// access is tried first, then write access (for a file that may only be written).
[[nodiscard]] OpenResult open_for_locking(const std::string& path);
// Creates a file for reading and writing that has no name, in the directory of
// path, so that it is gone with its last descriptor whatever way the run ends;
// where the file system cannot, in the system's temporary directory.
[[nodiscard]] OpenResult create_unnamed_beside(const std::string& path);

// --- file_io.cpp ---

// Reads until the span is full or the file ends.
[[nodiscard]] IoResult read_fully(int fd, std::span<char> buffer);
// Reads what one call gives (at most the span), for descriptors that may stall.
[[nodiscard]] IoResult read_some(int fd, std::span<char> buffer);
// Reads from a position without moving the file offset.
[[nodiscard]] IoResult read_at(int fd, std::span<char> buffer, int64_t offset);
// Writes all bytes; a write that stores nothing reports ENOSPC, as a full device does.
[[nodiscard]] IoResult write_fully(int fd, std::string_view bytes);
// Writes all of first and then all of second, in one call when the system takes
// it; an empty piece is left out, and one piece alone goes out with a plain write.
[[nodiscard]] IoResult write_fully(int fd, std::string_view first, std::string_view second);
// Writes all of the pieces in their order, as many at a time as one call takes.
constexpr std::size_t MOST_PIECES_WRITTEN = 256;
[[nodiscard]] IoResult write_fully(int fd, std::span<const std::string_view> pieces);
// Moves the file offset to an absolute position; returns the errno or 0.
[[nodiscard]] int seek_to(int fd, int64_t offset);
// Flushes the file's data to the disk; returns the errno or 0.
[[nodiscard]] int sync_fd(int fd);
// Sets aside disk blocks for the first length bytes of a file without changing
// its size or content, so that writing them later allocates nothing. Only a
// hint: returns the errno or 0, and a file system without the call says so.
[[nodiscard]] int reserve_blocks(int fd, int64_t length);
// Gives back the blocks set aside past the end of the file; returns the errno or 0.
// Only calls that are safe in a signal handler.
[[nodiscard]] int release_blocks_past_end(int fd);
// Writes all bytes at a position without moving the file offset.
[[nodiscard]] IoResult write_at(int fd, std::string_view bytes, int64_t offset);
// Copies length bytes from one file's position to another's, without moving
// either file offset; inside the system where it can. Async-signal-safe.
[[nodiscard]] IoResult copy_between(int from, int64_t from_offset, int to, int64_t to_offset, int64_t length);

// --- identity.cpp ---

// Opens the entry of path itself, a symbolic link included, not its target: a
// descriptor only for the entry's status (fstat), which keeps its inode.
[[nodiscard]] OpenResult open_entry(const std::string& path);
// Opens an existing file for reading, never through a symbolic link and without
// waiting on a FIFO or a device, so that its kind can be read from the
// descriptor before anything waits on it.
[[nodiscard]] OpenResult open_for_reading_without_waiting(const std::string& path);
// Opens an existing file for reading and writing, without emptying it, never
// through a symbolic link and without waiting on a FIFO or a device.
[[nodiscard]] OpenResult open_for_rewriting(const std::string& path);
// The absolute path of the file that path stands for, every symbolic link
// followed to the end (realpath); error set when it cannot be found.
struct ResolvedPath {
    std::string path;
    int error = 0;
};
[[nodiscard]] ResolvedPath resolve_path(const std::string& path);
// Cuts the open file to length bytes; returns the errno or 0.
[[nodiscard]] int truncate_fd(int fd, int64_t length);

// --- file_rights.cpp ---

// Gives the open file an owner and group, and permission bits. A refusal for
// an unprivileged user (EPERM), or a file system that stores no owners or bits
// (ENOSYS, EOPNOTSUPP, ENOTSUP), is not an error here: the file keeps what it
// has. Return the errno of any other failure, or 0.
[[nodiscard]] int change_owner(int fd, uint32_t owner, uint32_t group);
[[nodiscard]] int change_mode(int fd, uint32_t mode);
// Which file a failed call of copy_extended_attributes was made on.
enum class AttributeSide { From, To };
struct AttributeCopy {
    int error = 0;
    AttributeSide side = AttributeSide::From;
};
// Gives the open file to every extended attribute of the open file from (its
// POSIX ACL among them) that the system lets this user set, and takes away an
// ACL that to has and from lacks. Returns the errno of a failure to read from's
// attributes or to take the ACL away from to, and which of the two it was; an
// attribute the system will not set is left out.
[[nodiscard]] AttributeCopy copy_extended_attributes(int from, int to);

// --- locks.cpp ---

enum class LockKind { Shared, Exclusive };
// Locks the whole open file against the locks of other runs, without waiting;
// returns the errno or 0 (EWOULDBLOCK: another process holds a lock that conflicts).
[[nodiscard]] int try_lock(int fd, LockKind kind);
// Locks the whole open file exclusively, waiting while another process holds it.
[[nodiscard]] int lock_waiting(int fd);
// Gives the lock back; the descriptor stays open.
[[nodiscard]] int unlock(int fd);
// True for the errno of a file system that cannot lock at all.
[[nodiscard]] bool locking_unsupported(int error);

// --- memory.cpp ---

// Memory for the buffers that read and write calls copy through. It starts on a
// page boundary, where the system copies at its full speed: a buffer placed a few
// bytes into a page, as large blocks of the C library land, can take the system
// several times as long, and where it lands depends on the allocations before it.
struct PageBufferDeleter {
    void operator()(char* bytes) const noexcept;
};
using PageBuffer = std::unique_ptr<char[], PageBufferDeleter>;
[[nodiscard]] PageBuffer allocate_page_buffer(std::size_t size);

// --- console.cpp ---

constexpr int STANDARD_INPUT = 0;
constexpr int STANDARD_OUTPUT = 1;
constexpr int STANDARD_ERROR = 2;

[[nodiscard]] bool is_terminal(int fd);
// True unless the terminal's type (TERM) is unset, empty or "dumb": such a
// terminal cannot place the cursor.
[[nodiscard]] bool terminal_places_cursor();
struct WindowSize {
    int rows = 25;
    int columns = 80;
};
// The terminal's size, or 80 x 25 when it cannot be read.
[[nodiscard]] WindowSize window_size(int fd);
// Writes to standard output, or to fd; failures (a closed pipe, a full disk)
// are dropped, since the console is not a file of the run.
void write_console(std::string_view bytes);
void write_console(int fd, std::string_view bytes);
// True when both descriptors are open on one file, pipe or terminal (device
// and inode), however they were opened.
[[nodiscard]] bool same_open_file(int fd, int other_fd);
// The C library's untranslated text for an errno, whatever the locale; empty
// for an errno it has no text for. Never allocates.
[[nodiscard]] std::string_view error_description(int error);
// True when a byte can be read from fd without waiting.
[[nodiscard]] bool input_ready(int fd);
// Waits the given number of milliseconds.
void pause_milliseconds(int milliseconds);
// Has the system signal the arrival of input on fd (a terminal, pipe or socket),
// so that a test for a waiting key needs no system call while none came.
// False when fd cannot signal; nothing is changed then.
[[nodiscard]] bool arm_input_signal(int fd);
// True once when input has arrived since the last call (and right after arming).
[[nodiscard]] bool input_signalled();
// Puts fd's flags and owner back as they were before arm_input_signal; also
// async-signal-safe, for the SIGTERM and SIGHUP handler.
void disarm_input_signal();

// --- terminal.cpp ---

// Only the terminal's owner (report/terminal.cpp) calls these.
// Reads the modes of the terminal on fd and keeps them, to be put back; the
// raw input mode is made from them (no echo, no line editing, Ctrl-C and
// Ctrl-\ switched off, Ctrl-Z still stopping the run, output processing kept).
[[nodiscard]] int keep_terminal_mode(int fd);
// Sets the raw input mode made by keep_terminal_mode; returns the errno or 0.
// Async-signal-safe.
[[nodiscard]] int set_raw_mode();
// Puts the kept modes back; harmless when none were kept. Async-signal-safe.
void put_kept_mode();
// True when the terminal on fd has this process's group in the foreground: a
// run started with "&" or continued with "bg" is not, and must leave the
// terminal alone. Async-signal-safe.
[[nodiscard]] bool in_foreground(int fd);
// Throws away every byte typed ahead on the terminal.
void discard_typed_ahead(int fd);

// --- clock.cpp ---

// The local date and time of day, to the hundredth of a second.
struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int hundredths = 0;
};
[[nodiscard]] LocalTime local_time_now();
// A steady count of milliseconds, for pacing screen updates.
[[nodiscard]] int64_t steady_milliseconds();
// Milliseconds since the epoch by the clock that local_time_now reads.
[[nodiscard]] int64_t wall_milliseconds();

// --- signals.cpp ---

// What the handlers do besides the signal's own effect; each is called from a
// signal handler, so it may only use async-signal-safe calls.
struct SignalActions {
    void (*before_dying)() = nullptr;      // a signal that ends the process
    void (*before_stopping)() = nullptr;   // SIGTSTP, before the process stops
    void (*after_continuing)() = nullptr;  // after a stop, or any SIGCONT
    // A page of the mapped part that the file no longer holds, or that the
    // system could not read, was touched: ends the run and never returns. Left
    // out, the page and the rest of the part read as NUL bytes.
    void (*on_lost_page)() = nullptr;
};
// Ignores Ctrl-C, Ctrl-\, SIGPIPE, SIGXFSZ, SIGTTOU and SIGTTIN for the run; has
// SIGTERM, SIGHUP and every other catchable signal that would end the process
// call before_dying before it dies of it, and SIGTSTP and SIGCONT the other two
// actions; the earlier handling is kept.
void take_over_signals(const SignalActions& actions);
// Puts back the handling saved by take_over_signals.
void give_back_signals();
// True once after the window has changed its size (SIGWINCH) since the last call.
[[nodiscard]] bool take_window_change();
// Has SIGBUS cover the lost pages of a mapped part (cover_lost_page) and end
// the process as a terminating signal does otherwise, a sent SIGBUS too; done
// by take_over_signals, and by the first mapped part. False when it cannot be set.
[[nodiscard]] bool arm_bus_error_handler();
// Holds the terminating signals until the matching release_terminating_signals;
// holds nest, and only the outermost release lets the signals through.
void hold_terminating_signals();
void release_terminating_signals();

// From a signal handler: starts a copy of the process, in a session of its own,
// with the terminating signals back to their defaults and let through, that
// keeps only the two descriptors: no lock, pipe or terminal of the run's. The
// process goes on once the copy has closed the others. Returns 0 in the copy,
// the copy's process id in the process, -1 when there is none.
[[nodiscard]] int start_copy_from_signal(int first_kept, int second_kept) noexcept;
// From a signal handler: makes writes on fd, which the run opened itself,
// return at once where they would wait. False when the flag cannot be set.
[[nodiscard]] bool stop_waiting_on_writes(int fd) noexcept;
// Ends the process at once with the status; nothing is flushed or destroyed.
[[noreturn]] void exit_process(int status);
// An async-signal-safe write of bytes to fd, for signal handlers.
void write_from_signal(int fd, const char* bytes, std::size_t length);

}  // namespace platform
