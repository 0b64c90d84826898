// status_line_test.cpp - the status line of text mode: every line it draws is the
// template rendered afresh with the counts and time of that moment, however the
// counts moved between lines.
#include "report/report.h"

#include "support/cli_run.h"
#include "support/console_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::RecordingSink;
using testing_support::SettableClock;

std::string fresh_line(const std::string& time, int64_t lines, int64_t bad)
{
    const report::FieldValue values[] = {time, lines, bad};
    return report::render_template(report::TEMPLATE_LINES_PROCESSED, values);
}

}  // namespace

TEST(StatusLine, EveryLineIsAFreshRenderWhateverMovedSinceTheLastOne)
{
    RecordingSink sink;
    SettableClock clock;
    report::Console console(sink, clock, report::ConsoleKind::Redirected);
    report::StatusLine status(console, 1, false);
    // One more line at a time, a bad line, the clock's next second, a jump, a
    // step back, and lines taken at once: each shown line must be a fresh render.
    struct Step {
        int64_t lines;
        int64_t bad;
        int second;
    };
    const Step steps[] = {{1, 0, 0},   {2, 0, 0},    {3, 1, 0}, {4, 1, 0}, {5, 1, 1},
                          {6, 1, 1}, {999, 1, 1}, {1000, 1, 1}, {7, 0, 1}};
    std::vector<std::string> expected;
    for (const Step& step : steps) {
        clock.time.second = step.second;
        status.show(step.lines, step.bad);
        expected.push_back(fresh_line(step.second == 0 ? "10:00:00" : "10:00:01", step.lines, step.bad));
    }
    status.show_lines_taken_at_once(7, 3, 0);
    for (int64_t lines = 8; lines <= 10; ++lines)
        expected.push_back(fresh_line("10:00:01", lines, 0));
    console.bring_up_to_date();
    EXPECT_EQ(testing_support::output_lines(sink.bytes), expected);
}

TEST(StatusLine, AQuietStatusLineDrawsNothing)
{
    RecordingSink sink;
    SettableClock clock;
    report::Console console(sink, clock, report::ConsoleKind::Redirected);
    report::StatusLine status(console, 1, true);
    status.show(1, 0);
    status.show_lines_taken_at_once(1, 5, 0);
    console.bring_up_to_date();
    EXPECT_EQ(sink.bytes, "");
}
