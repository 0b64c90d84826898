// report_file_test.cpp - the count field of the bad-byte line.
#include "report/report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Checks that count_field gives five characters: a blank, then the digits from the left, then
// blanks to fill up. Digits after the fourth are dropped without a mark, so 10000 reads the same
// as 1000 and 32767 becomes 3276.
TEST(CountField, IsABlankAndTheDigitsCutToFiveCharacters)
{
    struct Row {
        const char* name;
        int64_t count;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"Zero", 0, " 0   "},
        {"OneDigit", 3, " 3   "},
        {"TwoDigits", 10, " 10  "},
        {"ThreeDigits", 999, " 999 "},
        {"FourDigits", 1000, " 1000"},
        {"LargestThatFits", 9999, " 9999"},
        {"FiveDigitsLoseTheLast", 10000, " 1000"},
        {"FiveOtherDigits", 12345, " 1234"},
        {"MostBadBytesOfAPass", 32767, " 3276"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(report::count_field(row.count), row.expected);
    }
}
