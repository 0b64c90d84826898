// fuzz_append_position.cpp - where a record joins a report, held against a plain search of the report's tail.
//
// The input's first eight bytes give how many bytes of the report lie before
// its tail; the next ones, up to 128 of them, are the tail.
#include "fuzz.h"

#include "files/files.h"
#include "platform/characters.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using platform::CTRL_Z;
constexpr std::size_t TAIL_LENGTH = 128;  // the most of the report's end that is searched

}  // namespace

void fuzz_append_position(const uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    // Kept far below the largest file size, so that adding the tail cannot overflow.
    const int64_t before_tail = in.take_number() & ((int64_t{1} << 48) - 1);
    const std::string_view given = in.take_bytes(TAIL_LENGTH);
    // A buffer exactly as long as the tail, so that reading past it is caught.
    const std::vector<char> tail(given.begin(), given.end());
    const int64_t report_size = before_tail + static_cast<int64_t>(tail.size());

    int64_t expected = report_size;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (tail[i] == CTRL_Z) {
            expected = before_tail + static_cast<int64_t>(i);
            break;
        }
    }
    const int64_t position = files::append_position({tail.data(), tail.size()}, report_size);
    fuzz::check(position == expected, "append_position is not over the first Ctrl-Z of the tail, or after the end");
}
