// Opening and closing the two files of a run, and the existence test of the input prompt.
// The rules live here; the system calls are the platform's.
#include "file_access.h"

#include "failure.h"

namespace vesmor {
namespace {

constexpr std::string_view kLongNamePrefix = "\\\\?\\";

const DeviceRow kDevices[] = {
    {"CON", DeviceKind::standard_output, "CON", true},
    {"CONOUT$", DeviceKind::standard_output, "CONOUT$", false},
    {"USER", DeviceKind::standard_output, "CON", false},
    {"CONIN$", DeviceKind::standard_input, "CONIN$", false},
    {"ERR", DeviceKind::standard_error, "ERR", false},
    {"NUL", DeviceKind::by_name, "NUL", true},
    {"PRN", DeviceKind::by_name, "PRN", true},
    {"COM1", DeviceKind::by_name, "COM1", true},
    {"COM2", DeviceKind::by_name, "COM2", true},
    {"COM3", DeviceKind::by_name, "COM3", true},
    {"COM4", DeviceKind::by_name, "COM4", true},
    {"LPT1", DeviceKind::by_name, "LPT1", false},
    {"LPT2", DeviceKind::by_name, "LPT2", false},
    {"LPT3", DeviceKind::by_name, "LPT3", false},
    {"LPT4", DeviceKind::by_name, "LPT4", false},
    {"AUX", DeviceKind::by_name, "COM1", true},
    {"LINE", DeviceKind::by_name, "COM1", false},
};

OpenFile g_input;
OpenFile g_output;

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

StandardChannel channel_of(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::standard_input: return StandardChannel::input;
    case DeviceKind::standard_error: return StandardChannel::error;
    default: return StandardChannel::output;
  }
}

// The failure that a refusal of an opening becomes, and whether it shows the system's code.
struct RefusalFailure {
  FailureNumber number;
  bool shows_code;
};

RefusalFailure failure_for(Refusal refusal) {
  switch (refusal) {
    case Refusal::file_not_found:
    case Refusal::path_not_found: return {FailureNumber::file_not_found, false};
    case Refusal::too_many_open_files: return {FailureNumber::open_failure, false};
    case Refusal::access_denied:
    case Refusal::write_protected: return {FailureNumber::access_denied, false};
    case Refusal::invalid_drive:
    case Refusal::bad_unit: return {FailureNumber::no_such_device, false};
    case Refusal::invalid_name:
    case Refusal::bad_path_name: return {FailureNumber::file_name_error, false};
    // A sharing violation, a long name refused again, the rest.
    default: return {FailureNumber::open_failure, true};
  }
}

[[noreturn]] void fail_opening(const OpenFile& file, const OpenResult& result) {
  const RefusalFailure f = failure_for(result.refusal);
  report_failure(f.number, file.unit, file.name, f.shows_code ? result.code : 0);
}

// What an opening by name was granted, so that the output can be reopened the same way.
struct Grant {
  OpenResult result;
  Sharing sharing = Sharing::read;
  bool reading_only = false;
  bool read_only_file = false;  // the output had the read-only attribute before it was opened
};

// Read and write first; reading only when writing is refused, or when another opener holds
// the file in a way that excludes writing (it may still be being written).
Grant open_with_fallback(const std::string& name, Creation creation) {
  Platform& os = platform();
  Grant grant;
  // Asked before the opening, which may create the file without write permission.
  grant.read_only_file = creation != Creation::open_existing && os.attributes(name).read_only;
  grant.result = os.open(name, Access::read_write, Sharing::read, creation);
  const Refusal first = grant.result.refusal;
  if (first == Refusal::access_denied || first == Refusal::write_protected) {
    grant.reading_only = true;
    grant.result = os.open(name, Access::read, Sharing::read, creation);
  } else if (first == Refusal::sharing_violation) {
    grant.reading_only = true;
    grant.sharing = Sharing::read_write;
    grant.result = os.open(name, Access::read, Sharing::read_write, creation);
  }
  return grant;
}

// Opens `path` as `file` by the common rules; returns the name it was opened under and what
// was granted, or nothing for a standard channel.
bool open_by_name(OpenFile& file, int unit, const Path& path, Creation creation,
                  std::string* opened_name, Grant* grant) {
  const FileName file_name = build_file_name(path, true);
  file = OpenFile();
  file.unit = unit;
  file.name = file_name.name;
  if (file_name.device != nullptr && file_name.device->kind != DeviceKind::by_name) {
    file.to_standard_output = file_name.device->kind == DeviceKind::standard_output;
    const Handle channel = platform().standard_channel(channel_of(file_name.device->kind));
    if (channel != kInvalidHandle) {
      file.handle = channel;
      file.standard = true;
      file.open = true;
      return false;
    }
  }
  // Names beyond the system's classic limit are warned about and then opened in their long
  // form. Where there is no such limit, a name the system finds too long is an open failure.
  const std::size_t limit = platform().name_rules().path_limit;
  const bool too_long = limit != 0 && file_name.device == nullptr &&
                        file_name.name.size() > limit &&
                        !starts_with(file_name.name, kLongNamePrefix);
  std::string name = too_long ? platform().long_name(file_name.name) : file_name.name;
  if (too_long) report_warning(FailureNumber::long_path);
  *grant = open_with_fallback(name, creation);
  if (grant->result.refusal == Refusal::name_too_long && limit != 0 && !too_long) {
    // The system found it too long where the count did not: warn, and try the long form.
    report_warning(FailureNumber::long_path);
    name = platform().long_name(file_name.name);
    *grant = open_with_fallback(name, creation);
  }
  if (grant->result.refusal != Refusal::none) fail_opening(file, grant->result);
  file.handle = grant->result.handle;
  file.open = true;
  file.read_only = grant->reading_only;
  close_at_end(file.handle, file.unit, &file.name);
  *opened_name = name;
  return true;
}

}  // namespace

