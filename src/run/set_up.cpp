// set_up.cpp - the set-up of a run: the command line, the help, the input, the
// output and the report announcement, with their console lines in order.
#include "run/run.h"

#include "run/texts.h"

#include <optional>
#include <utility>

namespace run {

namespace {

constexpr uint32_t NEW_FILE_PERMISSIONS = 0666;  // less the umask

// Replace mode renames the input away and puts the cleaned copy in its place;
// these inputs would lose data or break the system that way. The names are
// those of the file replaced, which for a symbolic link is the file it leads to.
std::string_view reason_not_to_replace(const RunSettings& settings, const platform::FileStatus& entry)
{
    if (settings.output_name == settings.replaced_name)
        return texts::HAS_TEMPORARY_EXTENSION;
    if (settings.backup_name == settings.replaced_name)
        return texts::HAS_BACKUP_EXTENSION;
    if (entry.kind != platform::FileKind::Regular)
        return texts::NOT_A_REGULAR_FILE;
    return {};
}

[[noreturn]] void refuse_replacement(Run& run, std::string_view reason)
{
    run.console.print_line(std::string(texts::CANNOT_REPLACE) + run.settings.input_name + std::string(reason));
    termination::set_exit_code(255);
    termination::end_run();
}

// Forms the temporary and backup names of replace mode and ends the run, before
// the input is opened, when they cannot serve. They are formed from the name of
// the file replaced, in its directory; the input's name stays as typed for the
// lines that show it.
void refuse_unreplaceable_input(Run& run)
{
    RunSettings& settings = run.settings;
    if (settings.input_name == texts::STANDARD_STREAM_WORD)
        refuse_replacement(run, texts::NO_NAME_TO_REPLACE);
    const files::NameToReplace replaced = files::name_to_replace(settings.input_name);
    settings.replaced_name = replaced.name;
    settings.output_name = temporary_name_for(settings.replaced_name);
    settings.backup_name = backup_name_for(settings.output_name);
    const std::string_view reason = reason_not_to_replace(settings, replaced.entry);
    if (!reason.empty())
        refuse_replacement(run, reason);
}

// Ends the run with the help when the input is not there to be read; the
// line on standard error says why, as a fatal end's would.
void check_input_exists(Run& run)
{
    const std::string& name = run.settings.input_name;
    const int error = termination::open_error_of(name);
    if (error == 0)
        return;
    run.console.print_line(std::string(texts::INPUT_DATA_SET) + name + std::string(texts::NOT_FOUND));
    std::array<char, termination::ERROR_TEXT_SIZE> text{};
    termination::write_error_line(name, termination::error_text(error, text));
    show_help(run);
}

// Opens channel #1: standard input for "-", in replace mode the file replaced,
// which must still be a regular file once it has opened, otherwise the file of
// that name.
void open_input_channel(Run& run, OpenMode mode)
{
    const RunSettings& settings = run.settings;
    if (settings.input_name == texts::STANDARD_STREAM_WORD) {
        run.channels.input = files::open_standard_input(settings.input_name, mode);
        return;
    }
    if (!settings.replace) {
        run.channels.input = files::open_channel(run.channels, settings.input_name, mode);
        return;
    }
    std::optional<Reader> input = files::open_file_to_replace(settings.replaced_name, mode);
    if (!input)
        refuse_replacement(run, texts::NOT_A_REGULAR_FILE);
    run.channels.input = std::move(*input);
}

void open_input(Run& run)
{
    RunSettings& settings = run.settings;
    report::Console& console = run.console;
    console.print_text(texts::INFILE);
    console.print_line(settings.input_name);
    const bool from_standard_input = settings.input_name == texts::STANDARD_STREAM_WORD;
    if (!from_standard_input)
        check_input_exists(run);
    if (settings.replace)
        refuse_unreplaceable_input(run);
    console.print_text(texts::OPENING_IN_MODE);
    console.print_line(settings.mode == Mode::Binary ? texts::MODE_BINARY : texts::MODE_TEXT);
    const OpenMode mode = settings.mode == Mode::Binary ? OpenMode::ReadBytes : OpenMode::ReadLines;
    // Opening a FIFO or a device may wait: the user sees the lines so far meanwhile.
    if (from_standard_input || platform::status_of(settings.input_name).kind != platform::FileKind::Regular)
        console.bring_up_to_date();
    open_input_channel(run, mode);
    // Another run that writes this file, or replaces it, stops this one here,
    // before anything is created, emptied or deleted.
    if (settings.replace)
        run.channels.input.lock(platform::LockKind::Exclusive, LockCheck::NameStillNamesFile);
    else
        run.channels.input.lock(platform::LockKind::Shared, LockCheck::None);
    // Keys taken from the file or pipe that is the input would be bytes lost from it.
    if (run.channels.input.holds(platform::status_of_fd(platform::STANDARD_INPUT)))
        run.keyboard.take_no_keys();
    const report::FieldValue size[] = {run.channels.input.size()};
    console.print_template(report::FieldTemplate(report::TEMPLATE_SIZE), size);
}

void name_output(Run& run)
{
    RunSettings& settings = run.settings;
    report::Console& console = run.console;
    if (settings.check_only) {
        console.print_line(texts::CHECKING_ONLY);
        return;
    }
    if (!settings.replace) {
        console.print_text(texts::OUTPUT_FILE);
        console.print_line(settings.output_name);
        // Standard output is written as it stands, whatever the overwrite policy.
        if (!run.output_is_standard_output)
            check_output_file(run, settings.output_name);
        return;
    }
    console.print_text(texts::TEMPORARY_FILE);
    console.print_line(settings.output_name);
}

void open_output(Run& run)
{
    const RunSettings& settings = run.settings;
    const OpenMode mode = settings.mode == Mode::Binary ? OpenMode::WriteBytes : OpenMode::WriteLines;
    // A check runs the pass as any run does, into an output that keeps nothing.
    if (settings.check_only) {
        run.channels.output = Writer::discarding();
        return;
    }
    if (settings.replace) {
        run.channels.output = files::create_private_channel(run.channels, settings.output_name, mode);
        return;
    }
    if (run.output_is_standard_output) {
        run.channels.output = files::open_standard_output(run.channels, settings.output_name, mode);
        return;
    }
    run.channels.output = files::create_channel(settings.output_name, mode, NEW_FILE_PERMISSIONS);
}

void announce_report(Run& run)
{
    RunSettings& settings = run.settings;
    if (upper_cased(settings.report_name) == texts::REPORT_OFF_KEYWORD)
        settings.report_name.clear();
    if (!settings.has_report())
        run.console.print_line(texts::NO_REPORT);
    else
        run.console.print_line(std::string(texts::REPORT_TO) + settings.report_name);
    run.console.print_line("");
}

}  // namespace

std::vector<std::string_view> help_lines(Help help)
{
    std::vector<std::string_view> lines;
    if (help == Help::Dos)
        lines.assign(std::begin(texts::HELP_HEAD_LINES), std::end(texts::HELP_HEAD_LINES));
    for (const texts::Option& option : texts::OPTIONS) {
        if (option.help == help)
            lines.insert(lines.end(), option.help_lines.begin(), option.help_lines.end());
    }
    if (help == Help::Dos)
        lines.push_back(texts::HELP_WORDS_LINE);
    return lines;
}

void show_help(Run& run)
{
    for (const std::string_view line : help_lines(Help::Dos))
        run.console.print_line(line);
    termination::set_exit_code(255);
    termination::end_run();
}

void set_up_run(Run& run, std::span<const std::string> arguments)
{
    const CommandLine command_line = read_command_line(arguments);
    if (!command_line.message.empty())
        run.console.print_line(command_line.message);
    if (command_line.show_help)
        show_help(run);
    run.settings = command_line.settings;
    open_input(run);
    name_output(run);
    open_output(run);
    announce_report(run);
}

}  // namespace run
