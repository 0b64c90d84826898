// binary_pass.cpp - the byte-by-byte pass: chunks of at most 20000 bytes, every
// changed byte shown and collected, the output as long as the input.
#include "clean/clean.h"

#include "report/report.h"
#include "run/run.h"

#include <algorithm>
#include <vector>

namespace clean {

void run_binary_pass(run::Run& run)
{
    const report::FieldTemplate status_line(report::TEMPLATE_CHARACTERS_PROCESSED);
    const report::FieldTemplate bad_line(report::TEMPLATE_BAD_CHARACTER);
    report::Console& console = run.console;
    // The size is taken once: a file that grows meanwhile is cleaned up to it.
    int64_t bytes_left = run.channels.input.size();
    int64_t bytes_done = 0;
    run.bad_count = 0;
    std::string bad_bytes;
    bad_bytes.reserve(TEXT_LIMIT);
    std::vector<char> chunk(CHUNK_SIZE);
    while (bytes_left > 0) {
        if (run::esc_pressed(run))
            run::abort_run(run);
        if (!run.settings.quiet) {
            console.move_to_row(run.status_row);
            const std::string time = console.time_text();
            const report::FieldValue values[] = {time, bytes_done, bytes_left};
            console.print_template(status_line, values);
        }
        const auto chunk_size = static_cast<std::size_t>(std::min<int64_t>(bytes_left, CHUNK_SIZE));
        const std::span<char> bytes(chunk.data(), chunk_size);
        // A file that has become shorter reads as NUL bytes where it ended.
        const std::size_t got = run.channels.input.read(bytes);
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), '\0');
        for (std::size_t i = 0; i < chunk_size; ++i) {
            const char byte = bytes[i];
            const char entry = run.table[byte];
            if (entry == byte)
                continue;
            ++run.bad_count;
            if (bad_bytes.size() == TEXT_LIMIT)
                termination::raise_fatal_error(termination::ILLEGAL_FUNCTION_CALL);
            bad_bytes += byte;
            console.move_to_row(run.status_row + 1);
            const std::string time = console.time_text();
            const report::FieldValue values[] = {time, bytes_done + static_cast<int64_t>(i) + 1,
                                                 static_cast<unsigned char>(byte), run.bad_count};
            console.print_template(bad_line, values);
            bytes[i] = entry;
        }
        run.channels.output.write({bytes.data(), bytes.size()});
        bytes_left -= static_cast<int64_t>(chunk_size);
        bytes_done += static_cast<int64_t>(chunk_size);
    }
    if (!run.settings.report_name.empty())
        report::report_bad_bytes(run, bad_bytes);
    run.status_row += 1;
}

}  // namespace clean
