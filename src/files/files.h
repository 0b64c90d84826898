// files.h - the files of a run: channels that open, read, write, lock, close,
// delete and rename, each of which either succeeds or ends the run.
//
// This room lies below the passes, the report and completion, which all work on
// channels, and above the platform and the end of a run, which it calls.
#pragma once

#include "files/channel.h"
#include "platform/characters.h"
#include "platform/platform.h"
#include "termination/termination.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace files {

// --- report_channel.cpp ---

// Channel #3, the report. Runs side by side may share one report, so a run's
// record is held aside in an unnamed file while the pass runs and appended in
// one piece, under the report's lock, when the channel closes however the run
// ends; only then is the report's end (or its Ctrl-Z) looked for. A device as
// the report gets the lines directly, with no lock, a buffer at a time.
class ReportChannel {
public:
    ReportChannel() = default;
    ReportChannel(const ReportChannel&) = delete;
    ReportChannel& operator=(const ReportChannel&) = delete;
    ~ReportChannel() = default;

    // Takes the opened report and starts holding its lines aside; a failure to
    // make the unnamed file ends the run.
    void open(Writer report, termination::SourceLocation where = termination::SourceLocation::current());
    [[nodiscard]] bool is_open() const { return m_report.is_open(); }
    [[nodiscard]] bool holds(const platform::FileStatus& status) const { return m_report.holds(status); }
    // Adds the bytes of a text and the record's line end to the record.
    void write_text_line(std::string_view text, termination::SourceLocation where = termination::SourceLocation::current());
    // Ends the record's lines with line_end from now on, not CR LF.
    void use_line_end(std::string_view line_end) { m_line_end = line_end; }
    // Appends the record to the report and closes both files.
    void close(termination::SourceLocation where = termination::SourceLocation::current());
    // As close, for the end of a run: a failure is reported and the files are closed anyway.
    void close_at_end();

    // Appends the record from a signal handler that ends the process; only
    // async-signal-safe calls, and nothing that a run interrupted anywhere could
    // have left half done.
    void append_from_signal() noexcept;

private:
    // Writes the buffer's whole lines to the held file, or to the device.
    void hold_buffer(termination::SourceLocation where);
    // Writes the buffer to the device and empties it.
    [[nodiscard]] platform::IoResult send_buffer();
    // Appends what the held file and the buffer hold to the report, under its
    // lock, which the caller holds; returns the failed call, or one with error 0.
    [[nodiscard]] termination::FailedCall write_record();
    // Waits for the report's lock and appends the record under it, unless a
    // signal did meanwhile.
    [[nodiscard]] termination::FailedCall append_record();
    void close_held();

    Writer m_report;
    std::string_view m_line_end = platform::LINE_END;  // a constant
    volatile int m_held_fd = -1;
    platform::PageBuffer m_buffer;
    // The record is the held file's first m_held bytes, then the buffer's bytes
    // from m_held - m_buffer_start to m_used: the buffer's first byte belongs at
    // m_buffer_start of the held file. Each counts whole lines only and changes
    // in an order that keeps the record whole wherever a signal interrupts.
    volatile std::size_t m_used = 0;
    volatile int64_t m_held = 0;
    volatile int64_t m_buffer_start = 0;
    volatile bool m_appended = false;
    // A device: the buffer's lines go to it whenever it fills; the first m_sent
    // bytes are on their way (a signal leaves them to the write under way).
    bool m_to_device = false;
    volatile std::size_t m_sent = 0;
};

// Where a record starts in a report of size bytes whose last bytes are tail (at
// most 128 of them, the whole report when it is shorter): over the first Ctrl-Z
// among them, otherwise after the last byte. Async-signal-safe.
[[nodiscard]] int64_t append_position(std::string_view tail, int64_t size);

// --- channels.cpp, the channels of a run ---

// The channels of a run: #1 the input, #2 the output, #3 the report.
struct Channels final : termination::RunResource {
    Reader input;
    Writer output;
    ReportChannel report;

    // True when one of the open channels holds the file that status describes.
    [[nodiscard]] bool hold(const platform::FileStatus& status) const;
    // True when the run has locked the file that status describes.
    [[nodiscard]] bool lock(const platform::FileStatus& status) const;
    // Closes every channel still open, writing its buffered output first.
    void release() override;
    // A signal that ends the run: the report gets the run's record, and the
    // output gives back the disk blocks it set aside and never filled.
    void release_from_signal() noexcept override;
};

// --- held_file.cpp ---

// A file the run has checked, held by a descriptor of its own so that its inode
// cannot pass to another file while the run acts on its name. Right before each
// act the name is compared with it, the entry's lstat against this fstat: a
// name is only a question to the file system, and the descriptor its answer.
class HeldFile {
public:
    HeldFile() = default;
    // Holds the file that fd is open on, by a second descriptor; a failure ends
    // the run with the message for name.
    [[nodiscard]] static HeldFile of_descriptor(int fd, const std::string& name,
                                                termination::SourceLocation where = termination::SourceLocation::current());
    // Holds the entry name itself (a symbolic link, not what it leads to); a
    // failure ends the run with the message of operation on name.
    [[nodiscard]] static HeldFile of_entry(const std::string& name, termination::FileOperation operation,
                                           termination::SourceLocation where = termination::SourceLocation::current());
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();

    [[nodiscard]] int fd() const { return m_fd; }
    // What the descriptor said of the file when it was taken.
    [[nodiscard]] const platform::FileStatus& status() const { return m_status; }
    // True when the entry of name is this file now.
    [[nodiscard]] bool is_named_by(const std::string& name) const;
    // Ends the run with "Path/File access error" unless the entry of name is
    // this file now; the line on standard error gives text for the name.
    void check_named_by(const std::string& name,
                        std::string_view text = termination::error_texts::NOT_THE_FILE_CHECKED,
                        termination::SourceLocation where = termination::SourceLocation::current()) const;

private:
    HeldFile(int fd, const platform::FileStatus& status);
    [[nodiscard]] static HeldFile held_or_fail(int fd, termination::FileOperation operation, const std::string& name,
                                               termination::SourceLocation where);

