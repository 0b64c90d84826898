// clean.h - what counts as a bad character and what replaces it: the table,
// line repair, the byte-by-byte pass, and the same for UTF-8 text.
#pragma once

#include "files/files.h"
#include "platform/characters.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace clean {

// --- translation_table.cpp ---

// For each byte value, the byte that replaces it in the cleaned output.
struct TranslationTable {
    std::array<char, 256> entries{};
    // One bit for each row of sixteen entries (by the high half of the byte) that
    // the quick translation must look up: a row whose entries are all what it
    // gives without looking (the byte itself where it is plain, a blank elsewhere)
    // has its bit clear. Set by build_translation_table; a table filled otherwise
    // has every row looked up.
    uint16_t rows_to_look_up = 0xFFFF;

    [[nodiscard]] char operator[](char byte) const
    {
        return entries[static_cast<unsigned char>(byte)];
    }
    // True when the table keeps the byte as it is.
    [[nodiscard]] bool keeps(char byte) const { return (*this)[byte] == byte; }
};

enum class StripEject { No, Yes };
// The line ends a text file has: CR LF (a lone CR too), or LF alone as on Unix.
enum class LineEnds { Dos, Unix };
// Whether the table keeps CR and LF, as a binary pass over Unix text does.
enum class LineEndBytes { Blanked, Kept };

// The table of the run; form feed is kept unless strip_eject is Yes, CR and LF
// only when line_end_bytes is Kept.
[[nodiscard]] TranslationTable build_translation_table(StripEject strip_eject,
                                                       LineEndBytes line_end_bytes = LineEndBytes::Blanked);
// Replaces every byte of text by its table entry, in place.
void translate_in_place(std::span<char> text, const TranslationTable& table);
// Writes the table entry of every byte of from to the same place of to, which
// holds from.size() bytes and is either from itself or does not overlap it.
void translate_copy(std::string_view from, char* to, const TranslationTable& table);
// The last plain byte; the first is the blank.
constexpr char LAST_PLAIN = '}';
// True for a plain byte: blank to right brace, which every table keeps.
[[nodiscard]] constexpr bool is_plain(char byte)
{
    return byte >= platform::BLANK && byte <= LAST_PLAIN;
}
// translate_copy by one table for the many lines of a pass: the rows of the
// table that the quick way looks up are set out once, here, not at every call.
// The widest steps a quick way may take: the best the processor has, or AVX2
// at most, so that tests hold that way as well on a processor with more.
enum class WideSteps { Best, Avx2AtMost };
class LineTranslation {
public:
    using WideSteps = clean::WideSteps;
    explicit LineTranslation(const TranslationTable& table, WideSteps widest = WideSteps::Best);
    // As translate_copy with the table this was made from.
    void translate_copy(std::string_view from, char* to) const;
    // As translate_copy into to, which does not overlap from, and sets word i
    // of marks to the bits of the 32 bytes from 32 * i on whose entries are a
    // tab or a backspace, the first byte lowest; the bits past the end of from
    // are clear. marks holds from.size() / 32 + 2 words; the first
    // from.size() / 32 + 1 are set, the one after may be set to 0. Gives
    // the union of the words, 0 when from has no tab and no backspace.
    [[nodiscard]] uint32_t translate_marking_controls(std::string_view from, char* to, uint32_t* marks) const;

    // A row of the table to look up, twice over, and its number in every byte.
    struct alignas(32) WideRow {
        std::array<char, 32> entries{};
        std::array<char, 32> number{};
    };

private:
    const TranslationTable& m_table;
    bool m_permutes = false;  // the 64-byte steps of AVX-512
    std::array<WideRow, 16> m_rows{};
    int m_row_count = 0;
};

// --- scans.cpp ---

// The length of the run of plain bytes (blank to right brace, which every table
// keeps) at the start of bytes; a quick scan, many bytes at a time.
[[nodiscard]] std::size_t plain_prefix_length(std::string_view bytes);
// True when every byte of bytes is plain; as quick, for a short text too.
[[nodiscard]] bool is_all_plain(std::string_view bytes);
// A run of whole plain lines: plain bytes each, then their line end.
struct PlainLineRun {
    std::size_t length = 0;  // with the line ends
    int64_t count = 0;
};
// Whole plain lines at the start of bytes, each shorter than longest_line
// characters, found 32 bytes at a time: every such line before the first that
// is not one, where the bytes hold 32 and no line comes within 32 bytes of
// longest_line; otherwise it may stop before the last. What follows is left to
// the line-by-line way.
[[nodiscard]] PlainLineRun plain_line_run(std::string_view bytes, std::size_t longest_line,
                                          WideSteps widest = WideSteps::Best);
