// report_file.cpp - the record of each run appended to the report file, channel #3.
#include "report/report.h"

#include "run/run.h"

namespace report {

namespace {

constexpr std::size_t SEPARATOR_LENGTH = 50;
constexpr std::size_t COUNT_FIELD_WIDTH = 5;

}  // namespace

void start_report(run::Run& run)
{
    run.channels.report.open(files::open_channel(run.channels, run.settings.report_name, files::OpenMode::Append));
    run.channels.report.write_text_line(std::string(SEPARATOR_LENGTH, '-'));
    const std::string date = run.console.date_text();
    const std::string time = run.console.time_text();
    run.channels.report.write_text_line(date + " " + time + " " + run.settings.input_name);
}

void report_bad_line(run::Run& run, std::string_view as_read)
{
    run.channels.report.write_text_line(as_read);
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

void report_bad_bytes(run::Run& run, std::string_view bad_bytes)
{
    std::string line = count_field(run.bad_count);
    line += " : ";
    line += bad_bytes;
    run.channels.report.write_text_line(line);
}

}  // namespace report
