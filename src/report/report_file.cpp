// report_file.cpp - the record of each run appended to the report file, channel #3.
#include "report/report.h"

namespace report {

namespace {

constexpr std::size_t COUNT_FIELD_WIDTH = 5;

}  // namespace

void start_report(files::Channels& channels, const std::string& report_name, const std::string& input_name,
                  Console& console, std::string_view line_end)
{
    channels.report.open(files::open_appending_channel(channels, report_name));
    channels.report.use_line_end(line_end);
    channels.report.write_text_line(std::string(SEPARATOR_LENGTH, SEPARATOR_DASH));
    const std::string date = console.date_text();
    const std::string time = console.time_text();
    channels.report.write_text_line(date + " " + time + " " + input_name);
}

void report_bad_line(files::ReportChannel& report, std::string_view as_read)
{
    report.write_text_line(as_read);
}

std::string count_field(int64_t count)
{
    // A blank, the digits and five blanks, cut to five characters: a count of
    // 10000 or more loses its last digits.
    std::string field(1, ' ');
    field += std::to_string(count);
    field.append(COUNT_FIELD_WIDTH, ' ');
    field.resize(COUNT_FIELD_WIDTH);
    return field;
}

void report_bad_bytes(files::ReportChannel& report, int64_t count, std::string_view bad_bytes)
{
    std::string line = count_field(count);
    line += BAD_BYTES_SEPARATOR;
    line += bad_bytes;
    report.write_text_line(line);
}

}  // namespace report
