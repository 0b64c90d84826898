// translation_table_test.cpp - the table of replacements, translation in place and the plain-byte scan.
#include "clean/clean.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace {

using clean::StripEject;

// The whole table, sixteen entries to a row, as the cleaned output holds each byte.
std::string expected_table(StripEject strip_eject)
{
    std::string table;
    table += std::string("       *\b\t  ") + (strip_eject == StripEject::No ? '\f' : ' ') + "   ";  // 0x00
    table += "        +V><    ";                                                                // 0x10
    table += " !\"#$%&'()*+,-./";                                                               // 0x20
    table += "0123456789:;<=>?";                                                                // 0x30
    table += "@ABCDEFGHIJKLMNO";                                                                // 0x40
    table += "PQRSTUVWXYZ[\\]^_";                                                               // 0x50
    table += "`abcdefghijklmno";                                                                // 0x60
    table += "pqrstuvwxyz{|}  ";                                                                // 0x70
    table += std::string(48, ' ');                                                              // 0x80-0xAF
    table += ".xX|++++++|+++++";                                                                // 0xB0
    table += "++++-++++++++-++";                                                                // 0xC0
    table += "+++++++++++Xxxxx";                                                                // 0xD0
    table += std::string(16, ' ');                                                              // 0xE0
    table += "        ***   * ";                                                                // 0xF0
    return table;
}

std::string all_byte_values()
{
    std::string bytes;
    for (int c = 0; c < 256; ++c)
        bytes.push_back(static_cast<char>(c));
    return bytes;
}

std::string entries_of(const clean::TranslationTable& table)
{
    return std::string(table.entries.begin(), table.entries.end());
}

struct TableCase {
    const char* name;
    StripEject strip_eject;
};

constexpr TableCase TABLE_CASES[] = {
    {"FormFeedKept", StripEject::No},
    {"FormFeedStripped", StripEject::Yes},
};

}  // namespace

TEST(TranslationTable, HoldsEveryEntryForBothFormFeedSettings)
{
    for (const TableCase& row : TABLE_CASES) {
        SCOPED_TRACE(row.name);
        const std::string expected = expected_table(row.strip_eject);
        ASSERT_EQ(expected.size(), 256u);
        EXPECT_EQ(entries_of(clean::build_translation_table(row.strip_eject)), expected);
    }
}

TEST(TranslateInPlace, ReplacesEveryByteByItsEntry)
{
    for (const TableCase& row : TABLE_CASES) {
        SCOPED_TRACE(row.name);
        const clean::TranslationTable table = clean::build_translation_table(row.strip_eject);
        std::string text = all_byte_values();
        clean::translate_in_place(text, table);
        EXPECT_EQ(text, expected_table(row.strip_eject));
    }
}

TEST(TranslateInPlace, TranslatesEveryByteOfLongAndShortSpansAtAnyOffsetInPlaceOrIntoACopy)
{
    // Spans long enough for the wide ways and with tails of every length, cut
    // from a mix of all byte values, each byte checked against its entry.
    const clean::TranslationTable table = clean::build_translation_table(StripEject::No);
    std::string mixed;
    for (int i = 0; i < 700; ++i)
        mixed += static_cast<char>((i * 97 + i / 256) % 256);
    for (std::size_t offset = 0; offset < 40; ++offset) {
        for (const std::size_t length : {0, 7, 31, 32, 33, 47, 63, 64, 65, 95, 96, 200, 600}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", length " << length);
            std::string text = mixed;
            clean::translate_in_place(std::span<char>(text.data() + offset, length), table);
            std::string expected = mixed;
            for (std::size_t i = offset; i < offset + length; ++i)
                expected[i] = table[mixed[i]];
            ASSERT_EQ(text, expected);
            // The same into a text of its own, which keeps what lies around the span.
            std::string copy(mixed.size(), '#');
            clean::translate_copy(std::string_view(mixed).substr(offset, length), copy.data() + offset, table);
            std::string expected_copy(mixed.size(), '#');
            std::copy_n(expected.begin() + static_cast<std::ptrdiff_t>(offset), length,
                        expected_copy.begin() + static_cast<std::ptrdiff_t>(offset));
            ASSERT_EQ(copy, expected_copy);
        }
    }
}

