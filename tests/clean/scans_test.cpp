// scans_test.cpp - the quick scans: plain bytes, bytes a table keeps, the
// bytes at which the line rules stop, and whole DOS lines.
#include "clean/clean.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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

TEST(PlainPrefixLength, StopsAtTheFirstByteOutsideBlankToRightBrace)
{
    // Every length up to 40 and every position of the stopping byte, so that the
    // wide scans and the byte-by-byte tail all meet each kind of stopping byte.
    const char stoppers[] = {'\0', '\x1f', '~', '\x7f', '\x80', '\xff', '\r', '\t'};
    for (const char stopper : stoppers) {
        for (std::size_t length = 0; length <= 40; ++length) {
            const std::string plain(length, 'a');
            EXPECT_EQ(clean::plain_prefix_length(plain), length);
            for (std::size_t position = 0; position < length; ++position) {
                std::string bytes = plain;
                bytes[position] = stopper;
                SCOPED_TRACE(testing::Message() << "byte " << static_cast<int>(static_cast<unsigned char>(stopper))
                                                << " at " << position << " of " << length);
                EXPECT_EQ(clean::plain_prefix_length(bytes), position);
            }
        }
    }
}

TEST(PlainPrefixLength, CountsBlankAndRightBraceAsPlain)
{
    const std::string bytes = std::string(20, ' ') + std::string(20, '}') + "~";
    EXPECT_EQ(clean::plain_prefix_length(bytes), 40u);
}

TEST(KeptPrefixLength, StopsAtTheFirstByteTheTableChanges)
{
    // A run mixing plain bytes with tabs, backspaces and form feeds, long enough
    // for the wide scans and their stretches, with one changed byte put at every
    // position, by each width of scan.
    struct Row {
        const char* name;
        clean::StripEject strip_eject;
        char stopper;
    };
    const Row rows[] = {
        {"carriage return", clean::StripEject::No, '\r'},
        {"tilde", clean::StripEject::No, '~'},
        {"byte above 127", clean::StripEject::No, '\xc9'},
        {"tab with the top bit set", clean::StripEject::No, '\x89'},
        {"NUL", clean::StripEject::No, '\0'},
        {"form feed when ejects are removed", clean::StripEject::Yes, '\f'},
    };
    std::string kept;
    while (kept.size() < 1300)
        kept += "ab\tcd\bef\fgh ij}kl{mn\top\bqr\fst uv";
    for (const clean::WideSteps widest : {clean::WideSteps::Best, clean::WideSteps::Avx2AtMost}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << (widest == clean::WideSteps::Best ? "" : ", AVX2 at most"));
            const clean::TranslationTable table = clean::build_translation_table(row.strip_eject);
            std::string run = kept;
            if (row.strip_eject == clean::StripEject::Yes)
                std::replace(run.begin(), run.end(), '\f', ' ');
            EXPECT_EQ(clean::kept_prefix_length(run, table, widest), run.size());
            for (std::size_t position = 0; position < run.size(); ++position) {
                std::string bytes = run;
                bytes[position] = row.stopper;
                ASSERT_EQ(clean::kept_prefix_length(bytes, table, widest), position) << "at " << position;
            }
        }
    }
}

namespace {

constexpr char CTRL_Z = '\x1a';

// The DOS line at the start of bytes, byte by byte by the line rules: the place
// of the CR that ends it (npos when a Ctrl-Z or the end of bytes comes first)
// and its text.
struct RuleLine {
    std::size_t end = std::string::npos;
    std::string text;
};
RuleLine dos_line_by_the_rules(std::string_view bytes)
{
    RuleLine line;
    char before = '\0';
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != CTRL_Z; ++i) {
        if (bytes[i] == '\r' && before != '\n') {
            line.end = i;
            return line;
        }
        if (bytes[i] != '\0')
            line.text += bytes[i];
        before = bytes[i];
    }
    return line;
}