// The same for Unix text: whole plain lines each ended by an LF alone.
[[nodiscard]] PlainLineRun plain_lf_line_run(std::string_view bytes, std::size_t longest_line,
                                             WideSteps widest = WideSteps::Best);
// The same for Unix lines of UTF-8 text that cleaning keeps as they are: bytes
// from blank to "~" and well-formed characters of U+00A0 and above.
[[nodiscard]] PlainLineRun utf8_lf_line_run(std::string_view bytes, std::size_t longest_line);
// The length of the run at the start of bytes that the table keeps as they are;
// as quick a scan, also over tabs, backspaces and kept form feeds.
[[nodiscard]] std::size_t kept_prefix_length(std::string_view bytes, const TranslationTable& table,
                                             WideSteps widest = WideSteps::Best);
// The bytes at which the line rules stop: NUL, which is dropped, CR, and the
// third: Ctrl-Z, which ends a DOS input, or LF, which ends a Unix line.
enum class StopBytes { NulCrCtrlZ, NulCrLf };
// The length of the run at the start of bytes that holds no stop byte.
[[nodiscard]] std::size_t stop_free_prefix_length(std::string_view bytes, StopBytes stops);
// A DOS line that whole_dos_line found at the start of a block.
struct WholeDosLine {
    // The bytes the line takes with its line end (CR, or CR LF); 0 when the line
    // was not found.
    std::size_t length = 0;
    // The length of its text as the line rules read it, NUL bytes dropped.
    std::size_t text_length = 0;
    bool dropped = false;  // a NUL byte was dropped
    bool cr_lf = false;    // the line ends with CR LF
};
// The room past longest bytes that whole_dos_line may write to.
constexpr std::size_t WHOLE_DOS_LINE_SLACK = 128;
// The DOS line at the start of bytes, found 64 bytes at a time where the
// processor has AVX2: its text ends at the first CR that does not come right
// after an LF of the line, and loses its NUL bytes on the way to to, which
// holds longest + WHOLE_DOS_LINE_SLACK bytes and then starts with the text.
// Found only when that CR is among the first longest + 1 bytes, with no Ctrl-Z
// before it and the byte after it in bytes; every other line, and every line
// elsewhere, is left to the byte-by-byte rules.
[[nodiscard]] WholeDosLine whole_dos_line(std::string_view bytes, std::size_t longest, char* to);

// --- escape_sequences.cpp ---

// The length of the whole terminal escape sequence at the start of bytes: a
// control sequence (ESC "[" ... final byte), an operating system command (ESC
// "]" up to and with BEL or ESC "\"), or the short kind (ESC, intermediate
// bytes, a final byte); 0 when bytes start with no complete one.
[[nodiscard]] std::size_t escape_sequence_length(std::string_view bytes);

// The bytes past a line's own length that remove_escapes_to_line_end needs in
// the room it cleans the line into, which it writes many at a time.
constexpr std::size_t ESCAPED_LINE_SLACK = 32;
// A Unix line at the start of a block, cut at its first stop byte, and what is
// left of it once its whole escape sequences are gone.
struct EscapedLine {
    std::size_t length = 0;          // the run free of NUL, CR and LF at the start
    std::size_t cleaned_length = 0;  // when plain, the bytes left, which to holds
    // The bytes left are all plain, and the line's length and the slack fit the room.
    bool plain = false;
    bool removed = false;  // when plain, a sequence went
};
// In one pass over bytes: the length of their run free of NUL, CR and LF (as
// stop_free_prefix_length gives it), and, when what EscapeRemoval::remove
// leaves of that run is all plain and the run is at most room -
// ESCAPED_LINE_SLACK bytes long, that text, written to to, which holds room
// bytes. Where plain is false to holds nothing of use.
[[nodiscard]] EscapedLine remove_escapes_to_line_end(std::string_view bytes, char* to, std::size_t room);

// Takes the whole escape sequences out of line after line, into a buffer of
// its own that it keeps.
class EscapeRemoval {
public:
    // The line without its sequences: line itself when it holds none, else a
    // view of this object's buffer, valid until the next call.
    [[nodiscard]] std::string_view remove(std::string_view line);

private:
    std::vector<char> m_buffer;  // only grows, so that no line has it cleared first
};

// --- line_repair.cpp ---

constexpr std::size_t TEXT_LIMIT = 32767;  // the longest text the program holds

