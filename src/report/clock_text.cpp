// clock_text.cpp - the time text and the date text of the status lines and the report.
#include "report/report.h"

#include <array>
#include <cstdio>

namespace report {

std::string time_text_of(const platform::LocalTime& time)
{
    int hour = time.hour;
    int minute = time.minute;
    int second = time.second;
    // Half a second or more counts as the next second, and the carry runs up to
    // the hours, which wrap from 23 to 00.
    if (time.hundredths >= 50 && ++second == 60) {
        second = 0;
        if (++minute == 60) {
            minute = 0;
            if (++hour == 24)
                hour = 0;
        }
    }
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%02d:%02d:%02d", hour, minute, second);
    return text.data();
}

std::string date_text_of(const platform::LocalTime& time)
{
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%02d-%02d-%04d", time.month, time.day, time.year);
    return text.data();
}

}  // namespace report
