// escape_sequences_test.cpp - terminal escape sequences taken out of a line whole.
#include "clean/clean.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// One row per shape of sequence, each giving the line and what must be left of it. The rows with
// an incomplete sequence expect its bytes back untouched, since only a sequence whose end is found
// may go.
TEST(EscapeRemoval, TakesOutEachWholeSequenceAndLeavesAnIncompleteOne)
{
    struct Row {
        const char* name;
        std::string line;
        std::string expected;
    };
    // Some literals are split, as in "\x1b" "7b", because a hex escape takes every hex digit after
    // it and would swallow the 7 and the b. In the last row neither command finds its end, so both
    // starts stay as text, yet the whole control sequence after them is still taken out.
    const Row rows[] = {
        {"no ESC", "plain text", "plain text"},
        {"colour codes", "\x1b[0;32mgreen\x1b[0m done", "green done"},
        {"control sequence with intermediate bytes", "a\x1b[1 qb", "ab"},
        {"cursor move", "\x1b[10;20Hat", "at"},
        {"private parameters", "\x1b[?25lhidden", "hidden"},
        {"title ended by BEL", "\x1b]0;my title\x07prompt$ ", "prompt$ "},
        {"title ended by ESC backslash", "\x1b]2;title\x1b\\prompt", "prompt"},
        {"command with an ESC that ends nothing", "\x1b]0;a\x1bxb\x07z", "z"},
        {"short kind: character set", "\x1b(Bplain", "plain"},
        {"short kind: keypad", "a\x1b=b", "ab"},
        {"short kind: save cursor", "a\x1b" "7b\x1b" "8c", "abc"},
        {"short kind with intermediates", "a\x1b#8b", "ab"},
        {"control sequence cut off at the end", "text\x1b[0;3", "text\x1b[0;3"},
        {"bare ESC bracket at the end", "text\x1b[", "text\x1b["},
        {"command cut off at the end", "text\x1b]0;title", "text\x1b]0;title"},
        {"ESC alone at the end", "text\x1b", "text\x1b"},
        {"tab inside a control sequence", "a\x1b[1\tmb", "a\x1b[1\tmb"},
        {"ESC bracket is never the short kind", "\x1b[\x01x", "\x1b[\x01x"},
        {"ESC before a byte of no kind", "a\x1b\x01" "b", "a\x1b\x01" "b"},
        {"an incomplete then a whole one", "\x1b[1\x1b[0mx", "\x1b[1x"},
        {"sequences only", "\x1b[0m\x1b[1m", ""},
        {"DEL ends no short kind", "a\x1b\x7f", "a\x1b\x7f"},
        {"a command holding another's start", "\x1b]a\x1b]b\x07z", "z"},
        {"commands that never end", "\x1b]a\x1b]b\x1b[0mc", "\x1b]a\x1b]bc"},
    };
    // One object serves every row, so anything a line left behind in it would show up as a wrong
    // result in a later row.
    clean::EscapeRemoval removal;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(std::string(removal.remove(row.line)), row.expected);
    }
}

TEST(EscapeRemoval, GivesTheLineItselfWhenItTakesNothingOut)
{
    clean::EscapeRemoval removal;
    for (const std::string line : {"plain", "incomplete \x1b[1", ""}) {
        SCOPED_TRACE(line);
        // Compares the pointers, not the text: with nothing to take out, the result must be a view
        // of the caller's own bytes. expect_as_composed relies on this to tell whether anything
        // was removed.
        EXPECT_EQ(removal.remove(line).data(), line.data());
    }
}

// The length counts from the ESC through the last byte of the sequence: ESC, [, 3, 1, m make 5,
// and a title ended by ESC backslash is one longer than the same title ended by BEL. Zero stands
// both for a sequence without its end and for text that does not begin with ESC.
TEST(EscapeSequenceLength, IsTheWholeSequenceOrNothing)
{
    EXPECT_EQ(clean::escape_sequence_length("\x1b[31mred"), 5u);
    EXPECT_EQ(clean::escape_sequence_length("\x1b]0;t\x07rest"), 6u);
    EXPECT_EQ(clean::escape_sequence_length("\x1b]0;t\x1b\\rest"), 7u);
    EXPECT_EQ(clean::escape_sequence_length("\x1b(B"), 3u);
    EXPECT_EQ(clean::escape_sequence_length("\x1b[31"), 0u);
    EXPECT_EQ(clean::escape_sequence_length("x\x1b[31m"), 0u);
    EXPECT_EQ(clean::escape_sequence_length("\x1b"), 0u);
}

namespace {

// Checks remove_escapes_to_line_end on bytes against the way it stands for:
// the scan for the stop bytes, EscapeRemoval::remove on the line it finds,
// and is_all_plain on what is left.
void expect_as_composed(std::string_view given, std::size_t room)
{
    // The bytes and the room have no byte to spare, so that a sanitizer
    // catches a read or a write past them.
    const std::vector<char> exact(given.begin(), given.end());
    const std::string_view bytes(exact.data(), exact.size());
    // The line is cut before its escapes are looked for, so a sequence can never be completed by
    // bytes beyond a NUL, CR or LF.
    const std::size_t length = clean::stop_free_prefix_length(bytes, clean::StopBytes::NulCrLf);
    const std::string_view line = bytes.substr(0, length);
    clean::EscapeRemoval removal;
    const std::string_view left = removal.remove(line);
    // The room is measured against the line before removal, escapes included, so a line that would
    // fit only once cleaned still counts as not plain.
    const bool plain = clean::is_all_plain(left) && length + clean::ESCAPED_LINE_SLACK <= room;
    std::vector<char> to(room);
    const clean::EscapedLine found = clean::remove_escapes_to_line_end(bytes, to.data(), room);
    EXPECT_EQ(found.length, length);
    // An ASSERT, because the checks below mean something only when both ways agree on plain. For a
    // line that is not plain, just the length and this flag are compared; the output bytes are
    // left open.
    ASSERT_EQ(found.plain, plain);
    if (!plain)
        return;
    EXPECT_EQ(std::string(to.data(), found.cleaned_length), std::string(left));
    EXPECT_EQ(found.removed, left.data() != line.data());
}

}  // namespace

