// exist.cpp - the existence probe: can a file of this name be opened for reading now?
#include "termination/termination.h"

#include "platform/platform.h"

namespace termination {

int EXIST(const std::string& name)
{
    if (name.empty())
        return 0;
    // The probe must never wait, so a FIFO without a writer or a device is opened
    // without blocking; any failure of the open simply means "no".
    const platform::OpenResult opened = platform::open_for_probing(name);
    if (opened.fd < 0)
        return 0;
    const bool is_directory = platform::status_of_fd(opened.fd).kind == platform::FileKind::Directory;
    (void)platform::close_fd(opened.fd);
    return is_directory ? 0 : -1;
}

}  // namespace termination
