// texts.h - every text that the console, the report and completion print, each quoted once.
#pragma once

#include <cstddef>
#include <string_view>

namespace report {

// The templates of the rendered console lines, each quoted once.
constexpr std::string_view TEMPLATE_CHARACTERS_PROCESSED =
    "\\      \\:  Characters processed ###,###,###  left to do ###,###,###";
constexpr std::string_view TEMPLATE_BAD_CHARACTER =
    "\\      \\:  Bad character at byte ###,###,###   Val ###  Makes #### so far";
constexpr std::string_view TEMPLATE_LINES_PROCESSED =
    "\\      \\:  Lines processed ###,###,###   Bad lines ###,###";
constexpr std::string_view TEMPLATE_DONE_CHARACTERS =
    "\\      \\:  Done.  Number of bad characters: ###,###";
constexpr std::string_view TEMPLATE_DONE_LINES =
    "\\      \\:  Done.  Number of bad lines:      ###,###";
constexpr std::string_view TEMPLATE_SIZE = "  Size in bytes: ###,###,###";

// Completion.
constexpr std::string_view NO_BAD_CHARACTERS = "No bad characters found.  Deleting temporary file.";
constexpr std::string_view KILLING = "Killing ";      // then the backup name
constexpr std::string_view RENAMING = "Renaming ";    // then the input name,
constexpr std::string_view RENAMING_AS = " as ";      // this, and the backup name
constexpr std::string_view RENAMING_TEMPORARY = "Renaming temporary file as ";  // then the input name

// The report file: a separator of dashes, then the run line, then its entries;
// a bad-byte entry is the count field, this and the bytes.
constexpr char SEPARATOR_DASH = '-';
constexpr std::size_t SEPARATOR_LENGTH = 50;
constexpr std::string_view BAD_BYTES_SEPARATOR = " : ";

}  // namespace report
