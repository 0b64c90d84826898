// clock.cpp - the local time of day and a steady millisecond count.
#include "platform/platform.h"

#include <ctime>

namespace platform {

namespace {

// The broken-down local time is only worked out again when the second changes,
// since the status line asks for the time after every line.
time_t s_cached_second = -1;
struct tm s_cached_fields {};

}  // namespace

LocalTime local_time_now()
{
    // The coarse clock costs a fraction of the precise one and is exact to a few
    // milliseconds, far finer than the half second at which the time text rounds.
    struct timespec now {};
    (void)::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec != s_cached_second) {
        if (::localtime_r(&now.tv_sec, &s_cached_fields) == nullptr)
            s_cached_fields = {};
        s_cached_second = now.tv_sec;
    }
    LocalTime time;
    time.year = s_cached_fields.tm_year + 1900;
    time.month = s_cached_fields.tm_mon + 1;
    time.day = s_cached_fields.tm_mday;
    time.hour = s_cached_fields.tm_hour;
    time.minute = s_cached_fields.tm_min;
    time.second = s_cached_fields.tm_sec;
    time.hundredths = static_cast<int>(now.tv_nsec / 10000000L);
    return time;
}

int64_t steady_milliseconds()
{
    struct timespec now {};
    (void)::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000L;
}


int64_t wall_milliseconds()
{
    struct timespec now {};
    (void)::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000L;
}

}  // namespace platform
