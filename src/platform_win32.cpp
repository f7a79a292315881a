// The Platform interface on Win32: each operation is one or a few calls of the ANSI Win32
// API, and every error the system gives is turned into the program's terms right after the
// failing call. Bytes and names pass through as they are; nothing is converted.
//
// Divisions, marked below: start-up; files and standard channels; messages and the call
// stack; console events and the end of the process.
#include "platform.h"
#include "text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX  // the C++ library may have set it already
#define NOMINMAX
#endif
#include <windows.h>
#include <dbghelp.h>

#include <algorithm>
#include <new>

namespace vesmor {
namespace {

// --- Files and standard channels ---

constexpr DWORD kMaxChunk = 0xFFFFFFFF;

HANDLE native(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
Handle wrap(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

Refusal refusal_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return Refusal::file_not_found;
    case ERROR_PATH_NOT_FOUND: return Refusal::path_not_found;
    case ERROR_TOO_MANY_OPEN_FILES: return Refusal::too_many_open_files;
    case ERROR_ACCESS_DENIED: return Refusal::access_denied;
    case ERROR_WRITE_PROTECT: return Refusal::write_protected;
    case ERROR_INVALID_DRIVE: return Refusal::invalid_drive;
    case ERROR_BAD_UNIT: return Refusal::bad_unit;
    case ERROR_INVALID_NAME: return Refusal::invalid_name;
    case ERROR_BAD_PATHNAME: return Refusal::bad_path_name;
    case ERROR_FILENAME_EXCED_RANGE: return Refusal::name_too_long;
    case ERROR_SHARING_VIOLATION: return Refusal::sharing_violation;
    default: return Refusal::other;
  }
}

// The result of a call that returned FALSE, read from the error it left.
IoResult failure(std::size_t count = 0) {
  IoResult result;
  result.status = IoStatus::failed;
  result.count = count;
  result.code = GetLastError();
  return result;
}

// A read or write refused for an invalid handle means a standard channel that is closed or
// absent, which the program tells apart from other errors.
IoResult transfer_failure(std::size_t count = 0) {
  IoResult result = failure(count);
  if (result.code == ERROR_INVALID_HANDLE) result.status = IoStatus::invalid_handle;
  return result;
}

DWORD access_of(Access access) {
  switch (access) {
    case Access::read: return GENERIC_READ;
    case Access::write: return GENERIC_WRITE;
    case Access::read_write: return GENERIC_READ | GENERIC_WRITE;
  }
  return 0;
}

DWORD sharing_of(Sharing sharing) {
  return sharing == Sharing::read ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
}

DWORD creation_of(Creation creation) {
  switch (creation) {
    case Creation::open_existing: return OPEN_EXISTING;
    case Creation::open_always: return OPEN_ALWAYS;
    case Creation::truncate_existing: return TRUNCATE_EXISTING;
  }
  return OPEN_EXISTING;
}

// --- Messages and the call stack ---

// The file name and extension of the module whose image holds `address`.
std::string module_of(DWORD64 address, std::string* path) {
  MEMORY_BASIC_INFORMATION memory;
  if (VirtualQuery(reinterpret_cast<void*>(address), &memory, sizeof memory) == 0 ||
      memory.AllocationBase == nullptr)
    return "Unknown";  // a null module would name the executable
  const DWORD n = GetModuleFileNameA(static_cast<HMODULE>(memory.AllocationBase), &(*path)[0],
                                     static_cast<DWORD>(path->size()));
  if (n == 0) return "Unknown";
  const std::string name(path->data(), n);
  return name.substr(name.find_last_of('\\') + 1);
}

// --- Console events and the end of the process ---

ConsoleEventHandler console_handler = nullptr;
volatile LONG event_taken = 0;  // set before the handler starts ending the process

BOOL WINAPI console_routine(DWORD event) {
  ConsoleEvent mapped = ConsoleEvent::other;
  if (event == CTRL_C_EVENT) mapped = ConsoleEvent::control_c;
  else if (event == CTRL_BREAK_EVENT) mapped = ConsoleEvent::control_break;
  else if (event == CTRL_CLOSE_EVENT) mapped = ConsoleEvent::close;
  if (mapped != ConsoleEvent::other) InterlockedExchange(&event_taken, 1);
  return console_handler != nullptr && console_handler(mapped) ? TRUE : FALSE;
}

// A console read that Ctrl-C or Ctrl-Break cuts short comes back empty or aborted, and the
// system may start the handler's thread only after that. Such a read is not the end of the
// input: give the event a moment to arrive and, when it does, leave the ending to its handler.
void hold_back_if_interrupted(HANDLE handle, const IoResult& result) {
  const bool cut_short = (result.status == IoStatus::end && result.code == 0) ||
                         result.code == ERROR_OPERATION_ABORTED;
  DWORD mode = 0;
  if (!cut_short || !GetConsoleMode(handle, &mode)) return;
  for (int waited = 0; waited < 500; waited += 10) {
    if (event_taken != 0) {
      for (;;) Sleep(INFINITE);
    }
    Sleep(10);
  }
}

class Win32Platform final : public Platform {
 public:
  // --- Start-up ---

