// keyboard_test.cpp - decoding the bytes a terminal sends into the keys the program reads.
#include "run/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The key of an extended key: NUL and its PC scan code.
std::string extended(int scan_code)
{
    return std::string{'\0', static_cast<char>(scan_code)};
}

struct KeyCase {
    const char* name;
    std::string bytes;
    std::string key;
    std::size_t used;
};

const std::vector<KeyCase> KEY_CASES = {
    // Plain bytes are one key each.
    {"Letter", "o", "o", 1},
    {"LetterBeforeMore", "ox", "o", 1},
    {"CarriageReturn", "\r", "\r", 1},
    {"Nul", std::string(1, '\0'), std::string(1, '\0'), 1},
    {"HighByte", "\xE9", "\xE9", 1},
    {"OpenBracketAlone", "[A", "[", 1},
    // A lone ESC is Esc; so is an ESC that another key follows.
    {"LoneEsc", "\x1B", "\x1B", 1},
    {"EscBeforeALetter", "\x1B" "x", "\x1B", 1},
    {"EscBeforeEsc", "\x1B\x1B[A", "\x1B", 1},
    // Cursor keys, as sent in normal and in application mode.
    {"Up", "\x1B[A", extended(72), 3},
    {"Down", "\x1B[B", extended(80), 3},
    {"Right", "\x1B[C", extended(77), 3},
    {"Left", "\x1B[D", extended(75), 3},
    {"Home", "\x1B[H", extended(71), 3},
    {"End", "\x1B[F", extended(79), 3},
    {"UpApplicationMode", "\x1BOA", extended(72), 3},
    {"HomeApplicationMode", "\x1BOH", extended(71), 3},
    {"UpThenALetter", "\x1B[Ax", extended(72), 3},
    // Keys with a number before "~".
    {"HomeNumbered", "\x1B[1~", extended(71), 4},
    {"Insert", "\x1B[2~", extended(82), 4},
    {"Delete", "\x1B[3~", extended(83), 4},
    {"EndNumbered", "\x1B[4~", extended(79), 4},
    {"PageUp", "\x1B[5~", extended(73), 4},
    {"PageDown", "\x1B[6~", extended(81), 4},
    // Function keys.
    {"F1", "\x1BOP", extended(59), 3},
    {"F2", "\x1BOQ", extended(60), 3},
    {"F3", "\x1BOR", extended(61), 3},
    {"F4", "\x1BOS", extended(62), 3},
    {"F1Numbered", "\x1B[11~", extended(59), 5},
    {"F5", "\x1B[15~", extended(63), 5},
    {"F6", "\x1B[17~", extended(64), 5},
    {"F7", "\x1B[18~", extended(65), 5},
    {"F8", "\x1B[19~", extended(66), 5},
    {"F9", "\x1B[20~", extended(67), 5},
    {"F10", "\x1B[21~", extended(68), 5},
    {"F11", "\x1B[23~", extended(133), 5},
    {"F12", "\x1B[24~", extended(134), 5},
    {"F1LinuxConsole", "\x1B[[A", extended(59), 4},
    {"F5LinuxConsole", "\x1B[[E", extended(63), 4},
    // A modifier does not change the key.
    {"CtrlUp", "\x1B[1;5A", extended(72), 6},
    {"ShiftF5", "\x1B[15;2~", extended(63), 7},
    {"CtrlDelete", "\x1B[3;5~", extended(83), 6},
    // Keys the PC keyboard did not have give scan code 0, and still are no Esc.
    {"ShiftTab", "\x1B[Z", extended(0), 3},
    {"UnknownNumber", "\x1B[99~", extended(0), 5},
    {"UnknownApplicationKey", "\x1BOx", extended(0), 3},
    {"UnknownLinuxConsoleKey", "\x1B[[Z", extended(0), 4},
    // A sequence cut short is taken whole as an unknown key.
    {"EscBracketOnly", "\x1B[", extended(0), 2},
    {"EscOOnly", "\x1BO", extended(0), 2},
    {"ParametersWithoutFinal", "\x1B[1;5", extended(0), 5},
    {"LinuxConsoleCutShort", "\x1B[[", extended(0), 3},
};

}  // namespace

TEST(DecodeKey, TakesOneKeyAndSaysHowManyBytesItUsed)
{
    for (const KeyCase& row : KEY_CASES) {
        SCOPED_TRACE(row.name);
        std::size_t used = 99;
        const run::Key key = run::decode_key(row.bytes, used);
        EXPECT_EQ(key.text, row.key);
        EXPECT_EQ(used, row.used);
    }
}

TEST(DecodeKey, ReadsAStreamOfKeysOneAfterTheOther)
{
    std::string bytes = "a\x1B[A\x1B" "b\x1B[5~\x1BOP";
    std::vector<std::string> keys;
    while (!bytes.empty()) {
        std::size_t used = 0;
        keys.push_back(run::decode_key(bytes, used).text);
        ASSERT_GT(used, 0u);
        bytes.erase(0, used);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"a", extended(72), "\x1B", "b", extended(73), extended(59)}));
}
