// text_pass.cpp - the text pass: read, translate, repair, compare, write, show.
#include "run/run.h"

#include "platform/characters.h"

namespace run {

namespace {

using platform::BACKSPACE;
using platform::TAB;

// The room in the output's buffer that a line whose escape sequences go is
// cleaned into; a longer line is cleaned the plain way.
constexpr std::size_t ESCAPED_LINE_ROOM = 4096;

// The bytes that cleaning leaves as they are: a line made only of them comes
// through translation and repair unchanged and is never bad.
std::array<bool, 256> untouched_bytes(const clean::TranslationTable& table)
{
    std::array<bool, 256> untouched{};
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        untouched[static_cast<std::size_t>(c)] = table.keeps(byte) && byte != TAB && byte != BACKSPACE;
    }
    return untouched;
}

bool is_untouched(std::string_view line, const std::array<bool, 256>& untouched)
{
    // Plain bytes are untouched; a run of them is passed over many at a time.
    if (!line.empty() && clean::is_plain(line.front()))
        line.remove_prefix(clean::plain_prefix_length(line));
    for (const char byte : line) {
        if (!untouched[static_cast<unsigned char>(byte)])
            return false;
    }
    return true;
}

// One text pass over channel #1. Plain lines with their right line end (CR LF,
// or LF in Unix text) come out byte for byte as they went in: runs of them are
// written straight from the reader's block in one piece, which must happen
// before the reader reads on and before the run can end.
class TextPass {
public:
    explicit TextPass(Run& run)
        : m_run(run),
          m_status_line(run.console, run.status_row, run.settings.quiet),
          m_untouched(untouched_bytes(run.table)),
          m_translation(run.table),
          m_unix_text(run.settings.line_ends == clean::LineEnds::Unix),
          m_escaped_lines(m_unix_text && run.settings.remove_escapes && !run.settings.utf8),
          m_line_end(m_unix_text ? platform::UNIX_LINE_END : platform::LINE_END),
          m_reader(run.channels.input, run.settings.line_ends,
                   run.settings.utf8 ? clean::Characters::Utf8 : clean::Characters::Cp437)
    {
        if (run.settings.utf8)
            m_utf8.emplace(run.table);
        // Esc is also noticed inside one long line, between the blocks it spans.
        m_reader.call_between_blocks([this] {
            if (esc_pressed(m_run))
                abort_run(m_run);
        });
        // Before a read that may wait, the screen shows the status line as it
        // stands, not as it stood at the last update.
        m_reader.call_before_waiting([this] { m_run.console.bring_up_to_date(); });
        // Unchanged lines go out from the reader's block, which the next read
        // takes away.
        m_reader.call_before_reading([this] { m_run.channels.output.flush_borrowed(); });
        m_reader.count_lines_by(m_run.line_count);
    }

    void run_pass();

private:
    // Takes the plain lines that follow, as far as the tests before them allow.
    void take_plain_lines();
    // True when the line just read ended otherwise than Unix text ends a line.
    [[nodiscard]] bool line_end_changed() const
    {
        return m_unix_text && m_reader.last_line_end() != LineEnd::Lf;
    }
    // Counts the line just read, and cleans and writes it.
    void take_line(std::string_view as_read);
    // Reads a Unix line, its escape sequences taken out on the way, and takes it.
    void read_escaped_line();
    void clean_line(std::string_view as_read, bool end_changed);
    // Writes a line that cleaning leaves as it was read, with the right line end.
    void write_good_line(std::string_view line);
    // The text through the table and line repair; valid until the next line.
    [[nodiscard]] std::optional<std::string_view> translated_and_repaired(std::string_view text);
    void add_unchanged(std::string_view bytes);
    void write_unchanged();

