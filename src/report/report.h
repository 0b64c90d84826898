// report.h - the console with its screen and field templates, the report file,
// and completion with the replacement of the input.
#pragma once

#include "files/files.h"
#include "platform/characters.h"
#include "platform/platform.h"
#include "report/screen.h"
#include "report/texts.h"
#include "termination/termination.h"

#include <csignal>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// --- field_template.cpp ---

// One value for one field: a text for a text field, a whole number for a number field.
struct FieldValue {
    std::string_view text;
    int64_t number = 0;

    FieldValue(std::string_view value) : text(value) {}
    FieldValue(const std::string& value) : text(value) {}
    FieldValue(const char* value) : text(value) {}
    FieldValue(int64_t value) : number(value) {}
    FieldValue(int value) : number(value) {}
};

// A template taken apart once into literal pieces and fields, then rendered often.
class FieldTemplate {
public:
    explicit FieldTemplate(std::string_view pattern);

    // Appends the rendered line to out, one value per field in field order.
    void render(std::span<const FieldValue> values, std::string& out) const;
    // The rendered line; the view is valid until the next render.
    [[nodiscard]] std::string_view render(std::span<const FieldValue> values) const;
    // The line rendered again with the number of field one higher than before and
    // every other value as before; only after a render. Valid as render's view.
    [[nodiscard]] std::string_view render_counted_up(std::size_t field) const;
    [[nodiscard]] std::size_t field_count() const;

private:
    enum class PieceKind { Literal, TextField, NumberField };
    struct Piece {
        PieceKind kind = PieceKind::Literal;
        std::string_view literal;  // a view into the pattern, which is a constant
        std::size_t width = 0;
        bool grouped = false;
        // Where the piece stands in m_line, and the value a field showed there.
        mutable std::size_t offset = 0;
        mutable std::size_t length = 0;
        mutable std::string last_text;
        mutable int64_t last_number = 0;
    };
    void add_piece(PieceKind kind, std::string_view literal, std::size_t width, bool grouped);
    void build_line(std::span<const FieldValue> values) const;
    // Renders a field whose value changed otherwise than by counting up.
    void update_field(const Piece& piece, const FieldValue& value) const;
    // Puts text in the place of a piece, moving the pieces after it when the
    // length changes.
    void replace_piece(const Piece& piece, std::string_view text) const;

    std::vector<Piece> m_pieces;
    std::vector<std::size_t> m_fields;  // the indices of the fields among the pieces
    // The whole line as last rendered. A status line is rendered after every line
    // with one count one higher than before, so only the fields whose values
    // changed are worked out again, in place.
    mutable std::string m_line;
    mutable std::string m_scratch;
    mutable bool m_line_known = false;
};

// Renders a template once; for tests and lines printed once.
[[nodiscard]] std::string render_template(std::string_view pattern,
                                          std::span<const FieldValue> values);
// Appends n right-aligned in a field of width characters, grouped by three with
// commas when grouped; a number too wide for its field comes as "%" and all of it.
void append_number(std::string& out, int64_t n, std::size_t width, bool grouped);

// --- clock_text.cpp ---

// hh:mm:ss, with 50 hundredths or more counting as the next second.
[[nodiscard]] std::string time_text_of(const platform::LocalTime& time);
// mm-dd-yyyy.
[[nodiscard]] std::string date_text_of(const platform::LocalTime& time);

// --- console.cpp ---

// Where console bytes go; the real one writes to standard output or error.
class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    virtual void write(std::string_view bytes) = 0;
    // Writes from a signal handler: async-signal-safe calls only.
    virtual void write_from_signal(std::string_view) const noexcept {}
};

// The clock as the console needs it; tests put a fixed one in its place.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    [[nodiscard]] virtual platform::LocalTime now() = 0;
    [[nodiscard]] virtual int64_t steady_milliseconds() = 0;
    // The time of day as a cheap count of milliseconds, so that a time text known
    // to be still right needs no broken-down time; -1 when there is no such count.
    [[nodiscard]] virtual int64_t wall_milliseconds() { return -1; }
};

// The time text of the console lines as a clock gives it, formatted again only
// when its rounded second changes (clock_text.cpp).
class TimeText {
public:
    // The text at the wall clock's cheap count of milliseconds (-1: none, which
    // reads the clock every time); valid until the next call.
    [[nodiscard]] const std::string& at(int64_t wall, ClockSource& clock);
    // The text as the last call gave it.
    [[nodiscard]] const std::string& last() const { return m_text; }
    // A number that changes whenever the text does.
    [[nodiscard]] int64_t serial() const { return m_serial; }

private:
    int64_t m_key = -1;  // the half second the text was made for
    int64_t m_serial = 0;
    int64_t m_right_until = -1;  // wall milliseconds up to which the text stays right
    std::string m_text;
};

