// termination.h - how every run ends: the ordinary end, the fatal error, the exit status.
//
// Everything that must be undone on every way out (channels with their buffered
// output, terminal modes, the scroll region, signal handling) is registered here
// as a RunResource; end_run and raise_fatal_error release it in reverse order.
#pragma once

#include <cstdint>
#if __has_include(<source_location>)
#include <source_location>
#endif
#include <span>
#include <string>
#include <string_view>

namespace termination {

// Where in the program a call was made: the file and line that the fatal-error
// address is made from. The library's own type where the compiler supports it,
// otherwise the same two members over the compiler's builtins, so that every
// build gives the same addresses.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
public:
    [[nodiscard]] static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                                          uint_least32_t line = __builtin_LINE()) noexcept
    {
        SourceLocation location;
        location.m_file = file;
        location.m_line = line;
        return location;
    }
    [[nodiscard]] constexpr const char* file_name() const noexcept { return m_file; }
    [[nodiscard]] constexpr uint_least32_t line() const noexcept { return m_line; }

private:
    const char* m_file = "";
    uint_least32_t m_line = 0;
};
#endif

// --- messages.cpp ---

// The prompt of a fatal end, when a person sits at the terminal.
constexpr std::string_view PRESS_ANY_KEY = "Press any key to return to system";

// The message numbers that the program raises.
constexpr int ILLEGAL_FUNCTION_CALL = 5;
constexpr int OUT_OF_STRING_SPACE = 14;
constexpr int DEVICE_TIMEOUT = 24;
constexpr int DEVICE_FAULT = 25;
constexpr int OUT_OF_PAPER = 27;
constexpr int FILE_NOT_FOUND = 53;
constexpr int FILE_ALREADY_OPEN = 55;
constexpr int DEVICE_IO_ERROR = 57;
constexpr int FILE_ALREADY_EXISTS = 58;
constexpr int DISK_FULL = 61;
constexpr int BAD_FILE_NAME = 64;
constexpr int TOO_MANY_FILES = 67;
constexpr int DEVICE_UNAVAILABLE = 68;
constexpr int PERMISSION_DENIED = 70;
constexpr int DISK_NOT_READY = 71;
constexpr int DISK_MEDIA_ERROR = 72;
constexpr int RENAME_ACROSS_DISKS = 74;
constexpr int PATH_FILE_ACCESS_ERROR = 75;
constexpr int PATH_NOT_FOUND = 76;

enum class FileOperation { Open, Create, Read, Write, Close, Delete, Rename, Sync, ChangeRights, Lock };
// For ENOENT: whether the directory of the name exists.
enum class Directory { Exists, Missing };
// Whether the call was on a device (or a FIFO or socket) or on a disk file.
enum class Target { File, Device };

// A system call that failed, with what the mapping needs to know about it.
struct FailedCall {
    FileOperation operation = FileOperation::Open;
    int error = 0;
    Directory directory = Directory::Exists;
    Target target = Target::File;
};

// The message number for a failed call: the first row of the errno table that matches.
[[nodiscard]] int message_number_for(const FailedCall& call);
// The message of a number of the table; an empty view for a number outside it.
[[nodiscard]] std::string_view message_text(int number);

// The place of a failing call, printed after " at address " as two 16-bit numbers.
struct Place {
    uint16_t segment = 0;
    uint16_t offset = 0;
};
// A place made from the source file and line of the call.
[[nodiscard]] Place place_of(const SourceLocation& where);
// The message line without its line ends, e.g. "Disk full in module VELDANOX at address 1A2B:0042".
[[nodiscard]] std::string message_line(int number, Place place);
// Room for any message line and its line ends.
constexpr std::size_t MESSAGE_LINE_SIZE = 96;
// The message line written into out without allocating; the view is into out.
[[nodiscard]] std::string_view format_message_line(int number, Place place, std::span<char> out);

// The texts of the line on standard error for ends that no failed call caused;
// a failed call gives the system's text for its errno instead.
namespace error_texts {
constexpr std::string_view PROGRAM = "veldanox";
constexpr std::string_view OUT_OF_MEMORY = "out of memory";
constexpr std::string_view ALREADY_OPEN = "already open in this run";
constexpr std::string_view LOCKED = "locked by another process";
constexpr std::string_view GONE_BEFORE_LOCKED = "renamed or deleted by another process";
constexpr std::string_view NEVER_DELETED = "not a regular file or a link to one, so it is never deleted";
constexpr std::string_view NAME_CHANGED = "no longer names the file that was read";
constexpr std::string_view NOT_THE_FILE_CHECKED = "no longer names the file that was checked";
constexpr std::string_view CHANGED_WHILE_READ = "changed by another program while it was read";
constexpr std::string_view TABS_EXPANDED = "with its tabs expanded";
}  // namespace error_texts

