// cli_expect.h - expected console lines and report records for the end-to-end tests,
// and the masking that takes the clock out of a run's traces.
//
// The console of these tests is redirected standard output: the plain line stream,
// one line per status line. Times and dates change from run to run, so the traces
// are compared with their time stamps written as "hh:mm:ss" and "mm-dd-yyyy".
#pragma once

#include "support/cli_run.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// --- masking ---

// True when text at offset has the shape of pattern, where "d" stands for a digit
// and every other character for itself.
[[nodiscard]] bool has_shape(std::string_view text, std::size_t offset, std::string_view pattern);

// The console lines of output (split at CR LF), with the first 8 characters of every
// line that starts with a time of day written as "hh:mm:ss", and every fatal-error
// place written as "####:####".
[[nodiscard]] std::vector<std::string> console_lines(const std::string& output);
// The last count of those lines, or all of them when there are fewer.
[[nodiscard]] std::vector<std::string> last_console_lines(const std::string& output, std::size_t count);

// The bytes of a report file with the date and time of every run line (the line
// after a separator, whichever its line end) written as "mm-dd-yyyy hh:mm:ss". A run line that does not
// have the shape "dd-dd-dddd dd:dd:dd " is left as it is, so a wrong stamp shows.
[[nodiscard]] std::string masked_report(const std::string& bytes);

// Every file of a run, with masked_report applied to each.
[[nodiscard]] std::map<std::string, std::string> masked_files(const std::map<std::string, std::string>& files);

// --- report records ---

// The 50 "-" and the line end (CR LF, or LF in a run on Unix text) that open
// every run's record.
[[nodiscard]] std::string report_separator(const std::string& line_end = "\r\n");
// The separator and the run line of a run on input_name, with the stamp masked.
[[nodiscard]] std::string report_header(const std::string& input_name, const std::string& line_end = "\r\n");

// --- console lines ---

[[nodiscard]] const std::vector<std::string>& banner_lines();
// The 23 lines of the command syntax help.
[[nodiscard]] const std::vector<std::string>& help_lines();

// A whole number as a number field of width positions shows it: right-aligned,
// grouped by three with commas when grouped, "%" and the whole number when it is
// wider than the field.
[[nodiscard]] std::string number_field(int64_t number, std::size_t width, bool grouped);

// A label and a value printed on one row, or on two when the value does not fit
// into the 80 columns left after the label.
[[nodiscard]] std::vector<std::string> label_and_value(const std::string& label, const std::string& value);

[[nodiscard]] std::string size_line(int64_t size);
[[nodiscard]] std::string line_status(int64_t lines, int64_t bad);
// The status lines of a text pass whose lines left the bad-line count at these
// values, one after each line.
[[nodiscard]] std::vector<std::string> line_statuses(const std::vector<int>& bad_after_each_line);
[[nodiscard]] std::string chunk_status(int64_t done, int64_t left);
[[nodiscard]] std::string bad_character_line(int64_t position, int value, int64_t count);
[[nodiscard]] std::string text_summary(int64_t bad);
[[nodiscard]] std::string binary_summary(int64_t bad);

inline const std::string READING_LINE = "hh:mm:ss:  Reading file until the bitter end...";
inline const std::string ILLEGAL_FUNCTION_CALL_LINE =
    "Illegal function call in module VELDANOX at address ####:####";
inline const std::string NO_REPORT_LINE = "No report on bad characters will be created";

// The line of a fatal error with this message, its place masked as console_lines has it.
[[nodiscard]] std::string fatal_line(const std::string& message);

// The lines of a run from the banner to the "Reading file" line: input of size
// bytes opened in mode ("T" or "B"), written to output, and the report announced
// (empty: no report).
[[nodiscard]] std::vector<std::string> opening_lines(const std::string& input, const std::string& mode, int64_t size,
                                                     const std::string& output, const std::string& report);
// The same for replace mode, where the temporary file takes the place of the output.
[[nodiscard]] std::vector<std::string> replace_opening_lines(const std::string& input, const std::string& mode,
                                                             int64_t size, const std::string& temporary,
                                                             const std::string& report);

// Options that give the run these bytes as standard input.
[[nodiscard]] CliOptions with_standard_input(const std::string& bytes);

// The groups of lines one after the other.
[[nodiscard]] std::vector<std::string> concatenated(std::initializer_list<std::vector<std::string>> groups);

}  // namespace testing_support
