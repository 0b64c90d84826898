// run.h - run control: the settings and state of a run, its channels, the
// command line, the overwrite policy, the keyboard and the text pass.
#pragma once

#include "clean/clean.h"
#include "files/files.h"
#include "platform/characters.h"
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

// Run control works on the run's channels throughout; their names read as its own.
using files::Reader;
using files::Writer;
using files::Channels;
using files::LockCheck;
using files::OpenMode;

enum class Mode { Text, Binary };              // "T" line by line, "B" byte by byte
enum class Overwrite { Ask, Overwrite, Refuse };  // "", "O", "N"

// The settings of one run, filled once by set_up_run and only read afterwards.
struct RunSettings {
    std::string input_name;
    std::string output_name;  // in replace mode the temporary name
    std::string report_name = "VELDANOX.BAD";  // empty: no report
    std::string backup_name;  // set in replace mode only
    // Replace mode only: the file replaced, input_name itself or, for a
    // symbolic link, the file it leads to by its absolute path.
    std::string replaced_name;
    Mode mode = Mode::Text;
    Overwrite overwrite = Overwrite::Ask;
    clean::StripEject strip_eject = clean::StripEject::No;
    bool quiet = false;
    bool replace = false;
    // The Linux text options, all off by default.
    clean::LineEnds line_ends = clean::LineEnds::Dos;  // Unix: LF line ends
    bool remove_escapes = false;  // terminal escape sequences go whole
    bool utf8 = false;            // UTF-8 text: its characters kept whole
    bool check_only = false;      // no output: the exit status says whether a line was bad

    // True when the run keeps a report; the one place that says so.
    [[nodiscard]] bool has_report() const { return !report_name.empty(); }
};

// --- line_reader.cpp ---

// How the last line read ended: Unix text counts a line that ended otherwise
// than by an LF alone as bad.
enum class LineEnd { Lf, CrLf, Cr, None };

// Cuts the input of channel #1 into the lines of text mode. DOS text: CR or CR
// LF ends a line, LF is a character of the line, NUL is dropped and the first
// Ctrl-Z ends the input. Unix text: CR LF, and every other LF and CR, ends a
// line, NUL is dropped and Ctrl-Z is a character.
class LineReader {
public:
    // Unix lines of UTF-8 text that cleaning keeps are taken as plain lines too.
    explicit LineReader(Reader& channel, clean::LineEnds line_ends = clean::LineEnds::Dos,
                        clean::Characters characters = clean::Characters::Cp437);

    // True when no byte of the input remains.
    [[nodiscard]] bool input_at_end();
    // Reads the next line through the line rules; called only when input_at_end
    // is false. The view is valid until the next call. A line of TEXT_LIMIT
    // characters or more ends the run with "Illegal function call".
    [[nodiscard]] std::string_view read_text_line();
    // What read_unix_line_removing_escapes gives: the line as read_text_line
    // would give it, and the scan of the block it was cut from.
    struct ScannedLine {
        std::string_view as_read;
        clean::EscapedLine scan;
        // The line is the run that scan found, which lies whole in the block with
        // its line end; the scan's findings hold for it only then.
        bool whole = false;
    };
    // Unix text: read_text_line, where the scan of the block for the line's end
    // is remove_escapes_to_line_end into to, which holds room bytes.
    [[nodiscard]] ScannedLine read_unix_line_removing_escapes(char* to, std::size_t room);
    // How the line that read_text_line gave last ended; Unix text only.
    [[nodiscard]] LineEnd last_line_end() const { return m_last_end; }
    // True when the line that read_text_line gave last, followed by its right
    // line end (CR LF, or LF in Unix text), is exactly the bytes it was read
    // from: nothing dropped, and no other line end or the end of the input.
    [[nodiscard]] bool last_line_verbatim() const { return m_last_verbatim; }
    // Takes the next line when it is plain text ended by its one right line end
    // (CR LF, or for Unix text LF) and lies whole in the block already read, and
    // gives it with its line end; cleaning leaves such a line as it is. Empty,
    // taking nothing, for any other line. The view is valid until input_at_end
    // or read_text_line is called.
    [[nodiscard]] std::string_view take_plain_line();
    // Takes every line from here on that take_plain_line would take, at once:
    // their bytes with their line ends, valid as take_plain_line's, and their count.
    struct PlainLines {
        std::string_view bytes;
        int64_t count = 0;
    };
    [[nodiscard]] PlainLines take_plain_lines();
    // Called after each further 65,536 bytes of one line read without its end,
    // when more follow, so that a line that never ends (a device of NUL bytes)
    // can be stopped; it may end the run.
    void call_between_blocks(std::function<void()> between_blocks) { m_between_blocks = std::move(between_blocks); }
    // Called before each block is read from an input whose reads may wait (a
    // pipe, a device), so that what the run shows is up to date while it waits.
    void call_before_waiting(std::function<void()> before_waiting) { m_before_waiting = std::move(before_waiting); }
    // Called before each block is read, while the views of the block before are
    // still valid, so that bytes lent out of it can be written first.
    void call_before_reading(std::function<void()> before_reading) { m_before_reading = std::move(before_reading); }
    // The count of lines read before the one being read, kept by the pass, by
    // which a line too long to be read is named when it ends the run.
    void count_lines_by(const int64_t& lines_before) { m_lines_before = &lines_before; }

private:
    bool fill();
    std::string_view read_dos_line();
    // The Unix line whose first ordinary bytes in the block (those before a
    // stop byte) number ordinary.
    std::string_view read_unix_line(std::size_t ordinary);
    // Starts a line put together in m_line.
    void start_collecting();
    // True when a byte of the line being put together follows; first the Esc
    // test where one is due.
    bool line_goes_on();
    // Moves the first ordinary bytes of the block into the line.
    void take_ordinary(std::size_t ordinary);
    char take_byte();
    // True when the next byte of the input is byte, reading on for it.
    bool next_byte_is(char byte);
    // Ends the run when a line of length characters is too long to be read.
    void check_length(std::size_t length) const;
    void append_checked(std::string& line, std::string_view bytes) const;

