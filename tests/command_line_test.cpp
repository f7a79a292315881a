// Cutting the command line into items, the first argument as a Path, and the output name
// derived from it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "run_sequence.h"

namespace vesmor {
namespace {

// The text is joined straight to "p", so a row brings its own separator: " a.fch b" makes the
// command line "p a.fch b", and an empty text leaves the program alone.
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

// The rows fix the quoting rules. In a""""b c the first mark opens a quoted stretch, the next two
// give one mark and end it, and the fourth opens another, so the blank before c stays in the item.
// A backslash before a mark is an ordinary character and the mark still closes.
INSTANTIATE_TEST_SUITE_P(
    Rows, SplitCommandLine,
    ::testing::Values(SplitCase{" a.fch b", {"a.fch", "b"}},
                      SplitCase{" \"my data.fch\"", {"my data.fch"}},
                      SplitCase{" my\" \"data.fch", {"my data.fch"}},
                      SplitCase{" \"\" x", {"", "x"}},
                      SplitCase{" \"a\"\"b\"", {"a\"b"}},
                      SplitCase{" a\"\"\"b", {"a\"b"}},
                      SplitCase{" a\"\"\"\"b c", {"a\"b c"}},
                      SplitCase{" \"a\"b\"c d\"", {"abc d"}},
                      SplitCase{" C:\\dir\\", {"C:\\dir\\"}},
                      SplitCase{" \"C:\\dir\\\" x", {"C:\\dir\\", "x"}},
                      SplitCase{" \"text without an end", {"text without an end"}},
                      SplitCase{" x \"", {"x", ""}},
                      SplitCase{"\t a \t\tb\t ", {"a", "b"}},
                      SplitCase{"", {}}));

// The first item gets no special treatment: an unquoted program path is cut at its blank, and a
// line of blanks and tabs gives an empty list, without even a program.
TEST(SplitCommandLine, CutsTheProgramNameByTheSameRules) {
  EXPECT_EQ(split_command_line("C:\\Program Files\\p.exe x"),
            (std::vector<std::string>{"C:\\Program", "Files\\p.exe", "x"}));
  EXPECT_TRUE(split_command_line(" \t ").empty());
}

std::string first_argument_of(const CommandLine& command_line) {
  start_argument_list(command_line);
  Path path;
  // Any character that first_argument left unwritten would show up as '#', so the comparisons
  // cover the padding too.
  path.fill('#');
  first_argument(path);
  return std::string(path.data(), path.size());
}

// The text may have at most 200 characters; with more, the unsigned subtraction wraps and the
// string constructor throws.
std::string padded(const std::string& text) {
  return text + std::string(kFieldLength - text.size(), ' ');
}

TEST(FirstArgument, IsCutAt200Characters) {
  const std::string argument(250, 'x');
  EXPECT_EQ(first_argument_of({true, "p " + argument + " y", {}}), argument.substr(0, 200));
}

// Three quoted blanks end up the same as no argument at all, since the padding is blanks as well.
TEST(FirstArgument, IsBlankWhenMissingEmptyOrBlanks) {
  EXPECT_EQ(first_argument_of({true, "p", {}}), padded(""));
  EXPECT_EQ(first_argument_of({true, "p \"\" x", {}}), padded(""));
  EXPECT_EQ(first_argument_of({true, "p \"   \"", {}}), padded(""));
  EXPECT_EQ(first_argument_of({false, "", {"p", ""}}), padded(""));
}

// With false in front the ready items are used and the text is not split, so quotation marks and
// outer blanks stay in the argument.
TEST(FirstArgument, TakesItemsAlreadySplitAsTheyAre) {
  EXPECT_EQ(first_argument_of({false, "ignored", {"p", " \"a b\" ", "c"}}),
            padded(" \"a b\" "));
}

// Reading does not use the argument up, and its leading blanks are kept.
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

struct OutputCase {
  std::string argument;
  std::string output;  // without its trailing blanks
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.argument; }

class DeriveOutputPath : public ::testing::TestWithParam<OutputCase> {};

TEST_P(DeriveOutputPath, KeepsWhatStandsBeforeTheLastDot) {
  Path argument;
  fill_field(argument, GetParam().argument);
  const Path output = derive_output_path(argument);
  EXPECT_EQ(std::string(output.data(), output.size()), padded(GetParam().output));
}

const std::string k199(199, 'x');

// The last dot counts wherever it stands, even in a directory name, and without a dot nothing of
// the argument is kept. The long rows test the cut: 192 characters and "_new.fch" fill the field
// exactly, while 193 make 201 and lose the final h.
INSTANTIATE_TEST_SUITE_P(
    Arguments, DeriveOutputPath,
    ::testing::Values(OutputCase{"D:\\ruvu.fch", "D:\\ruvu_new.fch"},
                      OutputCase{"run.v2.fchk", "run.v2_new.fch"},
                      OutputCase{"D:\\ruvu", "_new.fch"}, OutputCase{".fch", "_new.fch"},
                      OutputCase{"ruvu.", "ruvu_new.fch"}, OutputCase{"..\\ruvu", "._new.fch"},
                      OutputCase{"jobs.2/run1", "jobs_new.fch"},
                      OutputCase{"  lead.fch", "  lead_new.fch"},
                      OutputCase{k199 + ".", k199 + "_"},
                      OutputCase{k199.substr(0, 192) + ".fchk", k199.substr(0, 192) + "_new.fch"},
                      OutputCase{k199.substr(0, 193) + ".fchk", k199.substr(0, 193) + "_new.fc"}));

}  // namespace
}  // namespace vesmor
