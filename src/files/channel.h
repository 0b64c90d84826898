// channel.h - the open files of a run: a reader, a writer and the lock taken
// on either, each of which either succeeds or ends the run.
//
// Included by files.h, the room's chief header; the passes see these through it.
#pragma once

#include "platform/characters.h"
#include "platform/platform.h"
#include "termination/termination.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace files {

// --- channels.cpp ---

// The size of a channel's buffer, and so of the blocks it reads from a pipe,
// a device or a small file.
constexpr std::size_t CHANNEL_BUFFER_SIZE = 128 * 1024;
// The size of a writer's buffer. Each write of a file costs the system a good
// deal besides the copy (for random bytes cleaned, one run in twenty, in writes
// of the channel buffer's size), so the writer gathers more; its memory is
// taken only as far as it fills.
constexpr std::size_t WRITE_BUFFER_SIZE = 1024 * 1024;
// The size of the parts of a regular file that read_block maps instead of
// reading; a file, or the rest of one, shorter than this is read.
constexpr std::size_t MAPPED_BLOCK_SIZE = 2048 * 1024;
// The blocks of a file that size or larger when it is read instead of mapped:
// each is scanned while it is still in the processor's second-level cache, and
// blocks this large take fewer reads than the buffer's size would.
constexpr std::size_t READ_BLOCK_SIZE = 512 * 1024;

enum class OpenMode { ReadLines, ReadBytes, WriteLines, WriteBytes, Append };

// A device, FIFO or socket: read and written as it comes, never locked,
// reserved or deleted.
[[nodiscard]] bool is_device_kind(platform::FileKind kind);

// An open descriptor of the run: the name it was opened by and the identity
// (device and inode) of the file, taken from the descriptor. Plain data: the
// reader, writer or lock that holds one closes it.
struct OpenFile {
    int fd = -1;
    std::string name;
    bool is_device = false;
    // Standard input or output, a file that the run was given open and others
    // may write meanwhile: it is never reserved or locked, which would cut or
    // block it under them.
    bool standard_stream = false;
    uint64_t device = 0;
    uint64_t inode = 0;

    OpenFile() = default;
    OpenFile(int fd, std::string name, const platform::FileStatus& status);

    // True when status describes the file this descriptor is open on.
    [[nodiscard]] bool is_file(const platform::FileStatus& status) const;
    // What a failed call on the file was made on, for the message it gives.
    [[nodiscard]] termination::Target target() const
    {
        return is_device ? termination::Target::Device : termination::Target::File;
    }
};

// --- file_lock.cpp ---

// Whether taking a lock also checks that the channel's name still names its file.
enum class LockCheck { None, NameStillNamesFile };

// A lock of the run on one file, held through a descriptor of its own so that it
// lasts past the closing of the channel that took it, until the run ends (or the
// lock is destroyed or replaced). Move-only; an empty lock has fd -1.
class Lock {
public:
    Lock() = default;
    Lock(Lock&& other) noexcept { swap(other); }
    // Lets go of the lock this one held before it takes other's.
    Lock& operator=(Lock&& other) noexcept;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() { release(); }

    // Locks the file that file holds against other runs: a lock another run
    // holds ends the run with "Permission denied", before this one has changed
    // anything. A device, or a file system that cannot lock, is not locked.
    void take(const OpenFile& file, platform::LockKind kind, LockCheck check,
              termination::SourceLocation where = termination::SourceLocation::current());
    // True when this lock is on the file that status describes.
    [[nodiscard]] bool locks(const platform::FileStatus& status) const;

private:
    void release() noexcept;
    void swap(Lock& other) noexcept;

    int m_fd = -1;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
};

// --- channels.cpp, what a reader and a writer share ---

