// mapped_file.cpp - parts of a regular file mapped read-only into memory.
//
// A mapped part saves the copy that a read into a buffer makes: the pass scans
// the file's cached pages where they lie, and a write copies them straight to
// the output. The price is that the pages can go away under the mapping: a file
// that another program shortens loses them, and a page the system cannot read
// back raises SIGBUS on the first touch. The SIGBUS handler (signals.cpp) hands
// such a fault, and only such a fault, to the run, which ends with it; without
// the run's hook, cover_lost_page covers the pages with pages of NUL bytes, so
// that the reading goes on as if the file read as NUL bytes from where it
// ended, and remembers a page that failed to read for the owner of the part to
// report when it lets the part go. A write that copies from a lost page fails
// with EFAULT instead of raising the signal.
#include "platform/mapped_file.h"

#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <utility>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The system's page size, which mappings start and end on; read once.
std::size_t s_page = 4096;

// The part mapped now; the signal handler reads it. Only one part is mapped at
// a time, so that what a fault hit is never in doubt.
struct ActivePart {
    char* volatile start = nullptr;
    volatile std::size_t size = 0;
    volatile int fd = -1;
    volatile int64_t offset = 0;
    volatile sig_atomic_t read_failed = 0;
};

ActivePart s_part;
bool s_page_size_read = false;

// Covers the part's pages from covered_from on with NUL pages. Async-signal-safe.
bool cover_from(std::size_t covered_from) noexcept
{
    char* const start = s_part.start;
    const std::size_t size = s_part.size;
    if (start == nullptr || covered_from >= size)
        return false;
    void* const at = ::mmap(start + covered_from, size - covered_from, PROT_READ,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    return at != MAP_FAILED;
}

// Where the file under the part ends now, counted from the part's start and
// rounded up to a whole page (the page holding the end reads as NUL bytes past
// it); the part's size when the file reaches past it or cannot be asked.
// Async-signal-safe.
std::size_t part_length_left() noexcept
{
    struct stat info {};
    if (::fstat(s_part.fd, &info) != 0)
        return s_part.size;
    const int64_t left = static_cast<int64_t>(info.st_size) - s_part.offset;
    if (left <= 0)
        return 0;
    const auto rounded = (static_cast<std::size_t>(left) + s_page - 1) / s_page * s_page;
    return rounded < s_part.size ? rounded : s_part.size;
}

}  // namespace

MappedPart::MappedPart(MappedPart&& other) noexcept
    : m_bytes(std::exchange(other.m_bytes, {})), m_pages(std::exchange(other.m_pages, {}))
{
}

MappedPart& MappedPart::operator=(MappedPart&& other) noexcept
{
    if (this != &other) {
        (void)release();
        m_bytes = std::exchange(other.m_bytes, {});
        m_pages = std::exchange(other.m_pages, {});
    }
    return *this;
}

MappedPart::~MappedPart()
{
    (void)release();
}

int MappedPart::release() noexcept
{
    if (m_pages.empty())
        return 0;
    s_part.start = nullptr;
    s_part.size = 0;
    ::munmap(const_cast<char*>(m_pages.data()), m_pages.size());
    m_bytes = {};
    m_pages = {};
    return std::exchange(s_part.read_failed, 0) != 0 ? EIO : 0;
}

bool in_mapped_part(const void* address) noexcept
{
    const char* const start = s_part.start;
    const auto* const at = static_cast<const char*>(address);
    return start != nullptr && at >= start && at < start + s_part.size;
}

bool cover_lost_page(const void* address) noexcept
{
    char* const start = s_part.start;
    const auto* const at = static_cast<const char*>(address);
    if (start == nullptr || at < start || at >= start + s_part.size)
        return false;
    const auto page = static_cast<std::size_t>(at - start) / s_page * s_page;
    // A page the file still reaches could not be read: that is a read error.
    if (page < part_length_left())
        s_part.read_failed = 1;
    return cover_from(page);
}

MappedPartResult map_file_part(int fd, int64_t offset, std::size_t size)
{
    if (!s_page_size_read) {
        if (const long page = ::sysconf(_SC_PAGESIZE); page > 0)
            s_page = static_cast<std::size_t>(page);
        s_page_size_read = true;
    }
    // Without the handler a lost page would end the process on the spot.
    if (!arm_bus_error_handler())
        return {MappedPart(), ENOSYS};
    if (size == 0)
        return {MappedPart(), EINVAL};
    // The mapping starts on the page that holds the part's first byte.
    const auto before = static_cast<std::size_t>(offset % static_cast<int64_t>(s_page));
    const int64_t pages_offset = offset - static_cast<int64_t>(before);
    const std::size_t pages_size = before + size;
    void* const at = ::mmap(nullptr, pages_size, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(pages_offset));
    if (at == MAP_FAILED)
        return {MappedPart(), errno};
    // A part is read from its start to its end once: pages that are not cached
    // are then read ahead as for a file read in order.
    (void)::madvise(at, pages_size, MADV_SEQUENTIAL);
    MappedPart part;
    part.m_pages = {static_cast<const char*>(at), pages_size};
    part.m_bytes = part.m_pages.substr(before);
    s_part.read_failed = 0;
    s_part.fd = fd;
    s_part.offset = pages_offset;
    s_part.size = pages_size;
    s_part.start = static_cast<char*>(at);
    return {std::move(part), 0};
}

}  // namespace platform
