// utf8_test.cpp - the UTF-8 decoder, display widths, and the cleaning of lines and binary chunks.
#include "clean/clean.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The run's own table with form feeds kept. It must stand before UTF8_TABLE, which is built from
// it: constants of one source file are initialised in the order they are written.
const clean::TranslationTable TABLE = clean::build_translation_table(clean::StripEject::No);
// Differs from TABLE in its treatment of "~", which stays as it is here but becomes a blank in
// TABLE. The chunk tests pass this table straight in, while Utf8LineCleaner is given TABLE.
const clean::TranslationTable UTF8_TABLE = clean::utf8_translation_table(TABLE);

// Held as std::string so that the rows can join them with + to literals and to each other.
const std::string HAN = "\xE6\xBC\xA2";          // U+6F22, two columns
const std::string ACUTE = "\xCC\x81";            // U+0301 combining acute accent, none
const std::string FULLWIDTH_A = "\xEF\xBC\xA1";  // U+FF21, two columns
const std::string ZERO_WIDTH_SPACE = "\xE2\x80\x8B";
const std::string BYTE_ORDER_MARK = "\xEF\xBB\xBF";

std::string blanks(std::size_t count)
{
    // The parentheses matter: with braces, the count would be taken as a character in an
    // initializer list.
    return std::string(count, ' ');
}

// A length of 0 means that no character can be decoded, and code_point is then not compared. The
// bytes are a std::string so that a row can hold a NUL, where a plain literal would end. The
// open-tail test uses the same type, with length as the expected tail and code_point left unused.
struct DecodeCase {
    const char* name;
    std::string bytes;
    char32_t code_point;
    std::size_t length;
};

