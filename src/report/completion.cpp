// completion.cpp - the end of a finished pass: the summary, the closing of the
// channels, and in replace mode the swap of the cleaned copy for the input.
//
// The swap keeps the data under at least one name at every moment: an older
// backup goes first, the input gets the backup name as well, and only then does
// the cleaned copy, already on the disk, take the input's name in one step. No
// other rename replaces a name, and terminating signals wait until the swap is over.
#include "report/report.h"

namespace report {

namespace {

void show_summary(const CompletionInput& run, Console& console)
{
    console.move_to_row(run.status_row + 2);
    const FieldTemplate summary(run.binary ? TEMPLATE_DONE_CHARACTERS : TEMPLATE_DONE_LINES);
    const std::string time = console.time_text();
    const FieldValue values[] = {time, run.bad_count};
    console.print_template(summary, values);
}

// Closes #1, #2 and #3. A cleaned copy that is to take the input's place first
// gets the input's owner, group and permission bits and reaches the disk.
void close_channels(files::Channels& channels, const platform::FileStatus& input, bool copy_takes_place)
{
    // The input stays open until the copy has its attributes, and until the
    // output has written the bytes it may still hold lent from the input's block.
    if (copy_takes_place) {
        channels.output.flush();
        channels.output.adopt_rights(channels.input, input);
    }
    channels.output.flush_borrowed();
    channels.input.close();
    if (copy_takes_place)
        channels.output.sync();
    channels.output.close();
    channels.report.close();
}

// Flushes the directory of the renames, so that after a crash the names stand
// as they were left.
void sync_directory(const std::string& name)
{
    using termination::FileOperation;
    const platform::OpenResult directory = platform::open_directory_of(name);
    if (directory.fd < 0)
        termination::raise_failed_call({FileOperation::Open, directory.error}, name);
    if (const int error = platform::sync_fd(directory.fd); error != 0) {
        (void)platform::close_fd(directory.fd);
        termination::raise_failed_call({FileOperation::Sync, error}, name);
    }
    if (const int error = platform::close_fd(directory.fd); error != 0)
        termination::raise_failed_call({FileOperation::Close, error}, name);
}

[[noreturn]] void delete_unchanged_copy(const CompletionInput& run, files::Channels& channels, Console& console)
{
    console.print_line(NO_BAD_CHARACTERS);
    files::delete_file(channels, run.temporary_name);
    platform::release_terminating_signals();
    termination::set_exit_code(1);
    termination::end_run();
}

// True when the input's name still names the file the pass read: another
// program may have put a file of its own there meanwhile.
bool input_name_unchanged(const std::string& name, const platform::FileStatus& input)
{
    const platform::FileStatus now = platform::status_of(name);
    return now.kind == input.kind && now.device == input.device && now.inode == input.inode;
}

[[noreturn]] void replace_input(const CompletionInput& settings, files::Channels& channels, Console& console,
                                const platform::FileStatus& input)
{
    if (!input_name_unchanged(settings.input_name, input))
        termination::raise_described_error(termination::PATH_FILE_ACCESS_ERROR, settings.input_name,
                                           termination::error_texts::NAME_CHANGED);
    if (termination::EXIST(settings.backup_name) != 0) {
        console.print_line(std::string(KILLING) + settings.backup_name);
        files::delete_file(channels, settings.backup_name);
    }
    // The backup name becomes a second name of the input, and the cleaned copy
    // then takes the input's name in one step, so that the name holds the whole
    // original or the whole copy at every moment. Without hard links the input
    // is renamed away first, and the name is empty until the second rename.
    console.print_line(std::string(RENAMING) + settings.input_name + std::string(RENAMING_AS) + settings.backup_name);
    const bool linked = files::link_file(settings.input_name, settings.backup_name);
    if (!linked)
        files::rename_file(settings.input_name, settings.backup_name);
    console.print_line(std::string(RENAMING_TEMPORARY) + settings.input_name);
    if (linked)
        files::rename_over(settings.temporary_name, settings.input_name);
    else
        files::rename_file(settings.temporary_name, settings.input_name);
    sync_directory(settings.input_name);
    platform::release_terminating_signals();
    termination::set_exit_code(0);
    termination::end_run();
}

}  // namespace

void complete_run(const CompletionInput& run, files::Channels& channels, Console& console)
{
    show_summary(run, console);
    const bool copy_takes_place = run.replace && run.bad_count != 0;
    // The copy never takes the input's place with rights that were not read.
    const platform::FileStatus input = platform::status_of_fd(channels.input.fd());
    if (input.kind == platform::FileKind::Missing)
        termination::raise_failed_call({termination::FileOperation::Read, input.error}, run.input_name);
    close_channels(channels, input, copy_takes_place);
    // A check tells a script in its status whether it found anything bad.
    if (run.check_only)
        termination::set_exit_code(run.bad_count == 0 ? 0 : 1);
    if (!run.replace)
        termination::end_run();
    platform::hold_terminating_signals();
    if (run.bad_count == 0)
        delete_unchanged_copy(run, channels, console);
    replace_input(run, channels, console, input);
}

}  // namespace report
