// field_template_test.cpp - rendering templates with text and number fields.
#include "report/report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using report::FieldValue;

// Checks how numbers and texts are set into the fields of a template. The first tests call
// append_number and render_template, which keep nothing between calls, and compare them with lines
// written out by hand. The FieldTemplate tests then use those one-shot renders as the reference
// for a compiled template that is rendered many times over. What they look for is a compiled
// template whose line depends on the values it was given before.
std::string render(std::string_view pattern, std::initializer_list<FieldValue> values)
{
    return report::render_template(pattern, std::span<const FieldValue>(values.begin(), values.size()));
}

// Starts from an empty string, so the result is the field alone, with its padding or its percent
// sign.
std::string number(int64_t n, std::size_t width, bool grouped)
{
    std::string out;
    report::append_number(out, n, width, grouped);
    return out;
}

}  // namespace

TEST(AppendNumber, RightAlignsGroupsAndMarksNumbersTooWide)
{
    // The width counts the commas: 999,999 fills seven positions, while 1,000,000 needs nine. A
    // number that does not fit is never cut; it is written in full behind a percent sign, so the
    // result is longer than the width.
    struct Row {
        const char* name;
        int64_t n;
        std::size_t width;
        bool grouped;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"ZeroInElevenGrouped", 0, 11, true, "          0"},
        {"HundredInElevenGrouped", 100, 11, true, "        100"},
        {"ThousandInElevenGrouped", 1000, 11, true, "      1,000"},
        {"MillionsInElevenGrouped", 1234567, 11, true, "  1,234,567"},
        {"FillsSevenGroupedExactly", 999999, 7, true, "999,999"},
        {"MillionInSevenGrouped", 1000000, 7, true, "%1,000,000"},
        {"LargestCountInElevenGrouped", 2147483647, 11, true, "%2,147,483,647"},
        {"FillsThree", 255, 3, false, "255"},
        {"OneDigitInThree", 7, 3, false, "  7"},
        {"FourDigitsUngrouped", 1234, 4, false, "1234"},
        {"FiveDigitsInFour", 12345, 4, false, "%12345"},
        {"TenDigitsInSevenGrouped", 1234567890, 7, true, "%1,234,567,890"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(number(row.n, row.width, row.grouped), row.expected);
    }
}

TEST(AppendNumber, AppendsToWhatIsThere)
{
    std::string out = "Val";
    // The width covers only what is added. The 7 gets two blanks of its own, whatever the string
    // already holds.
    report::append_number(out, 7, 3, false);
    EXPECT_EQ(out, "Val  7");
}