// Expands tabs to stops every 8 columns and resolves backspaces, line after
// line, into a buffer of its own that it keeps, so that no line allocates once
// the first one has.
class LineRepair {
public:
    // The line repaired: line itself when it holds no tab and no backspace,
    // else a view of this object's buffer, valid until the next call. Nothing
    // when tab expansion would pass TEXT_LIMIT.
    [[nodiscard]] std::optional<std::string_view> repair(std::string_view line);
    // As repair for UTF-8 text, character by character: a backspace takes away
    // one whole character (a combining mark alone, a wide character whole) and
    // tab stops count columns by display_width. A byte order mark that starts
    // the text stays first and the rules start after it. Line lengths and
    // TEXT_LIMIT count bytes. On ASCII text the same as repair.
    [[nodiscard]] std::optional<std::string_view> repair_characters(std::string_view text);
    // As repair of line put through translation first, the tabs and backspaces
    // found as it translates where the processor allows: always a view of this
    // object's buffers, valid until the next call. Nothing when tab expansion
    // would pass TEXT_LIMIT.
    [[nodiscard]] std::optional<std::string_view> translate_and_repair(std::string_view line,
                                                                       const LineTranslation& translation);

private:
    std::vector<char> m_buffer;
    // The translated line, the marks of its tabs and backspaces and the events
    // of repair by events, where the processor allows.
    std::vector<char> m_translated;
    std::vector<uint32_t> m_marks;
    std::vector<uint32_t> m_events;
};

// --- line_events.cpp ---

// The quick repair that LineRepair::translate_and_repair runs where the
// processor has AVX2 (and only there), over a line that translation has marked
// (see LineTranslation::translate_marking_controls). Blocks of EVENT_BLOCK
// bytes, four words of marks each, bound what one event copies.
constexpr std::size_t EVENT_BLOCK = 128;
// Lists the events of a marked line of size bytes, in order: one at the start
// of every block and, after it, one at each marked byte of the block; an event
// is its place times two, plus one at a marked byte. marks holds the words of
// whole blocks, those past the line clear; events holds size + size /
// EVENT_BLOCK + 5 places. Gives the number of events.
[[nodiscard]] std::size_t list_events(const uint32_t* marks, std::size_t size, uint32_t* events);
// Repairs the translated text by its events as LineRepair::repair would, into
// the buffer at start, which has a byte before it and room for the repair and
// EVENT_BLOCK bytes more; text may be read EVENT_BLOCK bytes past its end.
// Gives a view of the buffer, or nothing when tab expansion would pass
// TEXT_LIMIT.
[[nodiscard]] std::optional<std::string_view> repair_by_events(std::string_view text, const uint32_t* events,
                                                               std::size_t count, char* start);

// --- display_width_table.cpp ---

// A set of code points as bitmaps in three levels: for each of the 17 planes the
// number of its block list (NO_BLOCKS for a plane with no member), for each 256
// code points of a listed plane the number of its leaf, and 256 bits a leaf, the
// lowest code point in the lowest bit of the leaf's first byte.
struct CodePointSet {
    static constexpr uint8_t NO_BLOCKS = 0xFF;
    const uint8_t* planes = nullptr;
    const uint8_t (*blocks)[256] = nullptr;
    const uint8_t (*leaves)[32] = nullptr;

    [[nodiscard]] bool contains(char32_t code_point) const
    {
        if (code_point >= 0x110000 || planes[code_point >> 16] == NO_BLOCKS)
            return false;
        const uint8_t leaf = blocks[planes[code_point >> 16]][(code_point >> 8) & 0xFF];
        return ((leaves[leaf][(code_point & 0xFF) >> 3] >> (code_point & 7)) & 1) != 0;
    }
};
// The version of the Unicode data the two sets below are made from.
extern const std::string_view WIDTH_TABLE_UNICODE_VERSION;
// The characters that take no column (combining marks, format characters) and
// those that take two (East Asian wide and fullwidth).
extern const CodePointSet ZERO_WIDTH_CHARACTERS;
extern const CodePointSet DOUBLE_WIDTH_CHARACTERS;

// --- utf8.cpp ---

// The first code point that UTF-8 cleaning keeps as a character; the ones below
// are ASCII, for the table, and the C1 controls.
constexpr char32_t FIRST_KEPT_CODE_POINT = 0xA0;

