// screen_test.cpp - what a run leaves on a real terminal: rows, scrolling, last row.
#include "support/cli_expect.h"
#include "support/cli_run.h"
#include "support/fifo_input.h"
#include "support/pty_expect.h"
#include "support/pty_run.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;

namespace {

constexpr std::string_view LAST_ROW_MARKER = "shown before the run";

// The screen a terminal of the given height shows: the rows given, blank rows,
// and the last row as the test terminal had it before the run.
std::vector<std::string> whole_screen(std::vector<std::string> rows, int height)
{
    rows.resize(static_cast<std::size_t>(height - 1));
    rows.emplace_back(LAST_ROW_MARKER);
    return rows;
}

PtyOptions on_terminal(TerminalSize size)
{
    PtyOptions options;
    options.size = size;
    options.last_row = std::string(LAST_ROW_MARKER);
    return options;
}

// Each row of the screen, with its " at address" place masked as well as its times.
std::vector<std::string> masked_screen(const PtyResult& result)
{
    std::vector<std::string> rows = mask_times(result.screen.screen_text());
    for (std::string& row : rows)
        row = mask_addresses(row);
    return rows;
}

}  // namespace

TEST(TerminalScreen, TextRunShowsSetUpStatusAndSummaryAndKeepsTheLastRow)
{
    struct Row {
        std::string name;
        TerminalSize size;
        std::string scroll_region;
    };
    const Row rows[] = {
        {"usual screen", {25, 80}, "\x1b[1;24r"},
        {"larger screen", {30, 100}, "\x1b[1;29r"},
        {"smallest screen for a run", {16, 80}, "\x1b[1;15r"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "notes.txt", "plain\r\ntab\there\r\n");
        const PtyResult result =
            run_on_terminal(dir.path(), {"notes.txt", "clean.txt"}, on_terminal(row.size));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output.substr(0, row.scroll_region.size()), row.scroll_region);
        // Then what the window showed goes into the scrollback: the text area's
        // rows, line-fed off its top from its last row (each line feed reaches
        // the terminal as CR LF).
        std::string push = "\x1b[" + std::to_string(row.size.rows - 1) + ";1H";
        for (int i = 1; i < row.size.rows; ++i)
            push += "\r\n";
        EXPECT_EQ(result.output.substr(row.scroll_region.size(), push.size()), push);
        EXPECT_EQ(mask_times(result.screen.screen_text()),
                  whole_screen(
                      {
                          "VELDANOX   Last revised 01/08/94      Press Esc to abort early",
                          "VELDANOX:  Removes non-printable characters from a text file.",
                          "Infile file:  notes.txt",
                          "  Opening in mode: T",
                          "  Size in bytes:          17",
                          "Output file:  clean.txt",
                          "Report on bad characters will be written to VELDANOX.BAD",
                          "",
                          "##:##:##:  Reading file until the bitter end...",
                          "##:##:##:  Lines processed           2   Bad lines       1",
                          "",
                          "##:##:##:  Done.  Number of bad lines:            1",
                      },
                      row.size.rows));
        // The shell's prompt comes below the summary.
        EXPECT_EQ(result.screen.cursor_row(), 13);
        EXPECT_EQ(result.screen.cursor_column(), 1);
        EXPECT_EQ(result.screen.region_bottom(), row.size.rows);
        EXPECT_EQ(result.files.at("clean.txt"), "plain\r\ntab     here\r\n");
        expect_terminal_put_back(result);
    }
}

TEST(TerminalScreen, StatusLineStaysOnOneRowThroughManyLines)
{
    // With standard input from /dev/null no key can come, and the lines are taken
    // many at a time; the screen must end up the same.
    const std::optional<std::filesystem::path> inputs[] = {std::nullopt, "/dev/null"};
    for (const auto& standard_input : inputs) {
        SCOPED_TRACE(standard_input ? "input from /dev/null" : "input from the terminal");
        TempDir dir;
        std::string input;
        for (int i = 0; i < 20000; ++i)
            input += "a line\r\n";
        write_file(dir / "many.txt", input);
        PtyOptions options = on_terminal({25, 80});
        options.standard_input = standard_input;
        const PtyResult result = run_on_terminal(dir.path(), {"many.txt", "clean.txt"}, options);
        EXPECT_EQ(result.status, 0);

        // Replay the output one escape sequence at a time: no state the terminal
        // went through had a second status line.
        TerminalEmulator replay(25, 80);
        int most_status_rows = 0;
        std::size_t start = 0;
        while (start < result.output.size()) {
            const std::size_t next = std::min(result.output.find('\x1b', start + 1), result.output.size());
            replay.feed(std::string_view(result.output).substr(start, next - start));
            most_status_rows = std::max(most_status_rows, replay.rows_containing("Lines processed"));
            start = next;
        }
        EXPECT_EQ(most_status_rows, 1);

        const std::vector<std::string> screen = mask_times(result.screen.screen_text());
        EXPECT_EQ(screen[9], "##:##:##:  Lines processed      20,000   Bad lines       0");
        EXPECT_EQ(screen[10], "");
        EXPECT_EQ(screen[11], "##:##:##:  Done.  Number of bad lines:            0");
        EXPECT_EQ(screen[24], LAST_ROW_MARKER);
        EXPECT_EQ(result.files.at("clean.txt"), input);
        expect_terminal_put_back(result);
    }
}

