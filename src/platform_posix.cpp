// The platform on POSIX systems. It gives the program the meaning the Windows calls have:
// full paths folded by text alone, a read-only attribute from the write bits, directories
// refused as access denied, an output refused while the same file is held as the input, the
// sharing rules towards other processes as file locks, standard channels that were closed at
// start kept closed, and the console events (SIGINT, SIGQUIT, SIGHUP) taken on a thread of
// their own, which also end a terminal read that a hang-up cuts short. Names are paths only:
// there are no device names and no path-length limit.
//
// Divisions, marked below: start-up; files and standard channels; messages and the call
// stack; console events and the end of the process.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform.h"

namespace vesmor {
namespace {

// --- Files and standard channels ---

const char* const kStandardPaths[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};

// A file the program holds open, for the sharing rules between its own openings.
struct Held {
  dev_t device;
  ino_t inode;
  int fd;
  bool writes;
  bool shares_writing;
};

Refusal refusal_of(int error) {
  switch (error) {
    case ENOENT: return Refusal::file_not_found;
    case ENOTDIR: return Refusal::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR: return Refusal::access_denied;
    case EROFS: return Refusal::write_protected;
    case ENAMETOOLONG: return Refusal::name_too_long;
    case EMFILE:
    case ENFILE: return Refusal::too_many_open_files;
    default: return Refusal::other;
  }
}

OpenResult refused(Refusal refusal, int error) {
  OpenResult result;
  result.refusal = refusal;
  result.code = static_cast<std::uint32_t>(error);
  return result;
}

IoResult io_failure(int error) {
  IoResult result;
  result.status = error == EBADF ? IoStatus::invalid_handle : IoStatus::failed;
  result.code = static_cast<std::uint32_t>(error);
  return result;
}

// The sharing rules towards other processes, as open-file-description locks on the whole file,
// which other runs (and other programs that lock) respect. A file opened to be written or
// emptied takes it for itself. An existing file opened to be read (the input, which is opened
// for writing too but never written) keeps writers out, unless it lets others write. Gives 0,
// or the error of a lock that could not be had; a file system without locks goes without.
int take_lock(int fd, Access access, Sharing sharing, Creation creation) {
  struct flock lock = {};
  if (access != Access::read && creation != Creation::open_existing)
    lock.l_type = F_WRLCK;
  else if (sharing == Sharing::read)
    lock.l_type = F_RDLCK;
  else
    return 0;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  const int error = errno;
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL ? 0 : error;
}

// --- Console events and the end of the process ---

// Ctrl-C, Ctrl-Break and the closing of the window.
const int kConsoleSignals[] = {SIGINT, SIGQUIT, SIGHUP};

// The events taken, blocked in every thread so that only the waiting thread takes them.
sigset_t console_events() {
  sigset_t events;
  sigemptyset(&events);
  for (int signal_number : kConsoleSignals) sigaddset(&events, signal_number);
  return events;
}

std::atomic<bool> g_event_taken{false};  // set before the handler starts ending the process

bool event_pending() {
  if (g_event_taken.load()) return true;
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int signal_number : kConsoleSignals)
    if (sigismember(&pending, signal_number) == 1) return true;
  return false;
}

// A terminal that hangs up fails the waiting read with EIO, or ends it, at the moment the
// kernel raises SIGHUP, and the read may come back before the event is taken. Such a read is
// not the end of the input: give the event a moment to arrive and, when it does, leave the
// ending to its handler.
void hold_back_if_interrupted(int fd) {
  // A terminal that has hung up already answers the test with EIO.
  if (isatty(fd) != 1 && errno != EIO) return;
  for (int waited = 0; waited < 500; waited += 10) {
    if (event_pending()) {
      for (;;) pause();
    }
    usleep(10000);
  }
}

// --- Messages and the call stack ---

// strerror_r comes in two shapes; take whichever the C library has.
[[maybe_unused]] const char* message_of(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* message_of(const char* result, const char*) { return result; }

class PosixPlatform final : public Platform {
 public:
  // --- Start-up ---

  PosixPlatform(int argc, char** argv) {
    // A closed standard channel's descriptor would be handed to the next file opened, and
    // console lines would then be written into it: hold it with /dev/null, and treat the
    // channel as absent.
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
        if (::open("/dev/null", O_RDWR) == fd) absent_[fd] = true;
      }
    }
    // A pipe without a reader must fail the write, not end the process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < argc; ++i) arguments_.emplace_back(argv[i]);
  }

