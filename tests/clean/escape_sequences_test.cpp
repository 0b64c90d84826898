// escape_sequences_test.cpp - terminal escape sequences taken out of a line whole.
#include "clean/clean.h"

#include <gtest/gtest.h>

#include <string>

TEST(EscapeRemoval, TakesOutEachWholeSequenceAndLeavesAnIncompleteOne)
{
    struct Row {
        const char* name;
        std::string line;
        std::string expected;
    };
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
        EXPECT_EQ(removal.remove(line).data(), line.data());
    }
}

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
