// binary_host.cpp - the binary pass as the run shows it: the Esc test, the chunk
// and bad-byte lines on the console, and the report's entry.
#include "run/run.h"

namespace run {

namespace {

class BinaryPassConsole final : public clean::BinaryPassHost {
public:
    explicit BinaryPassConsole(Run& run) : m_run(run) {}

    bool esc_pressed() override { return run::esc_pressed(m_run); }
    [[noreturn]] void abort_run() override { run::abort_run(m_run); }

    void show_status(int64_t done, int64_t left) override
    {
        if (m_run.settings.quiet)
            return;
        report::Console& console = m_run.console;
        const report::FieldValue values[] = {console.time_text(), done, left};
        console.print_status_template(m_run.status_row, m_status_line, values);
    }

    void show_bad_byte(int64_t position, int value, int64_t count) override
    {
        // The bad-byte line is shown whatever "/Q" says.
        report::Console& console = m_run.console;
        console.move_to_row(m_run.status_row + 1);
        const report::FieldValue values[] = {console.time_text(), position, value, count};
        console.print_template(m_bad_line, values);
    }

    void report_bad_bytes(int64_t count, std::string_view bad_bytes) override
    {
        if (m_run.settings.has_report())
            report::report_bad_bytes(m_run.channels.report, count, bad_bytes);
    }

private:
    Run& m_run;
    const report::FieldTemplate m_status_line{report::TEMPLATE_CHARACTERS_PROCESSED};
    const report::FieldTemplate m_bad_line{report::TEMPLATE_BAD_CHARACTER};
};

}  // namespace

void run_binary_pass(Run& run)
{
    BinaryPassConsole host(run);
    run.bad_count = clean::run_binary_pass(run.channels.input, run.channels.output, run.table, host,
                                           run.settings.utf8 ? clean::Characters::Utf8 : clean::Characters::Cp437);
    // The bad-byte row lies below the status row; the summary goes below both.
    run.status_row += 1;
}

}  // namespace run
