// keyboard_test.cpp - keys typed on a real terminal: Esc, extended keys, Ctrl-C, the question.
#include "support/cli_run.h"
#include "support/pty_expect.h"
#include "support/pty_run.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;

namespace {

// Enough lines that the pass is still running well after its first status line.
// Each line holds a control byte that becomes a blank, so the cleaning shows.
constexpr int LONG_INPUT_LINES = 2'000'000;
constexpr std::string_view LONG_INPUT_LINE = "row\x01\r\n";
constexpr std::string_view LONG_OUTPUT_LINE = "row \r\n";
constexpr int STATUS_ROW = 10;

// The number of lines the text-mode status row shows, or -1 while it shows none.
long lines_on_status_row(const TerminalEmulator& screen)
{
    // The row is the time (8 characters), the label, then the grouped count.
    constexpr std::string_view LABEL = ":  Lines processed ";
    const std::string row = screen.row_text(STATUS_ROW);
    if (row.size() < 8 + LABEL.size() || row.compare(8, LABEL.size(), LABEL) != 0)
        return -1;
    std::size_t i = 8 + LABEL.size();
    while (i < row.size() && row[i] == ' ')
        ++i;
    long count = 0;
    bool any_digit = false;
    for (; i < row.size() && row[i] != ' '; ++i) {
        if (row[i] == ',')
            continue;
        if (row[i] < '0' || row[i] > '9')
            return -1;
        count = count * 10 + (row[i] - '0');
        any_digit = true;
    }
    return any_digit ? count : -1;
}

// Checks the end of a run stopped by Esc: the two lines below the status row,
// exit status 254, and an output of exactly the lines the status row counted.
void expect_aborted_with_lines_so_far(const PtyResult& result)
{
    EXPECT_EQ(result.status, 254);
    const long lines_done = lines_on_status_row(result.screen);
    EXPECT_GT(lines_done, 0) << result.screen.row_text(STATUS_ROW);
    EXPECT_LT(lines_done, LONG_INPUT_LINES);
    const std::vector<std::string> screen = result.screen.screen_text();
    EXPECT_EQ(std::vector<std::string>(screen.begin() + STATUS_ROW, screen.begin() + STATUS_ROW + 3),
              (std::vector<std::string>{"Escape pressed.  Aborting...", "Aborted.", ""}));
    EXPECT_EQ(result.screen.cursor_row(), STATUS_ROW + 3);
    const std::string& output = result.files.at("clean.txt");
    EXPECT_TRUE(output == repeated(LONG_OUTPUT_LINE, static_cast<int>(std::max(lines_done, 0L))))
        << "the output has " << output.size() << " bytes for " << lines_done << " lines";
    expect_terminal_put_back(result);
}

constexpr std::string_view QUESTION = "Overwrite or Quit (O,Q)? ";

}  // namespace

TEST(TerminalKeyboard, EscDuringThePassAbortsAndKeepsTheLinesCleanedSoFar)
{
    TempDir dir;
    write_file(dir / "long.txt", repeated(LONG_INPUT_LINE, LONG_INPUT_LINES));
    PtyOptions options;
    options.steps = {{.ready = screen_shows("Lines processed"), .keys = "\x1b"}};
    const PtyResult result = run_on_terminal(dir.path(), {"long.txt", "clean.txt", "/FNUL:"}, options);
    ASSERT_EQ(result.steps_taken, 1u) << "the pass ended before Esc could be typed";
    expect_aborted_with_lines_so_far(result);
}

TEST(TerminalKeyboard, ExtendedKeyAndCtrlCDuringThePassDoNotStopIt)
{
    // The key is typed at a status line; the pass must then go on for many more
    // lines, until an Esc typed after them stops it.
    constexpr long LINES_AFTER_THE_KEY = 100'000;
    struct Row {
        std::string name;
        std::string keys;
    };
    const Row rows[] = {
        {"Up arrow, which begins with ESC", "\x1b[A"},
        {"F1 in its ESC O form", "\x1bOP"},
        {"Ctrl-C", "\x03"},
        {"Ctrl-backslash", "\x1c"},
    };
    const std::string input = repeated(LONG_INPUT_LINE, LONG_INPUT_LINES);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "long.txt", input);
        long lines_at_key = 0;
        PtyOptions options;
        options.steps = {
            {.ready =
                 [&](const TerminalEmulator& screen) {
                     lines_at_key = lines_on_status_row(screen);
                     return lines_at_key > 0;
                 },
             .keys = row.keys},
            {.ready =
                 [&](const TerminalEmulator& screen) {
                     return lines_on_status_row(screen) > lines_at_key + LINES_AFTER_THE_KEY;
                 },
             .keys = "\x1b"},
        };
        const PtyResult result = run_on_terminal(dir.path(), {"long.txt", "clean.txt", "/FNUL:"}, options);
        ASSERT_EQ(result.steps_taken, 2u) << "the pass did not go on after the key; status " << result.status;
        expect_aborted_with_lines_so_far(result);
    }
}

