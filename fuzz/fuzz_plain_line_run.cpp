// fuzz_plain_line_run.cpp - the run of plain lines found many bytes at a time, held against taking the lines one by
// one, and the same run in the steps of AVX2 and in the widest steps, of DOS and of Unix lines.
//
// The first two bytes of the input give the longest line the run may take (0:
// the text limit); the rest is the bytes to look at.
#include "fuzz.h"

#include "clean/clean.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t STEP = 32;

// The whole plain lines at the start of bytes, one at a time: their lengths
// with their line ends.
std::vector<std::size_t> plain_lines_one_by_one(std::string_view bytes)
{
    std::vector<std::size_t> lines;
    for (;;) {
        std::size_t plain = 0;
        while (plain < bytes.size() && bytes[plain] >= ' ' && bytes[plain] <= '}')
            ++plain;
        if (plain + 1 >= bytes.size() || bytes[plain] != '\r' || bytes[plain + 1] != '\n')
            return lines;
        lines.push_back(plain + 2);
        bytes.remove_prefix(plain + 2);
    }
}

}  // namespace

void fuzz_plain_line_run(const uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    const std::size_t low = in.take_byte();
    const std::size_t given = low | static_cast<std::size_t>(in.take_byte()) << 8;
    const std::size_t longest_line = given == 0 ? clean::TEXT_LIMIT : given;
    const std::string_view bytes = in.take_rest();

    const clean::PlainLineRun run = clean::plain_line_run(bytes, longest_line);
    const std::vector<std::size_t> whole = plain_lines_one_by_one(bytes);
    // The steps of AVX2 take the same run as the widest the processor has.
    const clean::PlainLineRun narrower = clean::plain_line_run(bytes, longest_line, clean::WideSteps::Avx2AtMost);
    fuzz::check(narrower.length == run.length && narrower.count == run.count,
                "plain_line_run takes another run in the steps of AVX2");
    const clean::PlainLineRun unix_run = clean::plain_lf_line_run(bytes, longest_line);
    const clean::PlainLineRun unix_narrower =
        clean::plain_lf_line_run(bytes, longest_line, clean::WideSteps::Avx2AtMost);
    fuzz::check(unix_narrower.length == unix_run.length && unix_narrower.count == unix_run.count,
                "plain_lf_line_run takes another run in the steps of AVX2");

    // The run is the first run.count of the whole plain lines, each shorter
    // than the longest line.
    std::size_t length = 0;
    int64_t count = 0;
    while (length < run.length && count < static_cast<int64_t>(whole.size())) {
        const std::size_t line = whole[static_cast<std::size_t>(count++)];
        fuzz::check(line - 2 < longest_line, "plain_line_run takes a line as long as the longest line");
        length += line;
    }
    fuzz::check(length == run.length, "plain_line_run ends inside a line, or past the plain lines");
    fuzz::check(count == run.count, "plain_line_run counts other lines than it takes");

    // Where no line comes near the longest line and the bytes hold a step,
    // every whole plain line is taken. A step stops short once the open line,
    // with the whole step, could reach the longest line: that needs room for a
    // line and a step.
    const std::size_t longest_whole = whole.empty() ? 0 : *std::max_element(whole.begin(), whole.end());
    if (bytes.size() < STEP || longest_line < longest_whole + STEP)
        return;
    std::size_t all = 0;
    for (const std::size_t line : whole)
        all += line;
    fuzz::check(run.length == all, "plain_line_run stops before a line that is not plain");
}
