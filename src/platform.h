// The door to the operating system. Every system call the program makes goes through the
// Platform interface, in the program's own terms; platform_posix.cpp and platform_win32.cpp
// each implement it (exactly one is built) and tests put fakes in its place. No handle type,
// descriptor or error number of either system appears here: each implementation maps its
// errors onto Refusal and IoStatus right after the failing call and keeps the raw code beside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesmor {

/// An open file or standard channel, opaque to the program.
using Handle = std::intptr_t;
constexpr Handle kInvalidHandle = -1;

enum class Access { read, write, read_write };
enum class Sharing { read, read_write };  // what other openers are granted
enum class Creation { open_existing, open_always, truncate_existing };
enum class StandardChannel { input, output, error };
enum class ChannelKind { console, disk, pipe, other };

/// Why an opening was refused; the rows of the program's refusal table.
enum class Refusal {
  none,
  file_not_found,
  path_not_found,
  too_many_open_files,
  access_denied,
  write_protected,
  invalid_drive,
  bad_unit,
  invalid_name,
  bad_path_name,
  name_too_long,
  sharing_violation,
  other,
};

struct [[nodiscard]] OpenResult {
  Handle handle = kInvalidHandle;
  Refusal refusal = Refusal::none;
  std::uint32_t code = 0;  // the system's own number for the refusal
};

enum class IoStatus {
  ok,              // `count` bytes moved
  end,             // end of file, or a pipe whose writer has gone
  invalid_handle,  // the handle is not open (a standard channel that is closed or absent)
  failed,
};

struct [[nodiscard]] IoResult {
  IoStatus status = IoStatus::ok;
  std::size_t count = 0;
  std::uint32_t code = 0;  // the system's number when one was given, also at `end`
};

struct Attributes {
  bool exists = false;
  bool directory = false;
  bool read_only = false;
};

/// How the system handed the command line over.
struct CommandLine {
  bool whole = false;              // true: `text` is the whole line, for the program to split
  std::string text;                // the whole line, program name included
  std::vector<std::string> items;  // when not whole: already split, item 0 the program
};

struct StackFrame {
  std::string module;  // file name and extension of the module holding the code address
  std::uint64_t address = 0;
};

/// How the system names files: whether the device names (CON, NUL, COM1 and the others) stand
/// for devices, and the longest full path that an opening takes without its long form.
struct NameRules {
  bool device_names = false;
  std::size_t path_limit = 0;  // 0: no limit
};

enum class ConsoleEvent { control_c, control_break, close, other };
using ConsoleEventHandler = bool (*)(ConsoleEvent);

class Platform {
 public:
  virtual ~Platform() = default;

  virtual CommandLine command_line() = 0;
  virtual NameRules name_rules() = 0;
  /// The name resolved against the current directory, `.` and `..` folded; false if none.
  virtual bool full_path(const std::string& name, std::string* path) = 0;
  /// The form of a full path that lifts the system's path-length limit.
  virtual std::string long_name(const std::string& full_path) = 0;
  virtual Attributes attributes(const std::string& name) = 0;
  virtual OpenResult open(const std::string& name, Access access, Sharing sharing,
                          Creation creation) = 0;
  /// The process's standard channel, kInvalidHandle when the system has none to give.
  virtual Handle standard_channel(StandardChannel channel) = 0;
  /// The console screen opened by name, for a process whose standard output is unusable.
  virtual Handle open_console_output() = 0;
  virtual ChannelKind kind_of(Handle handle) = 0;

  virtual IoResult read(Handle handle, char* buffer, std::size_t size) = 0;
  /// Hands all `size` bytes to the system (one call as far as the system allows).
  virtual IoResult write(Handle handle, const char* buffer, std::size_t size) = 0;
  /// Cuts the file at its current position.
  virtual IoResult truncate(Handle handle) = 0;
  /// Moves the file position by `delta` bytes from where it is.
  virtual IoResult move_position(Handle handle, std::int64_t delta) = 0;
  virtual IoResult close(Handle handle) = 0;

  /// The system's own text for an error code; false when it has none.
  virtual bool system_message(std::uint32_t code, std::string* text) = 0;
  /// The calling thread's frames, innermost first, passing over the `skip` innermost;
  /// false when the walk could not start.
  virtual bool walk_stack(int skip, std::vector<StackFrame>* frames) = 0;
  /// Arranges for `handler` to be called on a thread of its own for each console event.
  virtual void watch_console_events(ConsoleEventHandler handler) = 0;
  /// Keeps the calling thread waiting until the process ends.
  [[noreturn]] virtual void wait_forever() = 0;
  [[noreturn]] virtual void exit_process(int status) = 0;
};

/// The platform of the system the program was built for. Called once, first thing in main:
/// it also makes sure that no file the program opens can take the place of a closed
/// standard channel.
Platform& system_platform(int argc, char** argv);

/// The platform the program uses; the system's unless a test put another in place.
Platform& platform();
void use_platform(Platform* replacement);

}  // namespace vesmor