// One open file of the run: its descriptor and the lock taken on it. The base
// of Reader and Writer, which close the descriptor; destroyed open, it is
// closed without a word.
class Channel {
public:
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    [[nodiscard]] bool is_open() const { return m_file.fd >= 0; }
    [[nodiscard]] int fd() const { return m_file.fd; }
    [[nodiscard]] const std::string& name() const { return m_file.name; }
    [[nodiscard]] termination::Target target() const { return m_file.target(); }
    // True when this channel holds the file that status describes.
    [[nodiscard]] bool holds(const platform::FileStatus& status) const { return is_open() && m_file.is_file(status); }
    // True when the lock this channel took is on the file that status describes,
    // open or closed.
    [[nodiscard]] bool locks(const platform::FileStatus& status) const { return m_lock.locks(status); }
    // True for a file that the run opened by its name, not a device, FIFO,
    // socket or standard stream: its bytes start at offset 0 and stay put.
    [[nodiscard]] bool is_named_file() const { return is_open() && !m_file.is_device && !m_file.standard_stream; }
    // Makes this the channel of standard input or output (OpenFile::standard_stream).
    void mark_standard_stream() { m_file.standard_stream = true; }
    // Locks the file as Lock::take does, until the run ends, also past close.
    void lock(platform::LockKind kind, LockCheck check,
              termination::SourceLocation where = termination::SourceLocation::current())
    {
        m_lock.take(m_file, kind, check, where);
    }

protected:
    Channel() = default;
    Channel(int fd, std::string name, const platform::FileStatus& status) : m_file(fd, std::move(name), status) {}
    ~Channel();
    // Trades descriptors and locks with other.
    void swap(Channel& other) noexcept;
    // Lets go of the lock, for a channel that is to take another's file.
    void drop_lock() { m_lock = Lock(); }

    OpenFile m_file;
    Lock m_lock;
};

// --- reader.cpp ---

// An open file that the run reads: one descriptor, one buffer, and where the file
// is large and regular, the part of it mapped into memory. Every failing
// operation ends the run with its message. Move-only; a closed reader has fd -1.
class Reader : public Channel {
public:
    Reader() = default;
    Reader(int fd, std::string name, const platform::FileStatus& status);
    Reader(Reader&& other) noexcept { swap(other); }
    // Closes what this reader held (its lock too) before it takes other's file.
    Reader& operator=(Reader&& other) noexcept;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() = default;

    // True for a FIFO, socket or device, whose reads may wait for their bytes.
    [[nodiscard]] bool reads_may_wait() const { return m_file.is_device; }
    // The size of the file now.
    [[nodiscard]] int64_t size(termination::SourceLocation where = termination::SourceLocation::current()) const;

    // Reads up to buffer.size() bytes; fewer only at the end of the file.
    [[nodiscard]] std::size_t read(std::span<char> buffer,
                                   termination::SourceLocation where = termination::SourceLocation::current());
    // The next buffer.size() bytes of the file, fewer only at its end: a view of
    // a mapped part where read_block would map, else read into buffer. Valid
    // until the next call.
    [[nodiscard]] std::string_view read_part(std::span<char> buffer,
                                             termination::SourceLocation where = termination::SourceLocation::current());
    // The next block of the file; empty at the end. The view is valid until the
    // next call. A regular file that is at least a part long when it opens comes
    // in parts mapped into memory, as long as a whole part is left, and the rest
    // is read; one in shared memory is read, in blocks of a part's size. A file
    // that another program changes meanwhile ends the run (check_unchanged) once
    // a read or a part finds it shorter, or at the end.
    [[nodiscard]] std::string_view read_block(termination::SourceLocation where = termination::SourceLocation::current());
    // Whether the next parts of a large file are mapped (as they are at first)
    // or read: a mapping pays for itself where its bytes are written straight
    // from it, but costs more than a read where they are only looked at.
    void map_parts(bool wanted) { m_mapping.wanted = wanted; }
    // Whether read_part may give a part mapped into memory rather than read
    // into the caller's buffer.
    [[nodiscard]] bool maps_parts() const { return m_mapping.wanted && m_mapping.maps_blocks; }
    // Ends the run with "Device I/O error" when another program has changed a
    // regular file since it was opened: its size, or the time of its last
    // change of data or of status. Made whenever a read finds the file shorter,
    // and at the end of the pass.
    void check_unchanged(termination::SourceLocation where = termination::SourceLocation::current()) const;
    // Lets the mapped part go and closes the file; the lock stays.
    void close(termination::SourceLocation where = termination::SourceLocation::current());
    // As close, for the end of a run: a failure is reported and the reader is closed anyway.
    void close_at_end();

private:
    // The part of the file mapped into memory, and where the reading stands in it.
    struct Mapping {
        bool maps_blocks = false;  // a large regular file, whole parts left
        bool wanted = true;        // parts are mapped, not read (map_parts)
        bool offset_at_next = true;  // the file offset is at mapped_to
        int64_t mapped_to = 0;     // where the bytes handed out next start
        int64_t part_start = 0;    // where the mapped part starts in the file
        platform::MappedPart part;
    };

