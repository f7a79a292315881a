// The blank-aware length and comparison: only character 32 is a blank.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "text.h"

namespace vesmor {
namespace {

using namespace std::string_literals;

// Checks that trimming and comparing treat character 32 alone as a blank, so tab, CR and NUL count
// as text. The tables hold std::string values and pass pointer and length, which lets a NUL stand
// inside a text. This helper turns the size into the int that the tested functions are given.
int length_of(const std::string& text) { return static_cast<int>(text.size()); }

struct TrimCase {
  std::string text;
  int expected;
};

// Prints control characters as escapes, so that a tab or NUL can be seen in a failure.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class TrimmedLength : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimmedLength, StopsAtTheLastCharacterThatIsNotABlank) {
  const TrimCase& c = GetParam();
  EXPECT_EQ(trimmed_length(c.text.data(), length_of(c.text)), c.expected);
}

// Blanks at the front count, so "  a" gives 3. In "a\t  " the tab stops the trimming and gives 2.
INSTANTIATE_TEST_SUITE_P(Texts, TrimmedLength,
                         ::testing::Values(TrimCase{"abc  ", 3}, TrimCase{"", 0},
                                           TrimCase{"    ", 0}, TrimCase{"  a", 3},
                                           TrimCase{"a\t  ", 2}, TrimCase{"a\0  "s, 2},
                                           TrimCase{"a\r ", 2}, TrimCase{"\t", 1},
                                           TrimCase{"\0"s, 1}));

TEST(TrimmedLength, OfWholeFields) {
  Field field;
  field.fill(' ');
  EXPECT_EQ(trimmed_length(field), 0);
  field[0] = '\t';
  EXPECT_EQ(trimmed_length(field), 1);
  field.fill('x');
  // Without a blank at the end, the length is that of the whole field.
  EXPECT_EQ(trimmed_length(field), kFieldLength);
}

struct EqualCase {
  std::string a;
  std::string b;
  bool equal;
};

void PrintTo(const EqualCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.a) << " and " << ::testing::PrintToString(c.b);
}

class TextsEqual : public ::testing::TestWithParam<EqualCase> {};

TEST_P(TextsEqual, FillsTheShorterWithBlanks) {
  const EqualCase& c = GetParam();
  EXPECT_EQ(texts_equal(c.a.data(), length_of(c.a), c.b.data(), length_of(c.b)), c.equal);
  // The order of the texts must not matter, whichever is the shorter.
  EXPECT_EQ(texts_equal(c.b.data(), length_of(c.b), c.a.data(), length_of(c.a)), c.equal);
}

// "abc" equals "abc   " but not "abc\t", because the missing fourth character counts as a blank,
// not a tab.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextsEqual,
    ::testing::Values(EqualCase{"abc", "abc", true}, EqualCase{"abc", "abc   ", true},
                      EqualCase{"abc", "abd", false}, EqualCase{"abc", "ABC", false},
                      EqualCase{"abc", "abc\t", false}, EqualCase{"abc", "abc\0"s, false},
                      EqualCase{"abc", "abc\r", false}, EqualCase{"abc", " abc", false},
                      EqualCase{"", "", true}, EqualCase{"", "   ", true},
                      EqualCase{"", " \t", false}, EqualCase{" ", std::string(200, ' '), true},
                      EqualCase{" ", std::string(199, ' ') + "x", false}));

}  // namespace
}  // namespace vesmor