  CommandLine command_line() override {
    CommandLine line;
    line.items = arguments_;
    return line;
  }

  // --- Files and standard channels ---

  // Every name is a path: the system's devices have their own, and no length limit applies
  // but the system's.
  NameRules name_rules() override { return NameRules(); }

  bool full_path(const std::string& name, std::string* path) override {
    if (name.empty()) return false;
    std::string joined;
    if (name[0] != '/') {
      std::vector<char> cwd(256);
      while (getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) return false;
        cwd.resize(cwd.size() * 2);
      }
      joined = cwd.data();
      joined += '/';
    }
    joined += name;
    // Fold "." and ".." by text, as the Windows call does: links are not followed.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
      std::size_t slash = joined.find('/', start);
      if (slash == std::string::npos) slash = joined.size();
      const std::string part = joined.substr(start, slash - start);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      start = slash + 1;
    }
    std::string folded;
    for (const std::string& part : parts) folded += "/" + part;
    if (folded.empty() || name.back() == '/') folded += '/';
    *path = folded;
    return true;
  }

  std::string long_name(const std::string& full_path) override { return full_path; }

  Attributes attributes(const std::string& name) override {
    Attributes attributes;
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return attributes;
    attributes.exists = true;
    attributes.directory = S_ISDIR(st.st_mode);
    attributes.read_only = S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
    return attributes;
  }

  OpenResult open(const std::string& name, Access access, Sharing sharing,
                  Creation creation) override {
    // Standard input, output and error by their paths are those channels themselves: a file
    // that standard output was sent to is written on where it stands, not opened again from
    // its start and cut.
    for (int fd = 0; fd <= 2; ++fd) {
      if (name != kStandardPaths[fd]) continue;
      const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      if (copy < 0) return refused(refusal_of(errno), errno);
      OpenResult result;
      result.handle = copy;
      return result;
    }
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return refused(Refusal::access_denied, EISDIR);
      // A FIFO opened for both directions would count as one of its own readers and writers:
      // the input never sees its end, the output never waits for a reader nor sees it leave.
      // The input is refused here, so that it is opened for reading only; the output is
      // opened for writing only, and never for reading, which would wait for a writer.
      if (S_ISFIFO(st.st_mode)) {
        if (creation == Creation::open_existing) {
          if (access == Access::read_write) return refused(Refusal::access_denied, EACCES);
        } else {
          if (access == Access::read) return refused(Refusal::access_denied, EACCES);
          access = Access::write;
        }
      }
    }

    int flags = O_CLOEXEC | O_NOCTTY;
    flags |= access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
    if (creation == Creation::open_always) flags |= O_CREAT;
    int fd;
    do fd = ::open(name.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return refused(refusal_of(errno), errno);

    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const bool writes = access != Access::read;
      const bool shares_writing = sharing == Sharing::read_write;
      std::lock_guard<std::mutex> lock(mutex_);
      for (const Held& held : held_) {
        if (held.device != st.st_dev || held.inode != st.st_ino) continue;
        if ((writes && !held.shares_writing) || (held.writes && !shares_writing)) {
          ::close(fd);
          return refused(Refusal::sharing_violation, EBUSY);
        }
      }
      const int lock_error = take_lock(fd, access, sharing, creation);
      if (lock_error != 0) {
        ::close(fd);
        return refused(lock_error == EAGAIN || lock_error == EACCES ? Refusal::sharing_violation
                                                                    : refusal_of(lock_error),
                       lock_error);
      }
      if (creation == Creation::truncate_existing && ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return refused(refusal_of(error), error);
      }
      held_.push_back({st.st_dev, st.st_ino, fd, writes, shares_writing});
    }
    OpenResult result;
    result.handle = fd;
    return result;
  }

  Handle standard_channel(StandardChannel channel) override {
    const int fd = channel == StandardChannel::input ? 0 : channel == StandardChannel::output ? 1 : 2;
    return absent_[fd] ? kInvalidHandle : fd;
  }

  // The console of a POSIX process is its standard output; there is no other to open.
  Handle open_console_output() override { return kInvalidHandle; }

  ChannelKind kind_of(Handle handle) override {
    const int fd = static_cast<int>(handle);
    if (isatty(fd)) return ChannelKind::console;
    struct stat st;
    if (fstat(fd, &st) != 0) return ChannelKind::other;
    if (S_ISREG(st.st_mode)) return ChannelKind::disk;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return ChannelKind::pipe;
    return ChannelKind::other;
  }

  IoResult read(Handle handle, char* buffer, std::size_t size) override {
    if (handle == kInvalidHandle) return io_failure(EBADF);
    const int fd = static_cast<int>(handle);
    ssize_t n;
    do n = ::read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      const int error = errno;
      if (error == EIO) hold_back_if_interrupted(fd);
      return io_failure(error);
    }
    if (n == 0) hold_back_if_interrupted(fd);
    IoResult result;
    result.status = n == 0 ? IoStatus::end : IoStatus::ok;
    result.count = static_cast<std::size_t>(n);
    return result;
  }

  IoResult write(Handle handle, const char* buffer, std::size_t size) override {
    if (handle == kInvalidHandle) return io_failure(EBADF);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(static_cast<int>(handle), buffer + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return io_failure(errno);
      if (n == 0) return io_failure(EIO);
      done += static_cast<std::size_t>(n);
    }
    IoResult result;
    result.count = done;
    return result;
  }

  IoResult truncate(Handle handle) override {
    const int fd = static_cast<int>(handle);
    struct stat st;
    if (fstat(fd, &st) != 0) return io_failure(errno);
    // Devices and pipes have no length to cut; they are as empty as they get.
    if (!S_ISREG(st.st_mode)) return IoResult();
    const off_t position = lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(fd, position) != 0) return io_failure(errno);
    return IoResult();
  }

  IoResult move_position(Handle handle, std::int64_t delta) override {
    if (lseek(static_cast<int>(handle), static_cast<off_t>(delta), SEEK_CUR) < 0)
      return io_failure(errno);
    return IoResult();
  }

  IoResult close(Handle handle) override {
    const int fd = static_cast<int>(handle);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t i = 0; i < held_.size(); ++i) {
        if (held_[i].fd == fd) {
          held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
    }
    // Never retried: after EINTR the descriptor is gone already.
    if (::close(fd) != 0 && errno != EINTR) return io_failure(errno);
    return IoResult();
  }

  // --- Messages and the call stack ---

  bool system_message(std::uint32_t code, std::string* text) override {
    char buffer[1024] = {0};
    const char* message = message_of(strerror_r(static_cast<int>(code), buffer, sizeof buffer),
                                     buffer);
    if (message == nullptr || *message == '\0') return false;
    *text = message;
    return true;
  }

  bool walk_stack(int skip, std::vector<StackFrame>* frames) override {
    void* addresses[128];
    const int count = backtrace(addresses, 128);
    for (int i = skip + 1; i < count; ++i) {
      if (addresses[i] == nullptr) break;
      StackFrame frame;
      frame.address = reinterpret_cast<std::uintptr_t>(addresses[i]);
      Dl_info info;
      if (dladdr(addresses[i], &info) != 0 && info.dli_fname != nullptr) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        frame.module = slash != nullptr ? slash + 1 : info.dli_fname;
      } else {
        frame.module = "Unknown";
      }
      frames->push_back(frame);
    }
    return true;
  }

  // --- Console events and the end of the process ---

  void watch_console_events(ConsoleEventHandler handler) override {
    // Blocked here, before any other thread exists, so that only the waiting thread takes
    // them and the diagnostic is never written from inside a signal handler.
    const sigset_t events = console_events();
    pthread_sigmask(SIG_BLOCK, &events, nullptr);
    std::thread([events, handler]() {
      for (;;) {
        int signal_number = 0;
        if (sigwait(&events, &signal_number) != 0) continue;
        g_event_taken.store(true);
        handler(signal_number == SIGINT    ? ConsoleEvent::control_c
                : signal_number == SIGQUIT ? ConsoleEvent::control_break
                : signal_number == SIGHUP  ? ConsoleEvent::close
                                           : ConsoleEvent::other);
      }
    }).detach();
  }

  [[noreturn]] void wait_forever() override {
    for (;;) pause();
  }

  [[noreturn]] void exit_process(int status) override { _exit(status); }

 private:
  std::vector<std::string> arguments_;
  bool absent_[3] = {false, false, false};
  std::mutex mutex_;
  std::vector<Held> held_;
};

}  // namespace

Platform& system_platform(int argc, char** argv) {
  static PosixPlatform instance(argc, argv);
  return instance;
}

}  // namespace vesmor
