// cli_run.h - runs the built program in a fresh directory and collects what it left.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary directory, or under parent,
// removed at the end.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    // The path of a name inside the directory, as a string.
    [[nodiscard]] std::string operator/(const std::string& name) const;

private:
    std::filesystem::path m_path;
};

// True when path lies on a file system kept in shared memory (tmpfs).
[[nodiscard]] bool on_shared_memory(const std::filesystem::path& path);
// The system's directory of shared memory, when it has one on tmpfs.
[[nodiscard]] std::optional<std::filesystem::path> shared_memory_directory();

// What one run of the program gave.
struct CliResult {
    int status = -1;     // the exit status, or 128 + signal
    std::string output;  // every byte written to standard output
    std::string error;   // every byte written to standard error, when it has a file of its own
    // Every entry left in the directory, by relative name: a file's bytes, or
    // "-> target" for a symbolic link.
    std::map<std::string, std::string> files;
};

// Where the standard output of a run goes.
enum class OutputTo {
    File,        // a new file, which the test reads after the run
    Pipe,        // a pipe that the test reads while the run goes on
    ClosedPipe,  // a pipe whose reading end is closed before the run starts
};

struct CliOptions {
    // Standard input: these bytes from a file, or /dev/null when absent.
    std::optional<std::string> input;
    // Standard input a pipe that a thread of the test fills with the bytes of
    // input, in place of a file.
    bool input_through_pipe = false;
    // Standard input a new pseudo-terminal on which the bytes of input have
    // been typed before the run starts, in place of a file.
    bool input_from_terminal = false;
    OutputTo output_to = OutputTo::File;
    // Standard error the open file of standard output ("2>&1"), in place of a
    // file of its own.
    bool error_to_output = false;
    // Extra arguments put before the program, such as a tracer; the program's
    // path follows them.
    std::vector<std::string> wrapper;
};

// Runs the program in dir with args and collects the status, output and files.
CliResult run_veldanox(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       const CliOptions& options = {});

// Starts command (its first word the program to run) in dir with input and
// output as its standard input and output, and error as its standard error
// unless it is -1; the caller closes its own copies.
[[nodiscard]] int start_in(const std::filesystem::path& dir, const std::vector<std::string>& command, int input,
                           int output, int error = -1);
// Waits for a started child: its exit status, or 128 + the signal that ended it.
[[nodiscard]] int wait_for_status(int child);

// The bytes of every entry below dir, as CliResult::files holds them.
std::map<std::string, std::string> files_in(const std::filesystem::path& dir);

void write_file(const std::string& path, const std::string& bytes);
[[nodiscard]] std::string read_file(const std::string& path);
// The text count times over, as the long inputs that keep a pass running are made.
[[nodiscard]] std::string repeated(std::string_view text, int count);

// The output with every " at address XXXX:XXXX" place written as "####:####".
[[nodiscard]] std::string mask_addresses(const std::string& output);

// The console lines of a run's output, split at CR LF (the last line may lack it).
[[nodiscard]] std::vector<std::string> output_lines(const std::string& output);

// The path of the built program.
[[nodiscard]] std::string veldanox_binary();

}  // namespace testing_support
