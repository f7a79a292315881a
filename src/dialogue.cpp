// The interactive dialogue. Every prompt is a whole line handed to the system before the
// read starts, so it is on screen when the user types; answers are never written back.
#include "dialogue.h"

#include "file_access.h"
#include "line_input.h"
#include "line_output.h"

namespace vesmor {

void ask_input_path(Path& input_path) {
  write_separator();
  write_message("Input path of loaded fch/fchk file, e.g. D:\\ruvu.fch");
  for (;;) {
    read_line_strict(console_input(), input_path);
    if (file_exists(input_path)) return;
    write_message("Cannot find the file, input again!");
  }
}

void ask_output_path(Path& output_path) {
  write_message("Input path of new fch/fchk file, e.g. D:\\vora.fch");
  read_line_strict(console_input(), output_path);
}

void wait_for_enter() {
  write_message("Press ENTER button to exit");
  skip_line(console_input());
}

}  // namespace vesmor
