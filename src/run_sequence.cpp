// The four stages of a run, in order: banner, paths, copy, finish.
#include "run_sequence.h"

#include <string>

#include "command_line.h"
#include "dialogue.h"
#include "file_access.h"
#include "line_filter.h"
#include "line_input.h"
#include "line_output.h"

namespace vesmor {
namespace {

// Prints the banner, takes both paths from the first argument or asks for them, then opens the
// input, creates the output and filters the lines across. The two files, the console and the line
// source are shared objects reached through accessor functions, so input must be opened before it
// is attached as the source.
constexpr std::string_view kSuffix = "_new.fch";

void write_banner() {
  OpenFile& console = console_output();
  write_plain(console,
              " vesmor: Reducing size of fch/fchk file produced by TDDFT task of Gaussian "
              "(since G16 C.01)");
  write_message("Written by the vesmor authors, vesmor@users.noreply.invalid, 2026-12-25");
  write_message("Described in the README of the vesmor sources");
  write_separator();
  write_message("The following two fields will be removed from fch/fchk file:");
  write_message("Excited state densities");
  write_message("G to E trans densities");
}

bool is_blank(const Path& path) { return texts_equal(path.data(), kFieldLength, " ", 1); }

std::string echo(std::string_view label, const Path& path) {
  std::string line(label);
  line.append(trimmed(path));
  return line;
}

}  // namespace

Path derive_output_path(const Path& argument) {
  int last_dot = 0;
  for (int i = 0; i < kFieldLength; ++i)
    if (argument[i] == '.') last_dot = i + 1;
  // last_dot counts from 1, with 0 for no dot: "a.b.fch" gives last_dot 4 and kept 3, hence
  // "a.b_new.fch". Without a dot, or with one only in first place, the name is just the suffix.
  const int kept = last_dot > 1 ? last_dot - 1 : 0;
  std::string name(argument.data(), static_cast<std::size_t>(kept));
  name.append(kSuffix);
  Path output;
  fill_field(output, name);
  return output;
}

int reducer_main() {
  write_banner();

  Path argument;
  first_argument(argument);
  Path input_path;
  Path output_path;
  if (!is_blank(argument)) {
    input_path = argument;
    output_path = derive_output_path(argument);
    OpenFile& console = console_output();
    write_plain(console, echo(" Input file: ", input_path), true);
    write_plain(console, echo(" Output file: ", output_path));
  } else {
    ask_input_path(input_path);
    ask_output_path(output_path);
  }

  write_message("Processing...");
  // The input comes first, so a failure to open it ends the process before the output is created.
  open_input(input_path);
  OpenFile& input = input_file();
  attach_source(input_source(), input.unit, input.name, input.handle, Feed::blocks);
  create_output(output_path);
  filter_lines(input_source(), output_file());

  close_file(input_file());
  close_file(output_file());
  write_message("Finished!");
  // The argument is read afresh; blank again means the paths were asked for, and only then does
  // the run wait for Enter.
  first_argument(argument);
  if (is_blank(argument)) wait_for_enter();
  return 0;
}

}  // namespace vesmor