    // The next length bytes of the file from the part mapped, or from a new part
    // of at least MAPPED_BLOCK_SIZE bytes where the file holds them; empty when
    // they are to be read, and from then on.
    [[nodiscard]] std::string_view map_next(std::size_t length, termination::SourceLocation where);
    // Lets the mapped part go; a page of it that failed to read ends the run.
    void release_mapped_part(termination::SourceLocation where);
    [[noreturn]] void raise_read_failure(int error, termination::SourceLocation where) const;
    void swap(Reader& other) noexcept;

    std::size_t m_block_size = CHANNEL_BUFFER_SIZE;  // what read_block reads at a time, the buffer's size
    platform::PageBuffer m_buffer;
    std::size_t m_read_next = 0;  // the buffer's unread part
    std::size_t m_read_end = 0;
    Mapping m_mapping;
    // A regular file's version when it was opened, which it must keep.
    bool m_checks_version = false;
    platform::FileVersion m_version;
};

// --- writer.cpp ---

// An open file that the run writes: one descriptor and one buffer, the bytes to
// go out next (pieces of the buffer and bytes lent by their owner), and the disk
// blocks set aside for the file. Every failing operation ends the run with its
// message. Move-only; a closed writer has fd -1.
class Writer : public Channel {
public:
    Writer() = default;
    Writer(int fd, std::string name, const platform::FileStatus& status);
    Writer(Writer&& other) noexcept { swap(other); }
    // Writes out and closes what this writer held (its lock too) before it
    // takes other's file.
    Writer& operator=(Writer&& other) noexcept;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // Closes the descriptor without writing what is buffered; the run writes
    // out and closes its writers first.
    ~Writer() = default;

    // A writer that takes every byte and writes none, holding no file: the
    // output of a run that only checks.
    [[nodiscard]] static Writer discarding();


    // From here on, what write_unchanged and write_unchanged_line are given is
    // the input's own next bytes: as long as nothing else has been written, they
    // are counted, not written. Any other write, sync, close or write_deferred
    // first copies them from the input, inside the system where it can (where
    // the file system shares blocks, without writing them at all). Only for two
    // named files, before anything is written; otherwise nothing changes. The
    // input is read rather than mapped meanwhile (Reader::map_parts).
    void defer_unchanged_input(Reader& input);
    // Bytes that are the input's next bytes, at the same place in the output as
    // in the input; otherwise as write_borrowed.
    void write_unchanged(std::string_view bytes,
                         termination::SourceLocation where = termination::SourceLocation::current());
    // A line that with its line end is the input's next bytes; otherwise as write_text_line.
    void write_unchanged_line(std::string_view text, std::string_view line_end,
                              termination::SourceLocation where = termination::SourceLocation::current());
    // Copies the bytes not yet written because they were the input's; from now
    // on everything is written.
    void write_deferred(termination::SourceLocation where = termination::SourceLocation::current());
    // Forgets the bytes not yet written, for an output that is to be deleted.
    void drop_deferred() { m_deferred = {}; }
    // True while what write_unchanged is given goes nowhere yet: the writer
    // discards everything, or counts the input's own bytes.
    [[nodiscard]] bool writes_nothing() const { return m_discards || m_deferred.input != nullptr; }
    // The input's next length bytes, unchanged, while writes_nothing: only their
    // number matters, so they need not be in memory any more.
    void count_unchanged(std::size_t length) { (void)counts_unchanged(length); }

