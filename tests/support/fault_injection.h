// fault_injection.h - making the file operations of a run fail on purpose: a
// system call failed under strace, a disk that fills up, and the checks of what
// such a run leaves behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// --- failing system calls ---

// True when strace is installed, may trace a child here (it needs ptrace) and
// knows how to fail a call.
[[nodiscard]] bool strace_works();

// One system call made to fail: the call, which of its calls on the watched
// paths fails ("2" the second, "1+" every one), and the errno name.
struct InjectedFault {
    std::string syscall;
    std::string when;
    std::string error;
};

// The wrapper (for CliOptions::wrapper) that runs the program under strace and
// fails the calls of faults. Only calls that name one of paths, or work on a
// descriptor open on one of them, are counted; give both the names the program
// uses and the absolute paths, since descriptors are matched by the latter.
// The calls on paths go to trace_path, where each failed one is marked "(INJECTED)".
[[nodiscard]] std::vector<std::string> strace_wrapper(const std::string& trace_path,
                                                      const std::vector<std::string>& paths,
                                                      const std::vector<InjectedFault>& faults);

// --- a disk that fills up ---

// A tmpfs of the given size mounted on a new directory at path, unmounted (and
// the directory removed) when the object goes. Mounting needs root; when it is
// not allowed, mounted() is false and why() says what the system answered.
class SmallDisk {
public:
    SmallDisk(std::string path, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    [[nodiscard]] bool mounted() const { return m_mounted; }
    [[nodiscard]] const std::string& why() const { return m_why; }

private:
    std::string m_path;
    bool m_mounted = false;
    std::string m_why;
};

// --- what a run left ---

// The permission bits of the file at path (the entry itself for a link), or -1
// when there is no such entry.
[[nodiscard]] int permission_bits(const std::string& path);

}  // namespace testing_support