// The rows stand on both sides of each boundary. E0 9F BF would give 0x7FF, which fits in two
// bytes, and F0 8F BF BF would give 0xFFFF, which fits in three, so both are refused as overlong.
// F4 90 80 80 would give 0x110000, one past the last code point.
TEST(DecodeUtf8, DecodesWellFormedSequencesAndRefusesTheRest)
{
    const std::vector<DecodeCase> rows = {
        {"Empty", "", 0, 0},
        {"Ascii", "A", 0x41, 1},
        {"AsciiNul", std::string(1, '\0'), 0, 1},
        {"TwoBytesLowest", "\xC2\x80", 0x80, 2},
        {"TwoBytesHighest", "\xDF\xBF", 0x7FF, 2},
        {"ThreeBytesLowest", "\xE0\xA0\x80", 0x800, 3},
        {"ThreeBytesEuro", "\xE2\x82\xAC", 0x20AC, 3},
        {"LastBeforeSurrogates", "\xED\x9F\xBF", 0xD7FF, 3},
        {"FirstAfterSurrogates", "\xEE\x80\x80", 0xE000, 3},
        {"ThreeBytesHighest", "\xEF\xBF\xBF", 0xFFFF, 3},
        {"FourBytesLowest", "\xF0\x90\x80\x80", 0x10000, 4},
        {"FourBytesHighest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"OnlyItsOwnBytesAreRead", "\xC3\xA9xyz", 0xE9, 2},
        {"OverlongTwoBytesC0", "\xC0\x80", 0, 0},
        {"OverlongTwoBytesC1", "\xC1\xBF", 0, 0},
        {"OverlongThreeBytes", "\xE0\x9F\xBF", 0, 0},
        {"OverlongFourBytes", "\xF0\x8F\xBF\xBF", 0, 0},
        {"FirstSurrogate", "\xED\xA0\x80", 0, 0},
        {"LastSurrogate", "\xED\xBF\xBF", 0, 0},
        {"AboveTheLastCodePoint", "\xF4\x90\x80\x80", 0, 0},
        {"LeadByteF5", "\xF5\x80\x80\x80", 0, 0},
        {"LeadByteFF", "\xFF", 0, 0},
        {"LoneContinuationByte", "\x80", 0, 0},
        {"LastContinuationByte", "\xBF", 0, 0},
        {"TwoBytesCutShort", "\xC3", 0, 0},
        {"ThreeBytesCutShort", "\xE2\x82", 0, 0},
        {"FourBytesCutShort", "\xF0\x9F\x98", 0, 0},
        {"SecondByteNoContinuation", "\xC3(", 0, 0},
        {"ThirdByteNoContinuation", "\xE2\x82(", 0, 0},
        {"FourthByteNoContinuation", "\xF0\x9F\x98(", 0, 0},
        {"C1Control", "\xC2\x85", 0x85, 2},
    };
    for (const DecodeCase& row : rows) {
        SCOPED_TRACE(row.name);
        const clean::Utf8Character character = clean::decode_utf8(row.bytes);
        EXPECT_EQ(character.length, row.length);
        // Only the length tells a refusal from a decoded NUL: the empty input has length 0, the
        // NUL byte has length 1, and both rows show code point 0.
        if (row.length != 0) {
            EXPECT_EQ(character.code_point, row.code_point);
        }
    }
}

TEST(DisplayWidth, CountsWideCharactersTwoAndMarksNone)
{
    EXPECT_EQ(clean::display_width(U'a'), 1);
    // A tab counts as one column here. Widening it to the next tab stop is the work of the line
    // cleaner.
    EXPECT_EQ(clean::display_width(U'\t'), 1);
    EXPECT_EQ(clean::display_width(0xE9), 1);      // e with acute
    EXPECT_EQ(clean::display_width(0x0301), 0);    // combining acute accent (Mn)
    EXPECT_EQ(clean::display_width(0x20DD), 0);    // combining enclosing circle (Me)
    // A spacing mark (Mc) takes a column of its own, unlike the Mn and Me marks above.
    EXPECT_EQ(clean::display_width(0x093E), 1);    // Devanagari vowel sign aa (Mc)
    EXPECT_EQ(clean::display_width(0x200B), 0);    // zero width space (Cf)
    EXPECT_EQ(clean::display_width(0xFEFF), 0);    // byte order mark (Cf)
    // This is a Cf character like the two above it, yet it counts one column, so the category
    // alone does not settle the width.
    EXPECT_EQ(clean::display_width(0x00AD), 1);    // soft hyphen
    EXPECT_EQ(clean::display_width(0x1160), 0);    // Hangul jungseong filler
    EXPECT_EQ(clean::display_width(0x6F22), 2);    // CJK ideograph
    EXPECT_EQ(clean::display_width(0xFF21), 2);    // fullwidth A
    EXPECT_EQ(clean::display_width(0x1F600), 2);   // emoji
    EXPECT_EQ(clean::display_width(0x3FFFD), 2);   // reserved, in an ideograph plane
    EXPECT_EQ(clean::display_width(0xE0100), 0);   // variation selector 17
    EXPECT_EQ(clean::display_width(0x10FFFF), 1);
    // The sum is 1 for "a", 2 for the ideograph, 0 for the accent, 1 for the two-byte letter and 1
    // for the stray FF: a byte that belongs to no character still takes a column.
    EXPECT_EQ(clean::display_width_of("a" + HAN + ACUTE + "\xC3\xA9\xFF"), 5U);
}

// An expected value of nullopt means that the input comes back unchanged. Literals are split
// before a "b", as in "\x85" "b", because a hex escape takes in every hex digit that follows it.
struct LineCase {
    const char* name;
    std::string input;
    std::optional<std::string> expected;
};

// Lines as the reader gives them, cleaned under the UTF-8 rules.
const std::vector<LineCase> LINE_CASES = {
    {"AsciiUnchanged", "Hello, world {ok}", "Hello, world {ok}"},
    {"CharactersKept", "caf\xC3\xA9 \xE2\x94\x80\xE2\x86\x92 \xE2\x80\xA2 20\xC2\xB0", std::nullopt},
    {"TildeKept", "a~b", "a~b"},
    {"NoBreakSpaceKept", "a\xC2\xA0" "b", std::nullopt},
    {"C1ControlIsOneBlank", "a\xC2\x85" "b", "a b"},
    {"LoneHighByteIsABlank", "a\xFF" "b", "a b"},
    {"Cp437BoxByteIsABlankNotALookAlike", "\xC4x", " x"},
    {"EachBadByteIsOneBlank", "\xC0\xAF\xED\xA0\x80", blanks(5)},
    {"CutShortAtTheLineEnd", "ab\xE2\x82", "ab  "},
    {"LoneContinuationBytes", "\x80\xBF", blanks(2)},
    {"ControlsThroughTheTable", "\x07\x1B\x1A\x7F", "*<> "},
    {"BackspaceTakesAWideCharacterWhole", "a" + HAN + "\bb", "ab"},
    {"BackspaceTakesACombiningMarkAlone", "e" + ACUTE + "\b", "e"},
    {"BackspaceTakesATwoByteCharacter", "\xC3\xA9\bx", "x"},
    {"UnderscoreAfterKeepsTheWideCharacter", HAN + "\b_", HAN},
    {"BackspaceThatComesToStandFirstStays", HAN + "\b\bb", "\bb"},
    {"BackspaceAfterAZeroWidthCharacterIsNotLeading", ZERO_WIDTH_SPACE + "\bx", "x"},
    {"BackspaceTakesTheBlankOfAC1Control", "a\xC2\x85\b", "a"},
    {"TabAfterAWideCharacter", HAN + "\tx", HAN + blanks(6) + "x"},
    {"TabAfterAFullwidthCharacter", FULLWIDTH_A + "\tx", FULLWIDTH_A + blanks(6) + "x"},
    {"TabAfterACombiningMark", "e" + ACUTE + "\tx", "e" + ACUTE + blanks(7) + "x"},
    {"TabAfterAZeroWidthSpace", ZERO_WIDTH_SPACE + "\tx", ZERO_WIDTH_SPACE + blanks(8) + "x"},
    {"TabsMeasuredAfterWideCharacters", HAN + HAN + HAN + "a\tb\tc", HAN + HAN + HAN + "a" + blanks(1) + "b" + blanks(7) + "c"},
    {"TabAfterABlankFromABadByte", "\xFF\tx", blanks(8) + "x"},
    {"BackspaceCountsAColumnForTabs", HAN + "\b\tc", blanks(5) + "c"},
    {"ByteOrderMarkAtTheStartKept", BYTE_ORDER_MARK + "abc", std::nullopt},
    {"ByteOrderMarkStaysBeforeALeadingBackspace", BYTE_ORDER_MARK + "\bx", BYTE_ORDER_MARK + "x"},
    {"ByteOrderMarkStaysBeforeAnUnresolvedBackspace", BYTE_ORDER_MARK + "a\b\bb", BYTE_ORDER_MARK + "\bb"},
    {"ByteOrderMarkTakesNoColumn", BYTE_ORDER_MARK + "\tx", BYTE_ORDER_MARK + blanks(8) + "x"},
    {"ByteOrderMarkLaterIsACharacter", "a" + BYTE_ORDER_MARK + "\b", "a"},
};

// Tab stops are eight columns apart and are measured before backspaces take anything away. In the
// row with an ideograph, a backspace and a tab, the first two take 2 + 1 = 3 columns, so the tab
// becomes 5 blanks; the backspace then removes the ideograph, and the 5 blanks stay. Three
// ideographs and "a" fill 7 columns, so the next tab is 1 blank.
TEST(Utf8LineCleaner, CleansEveryExampleLine)
{
    // One cleaner serves all the rows, and it first takes a long line with a bad character, a
    // backspace and a tab. A row therefore fails if anything of an earlier line leaks into its
    // result.
    clean::Utf8LineCleaner cleaner(TABLE);
    (void)cleaner.clean("left over \xC2\x85 from an earlier line\b\t" + HAN + std::string(40, '#'));
    for (const LineCase& row : LINE_CASES) {
        SCOPED_TRACE(row.name);
        const std::optional<std::string_view> cleaned = cleaner.clean(row.input);
        // No value would mean a line too long once cleaned, which none of these rows is. The
        // assertion also guards the dereference below.
        ASSERT_TRUE(cleaned);
        EXPECT_EQ(*cleaned, row.expected.value_or(row.input));
        // A line that cleaning leaves as it is comes back as the line itself.
        if (!row.expected) {
            EXPECT_EQ(cleaned->data(), row.input.data());
        }
    }
}

// For pure ASCII, the cleaner must equal two separate steps: translation through UTF8_TABLE, then
// line repair. This ties the UTF-8 path to LineRepair, so a change to tabs or backspaces in one
// has to be made in the other.
TEST(Utf8LineCleaner, AsciiLinesAsTheTableAndLineRepairGiveThem)
{
    // Holds 1 to 127; NUL is left out.
    std::string every_byte;
    for (int c = 1; c < 128; ++c)
        every_byte += static_cast<char>(c);
    const std::vector<std::string> lines = {
        every_byte,   "a\b_b\b_\tx",      "\b\ba\bb\t~", "x\f\b~\b_",    "tab\there\t\bnow",
        "~~~\t\x1B[0m", " \b_ \bx_\bx", "\t\b",       "abc\b\b\b\b", std::string(100, '~') + "\t!",
    };
    clean::Utf8LineCleaner cleaner(TABLE);
    clean::LineRepair repair;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // Translation gives one byte for each byte read, so the copy needs exactly the line's size
        // before translate_copy writes into it.
        std::string translated(line.size(), '\0');
        clean::translate_copy(line, translated.data(), UTF8_TABLE);
        EXPECT_EQ(cleaner.clean(line), repair.repair(translated));
    }
}