  CommandLine command_line() override {
    CommandLine line;
    line.whole = true;
    line.text = GetCommandLineA();
    return line;
  }

  // --- Files and standard channels ---

  NameRules name_rules() override {
    NameRules rules;
    rules.device_names = true;
    rules.path_limit = MAX_PATH;
    return rules;
  }

  bool full_path(const std::string& name, std::string* path) override {
    std::string buffer(MAX_PATH, '\0');
    for (;;) {
      const DWORD n = GetFullPathNameA(name.c_str(), static_cast<DWORD>(buffer.size()),
                                       &buffer[0], nullptr);
      if (n == 0) return false;
      if (n < buffer.size()) {
        buffer.resize(n);
        *path = buffer;
        return true;
      }
      buffer.resize(n);  // too small: n is the size needed, its NUL included
    }
  }

  std::string long_name(const std::string& full_path) override {
    if (starts_with(full_path, "\\\\?\\") || starts_with(full_path, "\\\\.\\")) return full_path;
    if (starts_with(full_path, "\\\\")) return "\\\\?\\UNC\\" + full_path.substr(2);
    if (full_path.size() >= 3 && full_path[1] == ':' && full_path[2] == '\\')
      return "\\\\?\\" + full_path;
    return full_path;
  }

  Attributes attributes(const std::string& name) override {
    Attributes result;
    const DWORD bits = GetFileAttributesA(name.c_str());
    if (bits == INVALID_FILE_ATTRIBUTES) return result;
    result.exists = true;
    result.directory = (bits & FILE_ATTRIBUTE_DIRECTORY) != 0;
    result.read_only = (bits & FILE_ATTRIBUTE_READONLY) != 0;
    return result;
  }

  OpenResult open(const std::string& name, Access access, Sharing sharing,
                  Creation creation) override {
    const HANDLE handle = CreateFileA(name.c_str(), access_of(access), sharing_of(sharing),
                                      nullptr, creation_of(creation), FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    OpenResult result;
    if (handle == INVALID_HANDLE_VALUE) {
      result.code = GetLastError();
      result.refusal = refusal_of(result.code);
      return result;
    }
    result.handle = wrap(handle);
    return result;
  }

  Handle standard_channel(StandardChannel channel) override {
    DWORD which = STD_INPUT_HANDLE;
    if (channel == StandardChannel::output) which = STD_OUTPUT_HANDLE;
    if (channel == StandardChannel::error) which = STD_ERROR_HANDLE;
    const HANDLE handle = GetStdHandle(which);
    // A null handle (no channel at all) goes back as 0: writes on it fail as invalid.
    return handle == INVALID_HANDLE_VALUE ? kInvalidHandle : wrap(handle);
  }

  Handle open_console_output() override {
    const HANDLE handle = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      0, nullptr);
    return handle == INVALID_HANDLE_VALUE ? kInvalidHandle : wrap(handle);
  }

  ChannelKind kind_of(Handle handle) override {
    switch (GetFileType(native(handle))) {
      case FILE_TYPE_CHAR: {
        DWORD mode;
        return GetConsoleMode(native(handle), &mode) ? ChannelKind::console : ChannelKind::other;
      }
      case FILE_TYPE_DISK: return ChannelKind::disk;
      case FILE_TYPE_PIPE: return ChannelKind::pipe;
      default: return ChannelKind::other;
    }
  }