TEST(TranslateInPlace, ATableFilledByHandHasEveryEntryLookedUp)
{
    // The quick way leaves out the rows it can tell without looking only for the
    // tables build_translation_table makes; any other table is looked up whole.
    // Its entries are no entries of their own, so a byte translated twice in
    // place (where the last wide step overlaps the one before) would show.
    clean::TranslationTable table;
    for (int c = 0; c < 256; ++c)
        table.entries[static_cast<std::size_t>(c)] = static_cast<char>(c ^ 0x55);
    for (const std::size_t length : {512, 301, 33}) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        std::string text = (all_byte_values() + all_byte_values()).substr(0, length);
        std::string expected = text;
        for (char& byte : expected)
            byte = static_cast<char>(static_cast<unsigned char>(byte) ^ 0x55);
        clean::translate_in_place(text, table);
        EXPECT_EQ(text, expected);
    }
}

TEST(TranslateInPlace, AnOddNumberOfRowsToLookUpIsLookedUpWhole)
{
    // The wide way takes the rows two at a time; with one more row changed (the
    // digits), the table has an odd number of them.
    clean::TranslationTable table = clean::build_translation_table(StripEject::No);
    for (int c = '0'; c <= '?'; ++c)
        table.entries[static_cast<std::size_t>(c)] = 'n';
    table.rows_to_look_up = static_cast<uint16_t>(table.rows_to_look_up | 1U << 3);
    ASSERT_EQ(__builtin_popcount(table.rows_to_look_up) % 2, 1);
    const std::string text = all_byte_values() + "0123456789" + all_byte_values();
    std::string expected = text;
    for (char& byte : expected)
        byte = table[byte];
    std::string translated = text;
    clean::translate_in_place(translated, table);
    EXPECT_EQ(translated, expected);
}

TEST(TranslateInPlace, TurnsAFrameIntoPlainLookAlikes)
{
    const clean::TranslationTable table = clean::build_translation_table(StripEject::No);
    struct Row {
        const char* name;
        std::string input;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"DoubleFrame", "\xC9\xCD\xBB\r\xBA \xBA\r\xC8\xCD\xBC", "+-+ | | +-+"},
        {"SingleFrame", "\xDA\xC4\xBF\xB3 \xB3\xC0\xC4\xD9", "+-+| |+-+"},
        {"BlocksAndShades", "\xDB\xDC\xDD\xDE\xDF\xB0\xB1\xB2", "Xxxxx.xX"},
        {"PlainTextUnchanged", "Total: {3} [ok] ~end", "Total: {3} [ok]  end"},
        {"ArrowsAndBullets", "\x18\x19\x1A\x1B\x07\xF9\xFA\xFE", "+V><****"},
        {"Empty", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = row.input;
        clean::translate_in_place(text, table);
        EXPECT_EQ(text, row.expected);
    }
}

TEST(TranslateInPlace, ChangesNothingTheSecondTime)
{
    for (const TableCase& row : TABLE_CASES) {
        SCOPED_TRACE(row.name);
        const clean::TranslationTable table = clean::build_translation_table(row.strip_eject);
        std::string once = all_byte_values();
        clean::translate_in_place(once, table);
        std::string twice = once;
        clean::translate_in_place(twice, table);
        EXPECT_EQ(twice, once);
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
    // for the wide scan, with one changed byte put at every position.
    struct Row {
        const char* name;
        clean::StripEject strip_eject;
        char stopper;
    };
    const Row rows[] = {
        {"carriage return", clean::StripEject::No, '\r'},
        {"tilde", clean::StripEject::No, '~'},
        {"byte above 127", clean::StripEject::No, '\xc9'},
        {"NUL", clean::StripEject::No, '\0'},
        {"form feed when ejects are removed", clean::StripEject::Yes, '\f'},
    };
    const std::string kept = "ab\tcd\bef\fgh ij}kl{mn\top\bqr\fst uv";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const clean::TranslationTable table = clean::build_translation_table(row.strip_eject);
        std::string run = kept;
        if (row.strip_eject == clean::StripEject::Yes)
            std::replace(run.begin(), run.end(), '\f', ' ');
        EXPECT_EQ(clean::kept_prefix_length(run, table), run.size());
        for (std::size_t position = 0; position < run.size(); ++position) {
            std::string bytes = run;
            bytes[position] = row.stopper;
            SCOPED_TRACE(testing::Message() << "at " << position);
            EXPECT_EQ(clean::kept_prefix_length(bytes, table), position);
        }
    }
}