// One character decoded: its code point and the length of its sequence.
struct Utf8Character {
    char32_t code_point = 0;
    std::size_t length = 0;  // 0 where no well-formed sequence starts
};
// The well-formed UTF-8 sequence at the start of bytes: the shortest form of a
// code point up to U+10FFFF that is no surrogate, whole within bytes. Length 0
// for an empty view, a continuation byte, a byte that starts no sequence, and a
// sequence that is overlong, a surrogate, too large or cut short.
[[nodiscard]] Utf8Character decode_utf8(std::string_view bytes);
// The columns a code point takes on a terminal: 0, 1 or 2, from the table above.
// Every code point below 128 takes one, the controls included, as in line repair.
[[nodiscard]] int display_width(char32_t code_point);
// The columns text takes, character by character; a byte of no well-formed
// sequence counts one.
[[nodiscard]] std::size_t display_width_of(std::string_view text);
// The table of a run that cleans UTF-8 text: the run's table with "~" kept.
[[nodiscard]] TranslationTable utf8_translation_table(const TranslationTable& table);
// The length of the run at the start of bytes that UTF-8 cleaning keeps as it
// is: bytes below 128 that table keeps, and whole characters of
// FIRST_KEPT_CODE_POINT and above. table is one from utf8_translation_table.
[[nodiscard]] std::size_t utf8_kept_prefix_length(std::string_view bytes, const TranslationTable& table);
// Cleans one line of UTF-8 text into to, which has room for line.size() bytes,
// and gives the length written: characters of FIRST_KEPT_CODE_POINT and above
// as they are, a C1 control (U+0080 to U+009F) as one blank, every byte of no
// well-formed sequence as one blank, and every other byte by the translation,
// which is made from a table of utf8_translation_table. to holds UTF-8 text.
[[nodiscard]] std::size_t translate_utf8(std::string_view line, const LineTranslation& translation, char* to);

// Translation and repair of lines of UTF-8 text, line after line, into buffers
// of its own that it keeps.
class Utf8LineCleaner {
public:
    // table is the run's table; the cleaner keeps its own copy with "~" kept.
    explicit Utf8LineCleaner(const TranslationTable& table);
    Utf8LineCleaner(const Utf8LineCleaner&) = delete;
    Utf8LineCleaner& operator=(const Utf8LineCleaner&) = delete;

    // The line cleaned by translate_utf8 and then LineRepair::repair_characters:
    // line itself when that changes nothing, else a view of this object's
    // buffers, valid until the next call. Nothing when tab expansion would pass
    // TEXT_LIMIT bytes.
    [[nodiscard]] std::optional<std::string_view> clean(std::string_view line);

private:
    const TranslationTable m_table;
    const LineTranslation m_translation{m_table};
    std::vector<char> m_translated;
    LineRepair m_repair;
};

// Where decoding stands between two chunks of one input: the bytes at the start
// of the next chunk that end a character the chunk before began and kept.
struct Utf8Carry {
    std::size_t kept_bytes = 0;
};
// Cleans a chunk of a binary input under the UTF-8 rules into to, which holds
// chunk.size() bytes: characters of FIRST_KEPT_CODE_POINT and above stay whole,
// every other byte becomes its table entry below 128 and a blank from 128 on (a
// C1 control's two bytes included). A byte is bad exactly where to differs from
// chunk. following holds the input's next bytes after the chunk, at least three
// or all that are left (none at the end), which decide a character that the
// chunk begins and does not end; carry is what the call for the chunk before
// gave, {} for the first. Gives the carry for the next chunk. table is one from
// utf8_translation_table.
[[nodiscard]] Utf8Carry clean_utf8_chunk(std::string_view chunk, std::string_view following, Utf8Carry carry,
                                         const TranslationTable& table, char* to);
// The bytes at the end of chunk that begin a character the chunk does not end
// and that may still be well formed (0 to 3): the bytes that following decides.
[[nodiscard]] std::size_t utf8_open_tail_length(std::string_view chunk);

// --- binary_pass.cpp ---

constexpr std::size_t CHUNK_SIZE = 20000;

// What the binary pass needs from the run around it: the Esc test, the lines on
// the console and the report's entry, each for the run to show as it shows them.
class BinaryPassHost {
public:
    virtual ~BinaryPassHost() = default;
    // True when Esc was pressed; takes at most one key and never waits.
    [[nodiscard]] virtual bool esc_pressed() = 0;
    // Ends the run after Esc; the pass has written the chunks it finished.
    [[noreturn]] virtual void abort_run() = 0;
    // The status line before a chunk: the bytes done and the bytes left.
    virtual void show_status(int64_t done, int64_t left) = 0;
    // The line of one bad byte: its position counted from 1, its value, the
    // number of bad bytes so far.
    virtual void show_bad_byte(int64_t position, int value, int64_t count) = 0;
    // The report's bad-byte line, once the whole input is cleaned.
    virtual void report_bad_bytes(int64_t count, std::string_view bad_bytes) = 0;
};

// What the bytes of an input stand for: characters of the PC character set one
// byte each, or UTF-8 text.
enum class Characters { Cp437, Utf8 };

// Cleans input into output byte by byte, in chunks, and gives the number of bad
// bytes; UTF-8 text keeps its characters whole, also across a chunk's end. Ends
// the run on Esc, on the 32,768th bad byte and on any failing read or write.
[[nodiscard]] int64_t run_binary_pass(files::Reader& input, files::Writer& output, const TranslationTable& table,
                                      BinaryPassHost& host, Characters characters = Characters::Cp437);

}  // namespace clean
