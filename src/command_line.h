// The command line: cutting the system's command-line text into arguments, and the first
// argument as a Path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform.h"
#include "text.h"

namespace vesmor {

/// Cuts a whole command line into items at blanks and tabs; double quotes group and are
/// dropped, a double quote right after a closing one stands for itself. Item 0 is the program.
std::vector<std::string> split_command_line(std::string_view text);

/// Builds the argument list once, at process start, from what the system handed over.
void start_argument_list(const CommandLine& command_line);

/// Fills `path` with the first argument, cut to 200 characters; all blanks when there is none.
void first_argument(Path& path);

}  // namespace vesmor
