// display_width_table_test.cpp - the built-in display widths against the C library's, over every code point.
//
// The C library's widths come from its C.UTF-8 locale, which only this test
// reads; the program reads no locale. The code points compared are the ones
// that both UnicodeData.txt assigns and the C library gives a width.
#include "clean/clean.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* UNICODE_DATA = "/usr/share/unicode/UnicodeData.txt";

// Where the table and the C library may differ, and why. The widths that the
// table's rules set apart (format characters none, spacing marks one) agree.
struct AllowedDifference {
    char32_t first;
    char32_t last;
    const char* reason;
};

const std::vector<AllowedDifference> ALLOWED_DIFFERENCES = {
    // Every code point below 128 counts one column, as every byte does in line
    // repair; the C library gives NUL none (a line as read holds no NUL).
    {0x0000, 0x0000, "NUL: one column as every byte below 128"},
    // East Asian Width A (ambiguous): one column here, as every other ambiguous
    // character; the C library counts these circled numbers two.
    {0x3248, 0x324F, "circled numbers on black squares: ambiguous width, one column"},
    // East Asian Width N in Unicode 15.0 (they become wide in a later version);
    // the C library counts them two already.
    {0x4DC0, 0x4DFF, "Yijing hexagram symbols: neutral width in this version of Unicode"},
};

// The code points UnicodeData.txt assigns, its ranges of First and Last taken whole.
std::vector<char32_t> assigned_code_points(std::ifstream& data)
{
    std::vector<char32_t> assigned;
    std::string line;
    char32_t range_start = 0;
    while (std::getline(data, line)) {
        const std::size_t name_end = line.find(';', line.find(';') + 1);
        const auto code_point = static_cast<char32_t>(std::stoul(line.substr(0, line.find(';')), nullptr, 16));
        const std::string name = line.substr(line.find(';') + 1, name_end - line.find(';') - 1);
        if (name.ends_with(", First>")) {
            range_start = code_point;
            continue;
        }
        for (char32_t member = name.ends_with(", Last>") ? range_start : code_point; member <= code_point; ++member)
            assigned.push_back(member);
    }
    return assigned;
}

const AllowedDifference* allowed_difference(char32_t code_point)
{
    for (const AllowedDifference& row : ALLOWED_DIFFERENCES) {
        if (code_point >= row.first && code_point <= row.last)
            return &row;
    }
    return nullptr;
}

}  // namespace

TEST(DisplayWidthTable, AgreesWithTheCLibraryOnEveryAssignedCodePoint)
{
    std::ifstream data(UNICODE_DATA);
    if (!data)
        GTEST_SKIP() << "needs " << UNICODE_DATA << " (Debian: unicode-data)";
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        GTEST_SKIP() << "needs the C.UTF-8 locale";
    // The allowed differences that the C library still shows.
    std::map<const AllowedDifference*, int> seen;
    std::size_t compared = 0;
    for (const char32_t code_point : assigned_code_points(data)) {
        const int expected = wcwidth(static_cast<wchar_t>(code_point));
        if (expected < 0)
            continue;
        ++compared;
        const int width = clean::display_width(code_point);
        if (width == expected)
            continue;
        if (const AllowedDifference* allowed = allowed_difference(code_point); allowed != nullptr) {
            ++seen[allowed];
            continue;
        }
        ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(code_point) << ": " << width << " columns, the C library "
                      << expected;
    }
    std::setlocale(LC_CTYPE, "C");
    // Most of what the table holds is compared, and no allowed difference is stale.
    EXPECT_GT(compared, 100000U);
    for (const AllowedDifference& row : ALLOWED_DIFFERENCES)
        EXPECT_TRUE(seen.contains(&row)) << row.reason << ": no longer a difference";
}
