// Whole lines in from the input file and the console input. Both sources cut lines by the
// same rules: a line ends at LF, one CR at its end is dropped, a last line without LF is
// still a line, and a line that is the single byte 0x1A (Ctrl-Z) is the end of the input.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform.h"
#include "text.h"

namespace vesmor {

/// How a source is read from the system.
enum class Feed {
  blocks,      // large reads: the input file
  console,     // each read takes what the console delivers, as a rule one typed line
  disk_stdin,  // large reads, then the position set back to just after the line taken
  bytes,       // one byte per read, so that nothing beyond the line leaves a pipe
};

struct FreeBytes {
  void operator()(char* bytes) const noexcept { std::free(bytes); }
};

struct LineSource {
  int unit = 0;
  std::string name;
  Handle handle = kInvalidHandle;
  Feed feed = Feed::blocks;
  // Grows by doubling to hold a whole line. Held by malloc and grown by realloc, which can
  // move a large block without copying it and leaves the new bytes untouched.
  std::unique_ptr<char, FreeBytes> buffer;
  std::size_t capacity = 0;   // bytes held by `buffer`
  std::size_t begin = 0;      // first byte not yet handed out
  std::size_t end = 0;        // one past the last byte taken from the system
  std::size_t scanned = 0;    // bytes after `begin` known to hold no LF
  std::size_t no_ctrl_z = 0;  // the bytes from `begin` up to this index hold no 0x1A
  bool system_ended = false;
  std::uint32_t code = 0;     // the system's code of the last read that ended or failed
};

/// The result of a line read that reports instead of failing.
enum class ReadStatus { line, end, read_failed, no_memory };

/// Attaches `source` to an open handle.
void attach_source(LineSource& source, int unit, const std::string& name, Handle handle,
                   Feed feed);

/// The input file's source (unit 10), attached once the input file is open.
LineSource& input_source();
/// The console input (unit -4, "CONIN$"), attached at its first use.
LineSource& console_input();

/// Delivers the next line into `field` (its first 200 bytes, then blanks); `field` is left
/// as it was when no line is delivered.
ReadStatus read_line(LineSource& source, Field& field);
/// As read_line, but ends the run with a failure when no line can be had.
void read_line_strict(LineSource& source, Field& field);
/// Consumes the next line unseen; ends the run with a failure when there is none.
void skip_line(LineSource& source);
/// Consumes `count` lines as `count` calls of skip_line would, at the speed of a line count.
void skip_lines(LineSource& source, std::int64_t count);

}  // namespace vesmor
