// run_end.cpp - the registry of what a run holds, end_run and raise_fatal_error.
//
// The registry is the program's one deliberate global: a fatal end does not
// unwind the stack, so whatever must be undone is listed here and released in
// reverse order, channels first (their buffered output written), system state last.
#include "termination/termination.h"

#include "platform/characters.h"
#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace termination {

namespace {

// A resource stays listed until its release has returned, so that a signal in
// the middle of a release still puts back what that release had yet to do.
struct HeldResource {
    RunResource* volatile resource = nullptr;
    ResourceKind kind = ResourceKind::File;
    bool releasing = false;  // its release has begun: it is never begun twice
};

// A run holds a handful; a fixed list can be walked by a signal handler.
constexpr std::size_t MOST_HELD = 16;
std::array<HeldResource, MOST_HELD> s_held;
volatile std::size_t s_held_count = 0;
ConsoleAccess* s_console = nullptr;
int s_console_fd = platform::STANDARD_OUTPUT;
// Whether a fatal end writes its line on standard error too: not before the
// console is known, and not where standard error is the console's file.
bool s_error_lines = false;
bool s_exit_code_set = false;
int s_exit_code = 0;
bool s_failed = false;
bool s_ending = false;

using platform::LINE_END;

// The console may need memory to show what it holds; when there is none left,
// the bytes go straight to standard output, so a message line always comes.
void write_direct(std::string_view bytes)
{
    if (s_console != nullptr) {
        try {
            s_console->write_direct(bytes);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    platform::write_console(s_console_fd, bytes);
}

void bring_console_up_to_date()
{
    if (s_console == nullptr)
        return;
    try {
        s_console->bring_up_to_date();
    } catch (const std::bad_alloc&) {
    }
}

void print_message_line(int number, Place place)
{
    bring_console_up_to_date();
    std::array<char, MESSAGE_LINE_SIZE> line{};
    std::array<char, MESSAGE_LINE_SIZE + 2 * LINE_END.size()> text{};
    const std::string_view message = format_message_line(number, place, line);
    std::size_t length = 0;
    for (const std::string_view piece : {LINE_END, message, LINE_END}) {
        std::copy(piece.begin(), piece.end(), text.begin() + static_cast<std::ptrdiff_t>(length));
        length += piece.size();
    }
    write_direct({text.data(), length});
}

// Releases the resources of one kind, newest first. Each is marked before it is
// released, so a failure inside cannot release it twice.
void release_all(ResourceKind kind)
{
    for (std::size_t i = s_held_count; i-- > 0;) {
        HeldResource& held = s_held[i];
        RunResource* const resource = held.resource;
        if (resource == nullptr || held.kind != kind || held.releasing)
            continue;
        held.releasing = true;
        // Out of memory, a release does what it can without; the rest still runs.
        try {
            resource->release();
        } catch (const std::bad_alloc&) {
            s_failed = true;
        }
        held.resource = nullptr;
    }
}

// The final prompt of a fatal end, shown only when a person sits at the terminal.
void wait_for_any_key()
{
    if (s_console_fd != platform::STANDARD_OUTPUT || !platform::is_terminal(platform::STANDARD_INPUT) ||
        !platform::is_terminal(platform::STANDARD_OUTPUT))
        return;
    if (s_console != nullptr && !s_console->takes_keys_from_terminal())
        return;
    std::string prompt(LINE_END);
    prompt += PRESS_ANY_KEY;
    write_direct(prompt);
    bring_console_up_to_date();
    platform::pause_milliseconds(100);
    platform::discard_typed_ahead(platform::STANDARD_INPUT);
    char key[16];
    (void)platform::read_some(platform::STANDARD_INPUT, key);
    // A function key leaves the rest of its sequence behind; it is not a second key.
    platform::pause_milliseconds(20);
    platform::discard_typed_ahead(platform::STANDARD_INPUT);
    write_direct(LINE_END);
}

// The text of the line on standard error for a message that nothing else describes.
std::string_view default_error_text(int number)
{
    if (number == OUT_OF_STRING_SPACE)
        return error_texts::OUT_OF_MEMORY;
    return message_text(number);
}

[[noreturn]] void finish(int default_status)
{
    release_all(ResourceKind::System);
    if (s_exit_code_set)
        platform::exit_process(s_exit_code);
    platform::exit_process(s_failed ? 255 : default_status);
}

// A fatal end: the message line on the console, the line on standard error,
// everything released, and status 255 unless one was fixed before.
[[noreturn]] void end_fatally(int number, Place place, std::string_view name, std::string_view text)
{
    if (s_ending) {
        // Only a release that broke its own rule gets here; report and go on ending.
        report_failure_while_closing(number, place);
        write_error_line(name, text);
        finish(255);
    }
    s_ending = true;
    s_failed = true;
    print_message_line(number, place);
    write_error_line(name, text);
    release_all(ResourceKind::File);
    wait_for_any_key();
    finish(255);
}

}  // namespace

void hold_resource(RunResource& resource, ResourceKind kind)
{
    // Places left empty at the end are taken again; the count shrinks first, so
    // that a signal handler never walks a place being filled.
    std::size_t count = s_held_count;
    while (count > 0 && s_held[count - 1].resource == nullptr)
        s_held_count = --count;
    if (count == MOST_HELD)
        std::abort();  // a fault of the program: it holds a few resources only
    s_held[count].kind = kind;
    s_held[count].releasing = false;
    s_held[count].resource = &resource;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    s_held_count = count + 1;
}

void drop_resource(RunResource& resource)
{
    for (std::size_t i = 0; i < s_held_count; ++i) {
        if (s_held[i].resource == &resource)
            s_held[i].resource = nullptr;
    }
}

void release_all_from_signal() noexcept
{
    for (std::size_t i = s_held_count; i-- > 0;) {
        if (RunResource* const resource = s_held[i].resource; resource != nullptr)
            resource->release_from_signal();
    }
}

void suspend_all_from_signal() noexcept
{
    for (std::size_t i = s_held_count; i-- > 0;) {
        if (RunResource* const resource = s_held[i].resource; resource != nullptr)
            resource->suspend_from_signal();
    }
}

void resume_all_from_signal() noexcept
{
    for (std::size_t i = 0; i < s_held_count; ++i) {
        if (RunResource* const resource = s_held[i].resource; resource != nullptr)
            resource->resume_from_signal();
    }
}

void attach_console(ConsoleAccess* console, int descriptor)
{
    s_console = console;
    s_console_fd = descriptor;
    // Standard error that is not open now may become a file of the run later.
    s_error_lines = descriptor != platform::STANDARD_ERROR &&
                    platform::status_of_fd(platform::STANDARD_ERROR).kind != platform::FileKind::Missing &&
                    !platform::same_open_file(descriptor, platform::STANDARD_ERROR);
}

void write_error_line(std::string_view name, std::string_view text) noexcept
{
    if (!s_error_lines)
        return;
    constexpr std::string_view SEPARATOR = ": ";
    std::array<std::string_view, 6> pieces{error_texts::PROGRAM, SEPARATOR};
    std::size_t count = 2;
    if (!name.empty()) {
        pieces[count++] = name;
        pieces[count++] = SEPARATOR;
    }
    pieces[count++] = text;
    pieces[count++] = "\n";
    // Standard error is no file of the run: a line it does not take is dropped.
    (void)platform::write_fully(platform::STANDARD_ERROR, std::span<const std::string_view>(pieces.data(), count));
}

void set_exit_code(int code)
{
    s_exit_code = code & 0xFF;
    s_exit_code_set = true;
}

void end_run()
{
    s_ending = true;
    release_all(ResourceKind::File);
    finish(0);
}

void raise_fatal_error(int number, SourceLocation where)
{
    end_fatally(number, place_of(where), {}, default_error_text(number));
}

void raise_described_error(int number, std::string_view name, std::string_view text, SourceLocation where)
{
    end_fatally(number, place_of(where), name, text);
}

void raise_failed_call(FailedCall call, const std::string& name, SourceLocation where)
{
    if (call.error == ENOENT)
        call.directory = platform::directory_exists_for(name) ? Directory::Exists : Directory::Missing;
    std::array<char, ERROR_TEXT_SIZE> text{};
    end_fatally(message_number_for(call), place_of(where), name, error_text(call.error, text));
}

void report_failure_while_closing(int number, Place place)
{
    s_failed = true;
    print_message_line(number, place);
}

void report_failed_call_while_closing(const FailedCall& call, const std::string& name, Place place)
{
    report_failure_while_closing(message_number_for(call), place);
    std::array<char, ERROR_TEXT_SIZE> text{};
    write_error_line(name, error_text(call.error, text));
}

}  // namespace termination