TEST(RenderTemplate, RendersEveryTemplateOfTheProgram)
{
    // The lines are rendered while the table is built, so a failure inside a render shows up
    // before the loop and without the name of its row.
    struct Row {
        const char* name;
        std::string rendered;
        std::string expected;
    };
    // The value and the count of the bad-character line are not grouped: 9999 fills its four
    // positions without a comma, and 12345 becomes %12345 and pushes the rest of the line one
    // place to the right.
    const std::vector<Row> rows = {
        {"LinesProcessed", render(report::TEMPLATE_LINES_PROCESSED, {"14:03:07", 1234, 5}),
         "14:03:07:  Lines processed       1,234   Bad lines       5"},
        {"SizeInBytes", render(report::TEMPLATE_SIZE, {1234567}), "  Size in bytes:   1,234,567"},
        {"SizeZero", render(report::TEMPLATE_SIZE, {0}), "  Size in bytes:           0"},
        {"CharactersProcessed", render(report::TEMPLATE_CHARACTERS_PROCESSED, {"10:00:00", 20000, 1}),
         "10:00:00:  Characters processed      20,000  left to do           1"},
        {"BadCharacter", render(report::TEMPLATE_BAD_CHARACTER, {"10:00:00", 20001, 13, 2}),
         "10:00:00:  Bad character at byte      20,001   Val  13  Makes    2 so far"},
        {"BadCharacterValueFillsItsField", render(report::TEMPLATE_BAD_CHARACTER, {"10:00:00", 1, 255, 9999}),
         "10:00:00:  Bad character at byte           1   Val 255  Makes 9999 so far"},
        {"BadCharacterCountTooWide", render(report::TEMPLATE_BAD_CHARACTER, {"10:00:00", 1, 7, 12345}),
         "10:00:00:  Bad character at byte           1   Val   7  Makes %12345 so far"},
        {"DoneCharacters", render(report::TEMPLATE_DONE_CHARACTERS, {"10:00:00", 3}),
         "10:00:00:  Done.  Number of bad characters:       3"},
        {"DoneLines", render(report::TEMPLATE_DONE_LINES, {"10:00:00", 0}),
         "10:00:00:  Done.  Number of bad lines:            0"},
        {"DoneLinesCountTooWide", render(report::TEMPLATE_DONE_LINES, {"10:00:00", 1000000}),
         "10:00:00:  Done.  Number of bad lines:      %1,000,000"},
        {"LargestCount", render(report::TEMPLATE_CHARACTERS_PROCESSED, {"10:00:00", 2147483647, 0}),
         "10:00:00:  Characters processed %2,147,483,647  left to do           0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.rendered, row.expected);
    }
}

// A field is as wide as its marks in the pattern, so pattern and rendered line have the same
// length until a number overflows. Several values sit right at the limit: 999,999,999 fills eleven
// positions and 999,999 fills seven.
TEST(RenderTemplate, KeepsTheLengthOfItsTemplateWhileNumbersFit)
{
    struct Row {
        const char* name;
        std::string_view pattern;
        std::string rendered;
        std::size_t length;
    };
    const std::vector<Row> rows = {
        {"CharactersProcessed", report::TEMPLATE_CHARACTERS_PROCESSED,
         render(report::TEMPLATE_CHARACTERS_PROCESSED, {"12:00:00", 999999999, 999999999}), 67},
        {"BadCharacter", report::TEMPLATE_BAD_CHARACTER,
         render(report::TEMPLATE_BAD_CHARACTER, {"12:00:00", 5, 0, 1}), 73},
        {"LinesProcessed", report::TEMPLATE_LINES_PROCESSED,
         render(report::TEMPLATE_LINES_PROCESSED, {"12:00:00", 0, 0}), 58},
        {"DoneCharacters", report::TEMPLATE_DONE_CHARACTERS,
         render(report::TEMPLATE_DONE_CHARACTERS, {"12:00:00", 999999}), 51},
        {"DoneLines", report::TEMPLATE_DONE_LINES, render(report::TEMPLATE_DONE_LINES, {"12:00:00", 1}), 51},
        {"Size", report::TEMPLATE_SIZE, render(report::TEMPLATE_SIZE, {12}), 28},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The pattern is measured too, so a changed template is told apart from a changed render.
        EXPECT_EQ(row.pattern.size(), row.length);
        EXPECT_EQ(row.rendered.size(), row.length);
    }
}

TEST(RenderTemplate, PadsOrCutsTheTextOfATextField)
{
    struct Row {
        const char* name;
        std::string_view pattern;
        std::string text;
        std::string expected;
    };
    // Both backslashes count towards the width, so two blanks between them make a field of four
    // and none at all a field of two. A text that is too long loses its end without a mark, unlike
    // a number.
    const std::vector<Row> rows = {
        {"ExactWidth", "[\\      \\]", "09:15:00", "[09:15:00]"},
        {"ShorterIsPadded", "[\\  \\]", "ab", "[ab  ]"},
        {"EmptyIsAllBlanks", "[\\  \\]", "", "[    ]"},
        {"LongerIsCut", "[\\  \\]", "abcdef", "[abcd]"},
        {"NoBlanksIsWidthTwo", "[\\\\]", "xyz", "[xy]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(render(row.pattern, {row.text}), row.expected);
    }
}

TEST(RenderTemplate, PrintsEveryOtherCharacterAsItIs)
{
    // A backslash with no second one after it opens no field, and a comma outside a number field
    // is plain text.
    EXPECT_EQ(render("a, b. \\x -:", {}), "a, b. \\x -:");
    // The comma in the pattern takes up a position, which makes seven here, and turns grouping on.
    // Its place does not matter: the digits are grouped in threes from the right, so 12345 below
    // becomes 12,345 with one blank before it.
    EXPECT_EQ(render("[##,####]", {1234567}), "[%1,234,567]");
    EXPECT_EQ(render("[##,####]", {12345}), "[ 12,345]");
    // The comma belongs to the field even at its end, so the field is two wide and no comma is
    // printed.
    EXPECT_EQ(render("#,x", {5}), " 5x");
}

TEST(FieldTemplate, RenderedAgainAndAgainMatchesAFreshRender)
{
    // A status line is rendered after every line with a count one higher, across
    // every carry into a new digit, a new group and past the field's width.
    const report::FieldTemplate lines(report::TEMPLATE_LINES_PROCESSED);
    // Both templates are built once and reused for all counts, so anything left over from one
    // render would spoil the next.
    const report::FieldTemplate bad(report::TEMPLATE_BAD_CHARACTER);
    std::vector<int64_t> counts;
    // Each run covers 21 values. The one from 95 passes 100, the one from 990 passes 1,000 with
    // its first comma, and the one from -15 passes zero, where the minus sign goes away.
    for (const int64_t first : {-15, 0, 95, 990, 9990, 99990, 999990}) {
        for (int64_t n = first; n <= first + 20; ++n)
            counts.push_back(n);
    }
    // The same value again, a step down, and a jump.
    for (const int64_t n : {3, 3, 2, 1, 999, 1001, 1000})
        counts.push_back(n);
    for (const int64_t count : counts) {
        // The time changes on every seventh count, so the text field moves between renders as well
        // as the numbers.
        const std::string time = count % 7 == 0 ? "10:00:01" : "10:00:00";
        SCOPED_TRACE(testing::Message() << "count " << count);

        // render adds to the string it is given, so this text must still stand in front of the
        // line.
        std::string out = "before ";
        const FieldValue line_values[] = {time, count, count / 3};
        lines.render(line_values, out);
        EXPECT_EQ(out, "before " + render(report::TEMPLATE_LINES_PROCESSED, {time, count, count / 3}));

        std::string bad_line;
        // The last field has four positions, so from 10000 on this line grows by its percent sign
        // and the extra digit, and shrinks again when the counts drop.
        const FieldValue bad_values[] = {time, count + 1, static_cast<int>(count % 256), count};
        bad.render(bad_values, bad_line);
        EXPECT_EQ(bad_line, render(report::TEMPLATE_BAD_CHARACTER,
                                   {time, count + 1, static_cast<int>(count % 256), count}));
    }
}

TEST(FieldTemplate, CountedUpMatchesAFreshRenderAcrossEveryCarry)
{
    // The status line after one more line: only the line count moves, through new
    // digits, new groups and past the width of the field, and up from below zero.
    const report::FieldTemplate lines(report::TEMPLATE_LINES_PROCESSED);
    // The last run goes from 99,999,990 to 100,000,010, where the number comes to fill all eleven
    // positions.
    for (const int64_t first : {int64_t{-12}, int64_t{0}, int64_t{990}, int64_t{999990}, int64_t{99999990}}) {
        const FieldValue start[] = {"10:00:00", first, 5};
        // render_counted_up works from the line rendered before it, so a full render has to come
        // first in each run.
        EXPECT_EQ(lines.render(start), render(report::TEMPLATE_LINES_PROCESSED, {"10:00:00", first, 5}));
        for (int64_t count = first + 1; count <= first + 20; ++count) {
            SCOPED_TRACE(testing::Message() << "count " << count);
            // Each call moves the count on by one from the call before. A call that is left out or
            // made twice would put the rest of the run out of step with the loop counter.
            EXPECT_EQ(lines.render_counted_up(1), render(report::TEMPLATE_LINES_PROCESSED, {"10:00:00", count, 5}));
        }
    }
    // Past the width of a seven-position field, where the line grows.
    const report::FieldTemplate done(report::TEMPLATE_DONE_LINES);
    // The count starts ten below the limit. 999,999 still fills the seven positions; the next step
    // gives %1,000,000, three characters more, so the line can no longer be updated within its old
    // length.
    const FieldValue start[] = {"10:00:00", 999990};
    EXPECT_EQ(done.render(start), render(report::TEMPLATE_DONE_LINES, {"10:00:00", 999990}));
    for (int64_t count = 999991; count <= 1000010; ++count) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        EXPECT_EQ(done.render_counted_up(1), render(report::TEMPLATE_DONE_LINES, {"10:00:00", count}));
    }
}
