// disk_blocks.h - the disk blocks a file takes, for the tests of the space an
// output sets aside when its pass starts and gives back when it is closed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace testing_support {

struct BlockUse {
    int64_t size = -1;       // the file's length in bytes
    int64_t allocated = -1;  // the bytes of the disk blocks it takes
    int64_t block_size = 0;  // the file system's block size
};

// What the file at path takes on the disk; size and allocated are -1 when there
// is no such file.
[[nodiscard]] BlockUse block_use(const std::string& path);

// True when the file system of dir sets disk blocks aside for length bytes
// past the end of a file, as the output's reservation asks it to (never in
// shared memory, where it is not asked); tried on a probe file that is removed again.
[[nodiscard]] bool can_set_blocks_aside(const std::filesystem::path& dir, int64_t length);

// Makes path a file of size NUL bytes that takes no disk blocks of its own.
void write_sparse_file(const std::string& path, int64_t size);

}  // namespace testing_support
