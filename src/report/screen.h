// screen.h - the screen model of a terminal console, the view that keeps a
// terminal showing it, and the terminal's one owner.
#pragma once

#include "platform/platform.h"
#include "termination/termination.h"

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// --- screen.cpp ---

// What the screen shows: rows x columns of code page 437 bytes and a cursor.
// The last row lies outside the text area and never scrolls.
class Screen {
public:
    Screen(int rows, int columns);

    [[nodiscard]] int rows() const { return m_rows; }
    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] int text_rows() const { return m_rows - 1; }
    [[nodiscard]] int cursor_row() const { return m_cursor_row; }
    // Column 1 to columns + 1: after a character in the last column the cursor
    // stands one place past the row.
    [[nodiscard]] int cursor_column() const { return m_cursor_column; }
    // The bytes of one row (1-based), exactly columns long; valid until the next change.
    [[nodiscard]] std::string_view row_text(int row) const;
    // How often the text area has scrolled since the screen was made.
    [[nodiscard]] int64_t scroll_count() const { return m_scroll_count; }
    // Beeps asked for and not yet taken by take_beeps.
    [[nodiscard]] int take_beeps();

    void clear_text_area();
    void move_to(int row, int column);
    // Prints one byte, acting on the codes that move the cursor or clear.
    void put(char byte);
    // Prints a text byte by byte as put does, copying runs without codes at once.
    void put_text(std::string_view text);
    // Shows every byte of a text as its glyph, wrapping at the end of the row.
    void put_glyphs(std::string_view glyphs);
    // Shows one byte as its glyph, whatever its value.
    void put_glyph(char byte);
    void line_end();
    // The plain terminal meanings of CR and LF, for text written directly.
    void carriage_return();
    void line_feed();

private:
    void scroll_text_area();
    void wrap_if_past_row();
    char& cell(int row, int column);

    int m_rows;
    int m_columns;
    int m_cursor_row = 1;
    int m_cursor_column = 1;
    int64_t m_scroll_count = 0;
    int m_beeps = 0;
    std::vector<char> m_cells;
};

// True for the codes that act on the screen (beep, tab, line ends, cursor moves,
// clearing) instead of showing their glyph.
[[nodiscard]] inline bool is_screen_code(char byte)
{
    const auto code = static_cast<unsigned char>(byte);
    return code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
}

// --- terminal_view.cpp ---

// The UTF-8 form of the code page 437 glyph of a byte.
[[nodiscard]] std::string_view glyph_of(char byte);

// Keeps a terminal showing a Screen: sets the scroll region to the text area,
// sends only the rows that changed, and puts the terminal back at the end.
class TerminalView {
public:
    explicit TerminalView(Screen& screen);

    // The bytes that make the terminal show the screen; empty when it already does.
    [[nodiscard]] std::string update();
    // The bytes that set the terminal up for the run (the scroll region).
    [[nodiscard]] std::string start() const;
    // The bytes that put the terminal back: the whole screen scrolls again and the
    // cursor stands where the screen's cursor stands.
    [[nodiscard]] std::string finish() const;
    // Forgets what the terminal shows, so that the next update sends every row.
    void forget_shown();
    // The bytes that scroll what the text area shows into the terminal's
    // scrollback, once the scroll region is set and before the run clears it.
    [[nodiscard]] std::string push_into_scrollback() const;

private:
    Screen& m_screen;
    std::vector<std::string> m_shown;  // the rows as the terminal shows them
    std::vector<bool> m_known;         // false until a row has been sent once
    int64_t m_scrolls_shown = 0;
    int m_shown_row = 0;
    int m_shown_column = 0;
};

// --- terminal.cpp ---

// A console on a terminal keeps a screen; a redirected one writes the plain
// stream of lines, every one of them.
enum class ConsoleKind { Terminal, Redirected };

// The smallest window a run is drawn in: the rows from the banner to "Press any
// key" and the width of the status lines. A smaller one gets the plain stream.
constexpr int MINIMUM_ROWS = 16;
constexpr int MINIMUM_COLUMNS = 80;
[[nodiscard]] inline bool window_fits_a_run(const platform::WindowSize& size)
{
    return size.rows >= MINIMUM_ROWS && size.columns >= MINIMUM_COLUMNS;
}

// Whether keys are taken from a terminal on standard input (in raw mode), or
// none at all, as with standard input at its end.
enum class KeyUse { FromTerminal, None };
// Whether the console may draw a screen on a terminal on standard output, or
// writes the plain stream whatever standard output is.
enum class ConsoleUse { Screen, Stream };
struct TerminalChoice {
    KeyUse keys = KeyUse::FromTerminal;
    ConsoleUse console = ConsoleUse::Screen;
    // Where the stream goes with ConsoleUse::Stream (-1: nowhere); a terminal
    // there gets the status lines at the screen's pace.
    int stream_fd = platform::STANDARD_OUTPUT;
};

// The terminal as a console on it needs to know it at each update; tests put
// one of their own in its place.
class TerminalState {
public:
    virtual ~TerminalState() = default;
    // True once after a change that calls for the terminal to be shown whole
    // again: the run went on after a stop, or the window changed its size.
    [[nodiscard]] virtual bool take_change() = 0;
    // True when a screen of that size may be drawn now: the run is in the
    // terminal's foreground, the terminal places the cursor, and the window
    // holds a run and the whole screen.
    [[nodiscard]] virtual bool may_draw(const platform::WindowSize& screen) = 0;
    // True when keys may be read from the terminal now.
    [[nodiscard]] virtual bool takes_keys() const = 0;
};

// The one owner of the terminal: it keeps and sets its modes (raw mode for the
// keys, put back on every way out and over every stop), asks whether the run
// is in the foreground (at the start and whenever it goes on after a stop),
// and notes the changes that call for a repaint. Nothing else changes the
// terminal's modes.
class Terminal final : public TerminalState, public termination::RunResource {
public:
    // Looks at standard input and output once, and takes raw mode when keys
    // come from a terminal and the run is in its foreground.
    explicit Terminal(TerminalChoice choice = {});

    // The console's kind, and the size of the screen it keeps on a terminal.
    [[nodiscard]] ConsoleKind console_kind() const;
    [[nodiscard]] platform::WindowSize screen_size() const;
    // True when standard input is a terminal that keys are taken from.
    [[nodiscard]] bool keys_from_terminal() const { return m_keys; }
    // True when keys may be read from the terminal now: the run is in its foreground.
    bool takes_keys() const override;
    // From now on no key is read from the terminal, and its modes are put back:
    // standard input is the run's input.
    void take_no_keys();

    bool take_change() override;
    bool may_draw(const platform::WindowSize& screen) override;

    // The modes back as they were, when this run changed them.
    void release() override;
    void release_from_signal() noexcept override;
    void suspend_from_signal() noexcept override;
    // After a stop: raw mode again only in the foreground, and a repaint.
    void resume_from_signal() noexcept override;

private:
    void take_raw_mode_in_foreground() noexcept;
    void put_modes_back() noexcept;

    bool m_output_terminal = false;
    bool m_stream_terminal = false;  // the stream alone, to a terminal
    bool m_keys = false;
    bool m_places_cursor = false;
    bool m_modes_kept = false;
    int m_fd = -1;  // the terminal whose foreground is asked
    platform::WindowSize m_window;
    // Written by the handler of SIGCONT as well.
    volatile sig_atomic_t m_foreground = 0;
    volatile sig_atomic_t m_raw = 0;
    volatile sig_atomic_t m_continued = 0;
};

}  // namespace report