    Run& m_run;
    report::StatusLine m_status_line;
    const std::array<bool, 256> m_untouched;
    const clean::LineTranslation m_translation;
    // UTF-8 text: the cleaning of its lines by characters.
    std::optional<clean::Utf8LineCleaner> m_utf8;
    const bool m_unix_text;
    // Unix lines lose their escape sequences while their end is looked for.
    const bool m_escaped_lines;
    const std::string_view m_line_end;  // a constant
    LineReader m_reader;
    std::string_view m_unchanged;  // a view into the reader's block
    clean::EscapeRemoval m_escape_removal;
    clean::LineRepair m_repair;
};

void TextPass::run_pass()
{
    m_run.line_count = 0;
    m_run.bad_count = 0;
    // Most cleaned copies are about as long as their input.
    m_run.channels.output.reserve(m_run.channels.input.size());
    for (;;) {
        take_plain_lines();
        write_unchanged();
        if (m_reader.input_at_end())
            return;
        if (esc_pressed(m_run))
            abort_run(m_run);
        // The view of the line as read stays valid until the next line is read.
        // The plain lines have all been taken, so this one is not.
        if (m_escaped_lines)
            read_escaped_line();
        else
            take_line(m_reader.read_text_line());
        m_status_line.show(m_run.line_count, m_run.bad_count);
    }
}

void TextPass::take_line(std::string_view as_read)
{
    ++m_run.line_count;
    const bool end_changed = line_end_changed();
    if (!end_changed && is_untouched(as_read, m_untouched))
        write_good_line(as_read);
    else
        clean_line(as_read, end_changed);
}

void TextPass::read_escaped_line()
{
    // The line is cleaned straight into the output's buffer while it is read,
    // and sent from there when what is left of it is plain: a coloured line of
    // plain text, or a plain one bad only for its line end. Any other line, and
    // one that does not fit in what is left of the buffer, is taken as
    // read_text_line gives it.
    const std::span<char> room = m_run.channels.output.line_room(ESCAPED_LINE_ROOM);
    const std::size_t text_room = room.size() > m_line_end.size() ? room.size() - m_line_end.size() : 0;
    const LineReader::ScannedLine line = m_reader.read_unix_line_removing_escapes(room.data(), text_room);
    if (!line.whole || !line.scan.plain || !(line.scan.removed || line_end_changed())) {
        take_line(line.as_read);
        return;
    }
    ++m_run.line_count;
    ++m_run.bad_count;
    if (m_run.settings.has_report())
        report::report_bad_line(m_run.channels.report, line.as_read);
    std::size_t length = line.scan.cleaned_length;
    for (const char byte : m_line_end)
        room[length++] = byte;
    m_run.channels.output.commit_line(length);
}

void TextPass::take_plain_lines()
{
    for (;;) {
        // While no key has come (and once none can come any more) every test
        // before a line would say no: the run of plain lines in the block is then
        // taken in one go, and only their status lines are drawn one by one. A
        // key that comes meanwhile is seen before the next line.
        if (!m_run.keyboard.key_may_be_waiting()) {
            const LineReader::PlainLines lines = m_reader.take_plain_lines();
            add_unchanged(lines.bytes);
            m_status_line.show_lines_taken_at_once(m_run.line_count, lines.count, m_run.bad_count);
            m_run.line_count += lines.count;
            return;
        }
        const std::string_view plain = m_reader.take_plain_line();
        if (plain.empty())
            return;
        if (esc_pressed(m_run)) {
            write_unchanged();
            abort_run(m_run);
        }
        add_unchanged(plain);
        ++m_run.line_count;
        m_status_line.show(m_run.line_count, m_run.bad_count);
    }
}

void TextPass::clean_line(std::string_view as_read, bool end_changed)
{
    // Escape sequences go whole, before the table would show their ESC.
    const std::string_view text = m_run.settings.remove_escapes ? m_escape_removal.remove(as_read) : as_read;
    // What is left of a coloured line of plain text is plain, and so may be a
    // line bad only for its line end: the table and repair would leave it as it
    // is. Any other line here holds a byte the table changes.
    const bool may_be_plain = text.data() != as_read.data() || end_changed;
    const std::optional<std::string_view> repaired =
        m_utf8                                        ? m_utf8->clean(text)
        : may_be_plain && clean::is_all_plain(text) ? std::optional<std::string_view>(text)
                                                      : translated_and_repaired(text);
    if (!repaired)
        termination::raise_described_error(termination::ILLEGAL_FUNCTION_CALL, m_run.channels.input.name(),
                                           termination::long_line_text(m_run.line_count, clean::TEXT_LIMIT - 1,
                                                                       termination::error_texts::TABS_EXPANDED));
    if (!end_changed && *repaired == as_read) {
        write_good_line(as_read);
        return;
    }
    ++m_run.bad_count;
    if (m_run.settings.has_report())
        report::report_bad_line(m_run.channels.report, as_read);
    m_run.channels.output.write_text_line(*repaired, m_line_end);
}

void TextPass::write_good_line(std::string_view line)
{
    // A line read as it is written, its line end too, may not need writing.
    if (m_reader.last_line_verbatim())
        m_run.channels.output.write_unchanged_line(line, m_line_end);
    else
        m_run.channels.output.write_text_line(line, m_line_end);
}

std::optional<std::string_view> TextPass::translated_and_repaired(std::string_view text)
{
    return m_repair.translate_and_repair(text, m_translation);
}

void TextPass::add_unchanged(std::string_view bytes)
{
    m_unchanged = m_unchanged.empty() ? bytes
                                      : std::string_view(m_unchanged.data(), m_unchanged.size() + bytes.size());
}

void TextPass::write_unchanged()
{
    // After a line that was not plain there are often none.
    if (m_unchanged.empty())
        return;
    m_run.channels.output.write_unchanged(m_unchanged);
    m_unchanged = {};
}

}  // namespace

void run_text_pass(Run& run)
{
    TextPass(run).run_pass();
}

}  // namespace run
