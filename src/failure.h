// The end of the process, whichever way the run ends: a failure (its diagnostic on standard
// error: system message line, failure line, call-stack listing), a console event (Ctrl-C,
// Ctrl-Break, closing the window) or the completed run. Each way closes every file still
// open and exits; the first to claim the end is the only one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace vesmor {

/// The failure numbers, each with its row of the failure table in failure.cpp; a failure that
/// ends the run has its number as the exit status.
enum class FailureNumber : int {
  access_denied = 9,
  end_of_file = 24,
  close_error = 28,
  file_not_found = 29,
  open_failure = 30,
  write_error = 38,
  read_error = 39,
  no_virtual_memory = 41,
  no_such_device = 42,
  file_name_error = 43,
  syntax_error = 59,
  conversion_error = 64,
  record_overflow = 66,
  no_buffer_memory = 98,
  console_event = 200,
  long_path = 770,  // the one warning
};

// Unit numbers shown in failure texts.
constexpr int kUnitInput = 10;
constexpr int kUnitOutput = 11;
constexpr int kUnitConsoleOutput = -1;
constexpr int kUnitConsoleInput = -4;
constexpr int kUnitInternalRead = -5;
constexpr int kNoUnit = 0;  // for the failures whose text has no unit

constexpr const char* kConsoleOutputName = "CONOUT$";
constexpr const char* kConsoleInputName = "CONIN$";
constexpr const char* kInternalReadName = "Internal List-Directed Read";

/// The word that starts every diagnostic line.
constexpr const char* kTagWord = "vesmor";

/// Writes the diagnostic of a failure that ends the run, closes all files and exits with
/// `number` as status. `code` is the recorded system error code, 0 for none.
[[noreturn]] void report_failure(FailureNumber number, int unit, std::string_view file_name,
                                 std::uint32_t code = 0);

/// Writes the one-line warning of `number` (770) and returns.
void report_warning(FailureNumber number);

/// Takes Ctrl-C, Ctrl-Break and the closing of the console: writes the event's diagnostic,
/// closes all files and ends the process. Returns false for any other event.
bool handle_console_event(ConsoleEvent event);

/// The end of a completed run, after its last console line: closes what is still open and
/// exits with `status`.
[[noreturn]] void finish_run(int status);

/// Hands a file just opened by name to the end of the process, which closes it unless it is
/// taken back first. The first one sets the closing flag. `name` must stay as it is while the
/// file is held.
void close_at_end(Handle handle, int unit, const std::string* name);

/// Takes a file back from the end of the process, for its opener to close.
void take_back(Handle handle);

/// Closes every file still held for the end, once per process: only while the closing flag
/// is set, which it clears.
void close_all_files();

/// For tests, which end the process many times over: no end claimed, no file held.
void forget_the_end();

/// The failure line without its line end: "TAG: severe (29): file not found, unit 10, file x".
std::string failure_line(FailureNumber number, int unit, std::string_view file_name);

}  // namespace vesmor

namespace vesmor {

/// Size of the buffer that holds a failure line and its call-stack listing.
constexpr std::size_t kDiagnosticBufferSize = 16384;

/// The call-stack listing for `frames` (header and rows, LF line ends), fitted into `room`
/// bytes with the overflow text, or the text for a walk that could not start.
std::string stack_listing(const std::vector<StackFrame>& frames, bool walk_started,
                          std::size_t room);

}  // namespace vesmor
