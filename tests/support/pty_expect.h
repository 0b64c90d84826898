// pty_expect.h - what a run on the pseudo-terminal left, made comparable: the
// modes as text, the screen without its times, and the check that the terminal
// was put back.
#pragma once

#include "support/pty_run.h"

#include <string>
#include <string_view>
#include <vector>

#include <termios.h>

namespace testing_support {

// The terminal modes as one readable text: flags, control characters, speeds.
[[nodiscard]] std::string describe_modes(const struct termios& modes);

// The rows with every hh:mm:ss time written as "##:##:##".
[[nodiscard]] std::vector<std::string> mask_times(std::vector<std::string> rows);

// The console lines of a stream that went through the terminal, whose output
// processing turns each line feed into CR LF, as console_lines gives them.
[[nodiscard]] std::vector<std::string> terminal_stream_lines(std::string output);

// Control bytes written as \e, \r, \n or \xNN, for failure messages.
[[nodiscard]] std::string visible(std::string_view bytes);

// Checks that the terminal was left as it was found: the same modes, and the
// output ending with the scroll region reset and a cursor position.
void expect_terminal_put_back(const PtyResult& result);

}  // namespace testing_support
