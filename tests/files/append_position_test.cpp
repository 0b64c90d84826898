// append_position_test.cpp - where a record joins a report: over the first
// Ctrl-Z of the report's tail, else after its end.
#include "files/files.h"

#include <gtest/gtest.h>

#include <string_view>

TEST(AppendPosition, OverTheFirstCtrlZOfTheTailElseAfterTheEnd)
{
    struct Case {
        std::string_view tail;
        int64_t size;
        int64_t expected;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {""sv, 0, 0},                            // an empty report, and an empty view with no bytes
        {std::string_view(), 500, 500},          // no tail read at all
        {"record\r\n"sv, 8, 8},                  // no mark: after the end
        {"record\r\n\x1a"sv, 1009, 1008},        // over the mark that ends the report
        {"a\x1a" "b\x1a"sv, 4, 1},               // over the first of two marks
        {"\x1a" "rest"sv, 1000, 995},            // the tail starts 995 bytes in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", tail of " << c.tail.size());
        EXPECT_EQ(files::append_position(c.tail, c.size), c.expected);
    }
}
