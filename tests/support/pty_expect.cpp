// pty_expect.cpp - the modes, screens and output of a terminal run, for the checks.
#include "support/pty_expect.h"

#include "support/cli_expect.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace testing_support {

namespace {

// Takes a run of digits from the front of text; false when there is none.
bool take_number(std::string_view& text)
{
    // The digits are counted first and cut off in one go, so text is unchanged when there are
    // none. The loop relies on has_shape being false at the end of text.
    std::size_t length = 0;
    while (has_shape(text, length, "d"))
        ++length;
    text.remove_prefix(length);
    return length > 0;
}

// True when output ends with the scroll region reset and one cursor position.
bool ends_with_region_reset(std::string_view output)
{
    constexpr std::string_view RESET = "\x1b[r\x1b[";
    // The last reset counts, so earlier ones in the run do not matter.
    const std::size_t reset = output.rfind(RESET);
    if (reset == std::string_view::npos)
        return false;
    // For an ending of ESC [r ESC [24;1H the rest is "24;1H": 24, the semicolon and 1 are taken,
    // and exactly "H" must remain, so any byte after the position fails the check.
    std::string_view rest = output.substr(reset + RESET.size());
    if (!take_number(rest) || rest.empty() || rest.front() != ';')
        return false;
    rest.remove_prefix(1);
    return take_number(rest) && rest == "H";
}

}  // namespace

std::string describe_modes(const struct termios& modes)
{
    char flags[160];
    std::snprintf(flags, sizeof flags, "iflag=%#o oflag=%#o cflag=%#o lflag=%#o ispeed=%u ospeed=%u cc=",
                  static_cast<unsigned>(modes.c_iflag), static_cast<unsigned>(modes.c_oflag),
                  static_cast<unsigned>(modes.c_cflag), static_cast<unsigned>(modes.c_lflag),
                  static_cast<unsigned>(::cfgetispeed(&modes)), static_cast<unsigned>(::cfgetospeed(&modes)));
    std::string text = flags;
    // Every slot goes in as a number, so a change to any control character shows when two texts
    // are compared.
    for (std::size_t i = 0; i < NCCS; ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(static_cast<unsigned>(modes.c_cc[i]));
    }
    return text;
}

std::vector<std::string> mask_times(std::vector<std::string> rows)
{
    constexpr std::string_view TIME_SHAPE = "dd:dd:dd";
    for (std::string& row : rows) {
        // Adding to start, rather than subtracting from the row's size, keeps a row shorter than a
        // time from wrapping round.
        for (std::size_t start = 0; start + TIME_SHAPE.size() <= row.size(); ++start) {
            // The mask is as long as the time, so the columns after it stay where they were.
            if (has_shape(row, start, TIME_SHAPE))
                row.replace(start, TIME_SHAPE.size(), "##:##:##");
        }
    }
    return rows;
}

std::vector<std::string> terminal_stream_lines(std::string output)
{
    // A program's own CR LF arrives as CR CR LF; one CR is dropped from each.
    for (std::size_t at = output.find("\r\r\n"); at != std::string::npos; at = output.find("\r\r\n", at))
        output.erase(at, 1);
    return console_lines(output);
}

std::string visible(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and be taken for control
        // bytes; unsigned, they pass through unchanged.
        const auto code = static_cast<unsigned char>(byte);
        if (code == 0x1B) {
            text += "\\e";
        } else if (code == '\r') {
            text += "\\r";
        } else if (code == '\n') {
            text += "\\n";
        } else if (code < 0x20 || code == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
            text += escaped;
        } else {
            text += byte;
        }
    }
    return text;
}

void expect_terminal_put_back(const PtyResult& result)
{
    EXPECT_EQ(describe_modes(result.modes_after), describe_modes(result.modes_before));
    const std::string_view output = result.output;
    // Output shorter than 48 bytes is shown whole, as the unsigned subtraction would wrap.
    const std::size_t tail = output.size() > 48 ? output.size() - 48 : 0;
    EXPECT_TRUE(ends_with_region_reset(output))
        << "the output ends with: " << visible(output.substr(tail));
}

}  // namespace testing_support
