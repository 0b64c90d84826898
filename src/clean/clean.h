// clean.h - what counts as a bad character and what replaces it: the table,
// line repair and the byte-by-byte pass.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace run {
struct Run;
}

namespace clean {

// --- translation_table.cpp ---

// For each byte value, the byte that replaces it in the cleaned output.
struct TranslationTable {
    std::array<char, 256> entries{};

    [[nodiscard]] char operator[](char byte) const
    {
        return entries[static_cast<unsigned char>(byte)];
    }
    // True when the table keeps the byte as it is.
    [[nodiscard]] bool keeps(char byte) const { return (*this)[byte] == byte; }
};

enum class StripEject { No, Yes };

// The table of the run; form feed is kept unless strip_eject is Yes.
[[nodiscard]] TranslationTable build_translation_table(StripEject strip_eject);
// Replaces every byte of text by its table entry, in place.
void translate_in_place(std::span<char> text, const TranslationTable& table);
// Writes the table entry of every byte of from to the same place of to, which
// holds from.size() bytes and is either from itself or does not overlap it.
void translate_copy(std::string_view from, char* to, const TranslationTable& table);
// The length of the run of plain bytes (blank to right brace, which every table
// keeps) at the start of bytes; a quick scan, many bytes at a time.
[[nodiscard]] std::size_t plain_prefix_length(std::string_view bytes);
// A run of whole plain lines: plain bytes each, then CR LF.
struct PlainLineRun {
    std::size_t length = 0;  // with the line ends
    int64_t count = 0;
};
// Whole plain lines at the start of bytes, each shorter than longest_line
// characters, found 32 bytes at a time. It may stop before the last such line;
// what follows is left to the line-by-line way.
[[nodiscard]] PlainLineRun plain_line_run(std::string_view bytes, std::size_t longest_line);
// The length of the run at the start of bytes that the table keeps as they are;
// as quick a scan, also over tabs, backspaces and kept form feeds.
[[nodiscard]] std::size_t kept_prefix_length(std::string_view bytes, const TranslationTable& table);

// --- line_repair.cpp ---

constexpr std::size_t TEXT_LIMIT = 32767;  // the longest text the program holds

enum class Repair { Done, TooLong };

// Expands tabs to stops every 8 columns and resolves backspaces, in place.
// work is scratch space kept by the caller so that no line allocates once warm.
// TooLong when tab expansion would pass TEXT_LIMIT; line is then unspecified.
[[nodiscard]] Repair repair_line(std::string& line, std::string& work);

// --- binary_pass.cpp ---

constexpr std::size_t CHUNK_SIZE = 20000;

// Cleans channel #1 into channel #2 byte by byte, in chunks; shows every bad byte,
// writes the report entry and moves the status row down by one. Ends the run on
// Esc, on the 32,768th bad byte and on any failing read or write.
void run_binary_pass(run::Run& run);

}  // namespace clean