TEST(Utf8LineCleaner, LongestLineOfMultiByteCharactersIsUnchanged)
{
    clean::Utf8LineCleaner cleaner(TABLE);
    std::string line;
    while (line.size() + HAN.size() <= clean::TEXT_LIMIT - 1)
        line += HAN;
    // That is 10,922 characters of three bytes; one more would pass TEXT_LIMIT - 1.
    ASSERT_EQ(line.size(), 32766U);
    EXPECT_EQ(cleaner.clean(line), std::optional<std::string_view>(line));
}

TEST(Utf8LineCleaner, TabExpansionLimitCountsBytes)
{
    // Two-byte letters, each one column: the tab's eight blanks bring the line
    // to 32,767 bytes, the limit itself, or one byte past it.
    std::string letters;
    // 16,379 letters are 32,758 bytes; eight blanks and the "a" make 32,767.
    for (int i = 0; i < 16379; ++i)
        letters += "\xC3\xA9";
    clean::Utf8LineCleaner cleaner(TABLE);
    const std::optional<std::string_view> at_limit = cleaner.clean("\t" + letters + "a");
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(*at_limit, blanks(8) + letters + "a");
    EXPECT_EQ(at_limit->size(), 32767U);
    EXPECT_FALSE(cleaner.clean("\t" + letters + "ab"));
    // A tab after wide characters is measured in columns and counted in bytes:
    // 21,840 columns are a tab stop, and the eight blanks pass the limit.
    std::string wide;
    for (int i = 0; i < 10920; ++i)
        wide += HAN;
    EXPECT_FALSE(cleaner.clean(wide + "\t"));
    // Dropping one whole character (three bytes) leaves 21,838 columns, two short of the tab stop,
    // so the tab adds only two blanks and the line fits with 32,759 bytes.
    EXPECT_EQ(cleaner.clean(wide.substr(3) + "\t"), std::optional<std::string_view>(wide.substr(3) + blanks(2)));
}

