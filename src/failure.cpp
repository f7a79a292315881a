// Failure diagnostics and the end of the process. A diagnostic is composed with LF line ends
// and written to standard error with CR LF, the failure line and its listing in one write.
// Every way out claims the end once: whichever thread claims it first writes its diagnostic,
// closes and exits alone. Any other thread that then would end the process (the normal
// finish, a failure raised by a write cut short by the closing of the files, a second event)
// waits for that end and writes nothing, so a run tells one story and one status.
#include "failure.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

namespace vesmor {
namespace {

struct FailureRow {
  FailureNumber number;
  int severity;
  const char* text;
};

const FailureRow kFailures[] = {
    {FailureNumber::access_denied, 4, "permission to access file denied, unit %d, file %s"},
    {FailureNumber::end_of_file, 4, "end-of-file during read, unit %d, file %s"},
    {FailureNumber::close_error, 4, "CLOSE error, unit %d, file %s"},
    {FailureNumber::file_not_found, 4, "file not found, unit %d, file %s"},
    {FailureNumber::open_failure, 4, "open failure, unit %d, file %s"},
    {FailureNumber::write_error, 4, "error during write, unit %d, file %s"},
    {FailureNumber::read_error, 4, "error during read, unit %d, file %s"},
    {FailureNumber::no_virtual_memory, 4, "insufficient virtual memory"},
    {FailureNumber::no_such_device, 4, "no such device, unit %d, file %s"},
    {FailureNumber::file_name_error, 4, "file name specification error, unit %d, file %s"},
    {FailureNumber::syntax_error, 4, "list-directed I/O syntax error, unit %d, file %s"},
    {FailureNumber::conversion_error, 4, "input conversion error, unit %d, file %s"},
    {FailureNumber::record_overflow, 4, "output statement overflows record, unit %d, file %s"},
    {FailureNumber::no_buffer_memory, 4,
     "cannot allocate memory for the file buffer - out of memory, unit %d, file %s"},
    {FailureNumber::console_event, 3, "program aborting due to %s event"},
    {FailureNumber::long_path, 2, "File-path is longer than Windows limit of 260"},
};

constexpr const char* kOverflowText = "Stack trace buffer overflow; further frames not shown.";
constexpr const char* kAbnormalText = "Stack trace terminated abnormally.";

std::atomic<bool> g_ending{false};
thread_local bool t_ending = false;       // this thread is ending the process
thread_local bool t_closing_all = false;  // inside close_all_files
std::atomic<bool> g_listing{false};

// The platform's ends of the process: the compiler does not carry [[noreturn]] through the
// virtual call, so these say it.
[[noreturn]] void end_process(int status) {
  platform().exit_process(status);
  std::abort();
}

[[noreturn]] void wait_for_the_end() {
  platform().wait_forever();
  std::abort();
}

// A file held for the end of the process. A run holds two at most, the input and the output;
// a file that found no room would still be closed by the system when the process ends.
struct Held {
  Handle handle = kInvalidHandle;
  int unit = 0;
  const std::string* name = nullptr;
};

std::mutex g_held_mutex;
std::array<Held, 2> g_held;  // in the order of opening; guarded by g_held_mutex
bool g_closing = false;      // the closing flag; guarded by g_held_mutex

const FailureRow& row_of(FailureNumber number) {
  for (const FailureRow& row : kFailures)
    if (row.number == number) return row;
  static const FailureRow unknown{number, 4, "unknown failure, unit %d, file %s"};
  return unknown;
}

const char* severity_word(int severity) {
  switch (severity) {
    case 2: return "warning";
    case 3: return "error";
    default: return "severe";
  }
}

// True when this thread may end the process; false when another thread already does.
bool claim_end() {
  if (t_ending) return true;
  bool expected = false;
  if (!g_ending.compare_exchange_strong(expected, true)) return false;
  t_ending = true;
  return true;
}

bool ended_elsewhere() { return !t_ending && g_ending.load(); }

void write_to_standard_error(const std::string& text) {
  Platform& os = platform();
  const Handle handle = os.standard_channel(StandardChannel::error);
  if (handle == kInvalidHandle) return;
  std::string bytes;
  try {
    bytes.reserve(text.size() + text.size() / 16 + 16);
    for (char c : text) {
      if (c == '\n') bytes.push_back('\r');
      bytes.push_back(c);
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  // A lost diagnostic changes nothing else.
  static_cast<void>(os.write(handle, bytes.data(), bytes.size()));
}

void write_system_message(std::uint32_t code) {
  try {
    std::string text;
    std::string line = std::string(kTagWord) + ": ";
    if (platform().system_message(code, &text)) {
      line += text;
      if (line.back() != '\n') line += '\n';
    } else {
      line += "FormatMessage failed for system message number " + std::to_string(code) + ".\n";
    }
    write_to_standard_error(line);
  } catch (const std::bad_alloc&) {
  }
}

// Composes the failure line and, for severities 3 and 4, the listing, and writes them as one.
__attribute__((noinline)) void write_diagnostic(FailureNumber number, int unit,
                                                std::string_view file_name) {
  const FailureRow& row = row_of(number);
  std::string buffer;
  try {
    buffer.reserve(kDiagnosticBufferSize);
    buffer.append(failure_line(number, unit, file_name));
    buffer += '\n';
    bool listing_mine = false;
    if (row.severity >= 3 && g_listing.compare_exchange_strong(listing_mine, true)) {
      std::vector<StackFrame> frames;
      const bool started = platform().walk_stack(2, &frames);
      const std::size_t room =
          buffer.size() < kDiagnosticBufferSize ? kDiagnosticBufferSize - buffer.size() : 0;
      buffer += stack_listing(frames, started, room);
      g_listing.store(false);
    }
  } catch (const std::bad_alloc&) {
    try {
      buffer = failure_line(number, unit, file_name) + '\n';
    } catch (const std::bad_alloc&) {
      char line[96];
      std::snprintf(line, sizeof line, "%s: no memory for the message of failure %d\n",
                    kTagWord, static_cast<int>(number));
      buffer.clear();
      write_to_standard_error(line);
      return;
    }
  }
  write_to_standard_error(buffer);
}

std::string fitted(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

}  // namespace

std::string failure_line(FailureNumber number, int unit, std::string_view file_name) {
  const FailureRow& row = row_of(number);
  std::string line = std::string(kTagWord) + ": " + severity_word(row.severity) + " (" +
                     std::to_string(static_cast<int>(number)) + "): ";
  for (const char* p = row.text; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 'd') {
      line += std::to_string(unit);
      ++p;
    } else if (p[0] == '%' && p[1] == 's') {
      line.append(file_name);
      ++p;
    } else {
      line += *p;
    }
  }
  return line;
}

std::string stack_listing(const std::vector<StackFrame>& frames, bool walk_started,
                          std::size_t room) {
  if (!walk_started) return std::string("\n") + kAbnormalText + "\n";
  if (frames.empty()) return std::string();
  const std::string closing = std::string("\n") + kOverflowText + "\n";
  const std::size_t limit = room > closing.size() ? room - closing.size() : 0;
  std::string listing = fitted("Image", 19) + fitted("PC", 18) + fitted("Routine", 19) +
                        fitted("Line", 12) + fitted("Source", 19) + "\n";
  for (const StackFrame& frame : frames) {
    char address[17];
    std::snprintf(address, sizeof address, "%016" PRIX64, frame.address);
    std::string row = fitted(frame.module.substr(0, 17), 17) + "  " + address + "  " +
                      fitted("Unknown", 17) + "  " + std::string(10 - 7, ' ') + "Unknown" +
                      "  " + "Unknown" + "\n";
    if (listing.size() + row.size() > limit) {
      listing.append(row, 0, limit > listing.size() ? limit - listing.size() : 0);
      listing.resize(std::min(listing.size(), limit));
      return listing + closing;
    }
    listing += row;
  }
  return listing;
}

void report_failure(FailureNumber number, int unit, std::string_view file_name,
                    std::uint32_t code) {
  if (!claim_end()) wait_for_the_end();
  // A close that fails while everything is being closed shows no system message.
  if (code != 0 && !t_closing_all) write_system_message(code);
  write_diagnostic(number, unit, file_name);
  close_all_files();
  end_process(static_cast<int>(number));
}

void report_warning(FailureNumber number) {
  try {
    write_to_standard_error(failure_line(number, kNoUnit, std::string_view()) + '\n');
  } catch (const std::bad_alloc&) {
  }
}

void finish_run(int status) {
  if (!claim_end()) wait_for_the_end();
  close_all_files();
  end_process(status);
}

void close_at_end(Handle handle, int unit, const std::string* name) {
  {
    std::lock_guard<std::mutex> lock(g_held_mutex);
    if (!ended_elsewhere()) {
      g_closing = true;
      for (Held& held : g_held) {
        if (held.handle == kInvalidHandle) {
          held = Held{handle, unit, name};
          break;
        }
      }
      return;
    }
  }
  // Opened while another thread ends the process: that end may have closed the others
  // already, so the run goes no further.
  wait_for_the_end();
}

void take_back(Handle handle) {
  {
    std::lock_guard<std::mutex> lock(g_held_mutex);
    for (Held& held : g_held) {
      if (held.handle == handle) {
        held = Held();
        return;
      }
    }
    if (!ended_elsewhere()) return;
  }
  // The end of the process has taken it and is closing it: never closed twice.
  wait_for_the_end();
}

void close_all_files() {
  std::array<Held, 2> files;
  {
    std::lock_guard<std::mutex> lock(g_held_mutex);
    if (!g_closing) return;
    g_closing = false;
    files = g_held;
    g_held.fill(Held());
  }
  // Cleared however the closing ends, also when a failed close ends the process.
  struct Closing {
    Closing() { t_closing_all = true; }
    ~Closing() { t_closing_all = false; }
  } closing;
  for (const Held& file : files) {
    if (file.handle == kInvalidHandle) continue;
    const IoResult closed = platform().close(file.handle);
    if (closed.status != IoStatus::ok)
      report_failure(FailureNumber::close_error, file.unit, *file.name, closed.code);
  }
}

void forget_the_end() {
  g_ending.store(false);
  t_ending = false;
  std::lock_guard<std::mutex> lock(g_held_mutex);
  g_closing = false;
  g_held.fill(Held());
}

bool handle_console_event(ConsoleEvent event) {
  const char* word = nullptr;
  int status = 0;
  switch (event) {
    case ConsoleEvent::control_c:
      word = "control-C";
      status = 130;  // not 0: an interrupted run must not pass for a completed one
      break;
    case ConsoleEvent::control_break:
      word = "control-BREAK";
      status = 1;
      break;
    case ConsoleEvent::close:
      word = "window-CLOSE";
      status = 2;
      break;
    default:
      return false;
  }
  if (!claim_end()) wait_for_the_end();
  write_diagnostic(FailureNumber::console_event, kNoUnit, word);
  close_all_files();
  end_process(status);
}

}  // namespace vesmor