    // Appends bytes to the buffer, writing it out whenever it fills.
    void write(std::string_view bytes, termination::SourceLocation where = termination::SourceLocation::current());
    // As write, but bytes of some length are written out from where they lie,
    // not copied: they must stay as they are until the next flush or close.
    void write_borrowed(std::string_view bytes,
                        termination::SourceLocation where = termination::SourceLocation::current());
    // The bytes of a text followed by a line end, CR LF unless another is given.
    void write_text_line(std::string_view text, std::string_view line_end = platform::LINE_END,
                         termination::SourceLocation where = termination::SourceLocation::current());
    // The buffer's free room, at most most bytes, for a line to be written there
    // and then sent by commit_line; empty where no piece is free for it. Nothing
    // is written out, so that the buffer goes out when it would without it. The
    // room stays valid until the writer is next used.
    [[nodiscard]] std::span<char> line_room(std::size_t most);
    // Sends the first length bytes of the room that line_room gave, as write would
    // send them; nothing may be written between the two calls.
    void commit_line(std::size_t length, termination::SourceLocation where = termination::SourceLocation::current());
    // Writes the buffer out now.
    void flush(termination::SourceLocation where = termination::SourceLocation::current());
    // Writes the buffer out when it holds borrowed bytes, so that their owner
    // may change them; otherwise the buffer goes on filling.
    void flush_borrowed(termination::SourceLocation where = termination::SourceLocation::current());
    // Flushes the file to the disk.
    void sync(termination::SourceLocation where = termination::SourceLocation::current());
    // Gives the file the owner, group, extended attributes (the ACL among them)
    // and permission bits of the file that from holds, which status describes.
    void adopt_rights(const Reader& from, const platform::FileStatus& status,
                      termination::SourceLocation where = termination::SourceLocation::current());
    // Sets aside the disk blocks of a regular file that will be written to size
    // bytes from the start, which makes the writes cheaper; not on shared memory,
    // where it would cost more than it saves. What is not written by the time
    // the writer closes, however it closes, is given back.
    void reserve(int64_t size);
    // Gives back the reserved blocks, from a signal handler: a file that was
    // still to grow into them ends short of them.
    void release_reservation_from_signal() const noexcept;
    // Writes out the buffer and closes the file; the lock stays.
    void close(termination::SourceLocation where = termination::SourceLocation::current());
    // As close, for the end of a run: a failure is reported and the writer is closed anyway.
    void close_at_end();

private:
    // What goes out next, in order: pieces of the buffer and borrowed bytes.
    struct Pending {
        std::array<std::string_view, platform::MOST_PIECES_WRITTEN> pieces{};
        std::size_t piece_count = 0;
        std::size_t used = 0;         // bytes of the buffer that pieces take
        bool holds_borrowed = false;  // one of the pieces lies outside the buffer
    };
    // The disk blocks set aside by reserve, and how far the file has grown into them.
    struct Reservation {
        int64_t written = 0;   // bytes the system has taken
        int64_t reserved = 0;  // bytes set aside
        // The descriptor whose blocks a signal gives back, from the moment they may exist.
        volatile int fd = -1;
    };

    // The input's own bytes at the start of the output, not written yet.
    struct Deferred {
        Reader* input = nullptr;  // set while nothing else has been written
        int64_t length = 0;
        int64_t reservation = 0;        // what reserve was asked meanwhile
    };

    // Where length bytes go in the buffer, with a piece free for them; what the
    // buffer holds is written out first when they would not fit.
    [[nodiscard]] char* room_for(std::size_t length, termination::SourceLocation where);
    // True when bytes of length, the input's own, need not be written: they are
    // counted while the copy defers, and a discarding writer takes them as they are.
    [[nodiscard]] bool counts_unchanged(std::size_t length);
    // Copies the deferred bytes from the input (write_deferred); when more bytes
    // follow, the blocks set aside that reserve was asked for meanwhile.
    void catch_up(termination::SourceLocation where, bool more_follow);
    // Copies the deferred bytes from the input and moves the offset past them.
    [[nodiscard]] platform::IoResult copy_deferred(const Deferred& deferred);
    // Adds bytes to what is written out next, after what is there already.
    void add_piece(std::string_view bytes, termination::SourceLocation where);
    // Writes out the pieces and empties the buffer; a failed write ends the run.
    void write_out(termination::SourceLocation where);
    // Writes out the pieces, empties the buffer and counts what the system took.
    [[nodiscard]] platform::IoResult write_pieces();
    // Drops what is buffered and closes the file at once, after a failure.
    void abandon();
    // Gives back reserved blocks the file has not grown into.
    void release_unused_reservation();
    void swap(Writer& other) noexcept;

    bool m_discards = false;  // what is written goes nowhere
    platform::PageBuffer m_buffer;
    Pending m_pending;
    Reservation m_reservation;
    Deferred m_deferred;
};

}  // namespace files
