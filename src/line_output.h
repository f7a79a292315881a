// Whole lines out to the console output and the output file: message lines (a blank, then at
// most 79 characters), separator lines and plain lines, each ended with CR LF and handed to
// the system at once with a write of its own.
#pragma once

#include <string_view>

#include "file_access.h"

namespace vesmor {

/// The console output channel (unit -1, "CONOUT$"), attached at its first use.
OpenFile& console_output();

/// One message line per 79 characters of `text`: a blank, the piece, CR LF.
void write_message(std::string_view text);
/// A line holding one blank.
void write_separator();
/// Exactly `text`, then CR LF; with `leading_empty_line`, an empty line first.
void write_plain(OpenFile& channel, std::string_view text, bool leading_empty_line = false);

}  // namespace vesmor
