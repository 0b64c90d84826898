// cli_run.cpp - the end-to-end harness: fork, exec the program, collect its traces.
#include "support/cli_run.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pty.h>
#include <pthread.h>
#include <signal.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace fs = std::filesystem;

// Runs the program as a child process in a test's directory and collects what it leaves: status,
// output, error text and files. run_veldanox prepares the standard streams, start_in forks and
// executes, and wait_for_status turns the end of the child into one number. The order of closing,
// reading, waiting and joining keeps the two processes from blocking each other. TempDir supplies
// directories that vanish with the object, and mask_addresses and output_lines prepare the output
// for comparison.
TempDir::TempDir() : TempDir(fs::temp_directory_path())
{
}

TempDir::TempDir(const fs::path& parent)
{
    std::string pattern = (parent / "veldanox-test-XXXXXX").string();
    // mkdtemp writes the unique name over the six X in place, so it needs the string's own buffer,
    // and pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Tests make files read-only; give the owner write access back so removal works.
    for (const auto& entry : fs::recursive_directory_iterator(m_path, ignored)) {
        // Symbolic links are skipped because fs::permissions follows them and would change a
        // target that may lie outside the directory.
        if (!entry.is_symlink())
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

std::string TempDir::operator/(const std::string& name) const
{
    // An absolute name would replace the directory instead of being added to it, as fs::path joins
    // them that way.
    return (m_path / name).string();
}

bool on_shared_memory(const fs::path& path)
{
    struct statfs info {};
    // A path that statfs can't examine counts as not being on shared memory.
    return ::statfs(path.c_str(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

std::optional<fs::path> shared_memory_directory()
{
    const fs::path shared = "/dev/shm";
    // The directory has to be both a tmpfs and writable for this process; otherwise the caller
    // gets nothing.
    if (!on_shared_memory(shared) || ::access(shared.c_str(), W_OK) != 0)
        return std::nullopt;
    return shared;
}

std::string veldanox_binary()
{
    return VELDANOX_BINARY;
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open as well, since writing to a stream that is not open sets its error
    // state.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that is missing or can't be opened gives an empty string, not an error.
    bytes << in.rdbuf();
    return bytes.str();
}

std::string repeated(std::string_view text, int count)
{
    std::string whole;
    // The count must not be negative, as the cast would turn it into a huge size.
    whole.reserve(text.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        whole += text;
    return whole;
}

std::map<std::string, std::string> files_in(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    std::error_code ignored;
    // Advances with increment and an error code, because ++ would throw. A directory that can't be
    // opened gives an empty map.
    for (auto it = fs::recursive_directory_iterator(dir, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        const fs::path relative = it->path().lexically_relative(dir);
        // Tested before is_regular_file, which follows links. A link is recorded by its target, so
        // a test can tell it from a copy of the file. Directories get no entry of their own.
        if (it->is_symlink()) {
            files[relative.string()] = "-> " + fs::read_symlink(it->path()).string();
            continue;
        }
        if (it->is_regular_file())
            files[relative.string()] = read_file(it->path().string());
    }
    return files;
}

int start_in(const fs::path& dir, const std::vector<std::string>& command, int input, int output, int error)
{
    // Everything the child needs is made before the fork.
    std::vector<std::string> words = command;
    // Points into words, which must stay unchanged until the exec.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // execvp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    // The child leaves by exec or _exit, so it never runs the test program's destructors or
    // flushes its buffers a second time.
    if (child == 0) {
        // dup2 makes copies without the close-on-exec flag, so the standard streams survive the
        // exec while originals opened with that flag close.
        if (::chdir(dir.c_str()) != 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0)
            ::_exit(127);
        // A negative error leaves the child with the caller's standard error.
        if (error >= 0 && ::dup2(error, STDERR_FILENO) < 0)
            ::_exit(127);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

int wait_for_status(int child)
{
    int wait_status = 0;
    // A signal can interrupt the wait, which is then taken up again.
    while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    // An end by signal is reported as shells do it: SIGTERM, 15, gives 143.
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

namespace {

// The two ends of a new pipe, closed when the child is started with them.
struct Pipe {
    // A value of -1 means that this end is not held.
    int read = -1;
    int write = -1;
};

Pipe make_pipe()
{
    int ends[2];
    // With close-on-exec the child keeps no stray copy of an end. A write end left open in it
    // would keep the other side from seeing the end of the data.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    return {ends[0], ends[1]};
}

// Every byte from fd until its end; fd is closed.
std::string read_to_end(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the data; an error other than an interruption is treated as the end
        // too.
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

// Standard input: a file of the bytes, /dev/null, a pipe that a thread fills,
// or a terminal they were typed on, whose other end the caller keeps open.
int open_standard_input(const CliOptions& options, const std::string& input_path, std::thread& writer,
                        int& terminal)
{
    if (options.input_from_terminal) {
        int slave = -1;
        if (::openpty(&terminal, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        (void)::fcntl(terminal, F_SETFD, FD_CLOEXEC);
        (void)::fcntl(slave, F_SETFD, FD_CLOEXEC);
        const std::string typed = options.input.value_or("");
        // The bytes are typed in a single write before the child starts; a partial write counts as
        // a failure.
        if (::write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
            throw std::runtime_error("cannot type on the terminal");
        return slave;
    }
    if (!options.input_through_pipe)
        return ::open(options.input ? input_path.c_str() : "/dev/null", O_RDONLY | O_CLOEXEC);
    const Pipe pipe = make_pipe();
    // A pipe holds a limited amount, so writing from this thread before the child reads could
    // block for good. The writer has its own copy of the bytes and closes the write end, which
    // gives the child its end of input.
    writer = std::thread([bytes = options.input.value_or(""), fd = pipe.write] {
        // A run that ends before it reads everything closes the pipe: the write
        // then fails with EPIPE instead of ending the test with SIGPIPE.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        // Blocks the signal for this thread alone.
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        for (std::size_t done = 0; done < bytes.size();) {
            // A write may take only part of the bytes, so the loop goes on from where it stopped.
            const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (put <= 0)
                break;
            done += static_cast<std::size_t>(put);
        }
        ::close(fd);
    });
    return pipe.read;
}

}  // namespace

CliResult run_veldanox(const fs::path& dir, const std::vector<std::string>& args, const CliOptions& options)
{
    // Standard input and output live beside the directory, not in it, so that
    // the files of the directory are only what the program left there.
    const fs::path side = dir.string() + ".io";
    fs::create_directories(side);
    const std::string input_path = (side / "stdin").string();
    const std::string output_path = (side / "stdout").string();
    const std::string error_path = (side / "stderr").string();
    // The other two kinds of input get their bytes in open_standard_input.
    if (options.input && !options.input_through_pipe && !options.input_from_terminal)
        write_file(input_path, *options.input);

    // A wrapper's words come first, so the wrapper is what gets executed, with the program and its
    // arguments as its own arguments.
    std::vector<std::string> command = options.wrapper;
    command.push_back(veldanox_binary());
    command.insert(command.end(), args.begin(), args.end());

    std::thread writer;
    int terminal = -1;
    const int in = open_standard_input(options, input_path, writer, terminal);
    Pipe output_pipe;
    int out = -1;
    if (options.output_to == OutputTo::File) {
        out = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } else {
        output_pipe = make_pipe();
        out = output_pipe.write;
        // Closed before the child starts, so its output has no reader from the first byte. The -1
        // left behind makes the read below be skipped.
        if (options.output_to == OutputTo::ClosedPipe)
            ::close(std::exchange(output_pipe.read, -1));
    }
    // Sharing one descriptor keeps output and error text in the order they were written.
    const int error =
        options.error_to_output ? out : ::open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0 || error < 0)
        throw std::runtime_error("cannot open the standard input, output or error of the run");
    const int child = start_in(dir, command, in, out, error);
    ::close(in);
    ::close(out);
    // When both are one descriptor it has already been closed above.
    if (error != out)
        ::close(error);
    CliResult result;
    // Read before waiting: a child that fills the pipe would block and never end. The read itself
    // ends because this process has closed its own copy of the write end.
    if (output_pipe.read >= 0)
        result.output = read_to_end(output_pipe.read);
    result.status = wait_for_status(child);
    // Can't hang on a child that left input unread: with the read end closed here and in the ended
    // child, the writer's next write fails and its loop stops.
    if (writer.joinable())
        writer.join();
    // Kept open until the child has ended, because closing it earlier would hang up the child's
    // terminal.
    if (terminal >= 0)
        ::close(terminal);
    if (options.output_to == OutputTo::File)
        result.output = read_file(output_path);
    if (!options.error_to_output)
        result.error = read_file(error_path);
    result.files = files_in(dir);
    std::error_code ignored;
    fs::remove_all(side, ignored);
    return result;
}

namespace {

bool is_upper_hex(char byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F');
}

// True when text holds four hex digits, ":" and four hex digits at position.
bool is_address_at(const std::string& text, std::size_t position)
{
    // The length is tested first, so the index of the colon is in range.
    if (position + 9 > text.size() || text[position + 4] != ':')
        return false;
    for (std::size_t i = 0; i < 9; ++i) {
        // Lower-case hex digits don't count, so an address written with them stays visible.
        if (i != 4 && !is_upper_hex(text[position + i]))
            return false;
    }
    return true;
}

}  // namespace

std::string mask_addresses(const std::string& output)
{
    static const std::string marker = " at address ";
    std::string masked = output;
    for (std::size_t found = masked.find(marker); found != std::string::npos;
         found = masked.find(marker, found + 1)) {
        const std::size_t address = found + marker.size();
        // " at address 1A2B:00FF" becomes " at address ####:####"; text of another form after the
        // marker is left alone. The length doesn't change, so the search goes on from a valid
        // place.
        if (is_address_at(masked, address))
            masked.replace(address, 9, "####:####");
    }
    return masked;
}

std::vector<std::string> output_lines(const std::string& output)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = output.find("\r\n", start);
        if (end == std::string::npos) {
            // Text after the last CR LF is a line of its own, but an output that ends in CR LF
            // gets no empty line added. "a\r\n\r\nb" gives "a", "" and "b"; a lone LF stays inside
            // its line.
            if (start < output.size())
                lines.push_back(output.substr(start));
            return lines;
        }
        lines.push_back(output.substr(start, end - start));
        start = end + 2;
    }
}

}  // namespace testing_support
