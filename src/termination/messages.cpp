// messages.cpp - the fatal-error message table, the errno mapping and the message line.
#include "termination/termination.h"

#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

namespace termination {

namespace {

struct Message {
    int number;
    std::string_view text;
};

constexpr std::array<Message, 19> MESSAGES{{
    {ILLEGAL_FUNCTION_CALL, "Illegal function call"},
    {OUT_OF_STRING_SPACE, "Out of string space"},
    {DEVICE_TIMEOUT, "Device timeout"},
    {DEVICE_FAULT, "Device fault"},
    {OUT_OF_PAPER, "Out of paper"},
    {FILE_NOT_FOUND, "File not found"},
    {FILE_ALREADY_OPEN, "File already open"},
    {DEVICE_IO_ERROR, "Device I/O error"},
    {FILE_ALREADY_EXISTS, "File already exists"},
    {DISK_FULL, "Disk full"},
    {BAD_FILE_NAME, "Bad file name"},
    {TOO_MANY_FILES, "Too many files"},
    {DEVICE_UNAVAILABLE, "Device unavailable"},
    {PERMISSION_DENIED, "Permission denied"},
    {DISK_NOT_READY, "Disk not ready"},
    {DISK_MEDIA_ERROR, "Disk-media error"},
    {RENAME_ACROSS_DISKS, "Rename across disks"},
    {PATH_FILE_ACCESS_ERROR, "Path/File access error"},
    {PATH_NOT_FOUND, "Path not found"},
}};

constexpr std::string_view MODULE_NAME = "VELDANOX";

bool is_transfer(FileOperation operation)
{
    return operation == FileOperation::Read || operation == FileOperation::Write;
}

bool takes_a_name(FileOperation operation)
{
    return operation == FileOperation::Open || operation == FileOperation::Create ||
           operation == FileOperation::Delete || operation == FileOperation::Rename;
}

bool creates(FileOperation operation)
{
    return operation == FileOperation::Open || operation == FileOperation::Create;
}

bool on_device(const FailedCall& call)
{
    return call.target == Target::Device;
}

// One row of the errno table: when it matches a failed call, and the number it gives.
struct MappingRow {
    bool (*matches)(const FailedCall& call);
    int number;
};

// The rows in the order of the table; the first that matches wins.
constexpr std::array<MappingRow, 21> MAPPING_ROWS{{
    // A failed flush to the disk is never retried, and what it lost cannot be told apart.
    {[](const FailedCall& c) { return c.operation == FileOperation::Sync; }, DEVICE_IO_ERROR},
    {[](const FailedCall& c) { return c.error == ENOENT && c.directory == Directory::Exists; }, FILE_NOT_FOUND},
    {[](const FailedCall& c) { return c.error == ENOENT || c.error == ENOTDIR; }, PATH_NOT_FOUND},
    {[](const FailedCall& c) { return c.error == EACCES || c.error == EPERM || c.error == EISDIR; },
     PATH_FILE_ACCESS_ERROR},
    // EAGAIN stands for a lock another process holds only where a file is opened.
    {[](const FailedCall& c) {
         return c.error == EROFS || c.error == ETXTBSY || c.error == EBUSY || (c.error == EAGAIN && creates(c.operation));
     },
     PERMISSION_DENIED},
    {[](const FailedCall& c) {
         return (c.operation == FileOperation::Write && (c.error == ENOSPC || c.error == EDQUOT)) || c.error == EFBIG;
     },
     DISK_FULL},
    {[](const FailedCall& c) {
         return (creates(c.operation) && (c.error == ENOSPC || c.error == EDQUOT)) || c.error == EMFILE ||
                c.error == ENFILE;
     },
     TOO_MANY_FILES},
    {[](const FailedCall& c) {
         return takes_a_name(c.operation) &&
                (c.error == ENAMETOOLONG || c.error == ELOOP || c.error == EINVAL || c.error == EILSEQ);
     },
     BAD_FILE_NAME},
    {[](const FailedCall& c) { return c.error == ENXIO || c.error == ENODEV; }, DEVICE_UNAVAILABLE},
    {[](const FailedCall& c) { return c.operation == FileOperation::Rename && c.error == EXDEV; }, RENAME_ACROSS_DISKS},
    {[](const FailedCall& c) { return c.operation == FileOperation::Rename && c.error == EEXIST; }, FILE_ALREADY_EXISTS},
    {[](const FailedCall& c) { return c.error == EIO || (on_device(c) && is_transfer(c.operation)); }, DEVICE_IO_ERROR},
    {[](const FailedCall& c) { return c.error == ENOMEDIUM; }, DISK_NOT_READY},
    {[](const FailedCall& c) { return c.error == EMEDIUMTYPE; }, DISK_MEDIA_ERROR},
    {[](const FailedCall& c) { return c.error == ETIMEDOUT && on_device(c); }, DEVICE_TIMEOUT},
    // What an errno that no row above names gives.
    {[](const FailedCall& c) { return c.operation == FileOperation::Rename; }, ILLEGAL_FUNCTION_CALL},
    {[](const FailedCall& c) { return is_transfer(c.operation); }, DEVICE_IO_ERROR},
    {[](const FailedCall& c) { return c.operation == FileOperation::ChangeRights; }, PATH_FILE_ACCESS_ERROR},
    {[](const FailedCall& c) { return takes_a_name(c.operation) || c.operation == FileOperation::Close; },
     PATH_FILE_ACCESS_ERROR},
    {[](const FailedCall& c) { return c.operation == FileOperation::Lock; }, PATH_FILE_ACCESS_ERROR},
    {[](const FailedCall&) { return true; }, PATH_FILE_ACCESS_ERROR},
}};

}  // namespace

int message_number_for(const FailedCall& call)
{
    for (const MappingRow& row : MAPPING_ROWS) {
        if (row.matches(call))
            return row.number;
    }
    return PATH_FILE_ACCESS_ERROR;
}

std::string_view message_text(int number)
{
    for (const Message& message : MESSAGES) {
        if (message.number == number)
            return message.text;
    }
    return {};
}

Place place_of(const SourceLocation& where)
{
    // The segment names the source file (a 16-bit hash of its own name, so that
    // the number does not depend on where the tree was built), the offset its line.
    std::string_view file = where.file_name();
    const std::size_t slash = file.rfind('/');
    if (slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    uint32_t hash = 2166136261u;
    for (const char byte : file) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return {static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF)),
            static_cast<uint16_t>(where.line())};
}

