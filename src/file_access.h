// Files by name: the device table, turning a Path into the name the file system sees,
// the existence test, opening the input, creating or emptying the output, and closing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform.h"
#include "text.h"

namespace vesmor {

enum class DeviceKind { standard_output, standard_input, standard_error, by_name };

struct DeviceRow {
  const char* name;
  DeviceKind kind;
  const char* file_system_name;  // the name it is opened and reported under
  bool kept_with_extension;      // still a device when the name has an extension
};

/// The row of the device table that `name` stands for, or nullptr.
const DeviceRow* match_device_name(std::string_view name);

struct FileName {
  std::string name;                   // the file-system name
  const DeviceRow* device = nullptr;  // set for a device name
};

/// Turns a Path into the name handed to the file system. `for_opening` lets a name keep
/// its long-name prefix unchanged.
FileName build_file_name(const Path& path, bool for_opening);

/// True when the Path names an existing file that is not a directory, or a device.
bool file_exists(const Path& path);

/// An open file or a channel connected to a standard stream.
struct OpenFile {
  int unit = 0;
  std::string name;  // shown in every failure text about it
  Handle handle = kInvalidHandle;
  bool open = false;
  bool standard = false;             // a standard channel: never closed by the program
  bool to_standard_output = false;   // a write on an invalid handle is dropped
  bool read_only = false;            // reading only was granted
};

OpenFile& input_file();
OpenFile& output_file();

/// Opens the input file (unit 10) for reading, or ends the run with a failure.
void open_input(const Path& path);
/// Creates the output file (unit 11), or opens and empties it, or ends the run.
void create_output(const Path& path);
/// Closes a file opened by name; a standard channel stays open.
void close_file(OpenFile& file);

}  // namespace vesmor