    int m_fd = -1;
    platform::FileStatus m_status;
};

// --- in_place.cpp ---

// Gives the open file to the owner and group that status names, the extended
// attributes of the open file from (its ACL among them), and the permission bits
// of status. A failure ends the run; one that only says the file system keeps
// no owners or bits does not.
void copy_rights(int from, const std::string& from_name, int to, const std::string& to_name,
                 const platform::FileStatus& status,
                 termination::SourceLocation where = termination::SourceLocation::current());
// Makes to a new file (never replacing one) with the bytes and rights of the
// held file from, and flushes it and its directory to the disk. A copy that
// fails leaves no file under to; any failure ends the run.
void copy_as_new_file(const HeldFile& from, const std::string& from_name, const std::string& to,
                      termination::SourceLocation where = termination::SourceLocation::current());
// Writes the bytes of the file copy_name (which must still be copy) into the
// file target_name itself (which must still be target): emptied, written and
// flushed to the disk, its inode and rights unchanged. A name that names
// another file ends the run with "Path/File access error", any failure as its call says.
void write_back(const HeldFile& copy, const std::string& copy_name, const HeldFile& target,
                const std::string& target_name,
                termination::SourceLocation where = termination::SourceLocation::current());

// --- file_names.cpp ---

// A file with no write permission bit at all: never deleted or written, whoever runs the program.
[[nodiscard]] bool is_read_only(const platform::FileStatus& status);

// Opens name for reading lines or bytes.
[[nodiscard]] Reader open_channel(const Channels& channels, const std::string& name, OpenMode mode,
                                  termination::SourceLocation where = termination::SourceLocation::current());
// Opens name for appending (the report, which is created when missing and never
// emptied). Appending a file that a channel holds ends the run with "File already
// open"; a symbolic link under the name is only followed when it belongs to the
// user running the program or to root.
[[nodiscard]] Writer open_appending_channel(const Channels& channels, const std::string& name,
                                            termination::SourceLocation where = termination::SourceLocation::current());
// The file that replacing input_name replaces: input_name itself, or where it is
// a symbolic link the file it leads to, followed to the end, by the absolute
// path that realpath gives; with what lstat says of that name. A name that
// cannot be read or followed ends the run.
struct NameToReplace {
    std::string name;
    platform::FileStatus entry;
};
[[nodiscard]] NameToReplace name_to_replace(const std::string& input_name,
                                            termination::SourceLocation where = termination::SourceLocation::current());
// Opens the file to be replaced for reading lines or bytes, never through a
// symbolic link and without waiting: empty (nothing left open) when what opened
// is not a regular file, whatever the name said before. A failure ends the run.
[[nodiscard]] std::optional<Reader> open_file_to_replace(const std::string& name, OpenMode mode,
                                                          termination::SourceLocation where = termination::SourceLocation::current());
// Creates a file that must not exist yet (never through a link), with the
// permission bits less the umask, and locks it exclusively.
[[nodiscard]] Writer create_channel(const std::string& name, OpenMode mode, uint32_t permissions,
                                     termination::SourceLocation where = termination::SourceLocation::current());
// Creates the temporary file anew and privately (mode 0600), deleting any entry of
// that name first, so that a link planted under the name is never written through.
[[nodiscard]] Writer create_private_channel(const Channels& channels, const std::string& name,
                                             OpenMode mode,
                                             termination::SourceLocation where = termination::SourceLocation::current());
// Deletes a regular file, or a symbolic link to one or to nothing (the entry
// itself, never its target); anything else fails with "Path/File access error",
// and a file another run holds locked with "Permission denied".
void delete_file(const Channels& channels, const std::string& name,
                 termination::SourceLocation where = termination::SourceLocation::current());
// Gives a file a new name, never replacing a file of that name.
void rename_file(const std::string& from, const std::string& to,
                 termination::SourceLocation where = termination::SourceLocation::current());
// Gives a file a second name, never replacing a file of that name; false, with
// nothing changed, where the file system has no hard links for it.
[[nodiscard]] bool link_file(const std::string& from, const std::string& to,
                             termination::SourceLocation where = termination::SourceLocation::current());
// Renames from over to in one step: to names the one file or the other throughout.
void rename_over(const std::string& from, const std::string& to,
                 termination::SourceLocation where = termination::SourceLocation::current());
// Flushes the directory that holds name, so that after a crash the names in it
// stand as they were left; a failure ends the run.
void sync_directory_of(const std::string& name,
                       termination::SourceLocation where = termination::SourceLocation::current());

// --- standard_streams.cpp ---

// True when name, followed to the end, is the file, pipe or device that
// standard output writes (device and inode): "/dev/stdout", "/proc/self/fd/1"
// or any other name of it.
[[nodiscard]] bool names_standard_output(const std::string& name);
// Standard input as channel #1, under the name it was given by.
[[nodiscard]] Reader open_standard_input(const std::string& name, OpenMode mode,
                                          termination::SourceLocation where = termination::SourceLocation::current());
// Standard output as the output, written as it stands: nothing is created,
// emptied or deleted. Standard output open on a file that a channel holds ends
// the run with "File already open".
[[nodiscard]] Writer open_standard_output(const Channels& channels, const std::string& name, OpenMode mode,
                                           termination::SourceLocation where = termination::SourceLocation::current());

}  // namespace files