std::string_view format_message_line(int number, Place place, std::span<char> out)
{
    // No allocation: the line must come also when memory has run out.
    const int length = std::snprintf(out.data(), out.size(), "%.*s in module %.*s at address %04X:%04X",
                                     static_cast<int>(message_text(number).size()), message_text(number).data(),
                                     static_cast<int>(MODULE_NAME.size()), MODULE_NAME.data(), place.segment,
                                     place.offset);
    if (length < 0)
        return {};
    return {out.data(), std::min(static_cast<std::size_t>(length), out.size() - 1)};
}

std::string_view error_text(int error, std::span<char, ERROR_TEXT_SIZE> out)
{
    if (const std::string_view text = platform::error_description(error); !text.empty())
        return text;
    // The C library's words for an errno it does not know.
    const int length = std::snprintf(out.data(), out.size(), "Unknown error %d", error);
    return {out.data(), static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(out.size()) - 1))};
}

std::string long_line_text(int64_t line_number, std::size_t longest, std::string_view cause)
{
    std::string text = "line " + std::to_string(line_number) + " is longer than " + std::to_string(longest) +
                       " characters";
    if (!cause.empty())
        text += " " + std::string(cause);
    return text;
}

std::string missing_row_text(int row)
{
    return "the screen has no row " + std::to_string(row);
}

std::string too_many_bad_bytes_text(std::size_t most)
{
    return "more than " + std::to_string(most) + " bad bytes";
}

std::string message_line(int number, Place place)
{
    std::array<char, MESSAGE_LINE_SIZE> line{};
    return std::string(format_message_line(number, place, line));
}

}  // namespace termination
