// The copy loop. Kept lines go out as soon as they are read; the data lines of a dropped
// field are only counted, never parsed.
#include "line_filter.h"

#include "element_count.h"
#include "failure.h"
#include "line_output.h"

namespace vesmor {
namespace {

constexpr std::string_view kExcitedStateDensities = "Excited state densities";
constexpr std::string_view kGroundToExcitedDensities = "G to E trans densities";
constexpr int kNameColumns = 23;

bool names(const Line& line, std::string_view name) {
  return texts_equal(line.data(), kNameColumns, name.data(), static_cast<int>(name.size()));
}

}  // namespace

bool is_density_header(const Line& line) {
  return names(line, kExcitedStateDensities) || names(line, kGroundToExcitedDensities);
}

std::int32_t data_line_count(std::int32_t count) {
  const std::int64_t c = count;
  return static_cast<std::int32_t>(c >= 0 ? (c + 4) / 5 : -(-c / 5));
}

void filter_lines(LineSource& input, OpenFile& output) {
  Line line;
  // A header whose count field assigns nothing reuses the previous header's count; before
  // any header there is none, and the header line alone is dropped.
  std::int32_t element_count = 0;
  for (;;) {
    switch (read_line(input, line)) {
      case ReadStatus::line: break;
      case ReadStatus::end: return;
      case ReadStatus::read_failed:
        report_failure(FailureNumber::read_error, input.unit, input.name, input.code);
      case ReadStatus::no_memory:
        report_failure(FailureNumber::no_buffer_memory, input.unit, input.name);
    }
    if (is_density_header(line)) {
      read_element_count(line, &element_count);
      const std::int32_t data_lines = data_line_count(element_count);
      if (data_lines > 0) skip_lines(input, data_lines);
      continue;
    }
    write_plain(output, trimmed(line));
  }
}

}  // namespace vesmor
