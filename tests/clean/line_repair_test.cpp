// line_repair_test.cpp - tab expansion and backspace resolution of one line.
#include "clean/clean.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string blanks(std::size_t count)
{
    return std::string(count, ' ');
}

struct RepairCase {
    const char* name;
    std::string input;
    std::string expected;
};

// Tabs, backspaces and underscores as the text of a line holds them.
const std::vector<RepairCase> REPAIR_CASES = {
    {"PlainLineUnchanged", "Hello, world {ok}", "Hello, world {ok}"},
    {"EmptyLineUnchanged", "", ""},
    {"TabMovesToColumnEight", "ab\tc", "ab" + blanks(6) + "c"},
    {"TabAtStartIsEightBlanks", "\t", blanks(8)},
    {"TwoTabsAtStartAreSixteenBlanks", "\t\t", blanks(16)},
    {"TabAtColumnSevenIsOneBlank", "abcdefg\tz", "abcdefg z"},
    {"TabAtColumnEightIsEightBlanks", "abcdefgh\tz", "abcdefgh" + blanks(8) + "z"},
    {"EachTabMeasuredAfterTheOnesBefore", "a\tb\tc", "a" + blanks(7) + "b" + blanks(7) + "c"},
    {"BackspaceCountsAsAColumnForTabs", "ab\b\tc", "a" + blanks(5) + "c"},
    {"UnderscoreAfterKeepsTheCharacter", "x\b_", "x"},
    {"UnderscoreBeforeGivesWayToTheCharacter", "_\bx", "x"},
    {"SameCharacterTwiceIsOne", "x\bx", "x"},
    {"LaterCharacterWins", "a\bb", "b"},
    {"UnderlinedWord", "u\b_n\b_", "un"},
    {"BoldStrikeThreeTimes", "H\bH\bHi", "Hi"},
    {"BlankBeforeGoes", " \bx", "x"},
    {"BlankTestComesBeforeUnderscoreTest", " \b_", "_"},
    {"BackspaceAtEndTakesTheLastCharacter", "abc\b", "ab"},
    {"TwoBackspacesTakeTwoCharacters", "ab\b\bcd", "cd"},
    {"LoneBackspaceGivesEmptyLine", "\b", ""},
    {"OnlyOneLeadingBackspaceRemoved", "\b\ba", "\ba"},
    {"BackspaceThatComesToStandFirstStays", "a\b\bb", "\bb"},
    {"BackspacesAfterAFirstOneStay", "\b\ba\bb", "\ba\bb"},
    {"LeadingBackspaceThenUnderline", "\ba\b_", "a"},
    {"BackspaceBeforeAnExpandedTab", "a\b\t", blanks(6)},
    {"BackspaceAfterATabTakesOneBlank", "\t\b", blanks(7)},
    {"FormFeedStaysWithoutBackspace", "a\f b", "a\f b"},
    {"FormFeedTakenByABackspace", "\f\bx", "x"},
};

// The two forms of repair, by bytes and by characters, which agree on ASCII text.
struct RepairForm {
    const char* name;
    std::optional<std::string_view> (clean::LineRepair::*repair)(std::string_view);
};

const RepairForm REPAIR_FORMS[] = {
    {"bytes", &clean::LineRepair::repair},
    {"characters", &clean::LineRepair::repair_characters},
};

}  // namespace

TEST(LineRepair, RepairsEveryExampleLine)
{
    for (const RepairForm& form : REPAIR_FORMS) {
        // One repair for all lines, as the text pass keeps it, so that each line
        // finds what the one before left in its buffer.
        clean::LineRepair repair;
        (void)(repair.*form.repair)("left over from an earlier line\b\t" + std::string(40, '#'));
        for (const RepairCase& row : REPAIR_CASES) {
            SCOPED_TRACE(std::string(row.name) + " by " + form.name);
            EXPECT_EQ((repair.*form.repair)(row.input), std::optional<std::string_view>(row.expected));
        }
    }
}

TEST(LineRepair, LongLinesGoTheQuickWayAsShortOnesGoByteByByte)
{
    // Each example line within runs of letters of every length up to several
    // wide steps: one before an overstruck letter, one from there to a tab that
    // keeps the line's tab stops where they were, and one at the end. So the
    // quick scans and copies stop at every place of a step, and before, within
    // and after their last whole step. A line that starts with a backspace, or
    // whose repair leaves one first, would repair otherwise after a run, and is
    // left out.
    for (const RepairForm& form : REPAIR_FORMS) {
        clean::LineRepair repair;
        for (const RepairCase& row : REPAIR_CASES) {
            if (row.input.starts_with('\b') || row.expected.starts_with('\b'))
                continue;
            for (std::size_t length = 0; length < 70; ++length) {
                SCOPED_TRACE(std::string(row.name) + " in runs of " + std::to_string(length) + " letters by " + form.name);
                const std::string letters(length, 'p');
                const std::string tab_blanks = blanks(8 - (2 * length + 2) % 8);
                EXPECT_EQ((repair.*form.repair)(letters + "x\b" + letters + "\t" + row.input + "q_ r\bst" + letters),
                          std::optional<std::string_view>(letters + letters + tab_blanks + row.expected + "q_ st" + letters));
            }
        }
    }
}