    Reader& m_channel;
    const clean::LineEnds m_line_ends;
    const bool m_utf8_runs;  // Unix UTF-8 text: its kept lines are plain
    const clean::StopBytes m_stops;
    std::string_view m_block;  // the unread rest of the channel's buffer
    std::string m_line;        // a line that did not lie whole in one block
    // The text of a DOS line found whole in the block, and room after it.
    std::unique_ptr<char[]> m_whole_text;
    bool m_ended = false;      // the file or a Ctrl-Z has ended the input
    LineEnd m_last_end = LineEnd::Lf;
    bool m_last_verbatim = false;
    bool m_dropped = false;  // a NUL of the line being put together was dropped
    std::size_t m_line_bytes = 0;  // bytes taken for m_line so far, dropped ones too
    std::size_t m_next_test = 0;   // m_line_bytes at which Esc is tested next
    std::function<void()> m_between_blocks;
    std::function<void()> m_before_waiting;
    std::function<void()> m_before_reading;
    const int64_t* m_lines_before = nullptr;
};

// --- keyboard.cpp ---

using platform::ESC;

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
    // False when it is known without a system call that poll_key would take no
    // key now: none is pending and none has arrived since the last look.
    [[nodiscard]] virtual bool key_may_be_waiting() = 0;
    // From now on no key is taken, as if standard input had ended: used when the
    // input file is standard input itself, whose bytes are the input's.
    virtual void take_no_keys() = 0;
};

// The keyboard on standard input: a terminal in raw mode, or redirected bytes.
// The terminal's owner sets its modes and says when keys may be taken from it:
// a run outside the terminal's foreground takes none, as at the end of the input.
class ConsoleKeyboard final : public Keyboard, public termination::RunResource {
public:
    explicit ConsoleKeyboard(report::Terminal& terminal);
    std::optional<Key> poll_key() override;
    std::optional<Key> wait_key() override;
    bool keys_exhausted() const override;
    bool key_may_be_waiting() override;
    void take_no_keys() override;
    // No more signal on the arrival of input.
    void release() override;
    void release_from_signal() noexcept override;

private:
    std::optional<Key> take_pending();
    std::optional<Key> take_byte();
    [[nodiscard]] bool input_may_wait();
    // Reads at most most bytes that are ready into m_pending; false when none was.
    bool read_ready_bytes(std::size_t most);
    // True while standard input is a terminal that no key may be taken from now.
    [[nodiscard]] bool kept_from_terminal() const;
    // Has the arrival of input on the terminal signalled, once the run is in its foreground.
    void arm_in_foreground();
    report::Terminal& m_owner;
    bool m_terminal = false;
    bool m_signalled = false;  // the arrival of input is signalled, see input_may_wait
    bool m_armed = false;      // the signal has been asked for once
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
    // The output is standard output itself, and the console standard error.
    bool output_is_standard_output = false;
};

// The whole run from the banner to its end; never returns.
[[noreturn]] void run_program(const std::vector<std::string>& arguments);
// True when the command line names standard output itself as the output ("-",
// or a name of the file, pipe or device that standard output writes), decided
// once before the console is set up.
[[nodiscard]] bool writes_to_standard_output(std::span<const std::string> arguments);
// True when the next waiting key is Esc; takes at most one key and never waits.
[[nodiscard]] bool esc_pressed(Run& run);
// Prints the two abort lines and ends the run with status 254.
[[noreturn]] void abort_run(Run& run);

// --- binary_host.cpp ---

// Cleans channel #1 into channel #2 byte by byte, showing every bad byte, writing
// the report's entry and moving the status row down by one; counts the bad bytes.
void run_binary_pass(Run& run);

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
using platform::upper_cased;

// What the words of a command line ask for.
struct CommandLine {
    RunSettings settings;
    bool show_help = false;
    std::string message;  // a line printed before the help, or empty
};
// Applies the word rules to the program's arguments; the names keep their case.
// A Linux text option past the last word read is an unexpected parameter.
[[nodiscard]] CommandLine read_command_line(std::span<const std::string> arguments);
// What a command line of the one word "--help" or "--version" (exactly so,
// before a leading "-" is read as "/") asks for.
enum class InfoRequest { None, Help, Version };
[[nodiscard]] InfoRequest info_request(std::span<const std::string> arguments);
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
// Which help tells of an option: the help of "/?", or the block on the Linux
// text options that only "--help" adds after it.
enum class Help { Dos, Linux };
// The lines of one help: for the help of "/?" with its head and its last line.
[[nodiscard]] std::vector<std::string_view> help_lines(Help help);

// --- overwrite.cpp ---

// Settles an existing output file by the overwrite policy: returns when the file
// is gone or was never there, or ends the run.
void check_output_file(Run& run, const std::string& name);

}  // namespace run
