// file_system.h - which kind of file system holds an open file, for the
// choices that depend on how it keeps its files. Included by platform.h.
#pragma once

namespace platform {

// --- file_system.cpp ---

// The kinds of file system that the run treats apart from the others.
enum class FileSystemKind {
    Unknown,       // the descriptor's file system could not be asked
    SharedMemory,  // tmpfs: files kept in memory pages only, in the page cache
    Other,
};
// Which kind of file system holds the open file of fd.
[[nodiscard]] FileSystemKind file_system_of_fd(int fd);
// True when both descriptors are files of one file system that copies by
// sharing blocks (XFS, btrfs), so that copy_between (file_io.cpp) of them writes no data.
[[nodiscard]] bool may_share_blocks(int from, int to);

}  // namespace platform
