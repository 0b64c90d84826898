// rights_test.cpp - the cleaned copy that takes the input's place keeps the
// input's extended attributes and exactly its ACL.
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>

using namespace testing_support;

namespace {

const std::string TABBED = "a\tb\r\n";
const std::string CLEANED = "a       b\r\n";
constexpr const char* ACCESS_ACL = "system.posix_acl_access";
constexpr const char* DEFAULT_ACL = "system.posix_acl_default";

// One entry of an ACL as the system stores it: tag, permissions, id.
struct AclEntry {
    // An entry takes eight bytes. The id names a user in USER entries and is NO_ID in the others
    // used here.
    uint16_t tag;
    uint16_t permissions;
    uint32_t id;
};
constexpr uint16_t USER_OBJ = 0x01;
constexpr uint16_t USER = 0x02;
constexpr uint16_t GROUP_OBJ = 0x04;
constexpr uint16_t MASK = 0x10;
constexpr uint16_t OTHER = 0x20;
constexpr uint32_t NO_ID = 0xFFFFFFFF;

// The stored form of an ACL: a version word, then the entries in tag order.
std::string acl_value(const std::vector<AclEntry>& entries)
{
    // The fields are appended one by one, so no padding can get in. Five entries give 4 + 5 * 8 =
    // 44 bytes.
    std::string value;
    const uint32_t version = 2;
    value.append(reinterpret_cast<const char*>(&version), sizeof version);
    for (const AclEntry& entry : entries) {
        value.append(reinterpret_cast<const char*>(&entry.tag), sizeof entry.tag);
        value.append(reinterpret_cast<const char*>(&entry.permissions), sizeof entry.permissions);
        value.append(reinterpret_cast<const char*>(&entry.id), sizeof entry.id);
    }
    return value;
}

// 0 when set, else the errno.
int set_attribute(const std::string& path, const char* name, const std::string& value)
{
    // errno is read only after a failure, since a successful call does not reset it.
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

// Gives nullopt on any failure, be it a missing attribute or a value longer than the 256-byte
// buffer. The length comes from the call, so zero bytes inside an ACL are kept.
std::optional<std::string> attribute(const std::string& path, const char* name)
{
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    if (size < 0)
        return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
}

bool unsupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

int mode_of(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

}  // namespace

// The replacement puts a new file under the input's name, so attributes found there afterwards
// were carried over from the original, which is now f.BAK.
TEST(Rights, CopyKeepsTheInputsAclAndAttributes)
{
    TempDir dir;
    const std::string input = dir / "f.txt";
    write_file(input, TABBED);
    const std::string acl = acl_value({{USER_OBJ, 6, NO_ID}, {USER, 6, 1000}, {GROUP_OBJ, 4, NO_ID},
                                       {MASK, 6, NO_ID}, {OTHER, 0, NO_ID}});
    // Only missing support skips the test. Any other error leaves the attribute unset, and the
    // comparison after the run fails.
    if (const int error = set_attribute(input, "user.x", "kept"); unsupported(error))
        GTEST_SKIP() << "the temporary directory's file system has no extended attributes";
    if (const int error = set_attribute(input, ACCESS_ACL, acl); unsupported(error))
        GTEST_SKIP() << "the temporary directory's file system has no ACLs";
    // Read after the ACL is set, because that changes the mode: the group bits then show the MASK
    // entry, 6, and not the GROUP_OBJ entry, 4, which gives 0660.
    const int mode = mode_of(input);

    const CliResult result = run_veldanox(dir.path(), {"f.txt", "/REPLACE", "/Q", "/-F"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(input), CLEANED);
    EXPECT_EQ(attribute(input, "user.x"), std::optional<std::string>("kept"));
    EXPECT_EQ(attribute(input, ACCESS_ACL), std::optional<std::string>(acl));
    EXPECT_EQ(mode_of(input), mode);
    EXPECT_EQ(read_file(dir / "f.BAK"), TABBED);
}

// A file created in a directory with a default ACL inherits its entries, so the copy starts out
// with one for user 1234 that the input never had. It must be gone once the copy bears the input's
// name.
TEST(Rights, CopyDoesNotTakeTheDirectorysDefaultAcl)
{
    TempDir dir;
    const std::string input = dir / "f.txt";
    write_file(input, TABBED);
    const int mode = mode_of(input);
    // Set after the input was made: only the copy, made during the run, gets it.
    const std::string default_acl = acl_value({{USER_OBJ, 7, NO_ID}, {USER, 7, 1234}, {GROUP_OBJ, 5, NO_ID},
                                               {MASK, 7, NO_ID}, {OTHER, 5, NO_ID}});
    if (const int error = set_attribute(dir.path().string(), DEFAULT_ACL, default_acl); unsupported(error))
        GTEST_SKIP() << "the temporary directory's file system has no ACLs";

    const CliResult result = run_veldanox(dir.path(), {"f.txt", "/REPLACE", "/Q", "/-F"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(input), CLEANED);
    // The mode check alone could pass with the extra user entry still in place, so the ACL itself
    // has to be absent.
    EXPECT_EQ(attribute(input, ACCESS_ACL), std::nullopt);
    EXPECT_EQ(mode_of(input), mode);
}
