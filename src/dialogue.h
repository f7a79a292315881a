// The console questions of a run started without an input path, and the final wait.
#pragma once

#include "text.h"

namespace vesmor {

/// Asks until a console line names an existing file or a device; the Path keeps the line
/// as read, blanks included.
void ask_input_path(Path& input_path);
/// Takes one console line as the output path, as typed.
void ask_output_path(Path& output_path);
/// Waits for one console line and discards it.
void wait_for_enter();

}  // namespace vesmor
