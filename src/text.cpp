// Blank-filled fields and the blank-aware comparisons.
#include "text.h"

#include <algorithm>
#include <cstring>

namespace vesmor {

void fill_field(Field& field, std::string_view text) {
  const std::size_t n = std::min(text.size(), field.size());
  if (n > 0) std::memcpy(field.data(), text.data(), n);  // an empty view may hold no pointer
  std::memset(field.data() + n, ' ', field.size() - n);
}

int trimmed_length(const char* text, int length) {
  // Eight blanks at a time: a kept line is most often far shorter than its field.
  while (length >= 8 && std::memcmp(text + length - 8, "        ", 8) == 0) length -= 8;
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

bool texts_equal(const char* a, int a_length, const char* b, int b_length) {
  const int common = std::min(a_length, b_length);
  if (std::memcmp(a, b, static_cast<std::size_t>(common)) != 0) return false;
  const char* rest = a_length > b_length ? a : b;
  const int rest_length = std::max(a_length, b_length);
  for (int i = common; i < rest_length; ++i)
    if (rest[i] != ' ') return false;
  return true;
}

}  // namespace vesmor
