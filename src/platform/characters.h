// characters.h - the bytes that the program's rooms name alike, and upper-casing.
//
// The program works on bytes of code page 437, never on a locale's characters:
// a capital is a to z made A to Z, and nothing else changes.
#pragma once

#include <string>
#include <string_view>

namespace platform {

constexpr char NUL = 0;
constexpr char BEL = 7;
constexpr char BACKSPACE = 8;
constexpr char TAB = 9;
constexpr char LF = 10;
constexpr char FORM_FEED = 12;
constexpr char CR = 13;
constexpr char CTRL_Z = 26;
constexpr char ESC = 27;
constexpr char BLANK = ' ';

// The line end the program writes, in files and on the console.
constexpr std::string_view LINE_END = "\r\n";
// The line end of Unix text.
constexpr std::string_view UNIX_LINE_END = "\n";

// a to z as capitals; every other byte as it is.
[[nodiscard]] constexpr char capital_of(char byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

[[nodiscard]] inline std::string upper_cased(std::string_view text)
{
    std::string upper(text);
    for (char& byte : upper)
        byte = capital_of(byte);
    return upper;
}

}  // namespace platform