namespace {

// The whole plain lines at the start of bytes, one at a time: the lengths with
// their line ends.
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

}  // namespace

TEST(PlainLineRun, TakesWholePlainLinesUpToWhatBreaksThem)
{
    // A step of 32 bytes of whole lines, then a line with something wrong, then
    // more whole lines that must not be taken.
    const std::string step = "abcdefghijklm}\r\n";
    const std::string good = step + step;
    struct Row {
        const char* name;
        std::string bytes;
        std::size_t length;
        int64_t count;
    };
    const Row rows[] = {
        {"only whole lines", good + good, 64, 4},
        {"empty lines", good + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", 64, 18},
        {"CR LF across the step", good + std::string(31, 'x') + "\r\n" + good, 81, 4},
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
        {"CR LF across the wide step", std::string(63, 'x') + "\r\n" + good + good + good, 145, 6},
        {"a lone CR that ends the wide step", std::string(63, 'x') + "\rx\r\n" + good + good + good, 0, 0},
        {"an LF first", "\n" + good + good + good + good, 0, 0},
        {"shorter than a step", good.substr(1), 0, 0},
        {"nothing", "", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const clean::PlainLineRun run = clean::plain_line_run(row.bytes, clean::TEXT_LIMIT);
        EXPECT_EQ(run.length, row.length);
        EXPECT_EQ(run.count, row.count);
    }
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

TEST(PlainLineRun, AgreesWithTakingTheLinesOneByOne)
{
    // Blocks of short lines, now and then with a byte that breaks one, from a
    // fixed seed. The run must be whole plain lines, as many as the one-by-one
    // way finds in it, and take at least every such line that ends in the
    // 32-byte steps before the first line that is not one.
    uint32_t seed = 12345;
    const auto next = [&seed](std::size_t below) {
        seed = seed * 1103515245 + 12345;
        return static_cast<std::size_t>((seed >> 8) % below);
    };
    const std::string breakers("\r\n\t~\xc9\x1a\0", 7);
    for (int block = 0; block < 2000; ++block) {
        std::string bytes;
        const std::size_t lines = next(12);
        for (std::size_t i = 0; i < lines; ++i) {
            std::string line = std::string(next(20), static_cast<char>('a' + next(26))) + "\r\n";
            if (next(10) == 0)
                line[next(line.size())] = breakers[next(breakers.size())];
            bytes += line;
        }
        bytes += std::string(next(20), 'z');
        SCOPED_TRACE(testing::Message() << "block " << block << ": " << testing::PrintToString(bytes));
        const clean::PlainLineRun run = clean::plain_line_run(bytes, clean::TEXT_LIMIT);
        const std::vector<std::size_t> whole = plain_lines_one_by_one(bytes);
        std::size_t length = 0;
        int64_t count = 0;
        while (length < run.length && count < static_cast<int64_t>(whole.size()))
            length += whole[static_cast<std::size_t>(count++)];
        ASSERT_EQ(length, run.length) << "the run ends inside a line";
        ASSERT_EQ(count, run.count);
        const std::size_t all = std::accumulate(whole.begin(), whole.end(), std::size_t{0});
        std::size_t least = 0;
        for (const std::size_t line_length : whole) {
            if (least + line_length > all / 32 * 32)
                break;
            least += line_length;
        }
        ASSERT_GE(run.length, least) << "stopped too early";
    }
}
