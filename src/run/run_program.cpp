// run_program.cpp - the run from the banner to its end, and the Esc test.
#include "run/run.h"

#include "run/texts.h"

#include <cerrno>
#include <new>

namespace run {

namespace {

// The signal handling of the run, put back on every way out.
class SignalHandling final : public termination::RunResource {
public:
    void release() override { platform::give_back_signals(); }
};

// Called when an allocation fails. The first time it ends the run; an
// allocation that fails while the run ends throws, and the end goes on without it.
void end_run_out_of_memory()
{
    static bool s_ending = false;
    if (s_ending)
        throw std::bad_alloc();
    s_ending = true;
    termination::raise_fatal_error(termination::OUT_OF_STRING_SPACE);
}

// The input of the run, for a page of it that its mapping lost.
const files::Reader* s_input = nullptr;

// Called from the SIGBUS handler when the pass touched a page of the mapped
// input that the file no longer holds (or that the system could not read): the
// run ends there, before the page's bytes reach a line, a count or a file.
void end_run_on_lost_page()
{
    if (s_input != nullptr) {
        s_input->check_unchanged();
        termination::raise_failed_call({termination::FileOperation::Read, EIO}, s_input->name());
    }
    termination::raise_fatal_error(termination::DEVICE_IO_ERROR);
}

// Standard error, or -1 when it is not open: a file the run opens later could
// take its number, and the console must never write into one.
int standard_error_if_open()
{
    if (platform::status_of_fd(platform::STANDARD_ERROR).kind == platform::FileKind::Missing)
        return -1;
    return platform::STANDARD_ERROR;
}

void run_phases(Run& run, std::span<const std::string> arguments)
{
    report::Console& console = run.console;
    // The banner on a cleared screen.
    console.clear_screen();
    for (const std::string_view line : texts::BANNER_LINES)
        console.print_line(line);
    // The command line, the input and the output.
    set_up_run(run, arguments);
    // The table, then the report header. A binary pass over Unix text keeps
    // its line ends, and a run on Unix text ends the report's lines as its own.
    const bool unix_text = run.settings.line_ends == clean::LineEnds::Unix;
    const bool keeps_line_ends = unix_text && run.settings.mode == Mode::Binary;
    run.table = clean::build_translation_table(
        run.settings.strip_eject, keeps_line_ends ? clean::LineEndBytes::Kept : clean::LineEndBytes::Blanked);
    if (run.settings.has_report())
        report::start_report(run.channels, run.settings.report_name, run.settings.input_name, console,
                             unix_text ? platform::UNIX_LINE_END : platform::LINE_END);
    // The status row is the row below the "Reading file" line.
    console.print_line(console.time_text() + std::string(texts::READING_FILE));
    run.status_row = console.cursor_row();
    // A copy is spared the input's bytes for as long as it would hold nothing
    // else: a clean input replaced then writes nothing at all, and where the file
    // system shares blocks a clean copy shares them instead of writing them.
    files::Channels& channels = run.channels;
    if (run.settings.replace || platform::may_share_blocks(channels.input.fd(), channels.output.fd()))
        channels.output.defer_unchanged_input(channels.input);
    // A check writes nothing, so nothing is written from a mapping.
    if (run.settings.check_only)
        channels.input.map_parts(false);
    // One pass, then completion, which ends the run.
    if (run.settings.mode == Mode::Binary)
        run_binary_pass(run);
    else
        run_text_pass(run);
    // An input that another program changed meanwhile gives no output.
    run.channels.input.check_unchanged();
    const RunSettings& settings = run.settings;
    report::complete_run({.binary = settings.mode == Mode::Binary,
                          .replace = settings.replace,
                          .input_name = settings.replace ? settings.replaced_name : settings.input_name,
                          .temporary_name = settings.output_name,
                          .backup_name = settings.backup_name,
                          .status_row = run.status_row,
                          .bad_count = run.bad_count,
                          .check_only = settings.check_only},
                         run.channels, console);
}

// The lines of "--help": the banner and the help of "/?", an empty line, then
// the block on the Linux text options.
std::string long_help_text()
{
    std::string text;
    const auto add_line = [&text](std::string_view line) {
        text += line;
        text += platform::UNIX_LINE_END;
    };
    for (const std::string_view line : texts::BANNER_LINES)
        add_line(line);
    for (const std::string_view line : help_lines(Help::Dos))
        add_line(line);
    add_line("");
    add_line(texts::LINUX_HELP_HEAD);
    for (const std::string_view line : help_lines(Help::Linux))
        add_line(line);
    for (const std::string_view line : texts::LINUX_HELP_TAIL_LINES)
        add_line(line);
    return text;
}

std::string version_text()
{
    std::string text = std::string(texts::PROGRAM_NAME) + " " + VELDANOX_VERSION + std::string(platform::UNIX_LINE_END);
    for (const std::string_view line : texts::LICENCE_LINES)
        text += std::string(line) + std::string(platform::UNIX_LINE_END);
    return text;
}

// Writes the help or the version to standard output, opening no file and
// drawing no screen, and ends with status 0; with 255 when the text could not
// be written, so that a script does not take a lost help for one shown.
[[noreturn]] void show_information(InfoRequest request)
{
    const std::string text = request == InfoRequest::Help ? long_help_text() : version_text();
    if (platform::write_fully(platform::STANDARD_OUTPUT, text).error != 0)
        termination::set_exit_code(255);
    termination::end_run();
}

}  // namespace

void run_program(const std::vector<std::string>& arguments)
{
    // "--help" and "--version" answer as every Linux program does, before
    // anything of a run is set up.
    if (const InfoRequest request = info_request(arguments); request != InfoRequest::None)
        show_information(request);

    // Memory that runs out ends the run with its message right where it ran out,
    // with everything the run holds still there to be released.
    std::set_new_handler(end_run_out_of_memory);

    SignalHandling signals;
    // A signal that ends or stops the run puts back what the run holds, as its
    // end would: the report gets the run's record, the output gives back the
    // disk blocks it set aside and never filled, the terminal gets its picture,
    // scroll region and modes back (or the stream the lines not yet written).
    platform::take_over_signals({.before_dying = termination::release_all_from_signal,
                                 .before_stopping = termination::suspend_all_from_signal,
                                 .after_continuing = termination::resume_all_from_signal,
                                 .on_lost_page = end_run_on_lost_page});
    termination::hold_resource(signals, termination::ResourceKind::System);

    // With standard output as the output, the console is the plain stream on
    // standard error, and no key comes from a terminal: the run is a filter
    // then, and the terminal keeps its modes.
    const bool output_is_standard_output = writes_to_standard_output(arguments);
    // The terminal's one owner: its modes, the foreground, the repaints.
    const int console_fd = output_is_standard_output ? standard_error_if_open() : platform::STANDARD_OUTPUT;
    report::Terminal terminal(output_is_standard_output ? report::TerminalChoice{.keys = report::KeyUse::None,
                                                                                 .console = report::ConsoleUse::Stream,
                                                                                 .stream_fd = console_fd}
                                                        : report::TerminalChoice{});
    termination::hold_resource(terminal, termination::ResourceKind::System);

    ConsoleKeyboard keyboard(terminal);
    termination::hold_resource(keyboard, termination::ResourceKind::System);

    report::StandardStreamSink sink(console_fd);
    report::SystemClock clock;
    report::Console console(sink, clock, terminal.console_kind(), terminal.screen_size(), &terminal);
    console.start();
    termination::hold_resource(console, termination::ResourceKind::System);
    termination::attach_console(&console, console_fd);

    Run run{.settings = {},
            .channels = {},
            .table = {},
            .console = console,
            .keyboard = keyboard,
            .output_is_standard_output = output_is_standard_output};
    termination::hold_resource(run.channels, termination::ResourceKind::File);
    s_input = &run.channels.input;
    run_phases(run, arguments);
    termination::end_run();
}

bool writes_to_standard_output(std::span<const std::string> arguments)
{
    const CommandLine command_line = read_command_line(arguments);
    const RunSettings& settings = command_line.settings;
    if (command_line.show_help || settings.replace || settings.output_name.empty())
        return false;
    return settings.output_name == texts::STANDARD_STREAM_WORD || files::names_standard_output(settings.output_name);
}

bool esc_pressed(Run& run)
{
    const std::optional<Key> key = run.keyboard.poll_key();
    return key && key->text.size() == 1 && key->text.front() == ESC;
}

void abort_run(Run& run)
{
    run.console.print_line(texts::ESCAPE_PRESSED);
    run.console.print_line(texts::ABORTED);
    termination::set_exit_code(254);
    termination::end_run();
}

}  // namespace run
