// line_runs_test.cpp - the runs of whole plain lines of DOS and Unix text, held
// against taking the lines one by one.
#include "clean/clean.h"

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The whole plain lines ended by an LF at the start of bytes, one at a time:
// the lengths with their line ends.
std::vector<std::size_t> plain_lf_lines_one_by_one(std::string_view bytes)
{
    std::vector<std::size_t> lines;
    for (;;) {
        const std::size_t plain = clean::plain_prefix_length(bytes);
        if (plain >= bytes.size() || bytes[plain] != '\n')
            return lines;
        lines.push_back(plain + 1);
        bytes.remove_prefix(plain + 1);
    }
}

// The same for DOS text, whose plain lines end with CR LF.
std::vector<std::size_t> plain_lines_one_by_one(std::string_view bytes)
{
    std::vector<std::size_t> lines;
    for (;;) {
        const std::size_t plain = clean::plain_prefix_length(bytes);
        if (plain + 1 >= bytes.size() || bytes[plain] != '\r' || bytes[plain + 1] != '\n')
            return lines;
        lines.push_back(plain + 2);
        bytes.remove_prefix(plain + 2);
    }
}

std::string repeated_text(const std::string& text, int count)
{
    std::string repeated;
    for (int i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

// A copy of some bytes that starts offset bytes (0 to 63) past a boundary of
// 64, as the bytes of a block may: the wide steps find their way to such a
// boundary first. Nothing after the copy may be read.
class PlacedBytes {
public:
    PlacedBytes(std::string_view bytes, std::size_t offset)
        : m_storage(std::make_unique<char[]>(bytes.size() + 64)), m_size(bytes.size())
    {
        const auto address = reinterpret_cast<std::uintptr_t>(m_storage.get());
        m_start = (offset + 64 - address % 64) % 64;
        std::copy(bytes.begin(), bytes.end(), m_storage.get() + m_start);
        ASAN_POISON_MEMORY_REGION(m_storage.get() + m_start + m_size, 64 - m_start);
    }
    PlacedBytes(const PlacedBytes&) = delete;
    PlacedBytes& operator=(const PlacedBytes&) = delete;
    ~PlacedBytes() { ASAN_UNPOISON_MEMORY_REGION(m_storage.get() + m_start + m_size, 64 - m_start); }

    [[nodiscard]] std::string_view view() const { return {m_storage.get() + m_start, m_size}; }

private:
    std::unique_ptr<char[]> m_storage;
    std::size_t m_size;
    std::size_t m_start = 0;
};

using RunOf = clean::PlainLineRun (*)(std::string_view, std::size_t, clean::WideSteps);

// Bytes, and the run of plain lines they must give.
struct RunRow {
    const char* name;
    std::string bytes;
    std::size_t length;
    int64_t count;
};

// The run of each row, its bytes placed at every distance from a boundary of 64.
void expect_runs_at_every_place(std::span<const RunRow> rows, RunOf run_of)
{
    for (const RunRow& row : rows) {
        for (std::size_t offset = 0; offset < 64; ++offset) {
            SCOPED_TRACE(testing::Message() << row.name << ", " << offset << " past a boundary");
            const PlacedBytes bytes(row.bytes, offset);
            const clean::PlainLineRun run = run_of(bytes.view(), clean::TEXT_LIMIT, clean::WideSteps::Best);
            EXPECT_EQ(run.length, row.length);
            EXPECT_EQ(run.count, row.count);
        }
    }
}

}  // namespace

TEST(PlainLfLineRun, TakesWholePlainLinesUpToWhatBreaksThem)
{
    // A step of 32 bytes of whole lines, then a line with something wrong, then
    // more whole lines that must not be taken.
    const std::string step = "abcdefghijklmno}\n";
    const std::string good = step.substr(0, 15) + "\n" + step.substr(0, 15) + "\n";
    ASSERT_EQ(good.size(), 32u);
    const RunRow rows[] = {
        {"only whole lines", good + good, 64, 4},
        {"empty lines", good + std::string(32, '\n'), 64, 34},
        {"an LF first", "\n" + good.substr(1) + good, 64, 5},
        {"LF across the step, lines after the last whole step", good + std::string(32, 'x') + "\n" + good, 97, 5},
        {"a bad line after whole lines in a step", good + "ab\nc\td\n" + good, 35, 3},
        {"a bad line after the last whole step", good + good + "ab\nc\r", 67, 5},
        {"a partial line after them", good + "abc", 32, 2},
        {"a CR LF", good + "ab\r\ncd\n" + good, 32, 2},
        {"a lone CR", good + "ab\rcd\n" + good, 32, 2},
        {"a tab", good + "a\tb\n" + good, 32, 2},
        {"a tilde", good + "a~b\n" + good, 32, 2},
        {"a byte above 127", good + "a\xc9" "b\n" + good, 32, 2},
        {"a NUL", good + std::string("a\0b\n", 4) + good, 32, 2},
        {"a Ctrl-Z", good + "a\x1a" "b\n" + good, 32, 2},
        {"a CR in the wide step", std::string(63, 'x') + "\r\n" + good + good + good, 0, 0},
        {"the wide steps", good + good + good + good + good, 160, 10},
        {"shorter than a step", good.substr(1), 0, 0},
        {"nothing", "", 0, 0},
    };
    expect_runs_at_every_place(rows, clean::plain_lf_line_run);
}

TEST(PlainLfLineRun, LeavesALineAsLongAsTheLimitToTheLineByLineWay)
{
    const std::string bytes = "ab\n" + std::string(60, 'x') + "\n" + std::string(200, 'y');
    EXPECT_EQ(clean::plain_lf_line_run(bytes, 100).length, 64u);
    const clean::PlainLineRun limited = clean::plain_lf_line_run(bytes, 40);
    EXPECT_EQ(limited.length, 3u);
    EXPECT_EQ(limited.count, 1);
}

TEST(PlainLineRun, TakesWholePlainLinesUpToWhatBreaksThem)
{
    // A step of 32 bytes of whole lines, then a line with something wrong, then
    // more whole lines that must not be taken.
    const std::string step = "abcdefghijklm}\r\n";
    const std::string good = step + step;
    const RunRow rows[] = {
        {"only whole lines", good + good, 64, 4},
        {"empty lines", good + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", 64, 18},
        {"CR LF across the step, lines after the last whole step", good + std::string(31, 'x') + "\r\n" + good, 97,
         5},
        {"a bad line after whole lines in a step", good + "ab\r\nc\td\r\n" + good, 36, 3},
        {"a lone CR after the last whole step", good + good + "ab\r\ncd\rx", 68, 5},
        {"a CR that ends the bytes", good + good + "ab\r", 64, 4},
        {"a lone CR that ends the step", good + std::string(31, 'x') + "\rx\n" + good, 32, 2},
        {"a partial line after them", good + "abc", 32, 2},
        {"a lone CR", good + "ab\rcd\r\n" + good, 32, 2},
        {"a lone LF", good + "ab\ncd\r\n" + good, 32, 2},
        {"CR CR LF", good + "ab\r\r\n" + good, 32, 2},
        {"LF CR", good + "ab\n\r" + good, 32, 2},
        {"a tab", good + "a\tb\r\n" + good, 32, 2},
        {"a tilde", good + "a~b\r\n" + good, 32, 2},
        {"a byte above 127", good + "a\xc9" "b\r\n" + good, 32, 2},
        {"a NUL", good + std::string("a\0b\r\n", 5) + good, 32, 2},
        {"a Ctrl-Z", good + "a\x1a" "b\r\n" + good, 32, 2},
        // Inputs of 128 bytes and more also go in steps of 64 where the
        // processor has AVX2; a CR that ends the first such step has its LF in
        // the next.
        {"CR LF across the wide step", std::string(63, 'x') + "\r\n" + good + good + good, 161, 7},
        {"a lone CR that ends the wide step", std::string(63, 'x') + "\rx\r\n" + good + good + good, 0, 0},
        {"an LF first", "\n" + good + good + good + good, 0, 0},
        {"shorter than a step", good.substr(1), 0, 0},
        {"nothing", "", 0, 0},
    };
    expect_runs_at_every_place(rows, clean::plain_line_run);
}

TEST(PlainLineRun, LeavesALineAsLongAsTheLimitToTheLineByLineWay)
{
    const std::string short_line = "ab\r\n";
    const std::string bytes = short_line + std::string(60, 'x') + "\r\n" + std::string(64, 'y');
    // Steps end at 32, 64 and 96: the line's LF at 65 is seen in the third, 92
    // bytes after the line began.
    // The line of 60 characters is taken with room to spare, not once the limit is 40.
    EXPECT_EQ(clean::plain_line_run(bytes, 100).length, 66u);
    const clean::PlainLineRun limited = clean::plain_line_run(bytes, 40);
    EXPECT_EQ(limited.length, 4u);
    EXPECT_EQ(limited.count, 1);
}

TEST(PlainLineRun, AgreesWithTakingTheLinesOneByOneForEitherLineEnd)
{
    // Blocks of short lines, now and then with a byte that breaks one, from a
    // fixed seed, placed at each of a few distances from a boundary of 64. The
    // run must be the whole plain lines that the one-by-one way finds, all of
    // them once the block holds a step of 32 bytes.
    // Among the breakers, bytes whose low seven bits are a CR and an LF.
    struct Kind {
        const char* name;
        std::string line_end;
        RunOf run_of;
        std::vector<std::size_t> (*one_by_one)(std::string_view);
        std::string breakers;
        clean::WideSteps widest;
    };
    const std::string dos_breakers("\r\n\t~\xc9\x8a\x8d\x1a\0", 9);
    const std::string unix_breakers("\r\t~\xc9\x8a\x8d\x1a\0", 8);
    const Kind kinds[] = {
        {"DOS", "\r\n", clean::plain_line_run, plain_lines_one_by_one, dos_breakers, clean::WideSteps::Best},
        {"DOS, AVX2 at most", "\r\n", clean::plain_line_run, plain_lines_one_by_one, dos_breakers,
         clean::WideSteps::Avx2AtMost},
        {"Unix", "\n", clean::plain_lf_line_run, plain_lf_lines_one_by_one, unix_breakers, clean::WideSteps::Best},
        {"Unix, AVX2 at most", "\n", clean::plain_lf_line_run, plain_lf_lines_one_by_one, unix_breakers,
         clean::WideSteps::Avx2AtMost},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        uint32_t seed = 12345;
        const auto next = [&seed](std::size_t below) {
            seed = seed * 1103515245 + 12345;
            return static_cast<std::size_t>((seed >> 8) % below);
        };
        for (int block = 0; block < 2000; ++block) {
            // Every fourth block is long, with rare breakers, so that clean
            // stretches of many lines come before what breaks one.
            const bool long_block = block % 4 == 0;
            std::string text;
            const std::size_t lines = next(long_block ? 400 : 12);
            for (std::size_t i = 0; i < lines; ++i) {
                std::string line = std::string(next(20), static_cast<char>('a' + next(26))) + kind.line_end;
                if (next(long_block ? 300 : 10) == 0)
                    line[next(line.size())] = kind.breakers[next(kind.breakers.size())];
                text += line;
            }
            text += std::string(next(20), 'z');
            const std::vector<std::size_t> whole = kind.one_by_one(text);
            const std::size_t all = std::accumulate(whole.begin(), whole.end(), std::size_t{0});
            for (const std::size_t offset : {0, 1, 31, 63}) {
                SCOPED_TRACE(testing::Message() << "block " << block << ", " << offset
                                                << " past a boundary: " << testing::PrintToString(text));
                const PlacedBytes bytes(text, offset);
                const clean::PlainLineRun run = kind.run_of(bytes.view(), clean::TEXT_LIMIT, kind.widest);
                std::size_t length = 0;
                int64_t count = 0;
                while (length < run.length && count < static_cast<int64_t>(whole.size()))
                    length += whole[static_cast<std::size_t>(count++)];
                ASSERT_EQ(length, run.length) << "the run ends inside a line";
                ASSERT_EQ(count, run.count);
                if (text.size() >= 32) {
                    ASSERT_EQ(run.length, all) << "stopped before a line that is not plain";
                }
            }
        }
    }
}

// Long lines across many steps: a line as long as the limit or longer is never
// in the run, and lines well below it are taken however far they reach.
TEST(PlainLineRun, KeepsTheLimitOfALineOverLongStretchesForEitherLineEnd)
{
    struct Row {
        std::size_t line_length;  // with its line end
        std::size_t limit;
        bool taken;
    };
    const Row rows[] = {{1500, 4000, true}, {3000, 3000, false}, {5000, 3000, false}, {700, 32767, true},
                        {33000, 32767, false}};
    for (const clean::WideSteps widest : {clean::WideSteps::Best, clean::WideSteps::Avx2AtMost}) {
        for (const char* line_end : {"\r\n", "\n"}) {
            const std::string_view end(line_end);
            for (const Row& row : rows) {
                SCOPED_TRACE(testing::Message() << "line end " << end.size() << ", line " << row.line_length
                                                << ", limit " << row.limit
                                                << (widest == clean::WideSteps::Best ? "" : ", AVX2 at most"));
                std::string line(row.line_length - end.size(), 'q');
                line += end;
                const std::string bytes = repeated_text(line, 6) + std::string(100, 't');
                const clean::PlainLineRun run = end.size() == 2 ? clean::plain_line_run(bytes, row.limit, widest)
                                                                : clean::plain_lf_line_run(bytes, row.limit, widest);
                EXPECT_EQ(run.length % row.line_length, 0u);
                EXPECT_EQ(run.length, static_cast<std::size_t>(run.count) * row.line_length);
                if (row.taken)
                    EXPECT_EQ(run.count, 6);
                else
                    EXPECT_EQ(run.count, 0);
            }
        }
    }
}

// A line end at every place around the first edges of the wide scans, where
// the 64-byte steps give way to the stretches and one stretch to the next: an
// LF that is a byte with the top bit set instead, or the line cut short there.
TEST(PlainLineRun, FindsTheSameLinesWhereALineEndMeetsTheEdgeOfAStretch)
{
    for (const clean::WideSteps widest : {clean::WideSteps::Best, clean::WideSteps::Avx2AtMost}) {
        for (std::size_t first_line = 2; first_line < 74; ++first_line) {
            const std::string line = "line of 72 bytes" + std::string(54, 'k') + "\r\n";
            const std::string text = std::string(first_line - 2, 'f') + "\r\n" + repeated_text(line, 50);
            for (std::size_t lf = text.find('\n', 1900); lf != std::string::npos && lf < 3300;
                 lf = text.find('\n', lf + 1)) {
                for (const char instead : {'\x8a', 'j'}) {
                    std::string bytes = text;
                    bytes[lf] = instead;
                    SCOPED_TRACE(testing::Message() << "first line " << first_line << ", LF at " << lf << " made "
                                                    << static_cast<int>(static_cast<unsigned char>(instead))
                                                    << (widest == clean::WideSteps::Best ? "" : ", AVX2 at most"));
                    const clean::PlainLineRun run = clean::plain_line_run(bytes, clean::TEXT_LIMIT, widest);
                    const std::vector<std::size_t> whole = plain_lines_one_by_one(bytes);
                    ASSERT_EQ(run.count, static_cast<int64_t>(whole.size()));
                    ASSERT_EQ(run.length, std::accumulate(whole.begin(), whole.end(), std::size_t{0}));
                }
            }
        }
    }
}
