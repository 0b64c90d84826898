// cli_expect.cpp - expected console lines, report records and time masking.
#include "support/cli_expect.h"

#include <string_view>

namespace testing_support {

namespace {

// Builds the console lines and report records that a run is expected to give, and masks real
// traces so that the two can be compared. Real output passes through console_lines and report
// files through masked_report, which replace times, dates and addresses by fixed text of the same
// length. The builders write that fixed text from the start. Numbers go through number_field, and
// opening_with joins the smaller pieces into the whole opening of a run.
constexpr std::size_t SCREEN_COLUMNS = 80;
// Used both for the separator that is expected and for the one masked_report searches for, so the
// two stay in step.
constexpr std::size_t SEPARATOR_LENGTH = 50;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

bool has_shape(std::string_view text, std::size_t offset, std::string_view pattern)
{
    // Tested first so that no index below passes the end; "12:34" cannot match a pattern of 8
    // characters. Text after the pattern is not looked at.
    if (offset + pattern.size() > text.size())
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = text[offset + i];
        // A "d" in the pattern is a digit and can't stand for the letter itself.
        if (pattern[i] == 'd' ? !is_digit(c) : c != pattern[i])
            return false;
    }
    return true;
}

std::vector<std::string> console_lines(const std::string& output)
{
    // Addresses are masked in the whole output before it is split into lines.
    std::vector<std::string> lines = output_lines(mask_addresses(output));
    for (std::string& line : lines) {
        // Tests the shape, not the value, so "99:99:99" is masked too. A time further along the
        // line stays as it is.
        if (has_shape(line, 0, "dd:dd:dd"))
            line.replace(0, 8, "hh:mm:ss");
    }
    return lines;
}

std::vector<std::string> last_console_lines(const std::string& output, std::size_t count)
{
    const std::vector<std::string> lines = console_lines(output);
    // Returning here keeps the subtraction below from going before the first line.
    if (lines.size() <= count)
        return lines;
    return {lines.end() - static_cast<std::ptrdiff_t>(count), lines.end()};
}

std::string masked_report(const std::string& bytes)
{
    // The separator's line is ended by CR LF, or by LF in a run on Unix text.
    const std::string dashes(SEPARATOR_LENGTH, '-');
    std::string masked = bytes;
    // Moving on by one character finds the right place in a longer row of dashes too: with 52, the
    // match at 2 is the one the line end follows.
    for (std::size_t at = masked.find(dashes); at != std::string::npos; at = masked.find(dashes, at + 1)) {
        std::size_t stamp = at + dashes.size();
        if (masked.compare(stamp, 2, "\r\n") == 0)
            stamp += 2;
        else if (masked.compare(stamp, 1, "\n") == 0)
            stamp += 1;
        else
            continue;
        // The pattern includes the blank after the stamp, but just the 19 characters before it are
        // replaced, by as many, so later positions stay valid.
        if (has_shape(masked, stamp, "dd-dd-dddd dd:dd:dd "))
            masked.replace(stamp, 19, "mm-dd-yyyy hh:mm:ss");
    }
    return masked;
}

std::map<std::string, std::string> masked_files(const std::map<std::string, std::string>& files)
{
    std::map<std::string, std::string> masked;
    // Goes over all files, not just reports; one without a separator and stamp comes out
    // unchanged.
    for (const auto& [name, bytes] : files)
        masked[name] = masked_report(bytes);
    return masked;
}

std::string report_separator(const std::string& line_end)
{
    return std::string(SEPARATOR_LENGTH, '-') + line_end;
}

std::string report_header(const std::string& input_name, const std::string& line_end)
{
    return report_separator(line_end) + "mm-dd-yyyy hh:mm:ss " + input_name + line_end;
}

const std::vector<std::string>& banner_lines()
{
    // Built on the first call and kept until the program ends, so the reference stays valid.
    static const std::vector<std::string> lines = {
        "VELDANOX   Last revised 01/08/94      Press Esc to abort early",
        "VELDANOX:  Removes non-printable characters from a text file.",
    };
    return lines;
}

const std::vector<std::string>& help_lines()
{
    static const std::vector<std::string> lines = {
        "VELDANOX  Command syntax:",
        "  VELDANOX infile { outfile [ /OVERWRITE | /-OVERWRITE | /OVERASK ] |",
        "    /REPLACE } [ /BINARY | /TEXT ] [ /Ffilename | /-F ] [ /-EJECT ] ",
        "    [ /Q ] [ /? ]",
        "where:",
        "  infile     is where the input file resides (can include a path)",
        "  outfile    is where the output file resides (can include a path)",
        "  /OVERWRITE says to overwrite the output file if it already exists",
        "  /-OVERWRITE says to abort if the output file exists already",
        "  /OVERASK   says to prompt if the output file exists already; default",
        "  /REPLACE   says to replace the original infile if the program works",
        "             and there are actually changes--either an outfile spec or",
        "             /REPLACE is required",
        "  /BINARY    says to read in in binary mode (char by char; reqd if no",
        "             line breaks; very fast)--the default is /TEXT",
        "  /TEXT      says to read in in text mode (line by line; handles tab",
        "             expansion and backspaces; fast)",
        "  /Ffilename lets you specify the name of the file to use for writing",
        "             out a report of bad characters found.  Defaults to /FVELDANOX.BAD.",
        "             Can say /FNUL: to turn it off entirely.",
        "  /-EJECT    removes page eject characters too.  Normally they're left in.",
        "  /Q         turns off line-by-line status reports",
        "  /? or /HELP or HELP gives you this syntactical help",
    };
    return lines;
}

std::string fatal_line(const std::string& message)
{
    // The address is written already masked, to match what console_lines makes of a real one.
    return message + " in module VELDANOX at address ####:####";
}

std::string number_field(int64_t number, std::size_t width, bool grouped)
{
    const std::string digits = std::to_string(number);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one before
        // the 2 and one before the 5, giving "1,234,567".
        if (grouped && i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    // The commas count towards the width. Grouped, 1234567 takes 9 positions: a width of 11 puts
    // two blanks before it, and a width of 7 gives "%1,234,567", longer than the field.
    if (text.size() > width)
        return "%" + text;
    return std::string(width - text.size(), ' ') + text;
}

std::vector<std::string> label_and_value(const std::string& label, const std::string& value)
{
    // A label and value of exactly 80 characters together still share one row.
    if (label.size() + value.size() > SCREEN_COLUMNS)
        return {label, value};
    return {label + value};
}

std::string size_line(int64_t size)
{
    // Eleven positions hold up to 999,999,999; a larger size shows the "%" form.
    return "  Size in bytes: " + number_field(size, 11, true);
}

std::string line_status(int64_t lines, int64_t bad)
{
    return "hh:mm:ss:  Lines processed " + number_field(lines, 11, true) + "   Bad lines " +
           number_field(bad, 7, true);
}

std::vector<std::string> line_statuses(const std::vector<int>& bad_after_each_line)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < bad_after_each_line.size(); ++i)
        lines.push_back(line_status(static_cast<int64_t>(i + 1), bad_after_each_line[i]));
    return lines;
}

