// The reduction itself: copy the input file line by line and leave out the two density
// fields, each a header line and the data lines its element count implies.
#pragma once

#include <cstdint>

#include "file_access.h"
#include "line_input.h"
#include "text.h"

namespace vesmor {

/// Copies `input` to `output` without the density fields; returns at the end of the input.
void filter_lines(LineSource& input, OpenFile& output);

/// True when columns 1 to 23 of `line` name "Excited state densities" or
/// "G to E trans densities" (the latter followed by a blank).
bool is_density_header(const Line& line);

/// The number of data lines of a field of `count` values, five to a line.
std::int32_t data_line_count(std::int32_t count);

}  // namespace vesmor
