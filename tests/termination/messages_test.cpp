// messages_test.cpp - the errno mapping, the message table and the message line.
#include "termination/termination.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

namespace {

using termination::FailedCall;
using termination::FileOperation;

// These names keep the mapping rows short and readable. The directory comes last in call(), so a
// row that sets it has to spell out the target too, as in call(FileOperation::Open, ENOENT,
// ON_DISK, DIRECTORY_MISSING).
constexpr termination::Target ON_DEVICE = termination::Target::Device;
constexpr termination::Target ON_DISK = termination::Target::File;
constexpr termination::Directory DIRECTORY_MISSING = termination::Directory::Missing;
constexpr termination::Directory DIRECTORY_EXISTS = termination::Directory::Exists;

// The name serves only to identify a row in a failure's trace; the mapping sees nothing but the
// FailedCall.
struct MappingCase {
    const char* name;
    FailedCall call;
    // The message number, whose wording the MessageText test pins: 53 here is "File not found"
    // there.
    int expected;
};

// The defaults describe a disk file in a directory that exists, so a row giving just an operation
// and an errno tests that case. Changing a default changes what those rows mean: Open with ENOENT
// expects 53 as it stands, but 76 once the directory is missing.
FailedCall call(FileOperation operation, int error, termination::Target target = ON_DISK,
                termination::Directory directory = DIRECTORY_EXISTS)
{
    // C++ wants designated initializers in the order the members are declared, so directory stands
    // before target here although the parameters come the other way round.
    return {.operation = operation, .error = error, .directory = directory, .target = target};
}

// One or more rows for every line of the table, in its order; where an errno fits
// two lines, the earlier line gives the number.
const std::vector<MappingCase> MAPPING_CASES = {
    {"MissingFileInAnExistingDirectory", call(FileOperation::Open, ENOENT), 53},
    {"MissingFileToDelete", call(FileOperation::Delete, ENOENT), 53},
    {"MissingFileToRename", call(FileOperation::Rename, ENOENT), 53},

    {"MissingDirectory", call(FileOperation::Open, ENOENT, ON_DISK, DIRECTORY_MISSING), 76},
    {"MissingDirectoryOnCreate", call(FileOperation::Create, ENOENT, ON_DISK, DIRECTORY_MISSING), 76},
    {"NotADirectory", call(FileOperation::Open, ENOTDIR), 76},

    {"AccessRefused", call(FileOperation::Open, EACCES), 75},
    {"OperationNotPermitted", call(FileOperation::Delete, EPERM), 75},
    {"DirectoryNamedAsAFile", call(FileOperation::Open, EISDIR), 75},
    {"AccessRefusedOnRenameIsNotTheRenameFallback", call(FileOperation::Rename, EACCES), 75},

    {"ReadOnlyFileSystem", call(FileOperation::Open, EROFS), 70},
    {"ReadOnlyFileSystemOnDelete", call(FileOperation::Delete, EROFS), 70},
    {"TextFileBusy", call(FileOperation::Open, ETXTBSY), 70},
    {"Busy", call(FileOperation::Rename, EBUSY), 70},
    {"LockHeldByAnotherProcess", call(FileOperation::Open, EAGAIN), 70},

    {"NoSpaceOnAWrite", call(FileOperation::Write, ENOSPC), 61},
    {"QuotaOnAWrite", call(FileOperation::Write, EDQUOT), 61},
    {"NoSpaceOnAWriteToADeviceBeforeTheDeviceRow", call(FileOperation::Write, ENOSPC, ON_DEVICE), 61},
    {"FileTooBig", call(FileOperation::Write, EFBIG), 61},

    {"NoSpaceWhenCreating", call(FileOperation::Create, ENOSPC), 67},
    {"QuotaWhenCreating", call(FileOperation::Create, EDQUOT), 67},
    {"NoSpaceWhenOpeningForWriting", call(FileOperation::Open, ENOSPC), 67},
    {"ProcessOutOfDescriptors", call(FileOperation::Open, EMFILE), 67},
    {"SystemOutOfDescriptors", call(FileOperation::Create, ENFILE), 67},

    {"NameTooLong", call(FileOperation::Open, ENAMETOOLONG), 64},
    {"TooManyLinks", call(FileOperation::Delete, ELOOP), 64},
    {"InvalidName", call(FileOperation::Rename, EINVAL), 64},
    {"IllegalByteSequenceInName", call(FileOperation::Create, EILSEQ), 64},
    {"InvalidArgumentOnAReadIsNoName", call(FileOperation::Read, EINVAL), 57},
    {"InvalidArgumentOnACloseIsNoName", call(FileOperation::Close, EINVAL), 75},

    {"NoSuchDeviceOrAddress", call(FileOperation::Open, ENXIO, ON_DEVICE), 68},
    {"NoSuchDevice", call(FileOperation::Open, ENODEV, ON_DEVICE), 68},
    {"NoSuchDeviceOnAReadBeforeTheDeviceRow", call(FileOperation::Read, ENXIO, ON_DEVICE), 68},

    {"RenameAcrossFileSystems", call(FileOperation::Rename, EXDEV), 74},
    {"CrossDeviceOnAnOpenIsAnotherErrno", call(FileOperation::Open, EXDEV), 75},

    {"RenameOntoAnExistingName", call(FileOperation::Rename, EEXIST), 58},
    {"ExistingNameOnACreateIsAnotherErrno", call(FileOperation::Create, EEXIST), 75},

    {"InputOutputErrorOnARead", call(FileOperation::Read, EIO), 57},
    {"InputOutputErrorOnAnOpen", call(FileOperation::Open, EIO), 57},
    {"InputOutputErrorOnARename", call(FileOperation::Rename, EIO), 57},
    {"OtherFailedReadOfADevice", call(FileOperation::Read, EPIPE, ON_DEVICE), 57},
    {"OtherFailedWriteOfADevice", call(FileOperation::Write, EBADF, ON_DEVICE), 57},
    {"NoMediumOnADeviceReadIsADeviceReadFirst", call(FileOperation::Read, ENOMEDIUM, ON_DEVICE), 57},
    {"TimeoutOnADeviceReadIsADeviceReadFirst", call(FileOperation::Read, ETIMEDOUT, ON_DEVICE), 57},

    {"NoMedium", call(FileOperation::Open, ENOMEDIUM), 71},
    {"NoMediumOnADeviceOpen", call(FileOperation::Open, ENOMEDIUM, ON_DEVICE), 71},

    {"WrongMediumType", call(FileOperation::Open, EMEDIUMTYPE), 72},

    {"TimeoutOpeningADevice", call(FileOperation::Open, ETIMEDOUT, ON_DEVICE), 24},
    {"TimeoutClosingADevice", call(FileOperation::Close, ETIMEDOUT, ON_DEVICE), 24},
    {"TimeoutOnADiskFileIsAnotherErrno", call(FileOperation::Open, ETIMEDOUT, ON_DISK), 75},

    {"OtherErrnoOnARename", call(FileOperation::Rename, ENOTEMPTY), 5},
    {"OtherErrnoOnARenameOfADevice", call(FileOperation::Rename, EMLINK, ON_DEVICE), 5},

    {"OtherErrnoOnAnOpen", call(FileOperation::Open, EOVERFLOW), 75},
    {"OtherErrnoOnACreate", call(FileOperation::Create, EOVERFLOW), 75},
    {"OtherErrnoOnADelete", call(FileOperation::Delete, ENOTEMPTY), 75},
    {"OtherErrnoOnAClose", call(FileOperation::Close, EBADF), 75},

    {"OtherErrnoOnARead", call(FileOperation::Read, EBADF), 57},
    {"OtherErrnoOnAWrite", call(FileOperation::Write, EPIPE), 57},

    {"FailedFlushToTheDisk", call(FileOperation::Sync, EIO), 57},
    {"FailedFlushToAFullDisk", call(FileOperation::Sync, ENOSPC), 57},
    {"RightsChangeFailsOtherwise", call(FileOperation::ChangeRights, EINVAL), 75},
    {"RightsChangeOnAFullDisk", call(FileOperation::ChangeRights, ENOSPC), 75},
    {"LockFailsOtherwise", call(FileOperation::Lock, EBADF), 75},
};

}  // namespace

