// clock_text_test.cpp - the time text and the date text made from a local time.
#include "report/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The date is fixed because the time text shows none of it, so the rows differ only in time of
// day.
platform::LocalTime at(int hour, int minute, int second, int hundredths)
{
    return {.year = 1994, .month = 1, .day = 8, .hour = hour, .minute = minute, .second = second,
            .hundredths = hundredths};
}

}  // namespace

TEST(TimeText, RoundsHundredthsToTheNearestSecond)
{
    struct Row {
        const char* name;
        platform::LocalTime time;
        std::string expected;
    };
    // Rows sit on both sides of the half second: 49 hundredths keep 14:03:07, 50 give 14:03:08. A
    // round-up can carry through every field, as 09:59:59.99 becomes 10:00:00, and 23:59:59.50
    // wraps to 00:00:00 rather than reading 24:00:00.
    const std::vector<Row> rows = {
        {"QuarterPastNine", at(9, 15, 0, 0), "09:15:00"},
        {"Midnight", at(0, 0, 0, 0), "00:00:00"},
        {"FortyNineHundredthsRoundDown", at(14, 3, 7, 49), "14:03:07"},
        {"FiftyHundredthsRoundUp", at(14, 3, 7, 50), "14:03:08"},
        {"CarryIntoTheMinutes", at(14, 3, 59, 50), "14:04:00"},
        {"CarryIntoTheHours", at(9, 59, 59, 99), "10:00:00"},
        {"LastSecondOfTheDayRoundsDown", at(23, 59, 59, 49), "23:59:59"},
        {"LastSecondOfTheDayWrapsToMidnight", at(23, 59, 59, 50), "00:00:00"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the trace names the row that failed.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(report::time_text_of(row.time), row.expected);
    }
}

TEST(DateText, IsMonthDayAndFourDigitYear)
{
    struct Row {
        const char* name;
        platform::LocalTime time;
        std::string expected;
    };
    // The time fields are left out since the text holds only the date; single digits are padded,
    // so month 1 and day 8 give 01-08.
    const std::vector<Row> rows = {
        {"EighthOfJanuary1994", {.year = 1994, .month = 1, .day = 8}, "01-08-1994"},
        {"LastDayOfTheYear", {.year = 2024, .month = 12, .day = 31}, "12-31-2024"},
        {"LeapDay", {.year = 2000, .month = 2, .day = 29}, "02-29-2000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(report::date_text_of(row.time), row.expected);
    }
}