// The C library's text for an errno, in the C locale ("No such file or
// directory"), written into out for an errno it has no text for; the view is
// into the library's constant text or into out. Never allocates.
constexpr std::size_t ERROR_TEXT_SIZE = 32;
[[nodiscard]] std::string_view error_text(int error, std::span<char, ERROR_TEXT_SIZE> out);
// "line NUMBER is longer than LONGEST characters", and after it what made it so.
[[nodiscard]] std::string long_line_text(int64_t line_number, std::size_t longest, std::string_view cause = {});
// "the screen has no row ROW".
[[nodiscard]] std::string missing_row_text(int row);
// "more than MOST bad bytes".
[[nodiscard]] std::string too_many_bad_bytes_text(std::size_t most);

// --- run_end.cpp ---

enum class ResourceKind {
    File,    // a channel: closed, its buffered output written, before any key wait
    System,  // terminal and signal state: put back last
};

// Something the run holds that every way out must release.
class RunResource {
public:
    virtual ~RunResource() = default;
    // Releases the resource. A failure is reported with report_failure_while_closing,
    // never with raise_fatal_error, so that the rest is still released.
    virtual void release() = 0;
    // What a signal that ends the run puts back, from the signal handler: only
    // async-signal-safe calls, and correct wherever the run was interrupted,
    // in the middle of release too.
    virtual void release_from_signal() noexcept {}
    // Before the run is stopped from the terminal, and after it goes on; from
    // the signal handler, as release_from_signal.
    virtual void suspend_from_signal() noexcept {}
    virtual void resume_from_signal() noexcept {}
};

// The console as the end of a run needs it: brought up to date before a message,
// and written to directly for the message line and the final prompt.
class ConsoleAccess {
public:
    virtual ~ConsoleAccess() = default;
    virtual void bring_up_to_date() = 0;
    // Writes bytes as they are: CR and LF move the cursor as on a plain terminal.
    virtual void write_direct(std::string_view bytes) = 0;
    // False when no key may be taken from the terminal now (the run is not in
    // its foreground), so that the final prompt would wait for no one.
    [[nodiscard]] virtual bool takes_keys_from_terminal() const { return true; }
};

// Registers a resource; the registry keeps a pointer, so it must outlive the run.
void hold_resource(RunResource& resource, ResourceKind kind);
// Takes a resource out of the registry once it has been released by its owner.
void drop_resource(RunResource& resource);
// The one list of what a signal puts back: every resource held and not yet
// wholly released, newest first (resume_all_from_signal oldest first), as the
// signal handlers call them. Async-signal-safe.
void release_all_from_signal() noexcept;
void suspend_all_from_signal() noexcept;
void resume_all_from_signal() noexcept;
// Makes the console known, with the descriptor it writes: standard output, or
// standard error when standard output is the run's output. Without a console,
// messages go straight to standard output. From here on a fatal end also writes
// its line on standard error, unless standard error is the console's own file
// (the same file, pipe or terminal as the descriptor, as they stand now) or was
// not open; and it waits for a last key only with the console on standard output.
void attach_console(ConsoleAccess* console, int descriptor = 1);

// Fixes the low 8 bits of code as the exit status of the end that follows.
void set_exit_code(int code);

// The ordinary end of a run: releases every resource, then ends the process with
// status 0 or the code of set_exit_code.
[[noreturn]] void end_run();

// Prints the message line of number at the place of the call, and on standard
// error the line of the message's own text ("veldanox: out of memory" for
// number 14); releases every resource, and ends the process with status 255
// (or the code of set_exit_code). Allocates nothing.
[[noreturn]] void raise_fatal_error(int number,
                                    SourceLocation where = SourceLocation::current());
// Raises the message for a failed system call on name; the line on standard
// error names it and gives the system's text for the call's errno.
[[noreturn]] void raise_failed_call(FailedCall call, const std::string& name,
                                    SourceLocation where = SourceLocation::current());
// As raise_fatal_error, for an end that the line on standard error describes
// with text: "veldanox: NAME: TEXT", or "veldanox: TEXT" when name is empty.
[[noreturn]] void raise_described_error(int number, std::string_view name, std::string_view text,
                                        SourceLocation where = SourceLocation::current());

// Prints a further message line while resources are being released and makes the
// run end with a fatal status; used by RunResource::release.
void report_failure_while_closing(int number, Place place);
// The same for a failed call on name, with its line on standard error.
void report_failed_call_while_closing(const FailedCall& call, const std::string& name, Place place);

// Writes the line of a failure on standard error, as a fatal end does, for an
// end that the run takes otherwise (an input that is not found); nothing is
// written where the fatal end would write none. Never allocates.
void write_error_line(std::string_view name, std::string_view text) noexcept;

// --- exist.cpp ---

// True (-1) when a file of that name can be opened for reading right now, else 0.
// An empty name and a directory give false; the probe never ends the run.
[[nodiscard]] int EXIST(const std::string& name);
// Why EXIST is false for name: the errno of the open (EISDIR for a directory,
// ENOENT for an empty name), or 0 when EXIST is true.
[[nodiscard]] int open_error_of(const std::string& name);

}  // namespace termination
