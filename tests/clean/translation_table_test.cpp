// translation_table_test.cpp - the table of replacements and translation in place or into a copy.
#include "clean/clean.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

TEST(LineTranslation, MarksTheBytesWhoseEntriesAreTabsOrBackspacesAsAByteByByteLookSees)
{
    // Texts of every length up to several wide steps, at every offset, with
    // the run's table and with one filled by hand whose tabs and backspaces
    // come from other bytes (0x5C and 0x5D). The word past the text's last is
    // set as well, and nothing beyond the text is written.
    clean::TranslationTable by_hand;
    for (int c = 0; c < 256; ++c)
        by_hand.entries[static_cast<std::size_t>(c)] = static_cast<char>(c ^ 0x55);
    const clean::TranslationTable runs_table = clean::build_translation_table(StripEject::No);
    using WideSteps = clean::LineTranslation::WideSteps;
    struct Form {
        const char* name;
        const clean::TranslationTable& table;
        WideSteps widest;
    };
    const Form forms[] = {
        {"run's table", runs_table, WideSteps::Best},
        {"table by hand", by_hand, WideSteps::Best},
        {"run's table, AVX2 at most", runs_table, WideSteps::Avx2AtMost},
        {"table by hand, AVX2 at most", by_hand, WideSteps::Avx2AtMost},
    };
    std::string mixed;
    for (int i = 0; i < 400; ++i)
        mixed += static_cast<char>((i * 97 + i / 256) % 256);
    for (const Form& form : forms) {
        const clean::TranslationTable& table = form.table;
        const clean::LineTranslation translation(table, form.widest);
        for (std::size_t offset = 0; offset < 3; ++offset) {
            for (std::size_t length = 0; length <= 260; ++length) {
                SCOPED_TRACE(testing::Message() << form.name << ", offset " << offset << ", length " << length);
                const std::string_view text = std::string_view(mixed).substr(offset, length);
                std::string expected(text.size(), '#');
                std::vector<uint32_t> expected_marks(length / 32 + 1, 0);
                for (std::size_t i = 0; i < text.size(); ++i) {
                    expected[i] = table[text[i]];
                    if (expected[i] == '\t' || expected[i] == '\b')
                        expected_marks[i / 32] |= 1U << (i % 32);
                }
                std::string translated(text.size() + 64, '#');
                std::vector<uint32_t> marks(length / 32 + 2, 0xDEADBEEF);
                const uint32_t all_marks = translation.translate_marking_controls(text, translated.data(), marks.data());
                EXPECT_EQ(translated, expected + std::string(64, '#'));
                marks.resize(length / 32 + 1);
                EXPECT_EQ(marks, expected_marks);
                uint32_t expected_all = 0;
                for (const uint32_t word : expected_marks)
                    expected_all |= word;
                EXPECT_EQ(all_marks, expected_all);
            }
        }
    }
}