TEST(TerminalKeyboard, RunTakesKeysRawAndKeepsOutputProcessing)
{
    TempDir dir;
    write_file(dir / "notes.txt", "plain\r\n");
    write_file(dir / "clean.txt", "old\r\n");
    PtyOptions options;
    options.steps = {{.ready = cursor_after(std::string(QUESTION)), .keys = "q"}};
    const PtyResult result = run_on_terminal(dir.path(), {"notes.txt", "clean.txt"}, options);
    ASSERT_EQ(result.modes_at_steps.size(), 1u);
    const struct termios& during = result.modes_at_steps[0];
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    // The signal keys stay on for Ctrl-Z alone: Ctrl-C and Ctrl-\ are switched off.
    EXPECT_EQ(during.c_lflag & ISIG, static_cast<tcflag_t>(ISIG));
    EXPECT_EQ(during.c_cc[VINTR], _POSIX_VDISABLE);
    EXPECT_EQ(during.c_cc[VQUIT], _POSIX_VDISABLE);
    EXPECT_EQ(during.c_cc[VSUSP], result.modes_before.c_cc[VSUSP]);
    EXPECT_NE(during.c_cc[VSUSP], _POSIX_VDISABLE);
    EXPECT_EQ(during.c_oflag & (OPOST | ONLCR), static_cast<tcflag_t>(OPOST | ONLCR));
    // The terminal had line editing, echo and signal keys before the run.
    EXPECT_EQ(result.modes_before.c_lflag & (ICANON | ECHO | ISIG),
              static_cast<tcflag_t>(ICANON | ECHO | ISIG));
    EXPECT_EQ(result.status, 0);
    expect_terminal_put_back(result);
}

// Each key is typed once the question waits for it; the screen, the beeps and
// the files show what became of each.
TEST(TerminalKeyboard, OverwriteQuestionEchoesEachKeyAndRepeatsUntilAnAcceptedLetter)
{
    const std::vector<std::string> set_up = {
        "VELDANOX   Last revised 01/08/94      Press Esc to abort early",
        "VELDANOX:  Removes non-printable characters from a text file.",
        "Infile file:  notes.txt",
        "  Opening in mode: T",
    };
    struct Row {
        std::string name;
        std::string input;
        std::vector<std::string> keys;  // one for each time the question is asked
        std::vector<std::string> rows;  // the screen below the set-up lines
        int bells;
        int cursor_row;
        std::string output;  // clean.txt at the end
        std::size_t files;   // and the files there are, the report among them
    };
    const Row rows[] = {
        {"a refused letter, then Overwrite",
         "tab\there\r\n",
         {"a", "o"},
         {"  Size in bytes:          10", "Output file:  clean.txt", "Output file clean.txt already exists.",
          "Overwrite or Quit (O,Q)? a", "Output file clean.txt already exists.", "Overwrite or Quit (O,Q)? o",
          "Report on bad characters will be written to VELDANOX.BAD", "",
          "##:##:##:  Reading file until the bitter end...",
          "##:##:##:  Lines processed           1   Bad lines       1", "",
          "##:##:##:  Done.  Number of bad lines:            1"},
         0, 17, "tab     here\r\n", 3},
        {"an arrow key and Ctrl-G, then Quit",
         "plain\r\n",
         {"\x1b[A", "\a", "q"},
         {"  Size in bytes:           7", "Output file:  clean.txt", "Output file clean.txt already exists.",
          // NUL shows as its blank glyph, then the scan code 72 as "H".
          "Overwrite or Quit (O,Q)?  H", "Output file clean.txt already exists.",
          // Ctrl-G echoes as a beep and nothing on the row.
          "Overwrite or Quit (O,Q)?", "Output file clean.txt already exists.", "Overwrite or Quit (O,Q)? q"},
         1, 13, "old\r\n", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "notes.txt", row.input);
        write_file(dir / "clean.txt", "old\r\n");
        PtyOptions options;
        for (const std::string& key : row.keys)
            options.steps.push_back({.ready = cursor_after(std::string(QUESTION)), .keys = key});
        const PtyResult result = run_on_terminal(dir.path(), {"notes.txt", "clean.txt"}, options);
        EXPECT_EQ(result.status, 0);
        std::vector<std::string> expected = set_up;
        expected.insert(expected.end(), row.rows.begin(), row.rows.end());
        expected.resize(25);
        EXPECT_EQ(mask_times(result.screen.screen_text()), expected);
        EXPECT_EQ(result.screen.bell_count(), row.bells);
        EXPECT_EQ(result.screen.cursor_row(), row.cursor_row);
        EXPECT_EQ(result.files.at("clean.txt"), row.output);
        EXPECT_EQ(result.files.at("notes.txt"), row.input);
        EXPECT_EQ(result.files.size(), row.files);
        expect_terminal_put_back(result);
    }
}
