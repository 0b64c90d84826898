// fuzz.h - the entry functions of the fuzz targets and what the targets share.
//
// Each target holds a fast or real piece of the program against a plain form
// written in the target. The entry functions have names of their own, so that
// the replay program can hold them all; each libFuzzer program calls one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// --- fuzz_*.cpp ---

void fuzz_line_reader(const uint8_t* data, std::size_t size);
void fuzz_translate_repair(const uint8_t* data, std::size_t size);
void fuzz_plain_line_run(const uint8_t* data, std::size_t size);
void fuzz_command_line(const uint8_t* data, std::size_t size);
void fuzz_append_position(const uint8_t* data, std::size_t size);
void fuzz_field_template(const uint8_t* data, std::size_t size);
void fuzz_screen(const uint8_t* data, std::size_t size);
void fuzz_utf8_repair(const uint8_t* data, std::size_t size);
void fuzz_escape_repair(const uint8_t* data, std::size_t size);

namespace fuzz {

// --- fuzz_support.cpp ---

// Ends the process with an abort when the program and the plain form disagree:
// libFuzzer reports the abort with the input, and the replay test fails. What
// disagreed goes to standard error first, with the corpus file being replayed.
[[noreturn]] void report_mismatch(const char* what);
inline void check(bool agree, const char* what)
{
    if (!agree)
        report_mismatch(what);
}
// Names the corpus file that the replay feeds next, for report_mismatch.
void set_current_input(std::string name);

// The repair rules, step by step on the whole line: tabs go to the next stop of
// every 8 columns; a backspace at the very start goes; then the first backspace
// left is resolved, again and again, until none is left or it stands first. A
// backspace after a blank takes the blank; one before an underscore takes the
// underscore; any other takes the character before it. False when tab
// expansion passes the longest text the program holds.
[[nodiscard]] bool repaired_step_by_step(std::string_view line, std::string& out);

// The input of one run of a target, taken from the front: settings first, then
// the bytes the target works on. Past the end every byte reads as 0.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, std::size_t size);

    [[nodiscard]] bool empty() const { return m_rest.empty(); }
    [[nodiscard]] uint8_t take_byte();
    // Up to count bytes; fewer at the end. The view is valid as long as the input.
    [[nodiscard]] std::string_view take_bytes(std::size_t count);
    // Every byte not yet taken.
    [[nodiscard]] std::string_view take_rest();
    // A whole number from eight bytes, shifted right by a ninth so that small
    // numbers come as often as large ones.
    [[nodiscard]] int64_t take_number();

private:
    std::string_view m_rest;
};

}  // namespace fuzz
