// run.h - run control: the settings and state of a run, its channels, the
// command line, the overwrite policy, the keyboard and the text pass.
#pragma once

#include "clean/clean.h"
#include "platform/platform.h"
#include "report/report.h"
#include "termination/termination.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace run {

enum class Mode { Text, Binary };              // "T" line by line, "B" byte by byte
enum class Overwrite { Ask, Overwrite, Refuse };  // "", "O", "N"

// The settings of one run, filled once by set_up_run and only read afterwards.
struct RunSettings {
    std::string input_name;
    std::string output_name;  // in replace mode the temporary name
    std::string report_name = "VELDANOX.BAD";  // empty: no report
    std::string backup_name;  // set in replace mode only
    Mode mode = Mode::Text;
    Overwrite overwrite = Overwrite::Ask;
    clean::StripEject strip_eject = clean::StripEject::No;
    bool quiet = false;
    bool replace = false;
};

// --- channel.cpp ---

enum class OpenMode { ReadLines, ReadBytes, WriteLines, WriteBytes, Append };

// Whether taking a lock also checks that the channel's name still names its file.
enum class LockCheck { None, NameStillNamesFile };

// An open file of the run: one descriptor and one buffer. Every failing operation
// ends the run with its message; a closed channel has fd -1.
class Channel {
public:
    Channel() = default;
    Channel(int fd, std::string name, OpenMode mode, const platform::FileStatus& status);
    Channel(Channel&& other) noexcept;
    Channel& operator=(Channel&& other) noexcept;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() = default;

    [[nodiscard]] bool is_open() const { return m_fd >= 0; }
    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] const std::string& name() const { return m_name; }
    // True when this channel holds the file that status describes.
    [[nodiscard]] bool holds(const platform::FileStatus& status) const;
    // True when the lock this channel took is on the file that status describes,
    // open or closed.
    [[nodiscard]] bool locks(const platform::FileStatus& status) const;
    // The size of the file now.
    [[nodiscard]] int64_t size(termination::SourceLocation where = termination::SourceLocation::current()) const;

    // Reads up to buffer.size() bytes; fewer only at the end of the file.
    [[nodiscard]] std::size_t read(std::span<char> buffer,
                                   termination::SourceLocation where = termination::SourceLocation::current());
    // Reads the next block of the file into the channel's buffer; empty at the end.
    // The view is valid until the next call.
    [[nodiscard]] std::string_view read_block(termination::SourceLocation where = termination::SourceLocation::current());
    // Appends bytes to the buffer, writing it out whenever it fills.
    void write(std::string_view bytes, termination::SourceLocation where = termination::SourceLocation::current());
    // The bytes of a text followed by CR LF.
    void write_text_line(std::string_view text,
                         termination::SourceLocation where = termination::SourceLocation::current());
    // Writes the buffer out now.
    void flush(termination::SourceLocation where = termination::SourceLocation::current());
    // Flushes the file to the disk.
    void sync(termination::SourceLocation where = termination::SourceLocation::current());
    // Gives the file the owner, group, extended attributes (the ACL among them)
    // and permission bits of the file that from holds, which status describes.
    void adopt_rights(const Channel& from, const platform::FileStatus& status,
                      termination::SourceLocation where = termination::SourceLocation::current());
    // Sets aside the disk blocks of a regular file that will be written to size
    // bytes from the start, which makes the writes cheaper. What is not written
    // by the time the channel closes, however it closes, is given back.
    void reserve(int64_t size);
    // Locks the file against other runs until the run ends, also past close: a
    // lock another run holds ends the run with "Permission denied", before this
    // one has changed anything. A file system that cannot lock is not locked.
    void lock(platform::LockKind kind, LockCheck check,
              termination::SourceLocation where = termination::SourceLocation::current());
    // Writes out the buffer and closes the file.
    void close(termination::SourceLocation where = termination::SourceLocation::current());
    // As close, for the end of a run: a failure is reported and the channel is closed anyway.
    void close_at_end();

