// mapped_file.h - parts of a regular file mapped read-only into memory, and
// what the SIGBUS handler asks of them.
//
// Included by platform.h, the room's chief header; the channels see these through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// --- mapped_file.cpp ---

// A part of a regular file mapped read-only into memory, so that a pass reads
// the file's cached pages where they lie instead of copying them into a buffer.
// One part is mapped at a time. A page the file loses while it is mapped (another
// program shortens it), or that the system fails to read back, raises SIGBUS
// when touched, which the run's handler turns into its end (on_lost_page);
// without one, such pages read as NUL bytes from there on, and release says
// which happened. A write that copies from such a page fails with EFAULT.
// Unmapped when it goes.
struct MappedPartResult;
class MappedPart {
public:
    MappedPart() = default;
    MappedPart(MappedPart&& other) noexcept;
    MappedPart& operator=(MappedPart&& other) noexcept;
    MappedPart(const MappedPart&) = delete;
    MappedPart& operator=(const MappedPart&) = delete;
    ~MappedPart();

    [[nodiscard]] std::string_view bytes() const { return m_bytes; }
    // Unmaps the part: EIO when one of its pages could not be read, else 0.
    [[nodiscard]] int release() noexcept;

private:
    friend MappedPartResult map_file_part(int fd, int64_t offset, std::size_t size);
    std::string_view m_bytes;      // the part asked for
    std::string_view m_pages;      // the whole pages that hold it
};
struct MappedPartResult {
    MappedPart part;
    int error = 0;
};
// Maps size bytes of the file from offset; the part mapped before must have
// been released.
[[nodiscard]] MappedPartResult map_file_part(int fd, int64_t offset, std::size_t size);
// For the SIGBUS handler: true when the address that faulted lies in the part
// mapped now. Async-signal-safe.
[[nodiscard]] bool in_mapped_part(const void* address) noexcept;
// For the SIGBUS handler, given the address that faulted: when it lies in the
// part mapped now, covers the part's pages from there on with NUL pages and
// returns true, so that the read goes on. Async-signal-safe.
[[nodiscard]] bool cover_lost_page(const void* address) noexcept;

}  // namespace platform
