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
// Makes the console known; without one, messages go straight to standard output.
void attach_console(ConsoleAccess* console);

// Fixes the low 8 bits of code as the exit status of the end that follows.
void set_exit_code(int code);

// The ordinary end of a run: releases every resource, then ends the process with
// status 0 or the code of set_exit_code.
[[noreturn]] void end_run();

// Prints the message line of number at the place of the call, releases every
// resource, and ends the process with status 255 (or the code of set_exit_code).
[[noreturn]] void raise_fatal_error(int number,
                                    SourceLocation where = SourceLocation::current());
// Raises the message for a failed system call on name.
[[noreturn]] void raise_failed_call(FailedCall call, const std::string& name,
                                    SourceLocation where = SourceLocation::current());

// Prints a further message line while resources are being released and makes the
// run end with a fatal status; used by RunResource::release.
void report_failure_while_closing(int number, Place place);

// --- exist.cpp ---

// True (-1) when a file of that name can be opened for reading right now, else 0.
// An empty name and a directory give false; the probe never ends the run.
[[nodiscard]] int EXIST(const std::string& name);

}  // namespace termination