TEST(Utf8LineCleaner, LongestLineOfWideCharactersAndTabsIsTooLong)
{
    // Each ideograph and tab, four bytes, grow to nine: three bytes and six blanks. The input fits
    // the limit, but its cleaned form does not.
    std::string line;
    while (line.size() + HAN.size() + 1 <= clean::TEXT_LIMIT - 1)
        line += HAN + "\t";
    // Fills the bytes left over by the steps of four, so that the input has exactly the longest
    // length.
    line.resize(clean::TEXT_LIMIT - 1, 'a');
    clean::Utf8LineCleaner cleaner(TABLE);
    EXPECT_FALSE(cleaner.clean(line));
    // The cleaner goes on with the next line as ever.
    EXPECT_EQ(cleaner.clean(HAN + "\tx"), std::optional<std::string_view>(HAN + blanks(6) + "x"));
}

// The whole input cleaned in one chunk, for the binary pass.
std::string cleaned_in_one(std::string_view input)
{
    // Chunk cleaning writes one byte for each byte read, so the output is sized beforehand and
    // never grows.
    std::string out(input.size(), '\0');
    const clean::Utf8Carry carry = clean::clean_utf8_chunk(input, {}, {}, UTF8_TABLE, out.data());
    // With no bytes following, a character cut short at the end becomes blanks, so nothing may be
    // carried on.
    EXPECT_EQ(carry.kept_bytes, 0U);
    return out;
}

