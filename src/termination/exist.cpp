// exist.cpp - the existence probe: can a file of this name be opened for reading now?
#include "termination/termination.h"

#include "platform/platform.h"

#include <cerrno>

namespace termination {

int EXIST(const std::string& name)
{
    return open_error_of(name) == 0 ? -1 : 0;
}

int open_error_of(const std::string& name)
{
    if (name.empty())
        return ENOENT;
    // The probe must never wait, so a FIFO without a writer or a device is opened
    // without blocking; any failure of the open simply means "no".
    const platform::OpenResult opened = platform::open_for_probing(name);
    if (opened.fd < 0)
        return opened.error;
    const bool is_directory = platform::status_of_fd(opened.fd).kind == platform::FileKind::Directory;
    (void)platform::close_fd(opened.fd);
    return is_directory ? EISDIR : 0;
}

}  // namespace termination
