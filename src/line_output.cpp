// Composing and writing output lines. One reusable buffer holds the line being composed, so
// a kept line costs one copy and one system write, and no allocation once the buffer fits.
#include "line_output.h"

#include <algorithm>
#include <new>
#include <string>

#include "failure.h"

namespace vesmor {
namespace {

constexpr std::size_t kMessageWidth = 79;

OpenFile g_console;
bool g_console_attached = false;
std::string g_line;

void hand_over(OpenFile& channel, const std::string& bytes) {
  const IoResult written = platform().write(channel.handle, bytes.data(), bytes.size());
  if (written.status == IoStatus::ok) return;
  // Standard output closed or absent: the line has nowhere to go and is dropped.
  if (written.status == IoStatus::invalid_handle && channel.to_standard_output) return;
  report_failure(FailureNumber::write_error, channel.unit, channel.name, written.code);
}

void write_line(OpenFile& channel, std::string_view prefix, std::string_view text) {
  try {
    g_line.assign(prefix);
    g_line.append(text);
    g_line.append("\r\n");
  } catch (const std::bad_alloc&) {
    report_failure(FailureNumber::record_overflow, channel.unit, channel.name);
  }
  hand_over(channel, g_line);
}

}  // namespace

OpenFile& console_output() {
  if (!g_console_attached) {
    g_console_attached = true;
    g_console.unit = kUnitConsoleOutput;
    g_console.name = kConsoleOutputName;
    g_console.standard = true;
    g_console.to_standard_output = true;
    g_console.handle = platform().standard_channel(StandardChannel::output);
    if (g_console.handle == kInvalidHandle) g_console.handle = platform().open_console_output();
    g_console.open = true;
  }
  return g_console;
}

void write_message(std::string_view text) {
  OpenFile& console = console_output();
  do {
    write_line(console, " ", text.substr(0, kMessageWidth));
    text.remove_prefix(std::min(text.size(), kMessageWidth));
  } while (!text.empty());
}

void write_separator() { write_message(std::string_view()); }

void write_plain(OpenFile& channel, std::string_view text, bool leading_empty_line) {
  if (leading_empty_line) write_line(channel, std::string_view(), std::string_view());
  write_line(channel, std::string_view(), text);
}

}  // namespace vesmor