  IoResult read(Handle handle, char* buffer, std::size_t size) override {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, kMaxChunk));
    DWORD got = 0;
    IoResult result;
    if (!ReadFile(native(handle), buffer, wanted, &got, nullptr)) {
      result = transfer_failure();
      if (result.code == ERROR_BROKEN_PIPE || result.code == ERROR_HANDLE_EOF)
        result.status = IoStatus::end;
      hold_back_if_interrupted(native(handle), result);
      return result;
    }
    result.status = got == 0 ? IoStatus::end : IoStatus::ok;
    result.count = got;
    if (got == 0) hold_back_if_interrupted(native(handle), result);
    return result;
  }

  IoResult write(Handle handle, const char* buffer, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, kMaxChunk));
      DWORD written = 0;
      if (!WriteFile(native(handle), buffer + done, chunk, &written, nullptr))
        return transfer_failure(done);
      if (written == 0) {  // no error and no progress: it would never finish
        IoResult result;
        result.status = IoStatus::failed;
        result.count = done;
        return result;
      }
      done += written;
    }
    IoResult result;
    result.count = done;
    return result;
  }

  IoResult truncate(Handle handle) override {
    return SetEndOfFile(native(handle)) ? IoResult{} : failure();
  }

  IoResult move_position(Handle handle, std::int64_t delta) override {
    LARGE_INTEGER distance;
    distance.QuadPart = delta;
    return SetFilePointerEx(native(handle), distance, nullptr, FILE_CURRENT) ? IoResult{}
                                                                              : failure();
  }

  IoResult close(Handle handle) override {
    return CloseHandle(native(handle)) ? IoResult{} : failure();
  }

  // --- Messages and the call stack ---

  bool system_message(std::uint32_t code, std::string* text) override {
    char buffer[1024];
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, buffer, sizeof buffer, nullptr);
    if (n == 0) return false;
    text->assign(buffer, n);
    return true;
  }

  // Kept out of line: the count of frames to pass over assumes this frame is the first.
  [[gnu::noinline]] bool walk_stack(int skip, std::vector<StackFrame>* frames) override {
    using CaptureContext = VOID(WINAPI*)(PCONTEXT);
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const FARPROC found = ntdll ? GetProcAddress(ntdll, "RtlCaptureContext") : nullptr;
    if (found == nullptr) return false;
    const auto capture =
        reinterpret_cast<CaptureContext>(reinterpret_cast<void (*)()>(found));

    const HANDLE process = GetCurrentProcess();
    if (!SymInitialize(process, nullptr, TRUE)) return false;

    CONTEXT context = {};
    context.ContextFlags = CONTEXT_FULL;
    capture(&context);
    STACKFRAME64 frame = {};
    frame.AddrPC.Offset = context.Rip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrStack.Offset = context.Rsp;
    frame.AddrStack.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = context.Rbp;
    frame.AddrFrame.Mode = AddrModeFlat;

    const HANDLE thread = GetCurrentThread();
    int to_skip = skip + 1;  // this function's own frame comes first
    try {
      std::string path(32768, '\0');
      while (StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, thread, &frame, &context, nullptr,
                         SymFunctionTableAccess64, SymGetModuleBase64, nullptr)) {
        const DWORD64 address = frame.AddrPC.Offset;
        if (address == 0) break;
        if (to_skip > 0) {
          --to_skip;
        } else {
          StackFrame row;
          row.module = module_of(address, &path);
          row.address = address;
          frames->push_back(row);
        }
        if (frame.AddrReturn.Offset == 0) break;
      }
    } catch (const std::bad_alloc&) {
      // Out of memory in the middle of a failure report: keep the frames listed so far.
    }
    SymCleanup(process);
    return true;
  }

  // --- Console events and the end of the process ---

  void watch_console_events(ConsoleEventHandler handler) override {
    console_handler = handler;
    SetConsoleCtrlHandler(console_routine, TRUE);
  }

  [[noreturn]] void wait_forever() override {
    for (;;) Sleep(INFINITE);
  }

  [[noreturn]] void exit_process(int status) override {
    ExitProcess(static_cast<UINT>(status));
  }
};

}  // namespace

// Windows never hands a newly opened file the place of a closed standard channel, so
// there is nothing to guard here, and the command line is read whole from the system.
Platform& system_platform(int, char**) {
  static Win32Platform instance;
  return instance;
}

}  // namespace vesmor