// The input cleaned in the chunks that the cuts mark, each with the bytes that
// follow it and the carry of the chunk before.
std::string cleaned_in_chunks(std::string_view input, const std::vector<std::size_t>& cuts)
{
    // The cuts must ascend and stay within the input, or end - start would wrap around. Each chunk
    // is written at its own offset, which works because cleaning keeps the length.
    std::string out(input.size(), '\0');
    clean::Utf8Carry carry;
    std::size_t start = 0;
    // Runs once more than there are cuts; the last round takes the rest of the input.
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t end = i < cuts.size() ? cuts[i] : input.size();
        // Three following bytes are enough, since a character has at most four and at least one
        // lies in the chunk. At the end of the input substr gives an empty view. The carry goes in
        // from the chunk before and is replaced by this chunk's own.
        carry = clean::clean_utf8_chunk(input.substr(start, end - start), input.substr(end, 3), carry, UTF8_TABLE,
                                        out.data() + start);
        start = end;
    }
    EXPECT_EQ(carry.kept_bytes, 0U);
    return out;
}

// Since the length must stay the same, a two-byte C1 control becomes two blanks here, where the
// line cleaner gives one. Tabs stay, while CR and LF become blanks.
TEST(CleanUtf8Chunk, KeepsCharactersAndBlanksEveryOtherHighByte)
{
    const std::vector<LineCase> rows = {
        {"AsciiThroughTheTable", "ab\x07\x1B\t\r\n~\x7F", "ab*<\t  ~ "},
        {"CharactersKept", "caf\xC3\xA9 " + HAN + ACUTE + BYTE_ORDER_MARK + "\xF0\x9F\x98\x80", std::nullopt},
        {"C1ControlIsTwoBlanks", "a\xC2\x85" "b", "a  b"},
        {"BadBytesAreBlanks", "\xC0\xAF\xED\xA0\x80\xFF\x80", blanks(7)},
        {"CutShortAtTheEnd", "ab\xF0\x9F\x98", "ab   "},
    };
    for (const LineCase& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cleaned_in_one(row.input), row.expected.value_or(row.input));
    }
}

TEST(CleanUtf8Chunk, ChunksCutAnywhereCleanAsTheWholeInput)
{
    // Every sequence, whole or cut short, stands at every place of a chunk's end,
    // and a chunk of one byte in the middle takes the carry on.
    const std::vector<std::string> sequences = {
        "\xC3\xA9", HAN, "\xF0\x9F\x98\x80", "\xC2\x85", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xED\xA0\x80", "\x80",
    };
    for (const std::string& sequence : sequences) {
        // The letter after the first copy begins with a lead byte, and a "b" follows the second,
        // so neither can complete a sequence that is cut short.
        const std::string input = "a" + sequence + "\xC3\xA9" + sequence + "b~";
        const std::string whole = cleaned_in_one(input);
        for (std::size_t first = 0; first <= input.size(); ++first) {
            // Starting at first allows equal cuts, which make an empty middle chunk that must hand
            // the carry on unchanged.
            for (std::size_t second = first; second <= input.size(); ++second) {
                SCOPED_TRACE(testing::Message() << "cut at " << first << " and " << second << " of " << input.size());
                EXPECT_EQ(cleaned_in_chunks(input, {first, second}), whole);
            }
        }
    }
}

// The tail counts only bytes that can still grow into a well-formed character. ED A0 could only
// become a surrogate, so it gives 0; in 80 80 E2 only the last byte counts, giving 1.
TEST(CleanUtf8Chunk, OpenTailIsTheStartOfACharacterNotYetEnded)
{
    const std::vector<DecodeCase> rows = {
        {"Empty", "", 0, 0},
        {"WholeCharacter", "a\xC3\xA9", 0, 0},
        {"TwoBytesBegun", "a\xC3", 0, 1},
        {"ThreeBytesBegun", "a\xE2\x82", 0, 2},
        {"FourBytesBegun", "a\xF0\x9F\x98", 0, 3},
        {"SurrogateBegunIsNoCharacter", "a\xED\xA0", 0, 0},
        {"ContinuationAfterAsciiIsNoCharacter", "a\x82", 0, 0},
        {"LeadAfterContinuationBytes", "\x80\x80\xE2", 0, 1},
    };
    for (const DecodeCase& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(clean::utf8_open_tail_length(row.bytes), row.length);
    }
}

}  // namespace
