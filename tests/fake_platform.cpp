// The in-memory platform of the unit tests, and the reset of the core's state between tests.
#include "fake_platform.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "failure.h"
#include "file_access.h"
#include "line_input.h"
#include "line_output.h"

namespace vesmor {
namespace {

// Answers platform calls from maps held in memory: files under folded lower-case paths, open
// handles with access, sharing and position, and chunk queues for streams. A handle stores the key
// of its file rather than a pointer, so read, write and truncate work on the same bytes that
// content() shows a test. Calls that can be made to fail ask take_fault before they touch a file,
// position or handle, so an injected failure leaves that state as it was. start_clean has to run
// before core code is exercised, because it installs the fake and resets the process-wide records.
constexpr std::string_view kLongPrefix = "\\\\?\\";

OpenResult refused(Refusal refusal, std::uint32_t code) {
  OpenResult result;
  result.refusal = refusal;
  result.code = code;
  return result;
}

IoResult io(IoStatus status, std::size_t count = 0, std::uint32_t code = 0) {
  IoResult result;
  result.status = status;
  result.count = count;
  result.code = code;
  return result;
}

}  // namespace

FakePlatform::FakePlatform() {
  // Indexing creates the empty queue, so reading standard input before any script gives ok with 0
  // bytes instead of an invalid handle, and unread() finds an entry.
  streams_[kStandardInput];
  stack_frames = {{"vesmor.exe", 0x140001a2bULL},
                  {"vesmor.exe", 0x14000f00dULL},
                  {"kernel32.dll", 0x7ffb12345678ULL}};
}

// Windows folding: joined to the current directory unless absolute, `.` and `..` folded,
// both separators accepted, '/' written.
std::string FakePlatform::fold(const std::string& name) const {
  // Only a leading separator makes a name absolute; "C:/x" would be joined and become
  // "/jobs/C:/x". An empty name folds to the current directory itself.
  const bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
  const std::string joined = absolute ? name : current_directory + "/" + name;
  std::vector<std::string> parts;
  std::string part;
  // Runs one step past the last character so that the final part is handled without a trailing
  // separator. From /jobs, "./sub/../IN.fch" collects jobs and sub, drops sub at "..", then adds
  // IN.fch, giving "/jobs/IN.fch".
  for (std::size_t i = 0; i <= joined.size(); ++i) {
    if (i < joined.size() && joined[i] != '/' && joined[i] != '\\') {
      part += joined[i];
      continue;
    }
    if (part == "..") {
      // A ".." at the root is ignored, so folding cannot climb above "/".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  }
  std::string folded;
  for (const std::string& p : parts) folded += "/" + p;
  return folded.empty() ? "/" : folded;
}

std::string FakePlatform::key_of(const std::string& name) const {
  // The prefix goes before the folding, so a name and its long form reach the same entry:
  // "out.fch" and the prefixed "/jobs/out.fch" both give "/jobs/out.fch". Left in, its backslashes
  // would count as separators and "?" would become a directory.
  std::string key = fold(starts_with(name, kLongPrefix) ? name.substr(kLongPrefix.size()) : name);
  // Folds ASCII letters only; other bytes must match exactly.
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

// Adding a name again, in whatever spelling folds to the same key, replaces the bytes and the
// read-only flag. Parent directories are neither needed nor created.
void FakePlatform::add_file(const std::string& name, const std::string& bytes, bool read_only) {
  File& file = files_[key_of(name)];
  file.bytes = bytes;
  file.read_only = read_only;
}

void FakePlatform::add_directory(const std::string& name) { files_[key_of(name)].directory = true; }

// The pointer refers into files_. Map nodes stay put and no method erases a file, so it remains
// valid while others are added, but the bytes behind it change with later writes.
const FakePlatform::File* FakePlatform::find(const std::string& name) const {
  const auto it = files_.find(key_of(name));
  return it == files_.end() ? nullptr : &it->second;
}

std::string FakePlatform::content(const std::string& name) const {
  const File* file = find(name);
  // Throws so that a missing file cannot pass for an empty one.
  if (file == nullptr) throw std::logic_error("no file " + name);
  return file->bytes;
}

void FakePlatform::script_input(const std::vector<std::string>& chunks) {
  // Replaces whatever an earlier script left unread. An empty chunk is delivered as one read of 0
  // bytes and then dropped.
  streams_[kStandardInput].assign(chunks.begin(), chunks.end());
}

Handle FakePlatform::add_stream(const std::vector<std::string>& chunks) {
  // Shares its counter with open(). Numbers start at 100 and are not reused, so they stay clear of
  // the standard channels 0 to 3 and a closed handle stays invalid.
  const Handle handle = next_handle_++;
  streams_[handle].assign(chunks.begin(), chunks.end());
  return handle;
}

std::string FakePlatform::unread(Handle stream) const {
  std::string rest;
  // at() throws for a handle that has no stream, including one already closed.
  for (const std::string& chunk : streams_.at(stream)) rest += chunk;
  return rest;
}

void FakePlatform::fail(Op op, int nth, IoStatus status, std::uint32_t code, Handle handle) {
  // The new fault's count starts at zero here, so calls made before this one do not count towards
  // nth.
  faults_.push_back({op, nth, handle, status, Refusal::none, code});
}

void FakePlatform::refuse_open(int nth, Refusal refusal, std::uint32_t code) {
  // Counted over any handle, since an opening has none yet; open() uses just the refusal and the
  // code of the fault.
  faults_.push_back({Op::open, nth, kAnyHandle, IoStatus::failed, refusal, code});
}

bool FakePlatform::take_fault(Op op, Handle handle, Fault* hit) {
  bool found = false;
  for (Fault& fault : faults_) {
    if (fault.op != op || (fault.handle != kAnyHandle && fault.handle != handle)) continue;
    // The count must come first in the condition: each matching fault counts the call even after
    // another has hit. With faults planned for openings 1 and 4, the second has seen one call when
    // the first fires. If two fall due together, the one added first wins and the other is spent.
    if (++fault.seen == fault.nth && !found) {
      *hit = fault;
      found = true;
    }
  }
  return found;
}

std::vector<std::string> FakePlatform::writes_to(Handle handle) const {
  std::vector<std::string> calls;
  for (const WriteCall& call : writes)
    if (call.handle == handle) calls.push_back(call.bytes);
  return calls;
}

std::string FakePlatform::output() const {
  const auto it = delivered_.find(kStandardOutput);
  return it == delivered_.end() ? std::string() : it->second;
}

std::string FakePlatform::error() const {
  const auto it = delivered_.find(kStandardError);
  return it == delivered_.end() ? std::string() : it->second;
}

// Throws for a handle that is not an open file, such as a stream or a closed one.
std::int64_t FakePlatform::position(Handle handle) const { return handles_.at(handle).position; }

// Streams and standard channels are not counted; a file whose close was made to fail still is.
std::size_t FakePlatform::open_file_count() const { return handles_.size(); }

CommandLine FakePlatform::command_line() { return command; }

NameRules FakePlatform::name_rules() { return rules; }

// Uses fold, not key_of, so the path keeps the letter case that failure messages then show. On
// false, *path is left alone.
bool FakePlatform::full_path(const std::string& name, std::string* path) {
  full_path_requests.push_back(name);
  if (name.empty()) return false;
  *path = fold(name);
  return true;
}

std::string FakePlatform::long_name(const std::string& full) {
  return std::string(kLongPrefix) + full;
}

Attributes FakePlatform::attributes(const std::string& name) {
  Attributes attributes;
  // Needed before the lookup, because an empty name would fold to the current directory.
  if (name.empty()) return attributes;
  const File* file = find(name);
  if (file == nullptr) return attributes;
  attributes.exists = true;
  attributes.directory = file->directory;
  attributes.read_only = file->read_only;
  return attributes;
}

// Every check comes before the file is created or emptied, so a refused opening changes nothing
// but the log of names and the fault counts.
OpenResult FakePlatform::open(const std::string& name, Access access, Sharing sharing,
                              Creation creation) {
  opened_names.push_back(name);
  Fault fault{};
  if (take_fault(Op::open, kAnyHandle, &fault)) return refused(fault.refusal, fault.code);
  if (name.empty()) return refused(Refusal::path_not_found, 3);
  // Measures the name as passed, before folding. With a limit of 260, 260 characters pass and 261
  // are refused; a limit of 0 turns the check off, and the long prefix gets round it.
  if (rules.path_limit != 0 && name.size() > rules.path_limit && !starts_with(name, kLongPrefix))
    return refused(Refusal::name_too_long, 206);
  const std::string key = key_of(name);
  const bool writing = access != Access::read;
  auto it = files_.find(key);
  if (it == files_.end()) {
    if (creation != Creation::open_always) return refused(Refusal::file_not_found, 2);
  } else if (it->second.directory || (writing && it->second.read_only && !privileged)) {
    return refused(Refusal::access_denied, 5);
  }
  for (const auto& entry : handles_) {
    const OpenHandle& held = entry.second;
    if (held.key != key) continue;
    const bool held_writes = held.access != Access::read;
    // Sharing is checked both ways: a writer needs every earlier handle on the file to share
    // writing, and an earlier writer needs the newcomer to share it. Readers never conflict. A
    // file held for writing with Sharing::read can still be opened for reading with
    // Sharing::read_write.
    if ((writing && held.sharing != Sharing::read_write) ||
        (held_writes && sharing != Sharing::read_write))
      return refused(Refusal::sharing_violation, 32);
  }
  if (it == files_.end()) it = files_.emplace(key, File()).first;
  if (creation == Creation::truncate_existing) it->second.bytes.clear();
  OpenResult result;
  result.handle = next_handle_++;
  handles_[result.handle] = OpenHandle{key, access, sharing, 0};
  return result;
}

Handle FakePlatform::standard_channel(StandardChannel channel) {
  // Relies on the enumerators numbering the channels 0 to 2 in the order of the array.
  return standard_handles[static_cast<int>(channel)];
}

Handle FakePlatform::open_console_output() { return kConsoleScreen; }

ChannelKind FakePlatform::kind_of(Handle handle) {
  const auto kind = kinds.find(handle);
  if (kind != kinds.end()) return kind->second;
  // Comes before the stream lookup because standard input has a queue too and would otherwise
  // count as a pipe.
  if (handle >= kStandardInput && handle <= kConsoleScreen) return ChannelKind::console;
  if (handles_.count(handle) != 0) return ChannelKind::disk;
  if (streams_.count(handle) != 0) return ChannelKind::pipe;
  return ChannelKind::other;
}

IoResult FakePlatform::read(Handle handle, char* buffer, std::size_t size) {
  read_sizes.push_back(size);
  Fault fault{};
  if (take_fault(Op::read, handle, &fault)) return io(fault.status, 0, fault.code);
  const auto stream = streams_.find(handle);
  if (stream != streams_.end()) {
    std::deque<std::string>& chunks = stream->second;
    // An exhausted queue reads as end of input: ok with 0 bytes.
    if (chunks.empty()) return io(IoStatus::ok);
    const std::size_t n = std::min(size, chunks.front().size());
    std::memcpy(buffer, chunks.front().data(), n);
    // The rest of the chunk stays at the front: "abcdef" read with size 4 gives "abcd", then "ef",
    // never joined with the next chunk.
    chunks.front().erase(0, n);
    if (chunks.front().empty()) chunks.pop_front();
    return io(IoStatus::ok, n);
  }
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return io(IoStatus::invalid_handle, 0, 6);
  OpenHandle& held = open->second;
  if (held.access == Access::write) return io(IoStatus::failed, 0, 5);
  const std::string& bytes = files_.at(held.key).bytes;
  // The position can lie past the end, after move_position or a cut through another handle.
  // Without the min, the unsigned subtraction below would wrap.
  const std::size_t at = std::min(bytes.size(), static_cast<std::size_t>(held.position));
  const std::size_t n = std::min({size, file_read_limit, bytes.size() - at});
  std::memcpy(buffer, bytes.data() + at, n);
  held.position += static_cast<std::int64_t>(n);
  return io(IoStatus::ok, n);
}

IoResult FakePlatform::write(Handle handle, const char* buffer, std::size_t size) {
  writes.push_back({handle, std::string(buffer, size)});
  Fault fault{};
  if (take_fault(Op::write, handle, &fault)) return io(fault.status, 0, fault.code);
  if (handle == kStandardOutput || handle == kStandardError || handle == kConsoleScreen) {
    delivered_[handle].append(buffer, size);
    return io(IoStatus::ok, size);
  }
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return io(IoStatus::invalid_handle, 0, 6);
  OpenHandle& held = open->second;
  if (held.access == Access::read) return io(IoStatus::failed, 0, 5);
  std::string& bytes = files_.at(held.key).bytes;
  const std::size_t at = static_cast<std::size_t>(held.position);
  // Grows the file only when needed; bytes beyond the written range survive. Writing 3 bytes at
  // position 10 of a 4-byte file makes it 13 long, with zero bytes at 4 to 9.
  if (bytes.size() < at + size) bytes.resize(at + size);
  bytes.replace(at, size, buffer, size);
  held.position += static_cast<std::int64_t>(size);
  return io(IoStatus::ok, size);
}

IoResult FakePlatform::truncate(Handle handle) {
  Fault fault{};
  if (take_fault(Op::truncate, handle, &fault)) return io(fault.status, 0, fault.code);
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return io(IoStatus::invalid_handle, 0, 6);
  if (open->second.access == Access::read) return io(IoStatus::failed, 0, 5);
  std::string& bytes = files_.at(open->second.key).bytes;
  // Cuts at the current position and never lengthens the file.
  bytes.resize(std::min(bytes.size(), static_cast<std::size_t>(open->second.position)));
  return io(IoStatus::ok);
}

IoResult FakePlatform::move_position(Handle handle, std::int64_t delta) {
  Fault fault{};
  if (take_fault(Op::move_position, handle, &fault)) return io(fault.status, 0, fault.code);
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return io(IoStatus::failed, 0, 1);  // a pipe has no position
  // Stops at the start but has no upper bound; read and write cope with a position past the end.
  open->second.position = std::max<std::int64_t>(0, open->second.position + delta);
  return io(IoStatus::ok);
}

IoResult FakePlatform::close(Handle handle) {
  Fault fault{};
  if (take_fault(Op::close, handle, &fault)) return io(fault.status, 0, fault.code);
  if (handles_.erase(handle) != 0 || streams_.erase(handle) != 0) return io(IoStatus::ok);
  return io(IoStatus::invalid_handle, 0, 6);
}

bool FakePlatform::system_message(std::uint32_t code, std::string* text) {
  if (!messages_known) return false;
  *text = "fake message " + std::to_string(code);
  return true;
}

bool FakePlatform::walk_stack(int, std::vector<StackFrame>* frames) {
  if (!walk_starts) return false;
  *frames = stack_frames;
  return true;
}

void FakePlatform::watch_console_events(ConsoleEventHandler handler) { event_handler = handler; }

void FakePlatform::wait_forever() { throw WaitForever(); }

void FakePlatform::exit_process(int status) { throw ProcessExit{status}; }

void start_clean(FakePlatform& fake) {
  use_platform(&fake);
  // Both console channels are attached once per process; the fake's standard handles have
  // the same numbers in every fake, and the input source is attached again here.
  OpenFile& console = console_output();
  // Set directly rather than through standard_channel, so a test's changes to standard_handles do
  // not reach this record.
  console.handle = FakePlatform::kStandardOutput;
  console.open = true;
  attach_source(console_input(), kUnitConsoleInput, kConsoleInputName,
                FakePlatform::kStandardInput, Feed::console);
  // The records are overwritten, not closed: a handle left in them may belong to the fake of an
  // earlier test.
  input_file() = OpenFile();
  output_file() = OpenFile();
  input_source() = LineSource();
  forget_the_end();
}

Field field_of(std::string_view text) {
  Field field;
  fill_field(field, text);
  return field;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find("\r\n")); }

std::string leading_lines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int i = 0; i < count && end < text.size(); ++i) {
    const std::size_t line_end = text.find("\r\n", end);
    // Steps over the CR LF, so "a\r\nb\r\n" with a count of 1 ends at 3. A count beyond the last
    // line gives the whole text.
    end = line_end == std::string::npos ? text.size() : line_end + 2;
  }
  return text.substr(0, end);
}

}  // namespace vesmor