const DeviceRow* match_device_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  const bool has_extension = dot != std::string_view::npos && dot + 1 < name.size();
  for (const DeviceRow& row : kDevices)
    if (equal_ignoring_case(base, row.name) && (!has_extension || row.kept_with_extension))
      return &row;
  return nullptr;
}

FileName build_file_name(const Path& path, bool for_opening) {
  int begin = 0;
  while (begin < kFieldLength && path[begin] == ' ') ++begin;
  int end = kFieldLength;
  while (end > begin && (path[end - 1] == ' ' || path[end - 1] == '\0')) --end;
  const std::string trimmed(path.data() + begin, static_cast<std::size_t>(end - begin));

  // Device names, and the long-name prefix that lifts the path limit, mean something only
  // where the system has them; elsewhere they are ordinary names.
  const NameRules rules = platform().name_rules();
  FileName result;
  if (rules.device_names) result.device = match_device_name(trimmed);
  if (result.device != nullptr) {
    // Only an opening takes the device's own name; the existence test asks about the name
    // as written, so that a directory called "user" is still a directory.
    result.name = for_opening ? std::string(result.device->file_system_name)
                              : trimmed.substr(0, trimmed.rfind('.'));
    return result;
  }
  if (for_opening && rules.path_limit != 0 && starts_with(trimmed, kLongNamePrefix)) {
    result.name = trimmed;
    return result;
  }
  std::string full;
  if (platform().full_path(trimmed, &full) && full.find('?') == std::string::npos)
    result.name = full;
  else
    result.name = trimmed;
  return result;
}

bool file_exists(const Path& path) {
  const FileName file_name = build_file_name(path, false);
  const Attributes attributes = platform().attributes(file_name.name);
  if (attributes.exists) return !attributes.directory;
  return file_name.device != nullptr;
}

OpenFile& input_file() { return g_input; }
OpenFile& output_file() { return g_output; }

void open_input(const Path& path) {
  std::string name;
  Grant grant;
  open_by_name(g_input, kUnitInput, path, Creation::open_existing, &name, &grant);
}

void create_output(const Path& path) {
  std::string name;
  Grant grant;
  if (!open_by_name(g_output, kUnitOutput, path, Creation::open_always, &name, &grant)) return;
  Platform& os = platform();
  OpenFile& file = g_output;
  // A file without write permission is kept whoever runs the program, also where the system
  // granted writing anyway (to a privileged user).
  if (grant.read_only_file) report_failure(FailureNumber::write_error, file.unit, file.name);
  if (!file.read_only) {
    const IoResult cut = os.truncate(file.handle);
    if (cut.status != IoStatus::ok)
      report_failure(FailureNumber::write_error, file.unit, file.name, cut.code);
    return;
  }
  // Only reading was granted: empty the file through a handle of its own, then open it again
  // the way it was granted.
  // Handles that wrote nothing: a refused close loses nothing.
  take_back(file.handle);
  static_cast<void>(os.close(file.handle));
  file.open = false;
  const OpenResult writer = os.open(name, Access::write, grant.sharing, Creation::truncate_existing);
  if (writer.refusal != Refusal::none)
    report_failure(FailureNumber::write_error, file.unit, file.name, writer.code);
  static_cast<void>(os.close(writer.handle));
  const OpenResult reader = os.open(name, Access::read, grant.sharing, Creation::open_always);
  if (reader.refusal != Refusal::none)
    report_failure(FailureNumber::open_failure, file.unit, file.name, reader.code);
  file.handle = reader.handle;
  file.open = true;
  close_at_end(file.handle, file.unit, &file.name);
}

void close_file(OpenFile& file) {
  if (!file.open) return;
  file.open = false;
  if (file.standard) return;
  take_back(file.handle);
  const IoResult closed = platform().close(file.handle);
  if (closed.status != IoStatus::ok)
    report_failure(FailureNumber::close_error, file.unit, file.name, closed.code);
}

}  // namespace vesmor
