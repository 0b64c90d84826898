// console_fakes.h - a console sink that keeps what it is sent and a clock that
// shows what the test sets, for consoles made in a test.
#pragma once

#include "report/report.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

// Keeps every byte the console sends.
class RecordingSink final : public report::ConsoleSink {
public:
    void write(std::string_view bytes) override { this->bytes += bytes; }
    // A test calls the signal-time paths itself, outside any handler.
    void write_from_signal(std::string_view from) const noexcept override { bytes += from; }
    mutable std::string bytes;
};

// A clock that shows what the test sets.
class SettableClock final : public report::ClockSource {
public:
    platform::LocalTime now() override { return time; }
    int64_t steady_milliseconds() override { return milliseconds; }

    platform::LocalTime time{.year = 1994, .month = 1, .day = 8, .hour = 10};
    int64_t milliseconds = 1000;
};

}  // namespace testing_support