// The redirected console: the plain stream of lines ending in CR LF, held in a
// buffer and written in large pieces. A signal that ends the run can still
// write what is held and not yet written.
class ConsoleStream {
public:
    explicit ConsoleStream(ConsoleSink& sink);

    // The column after the last byte, 1 after a line end.
    [[nodiscard]] int column() const { return m_column; }
    // Adds a text; every CR or LF inside it is a line end, written as CR LF.
    void put_text(std::string_view text);
    void end_line();
    // Adds a line that holds no CR or LF, and its line end, in one step.
    void put_line(std::string_view line);
    // Writes out what is held.
    void flush();
    // Writes what is held and not yet written; async-signal-safe.
    void write_from_signal() const;

private:
    void append(std::string_view bytes);
    // Makes the length of what is held known to a signal handler.
    void publish();

    ConsoleSink& m_sink;
    platform::PageBuffer m_buffer;
    std::size_t m_used = 0;
    volatile std::size_t m_signal_used = 0;
    int m_column = 1;
};

// True when the text values hold no byte that the console of that kind would
// act on instead of showing it (CR and LF in the stream, any screen code on a
// terminal): a template rendered with them is then shown as it stands.
[[nodiscard]] bool shows_as_is(std::span<const FieldValue> values, ConsoleKind kind);

// Everything the program shows goes through here. On a terminal it changes a
// Screen and brings the terminal up to date at most about 30 times a second;
// redirected, it writes the plain stream of lines ending in CR LF. A terminal
// that the screen may not be drawn on now (see TerminalState) gets the stream
// too, with the status lines of a pass at the screen's pace, while the screen
// is kept behind it to be shown whole once it may be drawn again.
class Console final : public termination::ConsoleAccess, public termination::RunResource {
public:
    // Without a terminal state, a terminal console may always draw its screen.
    Console(ConsoleSink& sink, ClockSource& clock, ConsoleKind kind, platform::WindowSize size = {},
            TerminalState* terminal = nullptr);

    [[nodiscard]] ConsoleKind kind() const { return m_kind; }
    // The screen model; only a terminal console has one.
    [[nodiscard]] const Screen* screen() const { return m_screen.get(); }
    // True while the terminal shows the screen (not the stream).
    [[nodiscard]] bool draws_screen() const { return m_drawing; }

    // Sets the terminal up for the run (nothing when redirected).
    void start();
    void clear_screen();
    [[nodiscard]] int cursor_row() const;
    // Puts the cursor at column 1 of row; a row off the screen ends the run with
    // "Illegal function call". Redirected, it writes nothing and never fails.
    void move_to_row(int row);
    void print_text(std::string_view text);
    void print_line(std::string_view text);
    // Renders the template with its values, prints it without the fit rule, ends the line.
    void print_template(const FieldTemplate& pattern, std::span<const FieldValue> values);
    // Prints a rendered line without the fit rule and ends it; plain when it holds
    // no code that acts on the console (see shows_as_is), which is quicker.
    void print_rendered_line(std::string_view line, bool plain);
    // A status line of a pass on its row, as print_rendered_line prints it. The
    // stream on a terminal gets status lines at the screen's pace, the last one
    // always; a redirected stream gets every one.
    void print_status_line(int row, std::string_view line, bool plain);
    void print_status_template(int row, const FieldTemplate& pattern, std::span<const FieldValue> values);
    // True on a terminal when a plain line of width glyphs, printed from column 1
    // of row and ended, scrolls nothing: printed again over itself, it changes
    // only its own cells. Redirected, never.
    [[nodiscard]] bool redraws_in_place(int row, std::size_t width) const;
    // The time text; the reference is valid until the next call.
    [[nodiscard]] const std::string& time_text();
    // The time text as the last call of time_text gave it, without reading the clock.
    [[nodiscard]] const std::string& last_time_text() const { return m_time_text.last(); }
    // A number that changes whenever the time text does.
    [[nodiscard]] int64_t time_text_serial() const { return m_time_text.serial(); }
    [[nodiscard]] std::string date_text();

    // Sends what is pending to the terminal or the stream now.
    void bring_up_to_date() override;
    void write_direct(std::string_view bytes) override;
    bool takes_keys_from_terminal() const override;
    // Puts the terminal back: the last picture, the scroll region, the cursor.
    void release() override;
    // A signal that ends the run: the stream's lines not yet written, or what
    // puts the terminal back as it was at the last update.
    void release_from_signal() noexcept override;
    // A stop gives the terminal back as at the last update; when the run goes
    // on, the terminal's owner says whether the screen is set up and shown
    // whole again or the stream follows.
    void suspend_from_signal() noexcept override;

private:
    void put_text(std::string_view text);
    void end_line();
    void pace();
    // True when the screen may be drawn on the terminal now.
    [[nodiscard]] bool may_draw();
    // After a stop or a window change: the screen shown whole again, given up
    // for the stream, or taken back from it.
    void follow_change();
    // Sets the terminal up and shows the screen whole, the window's earlier
    // lines pushed into the scrollback.
    void take_screen();
    // Gives the terminal back and goes on as the stream.
    void give_up_screen();
    void start_stream();
    // Writes the status line held back by the stream on a terminal.
    void write_held_status();
    // Redirected: writes the stream out when the time text shows the terminal's
    // update interval has passed since it last went out.
    void pace_stream();
    // Keeps the bytes that put the terminal back ready for a signal handler,
    // which may not allocate.
    void keep_for_signal(const std::string& restore);

