// An in-memory Platform for the unit tests: files in a map with the sharing rules of Windows,
// standard channels whose input is scripted chunk by chunk and whose output is recorded, a
// plan of calls to fail, and process ends turned into exceptions that a test catches.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"
#include "text.h"

namespace vesmor {

/// Thrown by exit_process: the run ended with `status`.
struct ProcessExit {
  int status;
};

/// Thrown by wait_forever: the thread would wait for the process to end.
struct WaitForever {};

/// The naming rules of the two systems.
constexpr NameRules kWindowsNames{true, 260};
constexpr NameRules kPosixNames{false, 0};

class FakePlatform : public Platform {
 public:
  static constexpr Handle kStandardInput = 0;
  static constexpr Handle kStandardOutput = 1;
  static constexpr Handle kStandardError = 2;
  static constexpr Handle kConsoleScreen = 3;
  static constexpr Handle kAnyHandle = std::numeric_limits<Handle>::min();

  enum class Op { open, read, write, truncate, move_position, close };

  struct File {
    std::string bytes;
    bool directory = false;
    bool read_only = false;
  };

  struct WriteCall {
    Handle handle;
    std::string bytes;
  };

  FakePlatform();

  // Set by tests.
  CommandLine command;
  NameRules rules = kWindowsNames;
  bool privileged = false;  // writing is granted to read-only files too, as to root on POSIX
  std::string current_directory = "/jobs";
  Handle standard_handles[3] = {kStandardInput, kStandardOutput, kStandardError};
  std::map<Handle, ChannelKind> kinds;  // overrides the kind a handle would have
  std::vector<StackFrame> stack_frames;
  bool walk_starts = true;
  bool messages_known = true;
  std::size_t file_read_limit = std::numeric_limits<std::size_t>::max();  // bytes per file read

  /// A file under `name`, a relative name taken from the current directory.
  void add_file(const std::string& name, const std::string& bytes, bool read_only = false);
  void add_directory(const std::string& name);
  const File* find(const std::string& name) const;
  /// The bytes of a file that must exist.
  std::string content(const std::string& name) const;

  /// Scripts standard input: each read takes at most one chunk.
  void script_input(const std::vector<std::string>& chunks);
  /// A read-only channel (a pipe, say) delivering `chunks` as standard input does.
  Handle add_stream(const std::vector<std::string>& chunks);
  /// What a stream still holds.
  std::string unread(Handle stream) const;

  /// Fails the `nth` call (from 1) of `op`, counted over all handles or over `handle` only.
  void fail(Op op, int nth, IoStatus status, std::uint32_t code, Handle handle = kAnyHandle);
  /// Refuses the `nth` call of open.
  void refuse_open(int nth, Refusal refusal, std::uint32_t code);

  // Observed by tests.
  std::vector<WriteCall> writes;  // every write call, also the failed ones
  std::vector<std::string> writes_to(Handle handle) const;
  std::string output() const;  // the bytes that reached standard output
  std::string error() const;   // the bytes that reached standard error
  std::vector<std::string> opened_names;
  std::vector<std::string> full_path_requests;
  std::vector<std::size_t> read_sizes;
  std::int64_t position(Handle handle) const;
  std::size_t open_file_count() const;
  ConsoleEventHandler event_handler = nullptr;

  // Platform
  CommandLine command_line() override;
  NameRules name_rules() override;
  bool full_path(const std::string& name, std::string* path) override;
  std::string long_name(const std::string& full_path) override;
  Attributes attributes(const std::string& name) override;
  OpenResult open(const std::string& name, Access access, Sharing sharing,
                  Creation creation) override;
  Handle standard_channel(StandardChannel channel) override;
  Handle open_console_output() override;
  ChannelKind kind_of(Handle handle) override;
  IoResult read(Handle handle, char* buffer, std::size_t size) override;
  IoResult write(Handle handle, const char* buffer, std::size_t size) override;
  IoResult truncate(Handle handle) override;
  IoResult move_position(Handle handle, std::int64_t delta) override;
  IoResult close(Handle handle) override;
  bool system_message(std::uint32_t code, std::string* text) override;
  bool walk_stack(int skip, std::vector<StackFrame>* frames) override;
  void watch_console_events(ConsoleEventHandler handler) override;
  [[noreturn]] void wait_forever() override;
  [[noreturn]] void exit_process(int status) override;

 private:
  struct OpenHandle {
    std::string key;
    Access access;
    Sharing sharing;
    std::int64_t position = 0;
  };

  struct Fault {
    Op op;
    int nth;
    Handle handle;
    IoStatus status;
    Refusal refusal;
    std::uint32_t code;
    int seen = 0;
  };

  std::string fold(const std::string& name) const;
  std::string key_of(const std::string& name) const;
  bool take_fault(Op op, Handle handle, Fault* hit);

  std::map<std::string, File> files_;  // by lower-cased full path: names ignore case
  std::map<Handle, OpenHandle> handles_;
  std::map<Handle, std::deque<std::string>> streams_;
  std::map<Handle, std::string> delivered_;  // bytes that reached a standard channel
  std::vector<Fault> faults_;
  Handle next_handle_ = 100;
};

/// Puts `fake` in place and brings the core's process-wide state (the console channels, the
/// two open file records, the closing flag) back to how a run starts.
void start_clean(FakePlatform& fake);

/// A test with a fresh fake in place.
class FakeTest : public ::testing::Test {
 protected:
  void SetUp() override { start_clean(fake); }
  void TearDown() override { use_platform(nullptr); }

  FakePlatform fake;
};

/// Runs `action`, which is expected to end the run; gives the exit status, -1 if it returned.
template <typename Action>
int exit_status_of(Action&& action) {
  try {
    action();
  } catch (const ProcessExit& exit) {
    return exit.status;
  }
  return -1;
}

/// A Path (or Line) holding `text`.
Field field_of(std::string_view text);

/// The text before the first CR LF (all of it when there is none).
std::string first_line(const std::string& text);
/// The first `count` lines of `text`, each with its CR LF.
std::string leading_lines(const std::string& text, int count);

}  // namespace vesmor