TEST(LineRepair, RepairsCharactersWholeInLongLines)
{
    // A wide character overstruck, then a tab measured after wide characters,
    // within runs of letters of every length, so that the quick scans and
    // copies stop at every place of a step.
    const std::string han = "\xE6\xBC\xA2";
    clean::LineRepair repair;
    for (std::size_t length = 0; length < 70; ++length) {
        SCOPED_TRACE("runs of " + std::to_string(length) + " letters");
        const std::string letters(length, 'p');
        const std::string tab_blanks = blanks(8 - (length + 7) % 8);
        EXPECT_EQ(repair.repair_characters(letters + han + "\b" + han + han + "\t" + letters + "e\xCC\x81\b"),
                  std::optional<std::string_view>(letters + han + han + tab_blanks + letters + "e"));
    }
}

TEST(LineRepair, TabExpansionMayReachTheTextLimit)
{
    clean::LineRepair repair;
    const std::optional<std::string_view> line = repair.repair("\t" + std::string(clean::TEXT_LIMIT - 8, 'a'));
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, blanks(8) + std::string(clean::TEXT_LIMIT - 8, 'a'));
    EXPECT_EQ(line->size(), 32767u);
}

TEST(LineRepair, TabExpansionPastTheTextLimitIsTooLong)
{
    struct Row {
        const char* name;
        std::string input;
    };
    const std::vector<Row> rows = {
        {"OneCharacterOver", "\t" + std::string(clean::TEXT_LIMIT - 7, 'a')},
        {"LastTabGoesOver", std::string(32760, 'a') + "\t"},
        {"ManyTabs", std::string(5000, '\t')},
    };
    clean::LineRepair repair;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(repair.repair(row.input));
    }
}

TEST(LineRepair, LongestLineWithoutTabsIsUnchanged)
{
    clean::LineRepair repair;
    const std::string input = std::string(clean::TEXT_LIMIT - 1, 'a');
    EXPECT_EQ(repair.repair(input), std::optional<std::string_view>(input));
}

TEST(LineRepair, LongestLineWithABackspaceAtItsEnd)
{
    clean::LineRepair repair;
    EXPECT_EQ(repair.repair(std::string(clean::TEXT_LIMIT - 2, 'a') + "\b"),
              std::optional<std::string_view>(std::string(clean::TEXT_LIMIT - 3, 'a')));
}

TEST(LineRepair, TranslatingAndRepairingInOneGoAgreesWithTranslatingThenRepairing)
{
    // The quick way takes the line through the table itself and works by the
    // places of its tabs and backspaces; the plain way translates a copy and
    // repairs that. One repair object each, kept from line to line. First the
    // edges of the quick way, each after runs of letters of several lengths so
    // that it falls at every place of a block: a backspace that starts the line
    // or comes to stand first, an underscore kept at the start of a block, tabs
    // up to and past the text limit, runs of blanks and of controls.
    const clean::TranslationTable table = clean::build_translation_table(clean::StripEject::No);
    const clean::LineTranslation best(table);
    const clean::LineTranslation avx2_at_most(table, clean::LineTranslation::WideSteps::Avx2AtMost);
    clean::LineRepair quick;
    clean::LineRepair plain;
    const auto check = [&](const std::string& line) {
        std::string translated(line.size(), '\0');
        clean::translate_copy(line, translated.data(), table);
        const std::optional<std::string_view> expected = plain.repair(translated);
        ASSERT_EQ(quick.translate_and_repair(line, best), expected);
        ASSERT_EQ(quick.translate_and_repair(line, avx2_at_most), expected);
    };
    struct Row {
        const char* name;
        std::string line;
    };
    const std::vector<Row> rows = {
        {"BackspaceAtTheStart", "\bab\b"},
        {"BackspacesThatComeToStandFirst", "a\b\bb\bc\b\b\t\b"},
        {"UnderscoreAfterABackspace", "x\b_y\b_\b_"},
        {"UnderscoreAtTheEnd", "x\b_"},
        {"BackspaceAtTheEnd", "xy\b"},
        {"BlanksBeforeBackspaces", std::string(70, ' ') + "\b\b\b" + blanks(40) + "\b"},
        {"TabsAndBackspacesInARow", std::string(20, '\t') + std::string(30, '\b') + "\t\b\t\b_"},
        {"BytesTheTableChanges", "\x80\b\xB0\t\xFE\b_\x07\x1B\t\b\xDB"},
        {"TabsUpToTheLimit", "\t" + std::string(clean::TEXT_LIMIT - 8, 'a')},
        {"TabsPastTheLimit", "\t" + std::string(clean::TEXT_LIMIT - 7, 'a')},
        {"LastTabPastTheLimit", std::string(32760, 'a') + "\t"},
        {"ManyTabs", std::string(5000, '\t')},
        {"LongestLineWithABackspaceAtItsEnd", std::string(clean::TEXT_LIMIT - 2, 'a') + "\b"},
    };
    for (const Row& row : rows) {
        for (const std::size_t length : {0, 1, 31, 62, 63, 64, 126, 127, 128, 129, 200}) {
            SCOPED_TRACE(std::string(row.name) + " after " + std::to_string(length) + " letters");
            check(std::string(length, 'p') + row.line);
        }
    }
    // Then random lines of every length up to several blocks, mostly of the
    // bytes repair looks at.
    std::mt19937 random(2027);
    const std::string common = "\t\b_ p\x80\xB0";
    for (int i = 0; i < 4000; ++i) {
        std::string line(random() % 700, '\0');
        for (char& byte : line)
            byte = random() % 4 == 0 ? common[random() % common.size()] : static_cast<char>(random());
        SCOPED_TRACE(testing::Message() << "random line " << i);
        check(line);
    }
}