    ConsoleSink& m_sink;
    ClockSource& m_clock;
    ConsoleKind m_kind;
    TerminalState* m_terminal;
    std::unique_ptr<Screen> m_screen;
    std::unique_ptr<TerminalView> m_view;
    // The stream: always when redirected; on a terminal while the screen is not drawn.
    std::unique_ptr<ConsoleStream> m_stream;
    bool m_drawing = false;
    // The last status line, not yet written to the stream on a terminal.
    std::string m_held_status;
    bool m_status_held = false;
    bool m_held_plain = true;
    int64_t m_last_update = 0;  // steady milliseconds of the last terminal update
    // The wall clock at the last update and as the time text last read it: when
    // both are known and close, the update is not due, without reading a clock.
    int64_t m_last_update_wall = -1;
    int64_t m_fresh_wall = -1;
    bool m_started = false;
    TimeText m_time_text;
    // What a signal handler needs: the bytes of TerminalView::finish as of the
    // last update, the stream, and whether a stop has put the terminal back.
    char m_signal_restore[64] = {};
    volatile std::size_t m_signal_restore_length = 0;
    const ConsoleStream* volatile m_signal_stream = nullptr;
    volatile sig_atomic_t m_given_back = 0;
};

// --- status_line.cpp ---

// The status line of text mode, the time, the lines so far and the bad lines,
// drawn on its row after every line. It knows what it showed last, so that the
// usual next line, one more line and nothing else changed, is counted up in place.
class StatusLine {
public:
    // A quiet status line draws nothing.
    StatusLine(Console& console, int row, bool quiet);

    // Shows the counts; with read_clock false it keeps the time text as last read.
    void show(int64_t lines, int64_t bad, bool read_clock = true);
    // Shows the status lines of count lines taken at once after lines_before.
    void show_lines_taken_at_once(int64_t lines_before, int64_t count, int64_t bad);

private:
    Console& m_console;
    const FieldTemplate m_template{TEMPLATE_LINES_PROCESSED};
    int m_row;
    bool m_quiet;
    // What the last line showed, and whether its values were shown as they stand.
    bool m_shown = false;
    bool m_plain = true;
    int64_t m_shown_time_serial = 0;
    int64_t m_shown_lines = 0;
    int64_t m_shown_bad = 0;
};

// The console sink and clock of the real system. The sink writes to standard
// output, or to standard error while standard output is the run's output; on
// descriptor -1 it writes nothing.
class StandardStreamSink final : public ConsoleSink {
public:
    explicit StandardStreamSink(int fd = platform::STANDARD_OUTPUT) : m_fd(fd) {}
    void write(std::string_view bytes) override;
    void write_from_signal(std::string_view bytes) const noexcept override;

private:
    int m_fd;
};
class SystemClock final : public ClockSource {
public:
    platform::LocalTime now() override;
    int64_t steady_milliseconds() override;
    int64_t wall_milliseconds() override;
};

// --- report_file.cpp ---

// Opens report_name for appending as channel #3 and writes the separator and the
// run line naming input_name; every line of the record ends with line_end.
void start_report(files::Channels& channels, const std::string& report_name, const std::string& input_name,
                  Console& console, std::string_view line_end = platform::LINE_END);
// Writes one bad line of text mode, as it was read.
void report_bad_line(files::ReportChannel& report, std::string_view as_read);
// Writes the bad-byte line of binary mode: the 5-character count field, " : ", the bytes.
void report_bad_bytes(files::ReportChannel& report, int64_t count, std::string_view bad_bytes);
// The 5-character count field of the bad-byte line.
[[nodiscard]] std::string count_field(int64_t count);

// --- completion.cpp ---

// What completion needs to know of the run.
struct CompletionInput {
    bool binary = false;   // the summary counts bad characters, not lines
    bool replace = false;  // the copy is to take the input's place
    std::string input_name;
    std::string temporary_name;
    std::string backup_name;
    int status_row = 1;
    int64_t bad_count = 0;
    bool check_only = false;  // no output: the status says whether anything was bad
};

// Draws the summary, closes every channel, and in replace mode deletes the
// temporary file or puts it in the input's place. Ends the run.
[[noreturn]] void complete_run(const CompletionInput& run, files::Channels& channels, Console& console);

}  // namespace report
