// Fuzz target for the count-field read: any bytes of any length must give a value, no value, or
// one of the three refusals, without reading outside the field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "element_count.h"
#include "failure.h"

// The read itself never ends the run; reaching this is a fault.
[[noreturn]] void vesmor::report_failure(FailureNumber, int, std::string_view, std::uint32_t) {
  __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exactly sized copy, so that a read one byte past the field is caught.
  std::unique_ptr<char[]> field(new char[size]);
  if (size > 0) std::memcpy(field.get(), data, size);
  const vesmor::CountOutcome outcome = vesmor::parse_element_count(field.get(), size);
  switch (outcome.kind) {
    case vesmor::CountOutcome::Kind::value:
    case vesmor::CountOutcome::Kind::no_value:
      return 0;
    case vesmor::CountOutcome::Kind::failure:
      switch (outcome.failure) {
        case vesmor::FailureNumber::end_of_file:
        case vesmor::FailureNumber::syntax_error:
        case vesmor::FailureNumber::conversion_error: return 0;
        default: break;
      }
      break;
  }
  __builtin_trap();
}
