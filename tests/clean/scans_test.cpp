// scans_test.cpp - the scan for the bytes at which the line rules stop.
#include "clean/clean.h"

#include <gtest/gtest.h>

#include <string>

TEST(StopFreePrefixLength, StopsAtTheFirstStopByteAtEveryOffset)
{
    using clean::StopBytes;
    struct Row {
        const char* name;
        StopBytes stops;
        char byte;
        bool stops_there;
    };
    const Row rows[] = {
        {"NUL in DOS text", StopBytes::NulCrCtrlZ, '\0', true},
        {"CR in DOS text", StopBytes::NulCrCtrlZ, '\r', true},
        {"Ctrl-Z in DOS text", StopBytes::NulCrCtrlZ, '\x1a', true},
        {"LF in DOS text", StopBytes::NulCrCtrlZ, '\n', false},
        {"NUL in Unix text", StopBytes::NulCrLf, '\0', true},
        {"CR in Unix text", StopBytes::NulCrLf, '\r', true},
        {"LF in Unix text", StopBytes::NulCrLf, '\n', true},
        {"Ctrl-Z in Unix text", StopBytes::NulCrLf, '\x1a', false},
        {"a byte above 127", StopBytes::NulCrLf, '\xc9', false},
    };
    // Long enough for the widest steps and their tails.
    const std::string ordinary(100, 'o');
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(clean::stop_free_prefix_length(ordinary, row.stops), ordinary.size());
        for (std::size_t position = 0; position < ordinary.size(); ++position) {
            std::string bytes = ordinary;
            bytes[position] = row.byte;
            SCOPED_TRACE(testing::Message() << "at " << position);
            EXPECT_EQ(clean::stop_free_prefix_length(bytes, row.stops), row.stops_there ? position : bytes.size());
        }
    }
}
