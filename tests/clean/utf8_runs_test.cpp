// utf8_runs_test.cpp - the runs of whole Unix lines of UTF-8 text that cleaning
// keeps, held against taking the lines one character at a time.
#include "clean/clean.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// The whole lines at the start of bytes whose every character cleaning keeps
// (blank to "~", and well-formed characters of U+00A0 and above), each ended
// by an LF alone: their length with the line ends, and their count.
clean::PlainLineRun kept_lines_one_by_one(std::string_view bytes)
{
    clean::PlainLineRun run;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] == '\n') {
            ++at;
            ++run.count;
            run.length = at;
            continue;
        }
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte > 0x7E)
                return run;
            ++at;
            continue;
        }
        const clean::Utf8Character character = clean::decode_utf8(bytes.substr(at));
        if (character.length == 0 || character.code_point < clean::FIRST_KEPT_CODE_POINT)
            return run;
        at += character.length;
    }
    return run;
}

}  // namespace

TEST(Utf8LfLineRun, TakesTheLinesUpToTheFirstThatIsNotKept)
{
    const std::string good = "Caf\xc3\xa9 cr\xc3\xa8me \xe2\x80\x94 ok ~\n\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 \xce\xb1\xce\xb2\n";
    struct Row {
        const char* name;
        std::string bytes;
    };
    const Row rows[] = {
        {"only kept lines", good + good + good},
        {"a C1 control", good + "a\xc2\x85" "b\n" + good},
        {"no-break space is kept", good + "a\xc2\xa0" "b\n" + good},
        {"a lone continuation byte", good + "a\x80" "b\n" + good},
        {"an overlong form", good + "a\xc0\xaf" "b\n" + good},
        {"a surrogate", good + "a\xed\xa0\x80" "b\n" + good},
        {"above U+10FFFF", good + "a\xf4\x90\x80\x80" "b\n" + good},
        {"a character cut by the line end", good + "a\xe4\xb8\n" + good},
        {"a tab", good + "a\tb\n" + good},
        {"a CR LF", good + "ab\r\n" + good},
        {"DEL", good + "a\x7f" "b\n" + good},
        {"a line without its end", good + "tail"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const clean::PlainLineRun run = clean::utf8_lf_line_run(row.bytes, clean::TEXT_LIMIT);
        const clean::PlainLineRun expected = kept_lines_one_by_one(row.bytes);
        EXPECT_EQ(run.length, expected.length);
        EXPECT_EQ(run.count, expected.count);
    }
}

TEST(Utf8LfLineRun, AgreesWithTakingTheCharactersOneByOne)
{
    // Short blocks of lines built from pieces that are kept, not kept, or
    // break a character, at every place the 32-byte steps may cut them.
    const std::string pieces[] = {
        "a", "z~", " ", "\xc3\xa9", "\xc2\xa0", "\xe2\x80\x94", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\n", "\n",
        "\xc2\x85", "\x80", "\xe4\xb8", "\xf0\x9f", "\xed\xa0\x80", "\xc0\x80", "\t", "\r", "\x7f", "\xff",
    };
    uint32_t seed = 4242;
    const auto next = [&seed](std::size_t below) {
        seed = seed * 1103515245 + 12345;
        return static_cast<std::size_t>((seed >> 8) % below);
    };
    for (int block = 0; block < 5000; ++block) {
        std::string bytes;
        const std::size_t count = next(60);
        for (std::size_t i = 0; i < count; ++i)
            bytes += pieces[next(10) == 0 ? 10 + next(10) : next(10)];
        SCOPED_TRACE(testing::Message() << "block " << block << ": " << testing::PrintToString(bytes));
        const clean::PlainLineRun run = clean::utf8_lf_line_run(bytes, clean::TEXT_LIMIT);
        const clean::PlainLineRun expected = kept_lines_one_by_one(bytes);
        ASSERT_EQ(run.length, expected.length);
        ASSERT_EQ(run.count, expected.count);
    }
}

TEST(Utf8LfLineRun, TakesALongKeptTextWhole)
{
    std::string bytes;
    for (int line = 0; line < 2000; ++line)
        bytes += "line " + std::to_string(line) + " \xce\xb1\xce\xb2\xce\xb3 \xe4\xb8\xad\xe6\x96\x87\n";
    const clean::PlainLineRun run = clean::utf8_lf_line_run(bytes, clean::TEXT_LIMIT);
    EXPECT_EQ(run.length, bytes.size());
    EXPECT_EQ(run.count, 2000);
}
