// Reading the element count of a density field header: the first value in columns 50 to 200,
// read by the rules of list-directed input (blanks passed over, null values, repeat prefixes,
// logical and real forms cut to a whole number).
#pragma once

#include <cstddef>
#include <cstdint>

#include "failure.h"
#include "text.h"

namespace vesmor {

/// What one read of a count field gives.
struct CountOutcome {
  enum class Kind { value, no_value, failure };
  Kind kind;
  std::int32_t value;  // for Kind::value
  FailureNumber failure;  // for Kind::failure: end_of_file, syntax_error or conversion_error

  static CountOutcome of(std::int32_t v) { return {Kind::value, v, {}}; }
  static CountOutcome nothing() { return {Kind::no_value, 0, {}}; }
  static CountOutcome failed(FailureNumber number) { return {Kind::failure, 0, number}; }
};

/// Reads the first value of `field` (the count field, `length` bytes, never read beyond).
/// Pure: no allocation, no output.
CountOutcome parse_element_count(const char* field, std::size_t length);

/// Sets `count` from columns 50 to 200 of `line`; leaves it as it was when the field assigns
/// nothing; ends the run with the failure when the field is refused.
void read_element_count(const Line& line, std::int32_t* count);

}  // namespace vesmor