std::string chunk_status(int64_t done, int64_t left)
{
    return "hh:mm:ss:  Characters processed " + number_field(done, 11, true) + "  left to do " +
           number_field(left, 11, true);
}

std::string bad_character_line(int64_t position, int value, int64_t count)
{
    // Value and count are not grouped, so a count of 1000 still fills its 4 positions exactly, and
    // 10000 becomes "%10000".
    return "hh:mm:ss:  Bad character at byte " + number_field(position, 11, true) + "   Val " +
           number_field(value, 3, false) + "  Makes " + number_field(count, 4, false) + " so far";
}

std::string text_summary(int64_t bad)
{
    // The blanks after the label bring the number to the same column as in binary_summary.
    return "hh:mm:ss:  Done.  Number of bad lines:      " + number_field(bad, 7, true);
}

std::string binary_summary(int64_t bad)
{
    return "hh:mm:ss:  Done.  Number of bad characters: " + number_field(bad, 7, true);
}

namespace {

std::vector<std::string> opening_with(const std::string& input, const std::string& mode, int64_t size,
                                      const std::vector<std::string>& target, const std::string& report)
{
    // The order is that of the console. The target is one or two lines, depending on what
    // label_and_value made of it, and an empty report name selects the line that says there is
    // none.
    return concatenated({banner_lines(),
                         label_and_value("Infile file:  ", input),
                         {"  Opening in mode: " + mode, size_line(size)},
                         target,
                         {report.empty() ? NO_REPORT_LINE : "Report on bad characters will be written to " + report,
                          "", READING_LINE}});
}

}  // namespace

std::vector<std::string> opening_lines(const std::string& input, const std::string& mode, int64_t size,
                                       const std::string& output, const std::string& report)
{
    return opening_with(input, mode, size, label_and_value("Output file:  ", output), report);
}

std::vector<std::string> replace_opening_lines(const std::string& input, const std::string& mode, int64_t size,
                                               const std::string& temporary, const std::string& report)
{
    return opening_with(input, mode, size, label_and_value("Temporary file being created: ", temporary), report);
}

CliOptions with_standard_input(const std::string& bytes)
{
    CliOptions options;
    // Setting input counts even when bytes is empty: the run then reads an empty file, where an
    // unset input would give it /dev/null.
    options.input = bytes;
    return options;
}

std::vector<std::string> concatenated(std::initializer_list<std::vector<std::string>> groups)
{
    std::vector<std::string> lines;
    for (const std::vector<std::string>& group : groups)
        lines.insert(lines.end(), group.begin(), group.end());
    return lines;
}

}  // namespace testing_support
