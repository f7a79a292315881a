// One run from banner to finish: the choice of mode, the argument-mode paths, the copy and
// the closing lines.
#pragma once

#include "text.h"

namespace vesmor {

/// Runs the banner, paths, copy and finish stages once; returns the status of a completed
/// run, 0. A failure ends the process before it returns.
int reducer_main();

/// Everything before the argument's last dot, then "_new.fch", cut to 200 characters.
Path derive_output_path(const Path& argument);

}  // namespace vesmor