private:
    void write_out(std::string_view bytes, termination::SourceLocation where);
    // Writes first and then second, in one call where the system allows.
    void write_out(std::string_view first, std::string_view second, termination::SourceLocation where);
    void abandon();
    // Gives back reserved blocks the file has not grown into.
    void release_unused_reservation();

    int m_fd = -1;
    std::string m_name;
    OpenMode m_mode = OpenMode::ReadLines;
    bool m_is_device = false;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;       // writing: bytes waiting in the buffer
    std::size_t m_read_next = 0;  // reading bytes: the buffer's unread part
    std::size_t m_read_end = 0;
    int64_t m_written = 0;   // bytes the system has taken
    int64_t m_reserved = 0;  // bytes set aside by reserve
    int m_lock_fd = -1;      // a second descriptor that keeps the lock until the run ends
};

// Gives back what the channel that reserved blocks has not grown into; safe to
// call from a signal handler.
void release_reservation_from_signal();

// --- report_channel.cpp ---

// Channel #3, the report. Runs side by side may share one report, so a run's
// record is held aside in an unnamed file while the pass runs and appended in
// one piece, under the report's lock, when the channel closes however the run
// ends; only then is the report's end (or its Ctrl-Z) looked for. A device as
// the report gets the lines directly, with no lock.
class ReportChannel {
public:
    ReportChannel() = default;
    ReportChannel(const ReportChannel&) = delete;
    ReportChannel& operator=(const ReportChannel&) = delete;
    ~ReportChannel();

    // Takes the opened report and starts holding its lines aside; a failure to
    // make the unnamed file ends the run.
    void open(Channel report, termination::SourceLocation where = termination::SourceLocation::current());
    [[nodiscard]] bool is_open() const { return m_report.is_open(); }
    [[nodiscard]] bool holds(const platform::FileStatus& status) const { return m_report.holds(status); }
    // Adds the bytes of a text and CR LF to the record.
    void write_text_line(std::string_view text, termination::SourceLocation where = termination::SourceLocation::current());
    // Appends the record to the report and closes both files.
    void close(termination::SourceLocation where = termination::SourceLocation::current());
    // As close, for the end of a run: a failure is reported and the files are closed anyway.
    void close_at_end();

    // Appends the record from a signal handler that ends the process; only
    // async-signal-safe calls, and nothing that a run interrupted anywhere could
    // have left half done.
    void append_from_signal();

private:
    // Writes the buffer's whole lines to the held file.
    void hold_buffer(termination::SourceLocation where);
    // Appends what the held file and the buffer hold to the report under its
    // lock; returns the failed call, or one with error 0.
    [[nodiscard]] termination::FailedCall append_record();
    void close_held();

    Channel m_report;
    int m_held_fd = -1;
    std::unique_ptr<char[]> m_buffer;
    // The record is the held file's first m_held bytes, then the buffer's bytes
    // from m_held - m_buffer_start to m_used: the buffer's first byte belongs at
    // m_buffer_start of the held file. Each counts whole lines only and changes
    // in an order that keeps the record whole wherever a signal interrupts.
    volatile std::size_t m_used = 0;
    volatile int64_t m_held = 0;
    volatile int64_t m_buffer_start = 0;
    volatile bool m_appended = false;
};

// Appends the record of the open report channel, if any; safe to call from a
// signal handler.
void append_report_from_signal();

// The channels of a run: #1 the input, #2 the output, #3 the report.
struct Channels final : termination::RunResource {
    Channel input;
    Channel output;
    ReportChannel report;

    // True when one of the open channels holds the file that status describes.
    [[nodiscard]] bool hold(const platform::FileStatus& status) const;
    // True when the run has locked the file that status describes.
    [[nodiscard]] bool lock(const platform::FileStatus& status) const;
    // Closes every channel still open, writing its buffered output first.
    void release() override;
};

