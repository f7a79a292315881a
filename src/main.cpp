// The program's entry: console events are taken before anything is written, the command
// line is split once, and the run's status becomes the process's.
#include "command_line.h"
#include "failure.h"
#include "platform.h"
#include "run_sequence.h"

int main(int argc, char** argv) {
  vesmor::Platform& os = vesmor::system_platform(argc, argv);
  vesmor::use_platform(&os);
  os.watch_console_events(&vesmor::handle_console_event);
  vesmor::start_argument_list(os.command_line());
  vesmor::finish_run(vesmor::reducer_main());
}
