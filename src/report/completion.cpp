// completion.cpp - the end of a finished pass: the summary, the closing of the
// channels, and in replace mode the swap of the cleaned copy for the input.
//
// The swap keeps the data under at least one name at every moment: an older
// backup goes first, the input gets the backup name as well, and only then does
// the cleaned copy, already on the disk, take the input's name in one step. No
// other rename replaces a name, and terminating signals wait until the swap is
// over. An input with more names than the one replaced is written in place
// instead, once a whole copy of it stands under the backup name.
#include "report/report.h"

#include <cerrno>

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
// gets the input's owner, group and permission bits and reaches the disk; one
// that is to be deleted is spared the input's bytes it has not written yet.
void close_channels(files::Channels& channels, const platform::FileStatus& input, bool copy_takes_place,
                    bool copy_is_deleted)
{
    // The input stays open until the copy has its attributes, and until the
    // output has written the bytes it may still hold lent from the input's
    // block, or still has to copy from the input.
    if (copy_is_deleted)
        channels.output.drop_deferred();
    else
        channels.output.write_deferred();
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

[[noreturn]] void delete_unchanged_copy(const CompletionInput& run, files::Channels& channels, Console& console,
                                       const files::HeldFile& copy)
{
    console.print_line(NO_BAD_CHARACTERS);
    copy.check_named_by(run.temporary_name);
    files::delete_file(channels, run.temporary_name);
    platform::release_terminating_signals();
    termination::set_exit_code(1);
    termination::end_run();
}

// True when the input file has a name besides the input's own. A backup name
// that is a second name of the input, which an interrupted earlier replacement
// leaves behind, goes as any older backup and does not count.
bool has_other_names(const CompletionInput& settings, const files::HeldFile& input)
{
    uint64_t names = input.status().link_count;
    if (input.status().is_same_file(platform::link_status_of(settings.backup_name)))
        --names;
    return names > 1;
}

// The backup name becomes a second name of the input, and the cleaned copy then
// takes the input's name in one step, so that the name holds the whole original
// or the whole copy at every moment. Without hard links the input is renamed
// away first, and the name is empty until the second rename. Right before the
// copy takes the input's name, both names must still be the files checked.
void replace_by_renames(const CompletionInput& settings, Console& console, const files::HeldFile& input,
                        const files::HeldFile& copy)
{
    console.print_line(std::string(RENAMING) + settings.input_name + std::string(RENAMING_AS) + settings.backup_name);
    const bool linked = files::link_file(settings.input_name, settings.backup_name);
    if (!linked)
        files::rename_file(settings.input_name, settings.backup_name);
    console.print_line(std::string(RENAMING_TEMPORARY) + settings.input_name);
    copy.check_named_by(settings.temporary_name);
    if (!linked) {
        files::rename_file(settings.temporary_name, settings.input_name);
        return;
    }
    input.check_named_by(settings.input_name, termination::error_texts::NAME_CHANGED);
    files::rename_over(settings.temporary_name, settings.input_name);
}

// An input with other names is written in place, so that every name sees the
// cleaned text and the file keeps its inode and rights: the backup is a copy,
// whole on the disk before the input is written, and the cleaned copy goes only
// once the input holds it on the disk.
void replace_in_place(const CompletionInput& settings, files::Channels& channels, Console& console,
                      const files::HeldFile& input, const files::HeldFile& copy)
{
    console.print_line(std::string(RENAMING) + settings.input_name + std::string(RENAMING_AS) + settings.backup_name);
    files::copy_as_new_file(input, settings.input_name, settings.backup_name);
    console.print_line(std::string(RENAMING_TEMPORARY) + settings.input_name);
    files::write_back(copy, settings.temporary_name, input, settings.input_name);
    copy.check_named_by(settings.temporary_name);
    files::delete_file(channels, settings.temporary_name);
}

[[noreturn]] void replace_input(const CompletionInput& settings, files::Channels& channels, Console& console,
                                const files::HeldFile& input, const files::HeldFile& copy)
{
    // Another program may have put a file of its own under either name meanwhile.
    input.check_named_by(settings.input_name, termination::error_texts::NAME_CHANGED);
    copy.check_named_by(settings.temporary_name);
    const bool in_place = has_other_names(settings, input);
    // Written in place, a read-only input would be written all the same.
    if (in_place && files::is_read_only(input.status()))
        termination::raise_failed_call({termination::FileOperation::Open, EACCES}, settings.input_name);
    if (termination::EXIST(settings.backup_name) != 0) {
        console.print_line(std::string(KILLING) + settings.backup_name);
        files::delete_file(channels, settings.backup_name);
    }
    if (in_place)
        replace_in_place(settings, channels, console, input, copy);
    else
        replace_by_renames(settings, console, input, copy);
    files::sync_directory_of(settings.input_name);
    platform::release_terminating_signals();
    termination::set_exit_code(0);
    termination::end_run();
}

}  // namespace

void complete_run(const CompletionInput& run, files::Channels& channels, Console& console)
{
    show_summary(run, console);
    const bool copy_takes_place = run.replace && run.bad_count != 0;
    // Both files of a replacement are held past the closing of their channels,
    // so that their names can be compared with them right before each step. The
    // copy never takes the input's place with rights that were not read.
    files::HeldFile input;
    files::HeldFile copy;
    if (run.replace) {
        input = files::HeldFile::of_descriptor(channels.input.fd(), run.input_name);
        copy = files::HeldFile::of_descriptor(channels.output.fd(), run.temporary_name);
    }
    close_channels(channels, input.status(), copy_takes_place, run.replace && run.bad_count == 0);
    // A check tells a script in its status whether it found anything bad.
    if (run.check_only)
        termination::set_exit_code(run.bad_count == 0 ? 0 : 1);
    if (!run.replace)
        termination::end_run();
    platform::hold_terminating_signals();
    if (run.bad_count == 0)
        delete_unchanged_copy(run, channels, console, copy);
    replace_input(run, channels, console, input, copy);
}

}  // namespace report