// Opens name for reading lines or bytes, or for appending (the report, which is
// created when missing and never emptied). Appending a file that a channel holds
// ends the run with "File already open"; a symbolic link under the name is only
// followed when it belongs to the user running the program or to root.
[[nodiscard]] Channel open_channel(const Channels& channels, const std::string& name, OpenMode mode,
                                   termination::SourceLocation where = termination::SourceLocation::current());
// Creates a file that must not exist yet (never through a link), with the
// permission bits less the umask, and locks it exclusively.
[[nodiscard]] Channel create_channel(const std::string& name, OpenMode mode, uint32_t permissions,
                                     termination::SourceLocation where = termination::SourceLocation::current());
// Creates the temporary file anew and privately (mode 0600), deleting any entry of
// that name first, so that a link planted under the name is never written through.
[[nodiscard]] Channel create_private_channel(const Channels& channels, const std::string& name,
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

// --- line_reader.cpp ---

// Cuts the input of channel #1 into the lines of text mode: CR or CR LF ends a
// line, LF is a character of the line, NUL is dropped and the first Ctrl-Z ends
// the input.
class LineReader {
public:
    explicit LineReader(Channel& channel);

    // True when no byte of the input remains.
    [[nodiscard]] bool input_at_end();
    // Reads the next line; called only when input_at_end is false. The view is
    // valid until the next call. A line of TEXT_LIMIT characters or more ends the
    // run with "Illegal function call".
    [[nodiscard]] std::string_view read_text_line();
    // Takes the next line when it is plain text ended by CR LF and lies whole in
    // the block already read, and gives it with its CR LF; cleaning leaves such a
    // line as it is. Empty, taking nothing, for any other line. The view is valid
    // until input_at_end or read_text_line is called.
    [[nodiscard]] std::string_view take_plain_line();
    // Takes every line from here on that take_plain_line would take, at once:
    // their bytes with their line ends, valid as take_plain_line's, and their count.
    struct PlainLines {
        std::string_view bytes;
        int64_t count = 0;
    };
    [[nodiscard]] PlainLines take_plain_lines();
    // True when the line just read came the quick way: only bytes from blank to
    // right brace (which cleaning leaves as they are), ended by CR LF. False says
    // nothing either way.
    [[nodiscard]] bool line_is_plain() const { return m_plain; }
    // Called before each further block of a line that does not end in the block
    // read so far, so that a line that never ends (a device of NUL bytes) can be
    // stopped; it may end the run.
    void call_between_blocks(std::function<void()> between_blocks) { m_between_blocks = std::move(between_blocks); }

private:
    bool fill();
    std::string_view collect_line();

    Channel& m_channel;
    std::string_view m_block;  // the unread rest of the channel's buffer
    std::string m_line;        // a line that did not lie whole in one block
    bool m_ended = false;      // the file or a Ctrl-Z has ended the input
    bool m_plain = false;
    std::function<void()> m_between_blocks;
};

// --- keyboard.cpp ---

constexpr char ESC = 27;

// A key as the program reads it: one byte, or NUL and a scan code for an extended key.
struct Key {
    std::string text;
};

// Takes one key from the front of bytes as a terminal sends them, and says how
// many bytes it used: ESC "[" or ESC "O" starts an extended key, a lone ESC is Esc.
[[nodiscard]] Key decode_key(std::string_view bytes, std::size_t& used);

// The keyboard of a run.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    // Takes one waiting key, if there is one, without waiting; nullopt when none.
    [[nodiscard]] virtual std::optional<Key> poll_key() = 0;
    // Waits for one key; nullopt when a redirected standard input has ended.
    [[nodiscard]] virtual std::optional<Key> wait_key() = 0;
    // True when no key can ever come again: a redirected standard input has ended.
    [[nodiscard]] virtual bool keys_exhausted() const = 0;
    // From now on no key is taken, as if standard input had ended: used when the
    // input file is standard input itself, whose bytes are the input's.
    virtual void take_no_keys() = 0;
};

