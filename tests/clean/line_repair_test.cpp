// line_repair_test.cpp - tab expansion and backspace resolution of one line.
#include "clean/clean.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace

TEST(LineRepair, RepairsEveryExampleLine)
{
    // One scratch text for all lines, as the text pass keeps it, with old contents.
    std::string work = "left over from an earlier line\b\t";
    for (const RepairCase& row : REPAIR_CASES) {
        SCOPED_TRACE(row.name);
        std::string line = row.input;
        EXPECT_EQ(clean::repair_line(line, work), clean::Repair::Done);
        EXPECT_EQ(line, row.expected);
    }
}

TEST(LineRepair, TabExpansionMayReachTheTextLimit)
{
    std::string work;
    std::string line = "\t" + std::string(clean::TEXT_LIMIT - 8, 'a');
    EXPECT_EQ(clean::repair_line(line, work), clean::Repair::Done);
    EXPECT_EQ(line, blanks(8) + std::string(clean::TEXT_LIMIT - 8, 'a'));
    EXPECT_EQ(line.size(), 32767u);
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
    std::string work;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string line = row.input;
        EXPECT_EQ(clean::repair_line(line, work), clean::Repair::TooLong);
    }
}

TEST(LineRepair, LongestLineWithoutTabsIsUnchanged)
{
    std::string work;
    const std::string input = std::string(clean::TEXT_LIMIT - 1, 'a');
    std::string line = input;
    EXPECT_EQ(clean::repair_line(line, work), clean::Repair::Done);
    EXPECT_EQ(line, input);
}