TEST(TerminalScreen, InputNameThatDoesNotFitStartsOnTheNextRow)
{
    const std::string fits(62, 'f');        // with ".txt": 66 characters after the label
    const std::string too_long(63, 'l');    // 67 characters
    struct Row {
        std::string name;
        TerminalSize size;
        std::string input;
        std::vector<std::string> rows;  // rows 3 to 5 of the screen
    };
    const Row rows[] = {
        {"66 characters fit on 80 columns", {25, 80}, fits + ".txt",
         {"Infile file:  " + fits + ".txt", "  Opening in mode: T", "  Size in bytes:           3"}},
        {"67 characters do not fit on 80 columns", {25, 80}, too_long + ".txt",
         {"Infile file:", too_long + ".txt", "  Opening in mode: T"}},
        {"67 characters fit on 100 columns", {25, 100}, too_long + ".txt",
         {"Infile file:  " + too_long + ".txt", "  Opening in mode: T", "  Size in bytes:           3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / row.input, "x\r\n");
        const PtyResult result = run_on_terminal(dir.path(), {row.input, "out.txt"}, on_terminal(row.size));
        EXPECT_EQ(result.status, 0);
        const std::vector<std::string> screen = result.screen.screen_text();
        EXPECT_EQ(std::vector<std::string>(screen.begin() + 2, screen.begin() + 5), row.rows);
        EXPECT_EQ(result.files.at("out.txt"), "x\r\n");
    }
}

TEST(TerminalScreen, BinaryRunDrawsChunkAndBadByteRowsAndSummaryBelowThem)
{
    TempDir dir;
    write_file(dir / "data.bin", std::string("ab\x01" "cd\r\n"));
    const PtyResult result =
        run_on_terminal(dir.path(), {"data.bin", "clean.bin", "/BINARY"}, on_terminal({25, 80}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(mask_times(result.screen.screen_text()),
              whole_screen(
                  {
                      "VELDANOX   Last revised 01/08/94      Press Esc to abort early",
                      "VELDANOX:  Removes non-printable characters from a text file.",
                      "Infile file:  data.bin",
                      "  Opening in mode: B",
                      "  Size in bytes:           7",
                      "Output file:  clean.bin",
                      "Report on bad characters will be written to VELDANOX.BAD",
                      "",
                      "##:##:##:  Reading file until the bitter end...",
                      "##:##:##:  Characters processed           0  left to do           7",
                      "##:##:##:  Bad character at byte           7   Val  10  Makes    3 so far",
                      "",
                      "##:##:##:  Done.  Number of bad characters:       3",
                  },
                  25));
    EXPECT_EQ(result.screen.cursor_row(), 14);
    EXPECT_EQ(result.files.at("clean.bin"), "ab cd  ");
    expect_terminal_put_back(result);
}

TEST(TerminalScreen, FatalErrorWaitsForAKeyWhenAPersonIsAtTheTerminal)
{
    if (!can_see_key_reads())
        GTEST_SKIP() << "needs /proc/PID/syscall to see the program wait for the key";
    TempDir dir;
    write_file(dir / "notes.txt", "plain\r\n");
    PtyOptions options = on_terminal({25, 80});
    // Keys typed ahead of the prompt are thrown away, so the one key is typed
    // only once the program sits waiting for it.
    options.steps = {{.ready = screen_shows("Press any key to return to system"),
                      .keys = "x",
                      .wait_for_key_read = true}};
    const PtyResult result = run_on_terminal(dir.path(), {"notes.txt", "missing/clean.txt"}, options);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.steps_taken, 1u);
    EXPECT_EQ(masked_screen(result),
              whole_screen(
                  {
                      "VELDANOX   Last revised 01/08/94      Press Esc to abort early",
                      "VELDANOX:  Removes non-printable characters from a text file.",
                      "Infile file:  notes.txt",
                      "  Opening in mode: T",
                      "  Size in bytes:           7",
                      "Output file:  missing/clean.txt",
                      "",
                      fatal_line("Path not found"),
                      "",
                      "Press any key to return to system",
                  },
                  25));
    EXPECT_EQ(result.screen.cursor_row(), 11);
    EXPECT_EQ(result.files, (std::map<std::string, std::string>{{"notes.txt", "plain\r\n"}}));
    expect_terminal_put_back(result);
}

TEST(TerminalScreen, HelpScrollsTheTextAreaAndKeepsTheLastRow)
{
    // The banner, the message and the 23 help lines are 26 lines on 24 text rows.
    TempDir dir;
    const PtyResult result = run_on_terminal(dir.path(), {"notes.txt", "/X"}, on_terminal({25, 80}));
    EXPECT_EQ(result.status, 255);
    // The screen shows the 23 help lines with their trailing blanks cut.
    std::vector<std::string> help;
    for (std::string line : help_lines())
        help.push_back(line.erase(line.find_last_not_of(' ') + 1));
    EXPECT_EQ(result.screen.screen_text(), whole_screen(help, 25));
    EXPECT_EQ(result.screen.cursor_row(), 24);
    EXPECT_TRUE(result.files.empty());
    expect_terminal_put_back(result);
}
