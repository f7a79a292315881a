// Splitting the command line and handing out its first argument.
#include "command_line.h"

namespace vesmor {
namespace {

// Stays empty until start_argument_list assigns it, so first_argument called earlier behaves as if
// no argument was given.
std::vector<std::string> g_arguments;

bool is_separator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> split_command_line(std::string_view text) {
  std::vector<std::string> items;
  std::size_t i = 0;
  const std::size_t n = text.size();
  for (;;) {
    while (i < n && is_separator(text[i])) ++i;
    // Blanks at the end of the text stop here, before an empty item could be added.
    if (i == n) break;
    std::string item;
    bool quoted = false;
    bool just_closed = false;  // the previous character closed a quoted stretch
    for (; i < n; ++i) {
      const char c = text[i];
      if (quoted) {
        if (c == '"') {
          quoted = false;
          just_closed = true;
        } else {
          item += c;
        }
        continue;
      }
      if (c == '"') {
        // The literal quote does not reopen the stretch, so blanks after it separate again: "a
        // b""c d" gives the items a b"c and d.
        if (just_closed) {
          item += c;
          just_closed = false;
        } else {
          quoted = true;
        }
        continue;
      }
      if (is_separator(c)) break;
      item += c;
      just_closed = false;
    }
    // Pushed even when empty, so "" counts as an argument; an unclosed quote takes everything up
    // to the end of the text.
    items.push_back(std::move(item));
  }
  return items;
}

void start_argument_list(const CommandLine& command_line) {
  g_arguments = command_line.whole ? split_command_line(command_line.text) : command_line.items;
}

void first_argument(Path& path) {
  fill_field(path, g_arguments.size() > 1 ? std::string_view(g_arguments[1]) : std::string_view());
}

}  // namespace vesmor