// The keyboard on standard input: a terminal in raw mode, or redirected bytes.
class ConsoleKeyboard final : public Keyboard, public termination::RunResource {
public:
    ConsoleKeyboard();
    std::optional<Key> poll_key() override;
    std::optional<Key> wait_key() override;
    bool keys_exhausted() const override { return m_exhausted; }
    void take_no_keys() override;
    // Puts the terminal's mode back.
    void release() override;

private:
    std::optional<Key> take_pending();
    std::optional<Key> take_byte();
    [[nodiscard]] bool input_may_wait();
    // Reads at most most bytes that are ready into m_pending; false when none was.
    bool read_ready_bytes(std::size_t most);
    bool m_terminal = false;
    bool m_signalled = false;  // the arrival of input is signalled, see input_may_wait
    bool m_look_again = true;  // the last look found bytes, so more may be ready
    bool m_exhausted = false;
    std::string m_pending;  // bytes read from the terminal and not yet taken as keys
};

// --- run_program.cpp ---

// The state of one run, owned by run_program and passed by reference.
struct Run {
    RunSettings settings;
    Channels channels;
    clean::TranslationTable table;
    report::Console& console;
    Keyboard& keyboard;
    int status_row = 1;
    int64_t bad_count = 0;   // bad lines in text mode, bad bytes in binary mode
    int64_t line_count = 0;  // lines read in text mode
};

// The whole run from the banner to its end; never returns.
[[noreturn]] void run_program(const std::vector<std::string>& arguments);
// True when the next waiting key is Esc; takes at most one key and never waits.
[[nodiscard]] bool esc_pressed(Run& run);
// Prints the two abort lines and ends the run with status 254.
[[noreturn]] void abort_run(Run& run);

// --- text_pass.cpp ---

// Cleans channel #1 into channel #2 line by line, counting lines and bad lines.
void run_text_pass(Run& run);

// --- command_line.cpp ---

constexpr std::size_t MAXIMUM_WORDS = 8;

// The words of the command line: each argument is one word, blanks and tabs
// inside it kept and blanks at its ends trimmed; an empty or all-blank argument
// is no word, a CR ends the command line, and at most eight words are taken.
[[nodiscard]] std::vector<std::string> words_of(std::span<const std::string> arguments);
// The 1-based position of the last occurrence of pattern in text, 0 when absent.
[[nodiscard]] std::size_t RINSTR(std::string_view text, std::string_view pattern);
void reverse_in_place(std::string& text);
// Turns a to z into capitals and changes nothing else.
[[nodiscard]] std::string upper_cased(std::string_view text);

// What the words of a command line ask for.
struct CommandLine {
    RunSettings settings;
    bool show_help = false;
    std::string message;  // a line printed before the help, or empty
};
// Applies the word rules to the program's arguments; the names keep their case.
[[nodiscard]] CommandLine read_command_line(std::span<const std::string> arguments);
// The temporary name of replace mode: the input's extension replaced by "{X}".
[[nodiscard]] std::string temporary_name_for(const std::string& input_name);
// The backup name: the temporary name with "BAK" in the place of "{X}".
[[nodiscard]] std::string backup_name_for(const std::string& temporary_name);

// --- set_up.cpp ---

// Reads the command line, opens channels #1 and #2 and prints the set-up lines;
// or ends the run with the help (status 255) or a refusal (status 0).
void set_up_run(Run& run, std::span<const std::string> arguments);
// Prints the help lines and ends the run with status 255.
[[noreturn]] void show_help(Run& run);

// --- overwrite.cpp ---

// Settles an existing output file by the overwrite policy: returns when the file
// is gone or was never there, or ends the run.
void check_output_file(Run& run, const std::string& name);

}  // namespace run
