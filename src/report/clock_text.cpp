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

const std::string& TimeText::at(int64_t wall, ClockSource& clock)
{
    // The rounded second changes at every half second; until the next one the
    // text stays as it is.
    if (wall >= 0 && wall < m_right_until)
        return m_text;
    m_right_until = wall < 0 ? -1 : (wall + 500) / 1000 * 1000 + 500;
    const platform::LocalTime now = clock.now();
    const int64_t key = ((now.hour * 60 + now.minute) * 60 + now.second) * 2 + (now.hundredths >= 50 ? 1 : 0);
    if (key != m_key) {
        m_text = time_text_of(now);
        m_key = key;
        ++m_serial;
    }
    return m_text;
}

}  // namespace report