// whole_dos_line agrees with the rules where it finds the line, and where the
// processor allows finds every line that ends in time and has 129 bytes after
// its end.
testing::AssertionResult agrees_with_the_rules(std::string_view bytes, std::size_t longest)
{
    std::vector<char> to(longest + clean::WHOLE_DOS_LINE_SLACK);
    const clean::WholeDosLine whole = clean::whole_dos_line(bytes, longest, to.data());
    const RuleLine rules = dos_line_by_the_rules(bytes);
    const bool in_time = rules.end != std::string::npos && rules.end <= longest;
    if (whole.length == 0) {
        const bool fast_form = platform::has_avx2() && !platform::SCALAR_BUILD;
        if (fast_form && in_time && rules.end + 129 < bytes.size())
            return testing::AssertionFailure() << "the line ending at " << rules.end << " was not found";
        return testing::AssertionSuccess();
    }
    if (!in_time || rules.end + 1 >= bytes.size())
        return testing::AssertionFailure() << "a line was found that the rules leave open";
    const bool cr_lf = bytes[rules.end + 1] == '\n';
    const std::string_view text(to.data(), whole.text_length);
    if (whole.length != rules.end + (cr_lf ? 2 : 1) || whole.cr_lf != cr_lf ||
        whole.dropped != (rules.text.size() != rules.end) || text != rules.text)
        return testing::AssertionFailure() << "found " << testing::PrintToString(text) << " taking " << whole.length
                                           << " bytes, the rules " << testing::PrintToString(rules.text);
    return testing::AssertionSuccess();
}

}  // namespace

TEST(WholeDosLine, AgreesWithTheRulesOnRandomBytesFromEveryOffset)
{
    // Stop bytes from a few in a line to one in a hundred bytes, and lines both
    // shorter and longer than the longest that may be found.
    struct Row {
        const char* name;
        int stops_in_1000;
        std::size_t longest;
    };
    const Row rows[] = {
        {"dense", 300, 1000},
        {"as random bytes", 30, 1000},
        {"sparse", 8, 1000},
        {"sparse, short longest", 8, 150},
    };
    std::mt19937 random(2027);
    const char stops[] = {'\r', '\n', '\0', '\r', '\n', '\0', CTRL_Z};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int sample = 0; sample < 40; ++sample) {
            std::string bytes(700, ' ');
            for (char& byte : bytes) {
                const auto draw = static_cast<int>(random() % 1000);
                byte = draw < row.stops_in_1000 ? stops[random() % sizeof stops] : static_cast<char>(random() % 256);
            }
            for (std::size_t offset = 0; offset < bytes.size(); ++offset)
                ASSERT_TRUE(agrees_with_the_rules(std::string_view(bytes).substr(offset), row.longest))
                    << "sample " << sample << " from " << offset;
        }
    }
}

TEST(WholeDosLine, AgreesWithTheRulesWithEachStopAtEveryPlace)
{
    // Each piece put at every place of a line of 300 bytes that a CR ends, and
    // so at each edge of the 64-byte windows.
    struct Row {
        const char* name;
        std::string piece;
    };
    const Row rows[] = {
        {"CR", "\r"},
        {"CR LF", "\r\n"},
        {"LF CR, a character of the line", "\n\r"},
        {"LF CR CR", "\n\r\r"},
        {"LF NUL CR", std::string("\n\0\r", 3)},
        {"NUL", std::string(1, '\0')},
        {"two NULs", std::string(2, '\0')},
        {"NUL, a byte, NUL", std::string("\0x\0", 3)},
        {"a window of NULs", std::string(70, '\0')},
        {"Ctrl-Z", std::string(1, CTRL_Z)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (std::size_t place = 0; place < 300; ++place) {
            std::string bytes(600, 'x');
            bytes.replace(place, row.piece.size(), row.piece);
            bytes[300 + row.piece.size()] = '\r';
            ASSERT_TRUE(agrees_with_the_rules(bytes, clean::TEXT_LIMIT - 1)) << "at " << place;
        }
    }
}

TEST(WholeDosLine, FindsALineThatEndsByTheLongestAndNoLonger)
{
    // NUL bytes count: the line is left to the rules by the bytes it takes.
    struct Row {
        const char* name;
        std::string line;
        bool found;
    };
    const std::size_t longest = clean::TEXT_LIMIT - 1;
    const Row rows[] = {
        {"the longest", std::string(longest, 'a'), true},
        {"one longer", std::string(longest + 1, 'a'), false},
        {"the longest with a NUL", std::string(longest - 1, 'a') + '\0', true},
        {"the longest and a NUL", std::string(longest, 'a') + '\0', false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = row.line + "\r\n" + std::string(200, 'b');
        std::vector<char> to(longest + clean::WHOLE_DOS_LINE_SLACK);
        const clean::WholeDosLine whole = clean::whole_dos_line(bytes, longest, to.data());
        EXPECT_TRUE(agrees_with_the_rules(bytes, longest));
        if (platform::has_avx2() && !platform::SCALAR_BUILD) {
            EXPECT_EQ(whole.length != 0, row.found);
        }
    }
}
