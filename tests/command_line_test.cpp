// Cutting the command line into items, and the first argument as a Path.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"

namespace vesmor {
namespace {

// Checks how split_command_line cuts a raw line into items, mostly through a table of rows, and
// how first_argument delivers the item after the program as a 200-character field. The
// FirstArgument tests share state inside the code under test: start_argument_list sets the list
// that first_argument then reads, so it has to be called first.
struct SplitCase {
  std::string text;                 // after "p", the program
  std::vector<std::string> items;  // after the program
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << "p" << c.text; }

class SplitCommandLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, GivesTheItemsAfterTheProgram) {
  const SplitCase& c = GetParam();
  std::vector<std::string> expected{"p"};
  expected.insert(expected.end(), c.items.begin(), c.items.end());
  EXPECT_EQ(split_command_line("p" + c.text), expected);
}

// A doubled quote inside quotes gives one quote and ends the quoting. In a""""b c the first quote
// opens, the next two give the quote and close, and the fourth opens again, so the blank stays in
// the item. A backslash is a plain character, even before a quote.
INSTANTIATE_TEST_SUITE_P(
    Rows, SplitCommandLine,
    ::testing::Values(SplitCase{" a.fch b", {"a.fch", "b"}},
                      SplitCase{" \"my data.fch\"", {"my data.fch"}},
                      SplitCase{" my\" \"data.fch", {"my data.fch"}},
                      SplitCase{" \"\" x", {"", "x"}},
                      SplitCase{" \"a\"\"b\"", {"a\"b"}},
                      SplitCase{" a\"\"\"b", {"a\"b"}},
                      SplitCase{" a\"\"\"\"b c", {"a\"b c"}},
                      SplitCase{" C:\\dir\\", {"C:\\dir\\"}},
                      SplitCase{" \"C:\\dir\\\" x", {"C:\\dir\\", "x"}},
                      SplitCase{" \"text without an end", {"text without an end"}},
                      SplitCase{" x \"", {"x", ""}},
                      SplitCase{"\t a \t\tb\t ", {"a", "b"}},
                      SplitCase{"", {}}));

// An unquoted program path is cut at its blank, so its second half becomes the first argument. A
// line of blanks and tabs gives no items at all.
TEST(SplitCommandLine, CutsTheProgramNameByTheSameRules) {
  EXPECT_EQ(split_command_line("C:\\Program Files\\p.exe x"),
            (std::vector<std::string>{"C:\\Program", "Files\\p.exe", "x"}));
  EXPECT_TRUE(split_command_line(" \t ").empty());
}

std::string first_argument_of(const CommandLine& command_line) {
  start_argument_list(command_line);
  Path path;
  // The marks would show up in the result if first_argument left part of the field unwritten.
  path.fill('#');
  first_argument(path);
  return std::string(path.data(), path.size());
}

// Takes at most 200 characters, since the unsigned subtraction would wrap on a longer text.
std::string padded(const std::string& text) {
  return text + std::string(kFieldLength - text.size(), ' ');
}

TEST(FirstArgument, IsCutAt200Characters) {
  const std::string argument(250, 'x');
  EXPECT_EQ(first_argument_of({true, "p " + argument + " y", {}}), argument.substr(0, 200));
}

TEST(FirstArgument, IsBlankWhenMissingEmptyOrBlanks) {
  EXPECT_EQ(first_argument_of({true, "p", {}}), padded(""));
  EXPECT_EQ(first_argument_of({true, "p \"\" x", {}}), padded(""));
  EXPECT_EQ(first_argument_of({true, "p \"   \"", {}}), padded(""));
  EXPECT_EQ(first_argument_of({false, "", {"p", ""}}), padded(""));
}

TEST(FirstArgument, TakesItemsAlreadySplitAsTheyAre) {
  // With the flag false the text is passed over, and quotes and outer blanks in an item stay.
  EXPECT_EQ(first_argument_of({false, "ignored", {"p", " \"a b\" ", "c"}}),
            padded(" \"a b\" "));
}

TEST(FirstArgument, GivesTheSameAtEveryCall) {
  start_argument_list({true, "p \"  lead.fch\"", {}});
  Path first;
  Path second;
  first_argument(first);
  second.fill('#');
  first_argument(second);
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::string(first.data(), first.size()), padded("  lead.fch"));
}

}  // namespace
}  // namespace vesmor
