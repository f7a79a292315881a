// The density-field test, the data-line count, and the copy loop over the fake's files: what
// reaches the output file, byte for byte, and how the copy ends.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "file_access.h"
#include "line_filter.h"
#include "line_input.h"

namespace vesmor {
namespace {

using Op = FakePlatform::Op;

// A field header line as a checkpoint file lays it out: the name, the type letter in column
// 44, N= in columns 48 and 49, and the count right-aligned in columns 50 to 61.
std::string header(std::string name, const std::string& count) {
  // Pads the name with blanks, or cuts it, to 43 characters, so that the type letter lands in
  // column 44.
  name.resize(43, ' ');
  // The count may have at most 12 characters, as the unsigned subtraction would wrap for a longer
  // one. For 7 it gives eleven blanks and the digit, which ends in column 61.
  return name + "R   N=" + std::string(12 - count.size(), ' ') + count;
}

struct HeaderCase {
  std::string line;
  bool header;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class IsDensityHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(IsDensityHeader, LooksAtColumns1To23Only) {
  EXPECT_EQ(is_density_header(field_of(GetParam().line)), GetParam().header);
}

// The first name fills all 23 columns, so whatever follows it is ignored. The second has 22
// characters and needs a blank in column 23: a Z or a tab there is refused, a blank followed by Z
// is accepted, and a line that ends after the name counts as padded with blanks.
INSTANTIATE_TEST_SUITE_P(
    Lines, IsDensityHeader,
    ::testing::Values(HeaderCase{header("Excited state densities", "7"), true},
                      HeaderCase{"Excited state densities", true},
                      HeaderCase{"Excited state densitiesXYZ", true},
                      HeaderCase{"excited state densities", false},
                      HeaderCase{" Excited state densities", false},
                      HeaderCase{"Excited state densitie", false},
                      HeaderCase{header("G to E trans densities", "7"), true},
                      HeaderCase{"G to E trans densities", true},
                      HeaderCase{"G to E trans densities Z", true},
                      HeaderCase{"G to E trans densitiesZ", false},
                      HeaderCase{"G to E trans densities\tR", false},
                      HeaderCase{"G to E Trans densities", false},
                      HeaderCase{" G to E trans densities", false},
                      HeaderCase{"", false}));

struct CountCase {
  std::int32_t count;
  std::int32_t lines;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.count; }

class DataLineCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(DataLineCount, IsTheCeilingOfOneFifth) {
  EXPECT_EQ(data_line_count(GetParam().count), GetParam().lines);
}

// The ceiling also holds below zero: -6 / 5 is -1.2 and gives -1, where adding 4 and dividing
// would give 0. For INT_MAX that addition would overflow 32 bits, and the expected value is
// 429496729.4 rounded up.
INSTANTIATE_TEST_SUITE_P(Counts, DataLineCount,
                         ::testing::Values(CountCase{0, 0}, CountCase{1, 1}, CountCase{5, 1},
                                           CountCase{6, 2}, CountCase{10, 2}, CountCase{11, 3},
                                           CountCase{-1, 0}, CountCase{-6, -1},
                                           CountCase{INT_MIN, -429496729},
                                           CountCase{INT_MAX, 429496730}));

const std::string kExcited = "Excited state densities";
const std::string kGroundToExcited = "G to E trans densities";

std::string scalar_line() {
  std::string line = "Number of atoms";
  line.resize(43, ' ');
  return line + "I" + std::string(5, ' ') + std::string(11, ' ') + "3";
}

const std::string kFive =
    "  1.00000000E+00  2.00000000E+00  3.00000000E+00  4.00000000E+00  5.00000000E+00";
const std::string kTwo = "  6.00000000E+00  7.00000000E+00";
const std::string kThree = "  1.00000000E+00  6.00000000E+00  8.00000000E+00";

// The eight lines of the worked example, LF and CR LF ends mixed.
std::string worked_example(int lines) {
  // The argument says how many of these lines to take, at most eight. With 3 the text stops after
  // the first of the two data lines that the count 7 calls for.
  const std::vector<std::string> all{scalar_line() + "  \r\n",
                                     header(kExcited, "7") + "\n",
                                     kFive + "\r\n",
                                     kTwo + "\n",
                                     header(kGroundToExcited, "0") + "\r\n",
                                     header("Nuclear charges", "3") + "   \n",
                                     kThree + "  \r\n",
                                     std::string(10, ' ') + "\n"};
  std::string text;
  for (int i = 0; i < lines; ++i) text += all[i];
  return text;
}

// What remains of a run once its fake is gone, so everything is copied out of the fake before
// run_filter returns.
struct Outcome {
  int status = -1;
  std::string output;
  std::string error;
  std::size_t output_writes = 0;
};

// Opens /jobs/in.fch holding `input`, creates /jobs/out.fch and runs the copy.
Outcome run_filter(const std::string& input, std::size_t read_limit,
                   void (*plan)(FakePlatform&) = nullptr) {
  FakePlatform fake;
  start_clean(fake);
  fake.file_read_limit = read_limit;
  fake.add_file("in.fch", input);
  // The plan is applied after the input is added and before anything is opened, so the calls it
  // numbers are counted from the start of the run.
  if (plan != nullptr) plan(fake);
  Outcome outcome;
  // The input is opened before the output is created. An end of the run inside the lambda becomes
  // its status, and a copy that returns gives -1.
  outcome.status = exit_status_of([] {
    open_input(field_of("in.fch"));
    const OpenFile& in = input_file();
    attach_source(input_source(), in.unit, in.name, in.handle, Feed::blocks);
    create_output(field_of("out.fch"));
    filter_lines(input_source(), output_file());
  });
  outcome.output = fake.content("out.fch");
  outcome.error = fake.error();
  // The writes are looked up by the handle the output was given, which also works after a run that
  // ended with a failure.
  outcome.output_writes = fake.writes_to(output_file().handle).size();
  // The fake is a local object, so it is detached before it is destroyed and later tests cannot
  // reach it.
  use_platform(nullptr);
  return outcome;
}

struct FilterCase {
  const char* name;
  std::string input;
  std::string output;
  int status;               // -1: the copy returns
  std::string failure_line;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// Counts the CR LF pairs, going on two bytes after each one found, so an empty line counts as
// well.
std::size_t line_count(const std::string& output) {
  std::size_t n = 0;
  for (std::size_t at = output.find("\r\n"); at != std::string::npos;
       at = output.find("\r\n", at + 2))
    ++n;
  return n;
}

class FilterLines : public ::testing::TestWithParam<FilterCase> {};

// The same result is expected however the input is cut into reads: whole, in pieces of 7 bytes
// that split lines, and byte by byte, which parts a CR from its LF. The number of writes must
// equal the number of lines, so a line and its end go out in one write.
TEST_P(FilterLines, WritesTheKeptLines) {
  const FilterCase& c = GetParam();
  for (std::size_t limit : {std::size_t{1} << 20, std::size_t{7}, std::size_t{1}}) {
    SCOPED_TRACE("reads of at most " + std::to_string(limit) + " bytes");
    const Outcome outcome = run_filter(c.input, limit);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_EQ(outcome.output_writes, line_count(c.output));
    EXPECT_EQ(first_line(outcome.error), c.failure_line);
  }
}

const std::string kEndOfFile =
    "vesmor: severe (24): end-of-file during read, unit 10, file /jobs/in.fch";

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterLines,
    ::testing::Values(
        FilterCase{"worked_example", worked_example(8),
                   scalar_line() + "\r\n" + header("Nuclear charges", "3") + "\r\n" + kThree +
                       "\r\n\r\n",
                   -1, ""},
        FilterCase{"ends_inside_the_data_lines", worked_example(3), scalar_line() + "\r\n", 24,
                   kEndOfFile},
        FilterCase{"empty_input", "", "", -1, ""},
        FilterCase{"fields_back_to_back",
                   "first\n" + header(kExcited, "2") + "\n" + kTwo + "\n" +
                       header(kGroundToExcited, "6") + "\n" + kFive + "\n" + "x\n" + "last\n",
                   "first\r\nlast\r\n", -1, ""},
        FilterCase{"header_among_data_lines",
                   header(kExcited, "10") + "\n" + header(kGroundToExcited, "5") + "\n" + kFive +
                       "\n" + "after\n",
                   "after\r\n", -1, ""},
        FilterCase{"null_count_reuses_the_previous",
                   header(kExcited, "7") + "\nd1\nd2\n" + header(kGroundToExcited, ",") +
                       "\nd3\nd4\nkept\n",
                   "kept\r\n", -1, ""},
        FilterCase{"first_header_with_null_count",
                   "before\n" + header(kExcited, ",") + "\nafter1\nafter2\n",
                   "before\r\nafter1\r\nafter2\r\n", -1, ""},
        FilterCase{"negative_count", header(kExcited, "-6") + "\nkept\n", "kept\r\n", -1, ""},
        FilterCase{"empty_first_data_line", "a\n" + header(kExcited, "6") + "\n\n" + kFive + "\nb\n",
                   "a\r\nb\r\n", -1, ""},
        FilterCase{"empty_first_data_line_cr_lf",
                   "a\r\n" + header(kGroundToExcited, "1") + "\r\n\r\nb\r\n", "a\r\nb\r\n", -1,
                   ""},
        FilterCase{"ctrl_z_line_ends_the_copy", "a\n\x1a\nb\n", "a\r\n", -1, ""},
        FilterCase{"ctrl_z_line_among_data_lines",
                   "a\n" + header(kExcited, "10") + "\nd1\n\x1a\r\nd3\nb\n", "a\r\n", 24,
                   kEndOfFile},
        FilterCase{"long_line_and_tab", std::string(199, 'x') + " " + std::string(50, 'y') +
                                            "\n" + "a\t  \n",
                   std::string(199, 'x') + "\r\na\t\r\n", -1, ""},
        FilterCase{"header_cased_otherwise", "excited state densities R N= 5\nx\n",
                   "excited state densities R N= 5\r\nx\r\n", -1, ""}),
    [](const ::testing::TestParamInfo<FilterCase>& param) {
      return std::string(param.param.name);
    });

// A read that fails in the middle of the file ends the run: the copy must not pass for complete.
TEST(FilterLinesReadFailure, WhileCopyingEndsTheRun) {
  const std::string input = "line1\nline2\nline3\n";
  const Outcome outcome = run_filter(input, 6, [](FakePlatform& fake) {
    fake.fail(Op::read, 2, IoStatus::failed, 23);
  });
  EXPECT_EQ(outcome.status, 39);
  EXPECT_EQ(outcome.output, "line1\r\n");
  EXPECT_EQ(leading_lines(outcome.error, 2),
            "vesmor: fake message 23\r\n"
            "vesmor: severe (39): error during read, unit 10, file /jobs/in.fch\r\n");
}

TEST(FilterLinesReadFailure, WhileSkippingEndsTheRun) {
  const std::string head = "kept\n" + header(kExcited, "7") + "\n";
  const Outcome outcome = run_filter(head + kFive + "\n" + kTwo + "\n", head.size(),
                                     [](FakePlatform& fake) {
                                       fake.fail(Op::read, 2, IoStatus::failed, 23);
                                     });
  EXPECT_EQ(outcome.status, 39);
  EXPECT_EQ(outcome.output, "kept\r\n");
  EXPECT_EQ(first_line(outcome.error.substr(outcome.error.find("\r\n") + 2)),
            "vesmor: severe (39): error during read, unit 10, file /jobs/in.fch");
}

}  // namespace
}  // namespace vesmor
