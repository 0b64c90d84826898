// messages.cpp - the fatal-error message table, the errno mapping and the message line.
#include "termination/termination.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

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

// The rows after the specific ones: what an errno that no row names gives.
int fallback_number(FileOperation operation)
{
    if (operation == FileOperation::Rename)
        return ILLEGAL_FUNCTION_CALL;
    if (is_transfer(operation) || operation == FileOperation::Sync)
        return DEVICE_IO_ERROR;
    return PATH_FILE_ACCESS_ERROR;
}

}  // namespace

int message_number_for(const FailedCall& call)
{
    const int error = call.error;
    const FileOperation operation = call.operation;
    // A failed flush to the disk is never retried, and what it lost cannot be told apart.
    if (operation == FileOperation::Sync)
        return DEVICE_IO_ERROR;
    if (error == ENOENT)
        return call.directory_exists ? FILE_NOT_FOUND : PATH_NOT_FOUND;
    if (error == ENOTDIR)
        return PATH_NOT_FOUND;
    if (error == EACCES || error == EPERM || error == EISDIR)
        return PATH_FILE_ACCESS_ERROR;
    // EAGAIN stands for a lock another process holds only where a file is opened.
    const bool locked = error == EAGAIN && creates(operation);
    if (error == EROFS || error == ETXTBSY || error == EBUSY || locked)
        return PERMISSION_DENIED;
    if (operation == FileOperation::Write && (error == ENOSPC || error == EDQUOT))
        return DISK_FULL;
    if (error == EFBIG)
        return DISK_FULL;
    if (creates(operation) && (error == ENOSPC || error == EDQUOT))
        return TOO_MANY_FILES;
    if (error == EMFILE || error == ENFILE)
        return TOO_MANY_FILES;
    if (takes_a_name(operation) &&
        (error == ENAMETOOLONG || error == ELOOP || error == EINVAL || error == EILSEQ))
        return BAD_FILE_NAME;
    if (error == ENXIO || error == ENODEV)
        return DEVICE_UNAVAILABLE;
    if (operation == FileOperation::Rename && error == EXDEV)
        return RENAME_ACROSS_DISKS;
    if (operation == FileOperation::Rename && error == EEXIST)
        return FILE_ALREADY_EXISTS;
    if (error == EIO || (call.on_device && is_transfer(operation)))
        return DEVICE_IO_ERROR;
    if (error == ENOMEDIUM)
        return DISK_NOT_READY;
    if (error == EMEDIUMTYPE)
        return DISK_MEDIA_ERROR;
    if (error == ETIMEDOUT && call.on_device)
        return DEVICE_TIMEOUT;
    return fallback_number(operation);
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

std::string message_line(int number, Place place)
{
    std::array<char, MESSAGE_LINE_SIZE> line{};
    return std::string(format_message_line(number, place, line));
}

}  // namespace termination