// The same errno gives different numbers by operation: ENOSPC is 61 on a Write, 67 on an Open or
// Create, 57 on a Sync and 75 on a ChangeRights. Other rows hold the order of the checks. On a
// device, a Write with ENOSPC must give 61 and a Read with ENXIO 68 before the general device
// failure's 57 applies, yet a Read with ENOMEDIUM gives 57 although an Open with it gives 71.
TEST(MessageNumberFor, TakesTheFirstRowOfTheErrnoTableThatMatches)
{
    for (const MappingCase& row : MAPPING_CASES) {
        // EXPECT_EQ does not end the loop, so one run can report several wrong rows; the trace
        // tells which row each failure belongs to.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(termination::message_number_for(row.call), row.expected);
    }
}

// The list is wider than the errno mapping: 14, 25, 27 and 55 have texts here although no mapping
// row expects them.
TEST(MessageText, GivesEveryMessageOfTheTable)
{
    struct Row {
        int number;
        // A std::string makes the comparison go by characters; two plain char pointers would be
        // compared by address.
        std::string text;
    };
    const std::vector<Row> rows = {
        {5, "Illegal function call"},  {14, "Out of string space"},   {24, "Device timeout"},
        {25, "Device fault"},          {27, "Out of paper"},          {53, "File not found"},
        {55, "File already open"},     {57, "Device I/O error"},      {58, "File already exists"},
        {61, "Disk full"},             {64, "Bad file name"},         {67, "Too many files"},
        {68, "Device unavailable"},    {70, "Permission denied"},     {71, "Disk not ready"},
        {72, "Disk-media error"},      {74, "Rename across disks"},   {75, "Path/File access error"},
        {76, "Path not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(termination::message_text(row.number), row.text);
    }
}

TEST(MessageText, IsEmptyForANumberOutsideTheTable)
{
    // The numbers probe the edges and gaps of the table: 0 and 1 lie below its lowest number 5, 6
    // just after it, 54 between 53 and 55, 77 just past the highest, and 255 far beyond.
    for (const int number : {0, 1, 6, 54, 77, 255}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(termination::message_text(number), "");
    }
}

TEST(MessageLine, NamesTheMessageTheModuleAndThePlace)
{
    struct Row {
        const char* name;
        int number;
        // Filled by position: the first value is printed before the colon and the second after it.
        termination::Place place;
        std::string expected;
    };
    // Both halves of the address are padded to four uppercase hex digits, so {0, 7} must come out
    // as 0000:0007 and 0xabcd as ABCD. The last row fills all four digits on both sides.
    const std::vector<Row> rows = {
        {"DiskFull", 61, {0x1A2B, 0x0042}, "Disk full in module VELDANOX at address 1A2B:0042"},
        {"UppercaseHexDigits", 55, {0xabcd, 0x00ef}, "File already open in module VELDANOX at address ABCD:00EF"},
        {"LeadingZeros", 5, {0, 7}, "Illegal function call in module VELDANOX at address 0000:0007"},
        {"LargestPlace", 76, {0xFFFF, 0xFFFF}, "Path not found in module VELDANOX at address FFFF:FFFF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(termination::message_line(row.number, row.place), row.expected);
    }
}

// The texts are the C library's untranslated ones, whatever the locale says.
TEST(ErrorText, GivesTheSystemsTextInTheCLocale)
{
    struct Row {
        int error;
        std::string expected;
    };
    // The wording is that of glibc, including the last row, where a number that is no known errno
    // is put into the text itself. Another C library may word these differently.
    const std::vector<Row> rows = {
        {ENOENT, "No such file or directory"},
        {EISDIR, "Is a directory"},
        {EACCES, "Permission denied"},
        {ENOSPC, "No space left on device"},
        {EPIPE, "Broken pipe"},
        {99999, "Unknown error 99999"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        // A new zeroed buffer for each row keeps one row's text from passing for the next one's,
        // and it outlives the comparison that uses the result.
        std::array<char, termination::ERROR_TEXT_SIZE> out{};
        EXPECT_EQ(termination::error_text(row.error, out), row.expected);
    }
}

TEST(ErrorText, DescribesALineTooLongByItsNumber)
{
    // The text gives the line's number and the limit, in that order, not the line's actual length.
    EXPECT_EQ(termination::long_line_text(1234, 32766), "line 1234 is longer than 32766 characters");
    // The optional third argument adds its words at the end of the same sentence.
    EXPECT_EQ(termination::long_line_text(2, 32766, termination::error_texts::TABS_EXPANDED),
              "line 2 is longer than 32766 characters with its tabs expanded");
}

TEST(PlaceOf, GivesTheLineAsOffsetAndOneSegmentPerSourceFile)
{
    // Keep this statement and the next on adjacent lines: each records the line it stands on, and
    // the check of the second offset expects exactly one more than the first. Even a blank line or
    // a comment between them would make it fail.
    const termination::SourceLocation first = termination::SourceLocation::current();
    const termination::SourceLocation second = termination::SourceLocation::current();
    const termination::Place first_place = termination::place_of(first);
    const termination::Place second_place = termination::place_of(second);
    EXPECT_EQ(first_place.offset, first.line());
    EXPECT_EQ(second_place.offset, first.line() + 1);
    // The segments are compared only with each other, so the test does not depend on which value
    // this source file gets.
    EXPECT_EQ(first_place.segment, second_place.segment);
}
