// Fixed 200-character text fields, the form every path and line takes inside the program,
// the two comparisons made on them, and the small text helpers. Only character 32 counts as
// a blank.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vesmor {

constexpr int kFieldLength = 200;

/// A blank-padded field of exactly kFieldLength bytes (a Path or a Line).
using Field = std::array<char, kFieldLength>;
using Path = Field;
using Line = Field;

/// Fills `field` with the first kFieldLength bytes of `text`, then blanks.
void fill_field(Field& field, std::string_view text);

/// Number of characters up to and including the last one that is not a blank.
int trimmed_length(const char* text, int length);
inline int trimmed_length(const Field& field) { return trimmed_length(field.data(), kFieldLength); }

/// Equality with the shorter text taken as filled out with blanks.
bool texts_equal(const char* a, int a_length, const char* b, int b_length);

/// The field without its trailing blanks.
inline std::string_view trimmed(const Field& field) {
  return std::string_view(field.data(), static_cast<std::size_t>(trimmed_length(field)));
}

/// The ASCII upper-case form of `c`; every other byte as it is.
inline char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace vesmor
