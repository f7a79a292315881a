// The end of a failed run: the diagnostic on standard error (system message line, failure line,
// call-stack listing), the closing of every open file, and the exit with the failure number.
// Also the console events (Ctrl-C, Ctrl-Break, closing the window), which end a run the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace vesmor {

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
[[noreturn]] void report_failure(int number, int unit, std::string_view file_name,
                                 std::uint32_t code = 0);

/// Writes the one-line warning of `number` (770) and returns.
void report_warning(int number);

/// Closes every open file and console stream, once per process, whichever thread comes first.
void close_all_files();

/// Takes Ctrl-C, Ctrl-Break and the closing of the console: writes the event's diagnostic,
/// closes all files and ends the process. Returns false for any other event.
bool handle_console_event(ConsoleEvent event);

/// The failure line without its line end: "TAG: severe (29): file not found, unit 10, file x".
std::string failure_line(int number, int unit, std::string_view file_name);

}  // namespace vesmor

namespace vesmor {

/// Size of the buffer that holds a failure line and its call-stack listing.
constexpr std::size_t kDiagnosticBufferSize = 16384;

/// The call-stack listing for `frames` (header and rows, LF line ends), fitted into `room`
/// bytes with the overflow text, or the text for a walk that could not start.
std::string stack_listing(const std::vector<StackFrame>& frames, bool walk_started,
                          std::size_t room);

}  // namespace vesmor
