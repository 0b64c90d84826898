// fault_injection.cpp - strace as a failing platform, a tmpfs as a full disk.
#include "support/fault_injection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

bool strace_works()
{
    return std::system("strace -f -o /dev/null --inject=getppid:error=EPERM true >/dev/null 2>&1") == 0;
}

std::vector<std::string> strace_wrapper(const std::string& trace_path, const std::vector<std::string>& paths,
                                        const std::vector<InjectedFault>& faults)
{
    // Path filtering also selects the calls that are failed, and "when" counts
    // only the selected ones, so the counts do not depend on how many libraries
    // the loader opens first (a sanitizer build opens more).
    std::vector<std::string> wrapper = {"strace", "-f", "--quiet=all", "-o", trace_path};
    for (const std::string& path : paths) {
        wrapper.push_back("-P");
        wrapper.push_back(path);
    }
    for (const InjectedFault& fault : faults)
        wrapper.push_back("--inject=" + fault.syscall + ":error=" + fault.error + ":when=" + fault.when);
    return wrapper;
}

SmallDisk::SmallDisk(std::string path, std::size_t bytes) : m_path(std::move(path))
{
    if (::mkdir(m_path.c_str(), 0755) != 0) {
        m_why = std::string("mkdir: ") + std::strerror(errno);
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", m_path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        m_why = std::string("mount: ") + std::strerror(errno);
        ::rmdir(m_path.c_str());
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    if (!m_mounted)
        return;
    // A lazy unmount still takes the disk away when something holds a file open on it.
    if (::umount(m_path.c_str()) != 0)
        (void)::umount2(m_path.c_str(), MNT_DETACH);
    ::rmdir(m_path.c_str());
}

int permission_bits(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

}  // namespace testing_support
