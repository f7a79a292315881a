// The element count read from the count field (columns 50 to 200) of a header Line: values,
// null values and refusals, read from the whole Line as the filter hands it over.
#include "element_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "fake_platform.h"
#include "text.h"

namespace vesmor {
namespace {

using namespace std::string_literals;

// Expected in two situations: for the text -2147483648 itself, and for a real number whose whole
// part does not fit the count, such as 3E9, which gives this value and not a failure.
constexpr std::int32_t kMin = INT32_MIN;

CountOutcome count(std::int32_t v) { return CountOutcome::of(v); }
CountOutcome none() { return CountOutcome::nothing(); }
// The number is both the failure and the exit status of the run, which is why read_line can pass a
// status straight in.
CountOutcome fails(int number) {
  return CountOutcome::failed(static_cast<FailureNumber>(number));
}

// Value and failure are compared only for the kind they belong to, so a leftover in the other
// member cannot make two equal outcomes differ.
bool same(const CountOutcome& a, const CountOutcome& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == CountOutcome::Kind::value) return a.value == b.value;
  return a.kind == CountOutcome::Kind::no_value || a.failure == b.failure;
}

std::string describe(const CountOutcome& o) {
  switch (o.kind) {
    case CountOutcome::Kind::value:
      return "value " + std::to_string(o.value);
    case CountOutcome::Kind::no_value:
      return "no value";
    case CountOutcome::Kind::failure:
      return "failure " + std::to_string(static_cast<int>(o.failure));
  }
  // Reached only by a kind that none of the cases above takes; without it the function could run
  // off its end without a result.
  return "?";
}

struct Case {
  const char* name;
  // Counted from 1, as in the description of the header, and no greater than 200. Rows that start
  // before 50 show which characters the read leaves out.
  int column;        // where `text` starts on the Line
  // A std::string and not a plain pointer, because a row may hold a NUL: with the s suffix '6\0'
  // keeps all four characters, closing apostrophe included.
  std::string text;  // blanks fill the rest of the Line
  CountOutcome expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Stands in the count before the read; no row reads this value.
constexpr std::int32_t kUntouched = 123454321;

// What read_element_count makes of the Line: the count it sets, a count left as it was, or
// the failure that ends the run.
CountOutcome read_line(const Case& c) {
  Line line;
  line.fill(' ');
  // Columns count from 1 and indices from 0, so column 50 is index 49.
  const std::size_t at = static_cast<std::size_t>(c.column - 1);
  // Keeps the copy inside the Line: from column 199 there is room for two characters, just enough
  // for "3*".
  const std::size_t n = std::min(c.text.size(), line.size() - at);
  std::memcpy(line.data() + at, c.text.data(), n);
  std::int32_t value = kUntouched;
  // The read either returns, which gives -1 here, or ends the run with a failure, which gives that
  // failure's number. The status has to be looked at first, since after a failure the untouched
  // value would pass for a null value.
  const int status = exit_status_of([&] { read_element_count(line, &value); });
  if (status != -1) return fails(status);
  return value == kUntouched ? none() : count(value);
}

// FakeTest is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base and make its members ambiguous.
class CountField : public FakeTest, public testing::WithParamInterface<Case> {};

TEST_P(CountField, Reads) {
  const CountOutcome got = read_line(GetParam());
  // The outcomes go through same() and describe(), so a failing row names the kind and number on
  // both sides.
  EXPECT_TRUE(same(got, GetParam().expected))
      << "got " << describe(got) << ", want " << describe(GetParam().expected);
}

// Reals are rounded to a double before they are cut. The doubles next to 6 lie 2^-50 apart, so a
// text just above the halfway point becomes 6 and one just below it cuts to 5; likewise
// 2147483647.9999999999 rounds up to 2147483648 and leaves the range. Whole numbers differ:
// 2147483648 without a point fails with 64. In hexadecimal the exponent is a power of two: 0x1Ap1
// is 26 * 2 = 52. From column 47 the text 123456 puts its 4 in column 50, so 456 is read.
const Case kCases[] = {
    // Whole numbers.
    {"Alone", 50, "600", count(600)},
    {"RightAligned", 48, "N=         600", count(600)},
    {"PlusSign", 50, "+600", count(600)},
    {"Negative", 50, "-3", count(-3)},
    {"LeadingZeros", 50, "0007", count(7)},
    {"ManyLeadingZeros", 50, "000000000000000000007", count(7)},
    {"RestNotLookedAt", 50, "600 abc", count(600)},
    {"Comma", 50, "600,7", count(600)},
    {"Slash", 50, "600/", count(600)},
    {"ClosingParenthesis", 50, "600)", count(600)},
    {"Largest", 50, "2147483647", count(2147483647)},
    {"Smallest", 50, "-2147483648", count(kMin)},
    {"AboveLargest", 50, "2147483648", fails(64)},
    {"BelowSmallest", 50, "-2147483649", fails(64)},
    {"TwentyNines", 50, "99999999999999999999", fails(64)},
    // Real numbers, cut toward zero.
    {"Point", 50, "2.9", count(2)},
    {"NegativePoint", 50, "-2.9", count(-2)},
    {"LeadingPoint", 50, ".5", count(0)},
    {"TrailingPoint", 50, "7.", count(7)},
    {"ExponentE", 50, "1E3", count(1000)},
    {"ExponentD", 50, "1D3", count(1000)},
    {"ExponentQ", 50, "1q3", count(1000)},
    {"SignOnlyExponent", 50, "1+3", count(1000)},
    {"NegativeSignOnlyExponent", 50, "5-1", count(0)},
    {"PointAndExponent", 50, "1.5E1", count(15)},
    {"LetterWithoutDigits", 50, "1E", count(1)},
    {"LongExponent", 50, "1E000000000000000000003", count(1000)},
    {"JustAboveHalfwayBelowSix", 50,
     "5.9999999999999995559107901499373838305473327636718750001", count(6)},
    {"JustBelowHalfwayBelowSix", 50,
     "5.9999999999999995559107901499373838305473327636718749999", count(5)},
    {"LargestAsReal", 50, "2147483647.0", count(2147483647)},
    {"AboveRangeOfCount", 50, "3E9", count(kMin)},
    {"BelowRangeOfCount", 50, "-1E12", count(kMin)},
    {"RoundsUpToRangeEnd", 50, "2147483647.9999999999", count(kMin)},
    {"LargestDouble", 50, "1.7976931348623157E308", count(kMin)},
    {"BeyondLargestDouble", 50, "1.8E308", fails(64)},
    {"Overflow", 50, "1E400", fails(64)},
    {"HugeExponent", 50, "1E99999999999999999999", fails(64)},
    {"Underflow", 50, "1E-400", count(0)},
    {"ExponentBeyond32Bits", 50, "1E-4294967295", count(0)},
    {"ExponentBeyond64Bits", 50, "1E9223372036854775808", fails(64)},
    {"ZeroWithHugeExponent", 50, "0E99999999999", count(0)},
    {"Hexadecimal", 50, "0x1Ap1", count(52)},
    {"HexadecimalLetterDigit", 50, "0xFp0", count(15)},
    {"NegativeHexadecimal", 50, "-0X1.8P1", count(-3)},
    {"HexadecimalOverflow", 50, "0x1p1024", fails(64)},
    {"HexadecimalUnderflow", 50, "0x1p-1080", count(0)},
    // Logical forms.
    {"LogicalTrue", 50, ".TRUE.", count(-1)},
    {"LogicalShortTrue", 50, ".t", count(-1)},
    {"LogicalFalse", 50, ".False.", count(0)},
    // Repeat prefixes.
    {"Repeat", 50, "3*600", count(600)},
    {"ZeroRepeat", 50, "0*600", count(600)},
    {"NegativeRepeat", 50, "-2*600", count(600)},
    {"RepeatTwice", 50, "3*4*600", count(600)},
    {"RepeatThenBlanks", 50, "3*  600", none()},
    {"RepeatThenTab", 50, "3*\t7", none()},
    {"RepeatAtFieldEnd", 199, "3*", none()},
    {"RepeatThenComma", 50, "3*,", none()},
    {"RealRepeat", 50, "1.5*600", fails(64)},
    {"RepeatOutOfRange", 50, "9999999999*600", fails(64)},
    // Null values, parentheses and empty fields.
    {"CommaFirst", 50, ",600", none()},
    {"SlashFirst", 50, "/600", none()},
    {"Parenthesised", 50, "(600,1)", count(600)},
    {"ParenthesisThenBlanks", 50, "( 600", count(600)},
    {"SecondParenthesis", 50, "((600", fails(59)},
    {"BlanksOnly", 50, "", fails(24)},
    {"ParenthesisOnly", 50, "(", fails(24)},
    {"ShortHeaderLine", 1, "Excited state densities                  R   N=", fails(24)},
    // Malformed values.
    {"Letters", 50, "abc", fails(59)},
    {"LetterT", 50, "T", fails(59)},
    {"LetterF", 50, "F", fails(59)},
    {"Marker", 50, "N=600", fails(59)},
    {"DigitsThenLetters", 50, "12abc", fails(59)},
    {"Underscore", 50, "1_000", fails(59)},
    {"SecondPoint", 50, "1.2.3", fails(59)},
    {"SignThenBlank", 50, "- 5", fails(59)},
    {"AsteriskFirst", 50, "*600", fails(59)},
    {"ClosingParenthesisFirst", 50, ")", fails(59)},
    {"Semicolon", 50, ";600", fails(59)},
    {"CarriageReturnAfter", 50, "600\r", fails(59)},
    {"LineFeedAfter", 50, "600\n", fails(59)},
    {"ExponentSignWithoutDigits", 50, "1E+", fails(59)},
    {"TrailingSign", 50, "1+", fails(59)},
    {"HexadecimalWithoutExponent", 50, "0x1A", fails(59)},
    {"HexadecimalExponentWithoutDigits", 50, "0x1p", fails(59)},
    {"HexadecimalWithoutDigits", 50, "0xp1", fails(59)},
    {"UnfinishedInf", 50, "IN", fails(59)},
    {"UnfinishedWord", 50, "INFIN", fails(59)},
    {"UnfinishedInfinity", 50, "INFINI", fails(59)},
    {"UnclosedNanTail", 50, "nan(1", fails(59)},
    {"NanTailThenLetter", 50, "NaN()x", fails(59)},
    // Words and quoted texts.
    {"Inf", 50, "INF", fails(64)},
    {"NegativeInfinity", 50, "-Infinity", fails(64)},
    {"NaN", 50, "NaN", fails(64)},
    {"NanWithTail", 50, "nan(1)", fails(64)},
    {"NanWithUnderscoreTail", 50, "NaN(a_b)", fails(64)},
    {"Apostrophes", 50, "'600'", fails(64)},
    {"QuotationMarks", 50, "\"600\"", fails(64)},
    {"TwoApostrophes", 50, "''", fails(64)},
    {"DoubledMarkInside", 50, "'6''00'", fails(64)},
    {"UnclosedQuote", 50, "'600", fails(59)},
    {"DoubledMarkDoesNotClose", 50, "'6''", fails(59)},
    {"NulInsideQuote", 50, "'6\0'"s, fails(59)},
    // Where the field starts and ends.
    {"TabsAround", 50, "\t600\t7", count(600)},
    {"LineFeedBefore", 50, "\n600", count(600)},
    {"DigitsBeforeColumn50", 47, "123456", count(456)},
    {"DigitInColumn50", 48, "N=7", count(7)},
    {"EndsAtColumn200", 198, "600", count(600)},
    {"PointInColumn200", 200, ".", fails(59)},
};

INSTANTIATE_TEST_SUITE_P(Examples, CountField, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param_info) {
                           // The name becomes part of the test's name, so it has to be unique in
                           // the table and made of letters, digits and underscores.
                           return std::string(param_info.param.name);
                         });

// The read stops at the given length, whatever stands behind it.
TEST(CountFieldLength, StopsAtTheEnd) {
  // The 7 lies behind the given length and must not be joined to the number.
  EXPECT_TRUE(same(parse_element_count("6007", 3), count(600)));
  // Within three characters the exponent has a sign but no digit, so this is malformed although a
  // 5 follows in memory.
  EXPECT_TRUE(same(parse_element_count("1E+5", 3), fails(59)));
  // The closing apostrophe is the third character, so the quote counts as unclosed.
  EXPECT_TRUE(same(parse_element_count("'6'", 2), fails(59)));
  // A repeat prefix with nothing after it is a null value, as at the end of the field.
  EXPECT_TRUE(same(parse_element_count("3*6", 2), none()));
  // No characters at all end like a blank field, with end-of-file and not with a null value.
  EXPECT_TRUE(same(parse_element_count("", 0), fails(24)));
}

// Mantissas longer than the conversion keeps still scale right.
TEST(CountFieldLength, LongMantissa) {
  // The value is 10^1000 * 10^-998 = 100. Digits that the conversion drops must still count toward
  // the scale, or the result would be far too small. The text is longer than a Line, so it goes to
  // parse_element_count directly.
  const std::string digits = "1" + std::string(1000, '0') + "E-998";
  EXPECT_TRUE(same(parse_element_count(digits.data(), digits.size()), count(100)));
  // The opposite case: 25 * 10^-1002 * 10^1003 = 250. Each zero after the point moves the scale,
  // yet the zeros must not crowd out the digits 25 behind them.
  const std::string fraction = "0." + std::string(1000, '0') + "25E1003";
  EXPECT_TRUE(same(parse_element_count(fraction.data(), fraction.size()), count(250)));
}

}  // namespace
}  // namespace vesmor
