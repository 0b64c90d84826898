// standard_streams.cpp - standard input as the input and standard output as the
// output: channels on the descriptors the run was given, never on a name.
//
// A channel holds a copy of the descriptor, so that closing the channel leaves
// the run's own standard input or output open, and a copy shares the file's
// offset and flags: an output opened with ">>" is appended to, one opened with
// ">" is written from where the shell left it.
#include "files/files.h"

namespace files {

namespace {

using termination::FileOperation;

template <typename OpenedChannel>
OpenedChannel channel_on(int standard_fd, const std::string& name, termination::SourceLocation where)
{
    const platform::OpenResult copy = platform::duplicate(standard_fd);
    if (copy.fd < 0)
        termination::raise_failed_call({FileOperation::Open, copy.error}, name, where);
    const platform::FileStatus status = platform::status_of_fd(copy.fd);
    if (status.kind == platform::FileKind::Missing) {
        (void)platform::close_fd(copy.fd);
        termination::raise_failed_call({FileOperation::Open, status.error}, name, where);
    }
    OpenedChannel channel(copy.fd, name, status);
    channel.mark_standard_stream();
    return channel;
}

}  // namespace

bool names_standard_output(const std::string& name)
{
    const platform::FileStatus named = platform::status_of(name);
    const platform::FileStatus output = platform::status_of_fd(platform::STANDARD_OUTPUT);
    return named.kind != platform::FileKind::Missing && output.kind != platform::FileKind::Missing &&
           named.device == output.device && named.inode == output.inode;
}

Reader open_standard_input(const std::string& name, OpenMode, termination::SourceLocation where)
{
    return channel_on<Reader>(platform::STANDARD_INPUT, name, where);
}

Writer open_standard_output(const Channels& channels, const std::string& name, OpenMode,
                             termination::SourceLocation where)
{
    // Written through standard output, a file the run reads would be read and
    // written at once, as with any other name of it.
    if (channels.hold(platform::status_of_fd(platform::STANDARD_OUTPUT)))
        termination::raise_described_error(termination::FILE_ALREADY_OPEN, name,
                                           termination::error_texts::ALREADY_OPEN, where);
    return channel_on<Writer>(platform::STANDARD_OUTPUT, name, where);
}

}  // namespace files