TEST(RemoveEscapesToLineEnd, AgreesWithTheScanTheRemovalAndThePlainTestAtEveryOffset)
{
    struct Row {
        const char* name;
        std::string bytes;
    };
    // Several rows put after the line end the very bytes that would complete the sequence before
    // it, such as "2m" after "\x1b[12\n", so a scan running past the line end gives a different
    // result. Rows holding a NUL pass their length, as the string would otherwise stop there.
    const Row rows[] = {
        {"colour codes", "\x1b[1;31mERROR\x1b[0m: disk\n"},
        {"no ESC", "plain text\n"},
        {"sequences only", "\x1b[0m\x1b[1m\n"},
        {"ESC alone before the line end", "text\x1b\nm"},
        {"control sequence cut off at the line end", "abc\x1b[12\n2m"},
        {"command cut off at the line end", "\x1b]0;title\nrest\x07"},
        {"ESC backslash split by the line end", "\x1b]2;t\x1b\n\\x"},
        {"command ended by BEL", "\x1b]0;t\x07x\n"},
        {"command ended by ESC backslash", "\x1b]2;t\x1b\\done\n"},
        {"command holding a CR", "\x1b]0;a\rb\x07\n"},
        {"CR LF", "\x1b[0mx\r\n"},
        {"lone CR", "\x1b[0mx\ry"},
        {"NUL inside a sequence", std::string("\x1b[\0" "1mx\n", 7)},
        {"NUL in the text", std::string("\x1b[1ma\0b\n", 8)},
        {"tab after a sequence", "\x1b[1m\tx\n"},
        {"final byte tilde", "\x1b[2~x\n"},
        {"tilde in the text", "\x1b[2mx~\n"},
        {"a byte above 127", "\x1b[1m\xe9\n"},
        {"DEL after ESC", "a\x1b\x7f\n"},
        {"an incomplete then a whole one", "\x1b[1\x1b[0mx\n"},
        {"short kind", "\x1b(Bplain\x1b" "7\n"},
        {"no line end", "\x1b[1mtext"},
        {"ESC last", "abc\x1b"},
        {"control sequence cut off by the end", "abc\x1b[1;3"},
        {"command cut off by the end", "abc\x1b]0;ti"},
    };
    // The line after every number of plain bytes, so that its bytes meet every
    // place in the wide steps, and both followed by plain text and at the end
    // of the bytes, as at the end of a block.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (std::size_t before = 0; before <= 40; ++before) {
            SCOPED_TRACE(testing::Message() << "after " << before);
            const std::string bytes = std::string(before, 'p') + row.bytes;
            expect_as_composed(bytes, 4096);
            // The filler also changes what a cut-off row means: "\x1b[1;3" is incomplete at the
            // end of the bytes, but the first f after it is a final byte and makes it whole.
            expect_as_composed(bytes + std::string(40, 'f'), 4096);
        }
    }
}

TEST(RemoveEscapesToLineEnd, CleansOnlyALineThatFitsItsRoom)
{
    // A plain line is cleaned exactly when its length and the slack fit.
    for (std::size_t length = 0; length <= 100; ++length) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        // The four bytes of the colour reset count towards the line, so its scanned length is
        // length + 4. With no room at all, even the shortest line is therefore refused.
        const std::string bytes = "\x1b[0m" + std::string(length, 'x') + "\n" + std::string(64, 'y');
        for (const std::size_t room : {std::size_t{0}, std::size_t{40}, std::size_t{64}, std::size_t{100}})
            expect_as_composed(bytes, room);
    }
}

TEST(RemoveEscapesToLineEnd, AgreesWithTheComposedWayOnRandomBytes)
{
    // Bytes that make and break sequences and lines, and plain ones.
    const std::string alphabet = std::string("\x1b\x1b\x1b[[]]\x07\\;01m~\t\r\n\xe9\x7f\0", 20) + "abcdefgh  ";
    // The fixed seed and the plain remainder, instead of a library distribution, give the same
    // cases on every run and with every standard library.
    std::mt19937 random(2027);
    for (int i = 0; i < 3000; ++i) {
        // From 0 to 159 bytes, so empty input occurs too. ESC fills three of the alphabet's thirty
        // places, and the stop bytes NUL, CR and LF three more, which keeps both sequences and
        // line ends frequent.
        std::string bytes(random() % 160, ' ');
        for (char& byte : bytes)
            byte = alphabet[random() % alphabet.size()];
        SCOPED_TRACE(testing::PrintToString(bytes));
        expect_as_composed(bytes, 4096);
        // The same bytes again with 0 to 199 bytes of room, so that the limit falls sometimes
        // below and sometimes above what the line needs.
        expect_as_composed(bytes, random() % 200);
    }
}
