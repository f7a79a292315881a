// Reading the element count from the count field of a density field header: finding the first
// list-directed value, telling its form apart and converting it to a 32-bit count. Nothing is
// allocated and no byte outside the field is read.
#include "element_count.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "failure.h"

namespace vesmor {
namespace {

constexpr FailureNumber kNoValueFailure = FailureNumber::end_of_file;
constexpr FailureNumber kSyntaxFailure = FailureNumber::syntax_error;
constexpr FailureNumber kConversionFailure = FailureNumber::conversion_error;

// First and width of the count field within a Line (columns 50 to 200).
constexpr std::size_t kCountColumn = 49;
constexpr std::size_t kCountLength = kFieldLength - kCountColumn;

// Exponents are held at this bound, beyond the length of any text, so that the scale of a
// number (where its first significant digit stands) still has the right sign and order.
constexpr std::int64_t kExponentBound = 1000000000000000;

// Significant digits handed to the conversion; the rest only tells whether any is nonzero.
// Every value halfway between two doubles has fewer digits than this, decimal or hexadecimal,
// so keeping that many and a nonzero stand-in for the rest rounds as all the digits would.
constexpr std::size_t kKeptDigits = 768;

// Scales beyond which a real number is out of the range of a double for sure: powers of ten
// for the decimal form, powers of two for the hexadecimal form.
constexpr std::int64_t kDecimalScaleLimit = 400;
constexpr std::int64_t kBinaryScaleLimit = 1200;

// Room for the kept digits, a stand-in digit, an exponent mark and an exponent.
constexpr std::size_t kBufferSize = kKeptDigits + 16;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_hex_digit(char c) { return is_digit(c) || (upper(c) >= 'A' && upper(c) <= 'F'); }
bool is_exponent_letter(char c) { return upper(c) == 'E' || upper(c) == 'D' || upper(c) == 'Q'; }
bool is_letter(char c) { return upper(c) >= 'A' && upper(c) <= 'Z'; }
bool is_tail_char(char c) { return is_digit(c) || is_letter(c) || c == '_'; }
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The characters that may stand right after a number.
bool ends_number(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == ')' || c == '*';
}

enum class Form { whole, real, hex, word };

// The longest run at the start of a text that begins a number, with the parts the conversion
// needs. Positions are offsets into the text.
struct NumberRun {
  std::size_t length = 0;
  bool complete = false;
  Form form = Form::whole;
  bool negative = false;
  std::size_t mantissa_begin = 0;  // digits with at most one point
  std::size_t mantissa_end = 0;
  bool exponent_negative = false;
  std::size_t exponent_begin = 0;  // exponent digits; an empty range for none
  std::size_t exponent_end = 0;
};

// Passes over digits with at most one point among them; gives the number of digits.
std::size_t scan_mantissa(const char* s, std::size_t n, std::size_t* i, bool (*digit)(char)) {
  std::size_t digits = 0;
  bool point = false;
  for (; *i < n; ++*i) {
    if (digit(s[*i])) {
      ++digits;
    } else if (s[*i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  return digits;
}

// Passes over an optional sign and the exponent digits. False when the digits are missing
// although needed: behind a sign always, otherwise unless `may_be_empty`.
bool scan_exponent(const char* s, std::size_t n, std::size_t* i, bool may_be_empty,
                   NumberRun* run) {
  bool has_sign = false;
  if (*i < n && is_sign(s[*i])) {
    run->exponent_negative = s[*i] == '-';
    has_sign = true;
    ++*i;
  }
  run->exponent_begin = *i;
  while (*i < n && is_digit(s[*i])) ++*i;
  run->exponent_end = *i;
  return run->exponent_end > run->exponent_begin || (may_be_empty && !has_sign);
}

// Number of leading characters of s[i..n) that match `word`, letters in either case.
std::size_t match_word(const char* s, std::size_t n, std::size_t i, const char* word) {
  std::size_t m = 0;
  while (word[m] != '\0' && i + m < n && upper(s[i + m]) == word[m]) ++m;
  return m;
}

NumberRun scan_word(const char* s, std::size_t n, std::size_t i, NumberRun run) {
  run.form = Form::word;
  const bool infinity = upper(s[i]) == 'I';
  const std::size_t head = match_word(s, n, i, infinity ? "INF" : "NAN");
  i += head;
  run.length = i;
  if (head < 3) return run;
  if (infinity) {
    const std::size_t rest = match_word(s, n, i, "INITY");
    run.length = i + rest;
    run.complete = rest == 0 || rest == 5;
    return run;
  }
  run.complete = true;
  if (i < n && s[i] == '(') {
    ++i;
    while (i < n && is_tail_char(s[i])) ++i;
    run.complete = i < n && s[i] == ')';
    if (run.complete) ++i;
    run.length = i;
  }
  return run;
}

NumberRun scan_hex(const char* s, std::size_t n, std::size_t i, NumberRun run) {
  run.form = Form::hex;
  run.mantissa_begin = i;
  const std::size_t digits = scan_mantissa(s, n, &i, is_hex_digit);
  run.mantissa_end = i;
  if (digits > 0 && i < n && upper(s[i]) == 'P') {
    ++i;
    run.complete = scan_exponent(s, n, &i, false, &run);
  }
  run.length = i;
  return run;
}

NumberRun scan_decimal(const char* s, std::size_t n, std::size_t i, NumberRun run) {
  run.mantissa_begin = i;
  const std::size_t digits = scan_mantissa(s, n, &i, is_digit);
  run.mantissa_end = i;
  run.length = i;
  if (digits == 0) return run;
  bool real = run.mantissa_end - run.mantissa_begin > digits;  // a point among the digits
  bool complete = true;
  if (i < n && is_exponent_letter(s[i])) {
    ++i;
    real = true;
    complete = scan_exponent(s, n, &i, true, &run);
  } else if (i < n && is_sign(s[i])) {
    real = true;
    complete = scan_exponent(s, n, &i, false, &run);
  }
  run.length = i;
  run.complete = complete;
  run.form = real ? Form::real : Form::whole;
  return run;
}

NumberRun scan_number(const char* s, std::size_t n) {
  NumberRun run;
  std::size_t i = 0;
  if (i < n && is_sign(s[i])) run.negative = s[i++] == '-';
  if (i < n && (upper(s[i]) == 'I' || upper(s[i]) == 'N')) return scan_word(s, n, i, run);
  if (i + 1 < n && s[i] == '0' && upper(s[i + 1]) == 'X') return scan_hex(s, n, i + 2, run);
  return scan_decimal(s, n, i, run);
}

// A sign and digits as an exact 32-bit value; false outside the range, however many digits.
bool whole_value(const char* s, const NumberRun& run, std::int32_t* value) {
  std::size_t i = run.mantissa_begin;
  while (i < run.mantissa_end && s[i] == '0') ++i;
  if (run.mantissa_end - i > 10) return false;
  std::int64_t v = 0;
  for (; i < run.mantissa_end; ++i) v = v * 10 + (s[i] - '0');
  if (run.negative) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return false;
  *value = static_cast<std::int32_t>(v);
  return true;
}

std::int64_t exponent_value(const char* s, const NumberRun& run) {
  std::int64_t e = 0;
  for (std::size_t i = run.exponent_begin; i < run.exponent_end; ++i)
    e = std::min(e * 10 + (s[i] - '0'), kExponentBound);
  return run.exponent_negative ? -e : e;
}

CountOutcome truncated(double value) {
  const double whole = std::trunc(value);
  if (whole < -2147483648.0 || whole > 2147483647.0)
    return CountOutcome::of(std::numeric_limits<std::int32_t>::min());
  return CountOutcome::of(static_cast<std::int32_t>(whole));
}

// A real number, decimal or hexadecimal, rounded to the nearest double and cut to a count.
// The mantissa is handed over as its significant digits with one exponent, so that the exponent
// letters D and Q, the sign-only exponent and very long texts need no other care.
CountOutcome convert_real(const char* s, const NumberRun& run) {
  const bool hex = run.form == Form::hex;
  char buffer[kBufferSize];
  std::size_t used = 0;
  bool dropped_nonzero = false;
  std::int64_t scale = 0;  // value = 0.d1d2d3... times base to the power of scale
  bool point = false;
  bool significant = false;
  for (std::size_t i = run.mantissa_begin; i < run.mantissa_end; ++i) {
    const char c = s[i];
    if (c == '.') {
      point = true;
      continue;
    }
    if (!significant && c == '0') {
      if (point) --scale;
      continue;
    }
    significant = true;
    if (!point) ++scale;
    if (used < kKeptDigits) {
      buffer[used++] = c;
    } else if (c != '0') {
      dropped_nonzero = true;
    }
  }
  if (!significant) return CountOutcome::of(0);
  if (dropped_nonzero) buffer[used++] = '1';

  // From here on the scale counts powers of ten, or powers of two for the hexadecimal form.
  const std::int64_t digit_scale = hex ? 4 : 1;
  scale = scale * digit_scale + exponent_value(s, run);
  const std::int64_t limit = hex ? kBinaryScaleLimit : kDecimalScaleLimit;
  if (scale > limit) return CountOutcome::failed(kConversionFailure);
  if (scale < -limit) return CountOutcome::of(0);

  const auto exponent = static_cast<int>(scale - static_cast<std::int64_t>(used) * digit_scale);
  char* end = buffer + used;
  *end++ = hex ? 'p' : 'e';
  end = std::to_chars(end, buffer + kBufferSize, exponent).ptr;
  double magnitude = 0;
  const std::from_chars_result result = std::from_chars(
      buffer, end, magnitude, hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // The value is left unset: a magnitude of 1 or more overflowed, a smaller one underflowed.
    return scale > 0 ? CountOutcome::failed(kConversionFailure) : CountOutcome::of(0);
  }
  return truncated(run.negative ? -magnitude : magnitude);
}

// A quoted text never gives a count: it is refused as malformed when it is not closed within
// the field or a NUL comes first, as unconvertible otherwise.
CountOutcome quoted(const char* s, std::size_t n) {
  const char mark = s[0];
  for (std::size_t i = 1; i < n; ++i) {
    if (s[i] == '\0') return CountOutcome::failed(kSyntaxFailure);
    if (s[i] != mark) continue;
    if (i + 1 < n && s[i + 1] == mark) {
      ++i;
      continue;
    }
    return CountOutcome::failed(kConversionFailure);
  }
  return CountOutcome::failed(kSyntaxFailure);
}

std::size_t skip_separators(const char* field, std::size_t length, std::size_t p) {
  while (p < length && is_separator(field[p])) ++p;
  return p;
}

}  // namespace

CountOutcome parse_element_count(const char* field, std::size_t length) {
  std::size_t p = skip_separators(field, length, 0);
  if (p == length) return CountOutcome::failed(kNoValueFailure);
  bool in_parenthesis = false;
  for (;;) {
    const char c = field[p];
    if (c == ',' || c == '/') return CountOutcome::nothing();
    if (c == '(') {
      if (in_parenthesis) return CountOutcome::failed(kSyntaxFailure);
      in_parenthesis = true;
      p = skip_separators(field, length, p + 1);
      if (p == length) return CountOutcome::failed(kNoValueFailure);
      continue;
    }
    if (c == ')') return CountOutcome::failed(kSyntaxFailure);
    if (c == '\'' || c == '"') return quoted(field + p, length - p);
    if (c == '.' && p + 1 < length && (upper(field[p + 1]) == 'T' || upper(field[p + 1]) == 'F'))
      return CountOutcome::of(upper(field[p + 1]) == 'T' ? -1 : 0);

    const char* text = field + p;
    const NumberRun run = scan_number(text, length - p);
    if (!run.complete) return CountOutcome::failed(kSyntaxFailure);
    const std::size_t next = p + run.length;
    if (next < length && !ends_number(field[next])) return CountOutcome::failed(kSyntaxFailure);

    std::int32_t value = 0;
    if (next < length && field[next] == '*') {
      // A repeat prefix: checked, then the value is looked for right behind the asterisk.
      if (run.form != Form::whole || !whole_value(text, run, &value))
        return CountOutcome::failed(kConversionFailure);
      p = next + 1;
      if (p == length || field[p] == ' ' || field[p] == '\t') return CountOutcome::nothing();
      continue;
    }
    switch (run.form) {
      case Form::whole:
        if (!whole_value(text, run, &value)) return CountOutcome::failed(kConversionFailure);
        return CountOutcome::of(value);
      case Form::word:
        return CountOutcome::failed(kConversionFailure);
      case Form::real:
      case Form::hex:
        break;
    }
    return convert_real(text, run);
  }
}

void read_element_count(const Line& line, std::int32_t* count) {
  const CountOutcome outcome = parse_element_count(line.data() + kCountColumn, kCountLength);
  switch (outcome.kind) {
    case CountOutcome::Kind::value:
      *count = outcome.value;
      break;
    case CountOutcome::Kind::no_value:
      break;
    case CountOutcome::Kind::failure:
      report_failure(outcome.failure, kUnitInternalRead, kInternalReadName);
  }
}

}  // namespace vesmor
