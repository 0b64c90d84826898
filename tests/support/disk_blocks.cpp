// disk_blocks.cpp - stat and fallocate for the tests of the output's disk space.
#include "support/disk_blocks.h"

#include "support/cli_run.h"

#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

namespace {

// st_blocks counts units of 512 bytes whatever the file system's block size.
constexpr int64_t STAT_BLOCK_UNIT = 512;

}  // namespace

BlockUse block_use(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    // Eight units make 4096 allocated bytes, whatever block_size says.
    return {.size = static_cast<int64_t>(status.st_size),
            .allocated = static_cast<int64_t>(status.st_blocks) * STAT_BLOCK_UNIT,
            .block_size = static_cast<int64_t>(status.st_blksize)};
}

bool can_set_blocks_aside(const std::filesystem::path& dir, int64_t length)
{
    // Shared memory could, but the output never asks it to.
    if (on_shared_memory(dir))
        return false;
    const std::string probe = (dir / "blocks.probe").string();
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool set_aside = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) == 0;
    ::close(fd);
    const BlockUse use = block_use(probe);
    ::unlink(probe.c_str());
    return set_aside && use.size == 0 && use.allocated >= length;
}

void write_sparse_file(const std::string& path, int64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    // Growing a file with ftruncate writes no data; the new range is a hole that reads as NUL
    // bytes.
    const bool sized = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    if (!sized)
        throw std::runtime_error("cannot make " + path + " sparse");
}

}  // namespace testing_support
