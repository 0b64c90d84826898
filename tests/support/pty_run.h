// pty_run.h - runs the built program on a pseudo-terminal and watches its screen.
//
// The program runs in a fresh directory with the terminal as its standard input,
// output and error. Its output goes through a TerminalEmulator as it arrives, so
// keys can be typed when a chosen text shows on the screen.
#pragma once

#include "support/terminal_emulator.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <termios.h>

namespace testing_support {

struct TerminalSize {
    int rows = 25;
    int columns = 80;
};

// A test of the screen that tells when a step may act.
using ScreenCondition = std::function<bool(const TerminalEmulator&)>;

// True once some row of the screen contains text.
[[nodiscard]] ScreenCondition screen_shows(std::string text);
// True once the cursor's row reads exactly text left of the cursor, as when a
// question printed without a line end waits for its answer.
[[nodiscard]] ScreenCondition cursor_after(std::string text);

enum class KeyRepeat {
    Once,
    // Typed again whenever the program has been quiet for a moment, until it ends
    // or the next step acts: for a wait that throws away keys typed ahead.
    UntilExit,
};

// One action of the person at the terminal. A step's condition is tested only on
// output that arrived after the step before it acted, so a screen that still
// shows the previous question does not count as the next one.
struct PtyStep {
    ScreenCondition ready;
    std::string keys;  // typed once ready
    int signal = 0;    // sent to the program once ready, after the keys; 0 for none
    // The window's new size, set once ready (the program gets SIGWINCH); the
    // test terminal keeps its own size.
    std::optional<TerminalSize> resize;
    KeyRepeat repeat = KeyRepeat::Once;
    // Acting waits, besides the screen, until the program is blocked reading its
    // standard input, which shows that it waits for a key (see can_see_key_reads).
    bool wait_for_key_read = false;
    // Acting waits, besides the screen, until the program has stopped, as a shell
    // learns of a stop before it goes on; a program that writes as it stops has
    // written before it is stopped.
    bool wait_for_stop = false;
    // Before the signal, the session's leader takes the terminal's foreground
    // back from the program's group, as a shell does for "bg" (or gives it back
    // to the program, as for "fg"); the step acts once the terminal says so.
    enum class Foreground { Unchanged, ToLeader, ToProgram };
    Foreground foreground = Foreground::Unchanged;
};

// Whether this system shows the call a process is blocked in (/proc/PID/syscall),
// which wait_for_key_read needs.
[[nodiscard]] bool can_see_key_reads();

struct PtyOptions {
    TerminalSize size;
    std::vector<PtyStep> steps;
    // What the test terminal shows on its last row before the program starts.
    std::optional<std::string> last_row;
    // When set, standard input is this file instead of the terminal, as in
    // "veldanox ... < /dev/null" typed at a shell.
    std::optional<std::filesystem::path> standard_input;
    // How the program runs: as the terminal's session leader; or, as a shell
    // runs a job, in a process group of its own under a leader, either in the
    // foreground (so that Ctrl-Z and SIGTSTP really stop it; signals of steps
    // go to that group) or in the background ("veldanox ... &"). A job runs with
    // background output stopping on, as after "stty tostop".
    enum class Job { Leader, Foreground, Background };
    Job job = Job::Leader;
    // The terminal's type as the program sees it in TERM; unset when empty.
    std::string terminal_type = "xterm";
};

// What one run on the terminal gave.
struct PtyResult {
    int status = -1;         // the exit status, or 128 + signal
    std::string output;      // every byte the terminal received
    TerminalEmulator screen{1, 1};  // the test terminal after all of it
    struct termios modes_before {};
    struct termios modes_after {};  // once the program had ended
    std::vector<struct termios> modes_at_steps;  // when each step acted
    std::vector<std::size_t> output_at_steps;    // the bytes of output by then
    std::size_t steps_taken = 0;  // steps that acted while the program ran
    bool timed_out = false;       // no output for a long while; the program was killed
    std::map<std::string, std::string> files;  // as CliResult::files holds them
};

// Runs the program in dir with args on a new pseudo-terminal of the chosen size,
// takes the steps in order and collects everything until the program has ended.
PtyResult run_on_terminal(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          const PtyOptions& options = {});

}  // namespace testing_support
