// linux_text_hostile_test.cpp - inputs made to break the Linux text options:
// endless escape sequences, lines of nothing but line ends, random bytes under
// every combination of the options. None may crash the run.
#include "support/cli_expect.h"
#include "support/cli_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using Files = std::map<std::string, std::string>;

// Fixed pseudo-random numbers, so that a failure comes again.
class Numbers {
public:
    explicit Numbers(uint32_t seed) : m_state(seed) {}
    uint32_t next(uint32_t range)
    {
        m_state = m_state * 1103515245u + 12345u;
        return (m_state >> 8) % range;
    }

private:
    uint32_t m_state;
};

}  // namespace

TEST(LinuxTextHostile, EndlessEscapeSequencesAreOneLineEach)
{
    struct Row {
        const char* name;
        std::string line;
        std::string cleaned;
    };
    const std::vector<Row> rows = {
        {"control sequence of 30,000 parameter bytes", "\x1b[" + repeated("0123456789;?", 2500) + "m", ""},
        {"the same without its final byte", "\x1b[" + repeated("0123456789;?", 2500),
         "<[" + repeated("0123456789;?", 2500)},
        // Each one starts a command that no BEL or ESC backslash ends.
        {"16,000 commands never ended", repeated("\x1b]", 16000), repeated("<]", 16000)},
        {"16,000 commands, the last one ended", repeated("\x1b]", 16000) + "\x07", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string input = row.line + "\nafter\n" + row.line + "\n";
        write_file(dir / "in.txt", input);
        const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/LF", "/-ESC", "/Q", "/-F"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(last_console_lines(result.output, 1), std::vector<std::string>{text_summary(2)});
        EXPECT_TRUE(result.files.at("out.txt") == row.cleaned + "\nafter\n" + row.cleaned + "\n") << "wrong copy";
    }
}

TEST(LinuxTextHostile, ALineOfLineEndsUnderLf)
{
    Numbers numbers(20270102);
    std::string input;
    for (int i = 0; i < 32766; ++i)
        input += numbers.next(2) == 0 ? '\r' : '\n';
    // Read from the left: CR LF is one line end, every other CR or LF is one.
    int64_t lines = 0;
    int64_t bad = 0;
    for (std::size_t at = 0; at < input.size(); ++at, ++lines) {
        if (input[at] == '\r') {
            ++bad;
            if (at + 1 < input.size() && input[at + 1] == '\n')
                ++at;
        }
    }
    TempDir dir;
    write_file(dir / "in.txt", input);
    const CliResult result = run_veldanox(dir.path(), {"in.txt", "out.txt", "/LF", "/Q", "/-F"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(last_console_lines(result.output, 1), std::vector<std::string>{text_summary(bad)});
    EXPECT_TRUE(result.files.at("out.txt") == std::string(static_cast<std::size_t>(lines), '\n')) << "wrong copy";
}

// Random bytes, many of them line ends, escapes, NULs, Ctrl-Z, tabs and
// backspaces, under each of the 32 combinations of /LF, /-ESC, /BINARY,
// /CHECK and /UTF8: the run ends with a status of its own (never a signal), and 255
// only with the message of a fatal error.
TEST(LinuxTextHostile, RandomBytesUnderEveryCombinationOfTheOptions)
{
    const std::string odd = std::string("\r\n\x1b\x1b[]\x07\\\t\b\x1a") + '\0';
    Numbers numbers(4242);
    std::string input;
    while (input.size() < 200000) {
        const uint32_t kind = numbers.next(4);
        input += kind == 0 ? static_cast<char>(numbers.next(256))
                 : kind == 1 ? odd[numbers.next(static_cast<uint32_t>(odd.size()))]
                             : static_cast<char>(' ' + numbers.next(95));
    }
    const std::vector<std::string> words = {"/LF", "/-ESC", "/BINARY", "/CHECK", "/UTF8"};
    for (unsigned combination = 0; combination < 32; ++combination) {
        std::vector<std::string> args = {"in.txt"};
        std::string name;
        for (std::size_t bit = 0; bit < words.size(); ++bit) {
            if ((combination & (1u << bit)) != 0) {
                args.push_back(words[bit]);
                name += words[bit] + " ";
            }
        }
        const bool check = (combination & 8u) != 0;
        if (!check)
            args.push_back("out.txt");
        args.push_back("/Q");
        SCOPED_TRACE(name);
        TempDir dir;
        write_file(dir / "in.txt", input);
        const CliResult result = run_veldanox(dir.path(), args);
        const std::vector<std::string> last = last_console_lines(result.output, 1);
        ASSERT_EQ(last.size(), 1u);
        if (result.status == 255)
            EXPECT_TRUE(last[0].ends_with(" in module VELDANOX at address ####:####")) << last[0];
        else
            EXPECT_TRUE(result.status == 0 || (check && result.status == 1)) << "status " << result.status;
        EXPECT_EQ(result.files.at("in.txt"), input);
        EXPECT_EQ(result.files.count("out.txt"), check ? 0u : 1u);
        if (result.files.count("out.txt") != 0 && (combination & 4u) == 0) {
            const std::string& copy = result.files.at("out.txt");
            const bool unix_text = (combination & 1u) != 0;
            EXPECT_EQ(copy.find(unix_text ? '\r' : '\x1b'), std::string::npos);
            EXPECT_TRUE(copy.empty() || copy.back() == '\n');
        }
    }
}
