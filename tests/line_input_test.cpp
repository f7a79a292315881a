// Cutting lines out of chunked input: where a line ends, which bytes stay, the Ctrl-Z line,
// long lines, failed reads, and skipping many lines at once as one-by-one skipping would.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "fake_platform.h"
#include "line_input.h"

namespace vesmor {
namespace {

using namespace std::string_literals;
using Op = FakePlatform::Op;

const std::string kName = "/jobs/in.fch";

// One call on the source and what it must give.
struct Step {
  // The kind decides which fields count: a read looks at status and line, a skip at exit, and
  // skip_many at count and exit.
  enum class Kind { read, skip, skip_many } kind;
  ReadStatus status;   // read: the status
  std::string line;    // read: the field's text, blank-filled, when a line is delivered
  std::int64_t count;  // skip_many: the number of lines
  int exit;            // skip, skip_many: the failure that ends the run, 0 for none
};

// An empty text still means a delivered line: line("") expects a field full of blanks, while end()
// expects the field left as it was.
Step line(std::string text) { return {Step::Kind::read, ReadStatus::line, std::move(text), 0, 0}; }
Step end() { return {Step::Kind::read, ReadStatus::end, "", 0, 0}; }
Step read_failed() { return {Step::Kind::read, ReadStatus::read_failed, "", 0, 0}; }
Step skip(int exit = 0) { return {Step::Kind::skip, ReadStatus::line, "", 1, exit}; }
Step skips(std::int64_t count, int exit = 0) {
  return {Step::Kind::skip_many, ReadStatus::line, "", count, exit};
}

struct InputCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<Step> steps;
  int failing_read = 0;  // the read (from 1) that the system refuses, 0 for none
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

// Takes the whole field, trailing blanks and embedded NULs included, so that a comparison also
// sees wrong filling behind the text.
std::string field_text(const Field& field) { return std::string(field.data(), field.size()); }

// FakeTest is already a GoogleTest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class LineInputTable : public FakeTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(LineInputTable, DeliversTheExpectedLines) {
  const InputCase& c = GetParam();
  const Handle handle = fake.add_stream(c.chunks);
  if (c.failing_read > 0) fake.fail(Op::read, c.failing_read, IoStatus::failed, 23, handle);
  // One source serves all the steps, so bytes that one step leaves behind are where the next one
  // starts.
  LineSource source;
  attach_source(source, kUnitInput, kName, handle, Feed::blocks);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    const Step& step = c.steps[i];
    if (step.kind == Step::Kind::read) {
      Line field;
      // No case delivers this marker. A short line must replace it with blanks up to the end of
      // the field, and a read that ends or fails must leave it alone.
      field.fill('#');
      EXPECT_EQ(static_cast<int>(read_line(source, field)), static_cast<int>(step.status));
      Line expected;
      expected.fill('#');  // untouched when no line comes
      if (step.status == ReadStatus::line) fill_field(expected, step.line);
      EXPECT_EQ(field_text(field), field_text(expected));
      continue;
    }
    // -1 means that the call returned normally. A refused read ends the run here with status 39,
    // whereas read_line hands the same refusal back as a ReadStatus.
    const int status = exit_status_of([&] {
      if (step.kind == Step::Kind::skip) skip_line(source);
      else skip_lines(source, step.count);
    });
    EXPECT_EQ(status, step.exit == 0 ? -1 : step.exit);
    if (status != -1) break;
  }
}

// The b is byte 200: a cut after 199 bytes would lose it, and a cut after 201 would let a c
// through.
const std::string k250 = std::string(199, 'a') + "b" + std::string(50, 'c');
// Fills a field exactly. The LF behind it still belongs to this line, so of the two LFs in its
// case the second one makes the empty line.
const std::string k200 = std::string(199, 'x') + "y";
const std::string kMegabytes = std::string(3 << 20, 'm') + "tail";

// At most one CR before the LF belongs to the line end. So "\x1a\r\n" is a Ctrl-Z line and ends
// the input, while a read of "\x1a\r\r\n" keeps "\x1a\r" as text and goes on to "b". A skip over
// those same bytes ends the run with 24, hence the separate read and skip cases. The text with a
// NUL inside needs the s suffix, or it would stop after "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, LineInputTable,
    ::testing::Values(
        InputCase{"empty_input", {}, {end()}},
        InputCase{"last_line_without_lf", {"abc"}, {line("abc"), end()}},
        InputCase{"line_with_lf", {"abc\n"}, {line("abc"), end()}},
        InputCase{"last_line_ending_in_cr", {"abc\r"}, {line("abc"), end()}},
        InputCase{"only_one_cr_goes", {"a\r\r\n"}, {line("a\r"), end()}},
        InputCase{"cr_inside_stays", {"a\rb\n"}, {line("a\rb"), end()}},
        InputCase{"line_of_250", {k250 + "\nnext\n"}, {line(k250.substr(0, 200)), line("next")}},
        InputCase{"lines_of_200_and_0", {k200 + "\n\nz"}, {line(k200), line(""), line("z")}},
        InputCase{"cr_lf_split_over_chunks", {"abc\r", "\ndef\r\n"},
                  {line("abc"), line("def"), end()}},
        InputCase{"line_split_over_chunks", {"ab", "c", "\r", "\nd"}, {line("abc"), line("d")}},
        InputCase{"ctrl_z_line_at_chunk_end", {"a\n\x1a\n", "b\n"}, {line("a"), end()}},
        InputCase{"ctrl_z_then_lf_in_next_chunk", {"a\n\x1a", "\nb\n"}, {line("a"), end()}},
        InputCase{"ctrl_z_lf", {"\x1a\nb\n"}, {end()}},
        InputCase{"ctrl_z_cr_lf", {"\x1a\r\nb\n"}, {end()}},
        InputCase{"ctrl_z_alone_at_the_end", {"a\n\x1a"}, {line("a"), end()}},
        InputCase{"ctrl_z_before_text", {"\x1ax\n"}, {line("\x1ax"), end()}},
        InputCase{"ctrl_z_after_text", {"x\x1a\n"}, {line("x\x1a"), end()}},
        InputCase{"read_ctrl_z_cr_cr", {"\x1a\r\r\nb\n"}, {line("\x1a\r"), line("b")}},
        InputCase{"skip_ctrl_z_cr_cr", {"\x1a\r\r\nb\n"}, {skip(24)}},
        InputCase{"nul_and_tab_kept", {"a\0b\tc \n"s}, {line("a\0b\tc"s), end()}},
        InputCase{"line_of_megabytes", {kMegabytes + "\r\nnext\n"},
                  {line(kMegabytes.substr(0, 200)), line("next"), end()}},
        InputCase{"skip_line_of_megabytes", {"a\n", kMegabytes, "\nnext\n"},
                  {skip(), skip(), line("next")}},
        InputCase{"read_failure", {"abc\n", "def\n"}, {line("abc"), read_failed()}, 2},
        InputCase{"read_failure_while_skipping", {"abc\n", "def\n"}, {skip(), skip(39)}, 2},
        InputCase{"skip_at_the_end", {"abc\n"}, {skip(), skip(24)}},
        InputCase{"skip_lines_then_read", {"1\n2\n3\n4\n"}, {skips(3), line("4"), end()}},
        InputCase{"skip_lines_to_a_ctrl_z_line", {"1\n\x1a\n3\n4\n"}, {skips(3, 24)}},
        InputCase{"skip_lines_to_a_ctrl_z_line_over_chunks", {"1\n2", "\n\x1a", "\n4\n"},
                  {skips(3, 24)}},
        InputCase{"skip_lines_reads_on_past_the_end_of_a_chunk", {"1\n2\n", "3\n4\n"},
                  {skips(3), line("4")}},
        InputCase{"skip_zero_lines", {"1\n"}, {skips(0), line("1")}}),
    [](const ::testing::TestParamInfo<InputCase>& param) { return std::string(param.param.name); });

using LineInput = FakeTest;

TEST_F(LineInput, CtrlZLineWhileSkippingNamesTheInputFile) {
  const Handle handle = fake.add_stream({"1\n\x1a\n3\n"});
  LineSource source;
  attach_source(source, kUnitInput, kName, handle, Feed::blocks);
  EXPECT_EQ(exit_status_of([&] { skip_lines(source, 2); }), 24);
  EXPECT_EQ(first_line(fake.error()),
            "vesmor: severe (24): end-of-file during read, unit 10, file /jobs/in.fch");
}

// What is left after skipping `count` lines: the exit status (-1 for none) and the lines after.
std::pair<int, std::vector<std::string>> after_skipping(const std::vector<std::string>& chunks,
                                                        std::int64_t count, bool at_once) {
  // Each call has its own fake, so the bulk run and the line-by-line run both start from an unread
  // stream.
  FakePlatform fake;
  start_clean(fake);
  LineSource source;
  attach_source(source, kUnitInput, kName, fake.add_stream(chunks), Feed::blocks);
  const int status = exit_status_of([&] {
    if (at_once) {
      skip_lines(source, count);
    } else {
      for (std::int64_t i = 0; i < count; ++i) skip_line(source);
    }
  });
  std::vector<std::string> rest;
  Line line;
  // A run that ended early leaves rest empty, which is why the cases with exit 24 expect no lines.
  // Trimming takes off the blanks that fill the field.
  while (status == -1 && read_line(source, line) == ReadStatus::line)
    rest.push_back(std::string(trimmed(line)));
  // The fake dies on return, so it must not stay behind as the platform in use.
  use_platform(nullptr);
  return {status, rest};
}

struct SkipCase {
  const char* name;
  std::vector<std::string> chunks;
  std::int64_t count;
  // Unlike Step::exit, where 0 stands for none, this is compared directly with what exit_status_of
  // gives.
  int exit;  // -1 for none
  std::vector<std::string> rest;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

// Lines "row 1" to "row n", about 40 bytes each, handed over in chunks of 65536 bytes, with
// `ctrl_z_at` (when not 0) replaced by a Ctrl-Z line.
std::vector<std::string> rows(int n, int ctrl_z_at = 0) {
  std::string all;
  for (int i = 1; i <= n; ++i) {
    if (i == ctrl_z_at) {
      all += "\x1a\r\n";
      continue;
    }
    std::string row = "row " + std::to_string(i);
    // 38 characters and CR LF make 40 bytes. 65536 is not a multiple of 40, so the first chunk
    // ends 16 bytes into row 1639 and many other chunks also end inside a row.
    row.resize(38, ' ');
    all += row + "\r\n";
  }
  std::vector<std::string> chunks;
  // substr stops at the end of the text, so the last chunk may be shorter: 100000 full rows are
  // 4000000 bytes, or 61 whole chunks and one of 2304.
  for (std::size_t at = 0; at < all.size(); at += 65536) chunks.push_back(all.substr(at, 65536));
  return chunks;
}

// A line of bytes that differ from LF by one bit, which the bulk count must not take for LF.
const std::string kNearLineFeeds = "\x8a\x0b\x08\x0e\x1b\x8a\xff\x80\x00\x7f\x8a\x8a\x8a\x2a"s;

// Each line is 14 bytes and an LF. With an odd length of 15, the LFs fall on changing offsets
// within any 8-byte or 16-byte group.
std::vector<std::string> near_line_feeds() {
  std::string all;
  for (int i = 0; i < 50; ++i) all += kNearLineFeeds + "\n";
  return {all + "end\n"};
}

class SkipLines : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipLines, EqualsSkippingLineByLine) {
  const SkipCase& c = GetParam();
  const auto at_once = after_skipping(c.chunks, c.count, true);
  EXPECT_EQ(at_once, after_skipping(c.chunks, c.count, false));
  // Equality alone would also hold if both ways went wrong alike, so the result is checked against
  // fixed values too.
  EXPECT_EQ(at_once.first, c.exit);
  EXPECT_EQ(at_once.second, c.rest);
}

// A last line without LF counts as a line, so skipping 3 of "1\n2\n3" succeeds, but skipping 3 of
// "1\n2\n" ends with 24. A Ctrl-Z line matters once the skip reaches it: right after the skipped
// lines it leaves status -1, and the following read finds the end. In "dense_line_ends", 20000 LFs
// less 19999 skipped leave one empty line before "x".
INSTANTIATE_TEST_SUITE_P(
    Cases, SkipLines,
    ::testing::Values(
        SkipCase{"one_chunk", {"1\n2\n3\n4\n5\n"}, 3, -1, {"4", "5"}},
        SkipCase{"lines_over_chunks", {"1\n2", "\n3\n4", "\n5\n"}, 3, -1, {"4", "5"}},
        SkipCase{"cr_lf_over_chunks", {"1\r", "\n2\r\n3\r\n"}, 2, -1, {"3"}},
        SkipCase{"ctrl_z_line_inside", {"1\n\x1a\n3\n4\n"}, 3, 24, {}},
        SkipCase{"ctrl_z_line_over_chunks", {"1\n2", "\n\x1a", "\n4\n"}, 3, 24, {}},
        SkipCase{"ctrl_z_cr_cr_line_inside", {"1\n\x1a\r\r\n3\n"}, 2, 24, {}},
        SkipCase{"ctrl_z_inside_longer_lines", {"1\n\x1ax\nx\x1a\n4\n"}, 3, -1, {"4"}},
        SkipCase{"ctrl_z_line_right_after", {"1\n2\n\x1a\n5\n"}, 2, -1, {}},
        SkipCase{"last_line_without_lf", {"1\n2\n3"}, 3, -1, {}},
        SkipCase{"too_few_lines", {"1\n2\n"}, 3, 24, {}},
        SkipCase{"empty_lines", {"\n\n\nx\n"}, 3, -1, {"x"}},
        SkipCase{"dense_line_ends", {std::string(20000, '\n') + "x\n"}, 19999, -1, {"", "x"}},
        SkipCase{"bytes_near_lf", near_line_feeds(), 49, -1, {kNearLineFeeds, "end"}},
        SkipCase{"long_line", {std::string(3 << 20, 'x') + "\n2\n3\n"}, 2, -1, {"3"}},
        SkipCase{"many_blocks", rows(100000), 99998, -1, {"row 99999", "row 100000"}},
        SkipCase{"ctrl_z_line_deep_in_many_blocks", rows(100000, 70001), 99998, 24, {}},
        SkipCase{"past_the_end_of_many_blocks", rows(100000), 100001, 24, {}}),
    [](const ::testing::TestParamInfo<SkipCase>& param) { return std::string(param.param.name); });

// The scan for 0x1A goes sixty-four bytes a round, then sixteen, then one: a Ctrl-Z line must
// be found wherever it stands in a round and in what is left after the rounds.
TEST(SkipLinesToCtrlZ, FindsItAtEachPlace) {
  for (std::size_t at = 0; at < 144; ++at) {
    for (int after = 0; after < 4; ++after) {
      const std::string head = at == 0 ? "" : std::string(at - 1, 'x') + "\n";
      std::string all = head + "\x1a\n";
      for (int i = 0; i < after; ++i) all += std::string(33, 'y') + "\n";
      const std::int64_t lines = (at == 0 ? 0 : 1) + 1 + after;
      EXPECT_EQ(after_skipping({all}, lines, true).first, 24) << "at " << at << ", " << after;
    }
  }
}

// Small fields, a header line and one data line each, read as the filter reads them: the
// header with read_line, the data line with skip_lines. What is known of the buffer between
// the calls must not hide a Ctrl-Z line, in the first block or after refills.
struct FieldsCase {
  const char* name;
  std::string before;  // a line ahead of the fields, "" for none
  std::string data;    // every data line
  int ctrl_z_at;       // the field (from 1) whose line is a Ctrl-Z line, 0 for none
  bool in_data;        // that field's data line, else its header
  std::size_t chunk;   // bytes per system read
};

void PrintTo(const FieldsCase& c, std::ostream* os) { *os << c.name; }

class SmallFields : public FakeTest, public ::testing::WithParamInterface<FieldsCase> {};

TEST_P(SmallFields, EndAtTheCtrlZLine) {
  const FieldsCase& c = GetParam();
  constexpr int kFields = 5000;
  std::string all = c.before.empty() ? "" : c.before + "\n";
  for (int i = 1; i <= kFields; ++i) {
    const bool here = i == c.ctrl_z_at;
    all += here && !c.in_data ? "\x1a\r\n" : "head " + std::to_string(i) + "\n";
    all += here && c.in_data ? "\x1a\r\n" : c.data + "\n";
  }
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < all.size(); at += c.chunk) chunks.push_back(all.substr(at, c.chunk));
  LineSource source;
  attach_source(source, kUnitInput, kName, fake.add_stream(chunks), Feed::blocks);
  Line line;
  if (!c.before.empty()) {
    ASSERT_EQ(read_line(source, line), ReadStatus::line);
  }
  int headers = 0;
  int status = -1;
  while (status == -1 && read_line(source, line) == ReadStatus::line) {
    ++headers;
    ASSERT_EQ(trimmed(line), "head " + std::to_string(headers));
    status = exit_status_of([&] { skip_lines(source, 1); });
  }
  const int last = c.ctrl_z_at == 0 ? kFields : c.in_data ? c.ctrl_z_at : c.ctrl_z_at - 1;
  EXPECT_EQ(headers, last);
  EXPECT_EQ(status, c.ctrl_z_at != 0 && c.in_data ? 24 : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmallFields,
    ::testing::Values(
        FieldsCase{"no_ctrl_z_line", "", "1.0", 0, true, 1 << 20},
        FieldsCase{"data_line_in_one_block", "", "1.0", 4000, true, 1 << 20},
        FieldsCase{"header_line_in_one_block", "", "1.0", 4000, false, 1 << 20},
        FieldsCase{"data_line_after_refills", "", "1.0", 4000, true, 4096},
        FieldsCase{"header_line_after_refills", "", "1.0", 4000, false, 4096},
        FieldsCase{"after_lines_of_two_0x1a_bytes", "", "\x1a\x1a", 4000, true, 4096},
        FieldsCase{"after_a_line_of_megabytes", kMegabytes, "1.0", 4000, true, 65536},
        FieldsCase{"first_data_line", "", "1.0", 1, true, 4096}),
    [](const ::testing::TestParamInfo<FieldsCase>& param) { return std::string(param.param.name); });

TEST_F(LineInput, DiskStandardInputIsLeftJustAfterEachLine) {
  fake.add_file("answers.txt", "one\ntwo\r\nthree");
  const Handle handle =
      fake.open("answers.txt", Access::read, Sharing::read_write, Creation::open_existing).handle;
  LineSource source;
  attach_source(source, kUnitConsoleInput, kConsoleInputName, handle, Feed::disk_stdin);
  Line line;
  const std::vector<std::pair<std::string, std::int64_t>> expected{
      {"one", 4}, {"two", 9}, {"three", 14}};
  for (const auto& [text, position] : expected) {
    ASSERT_EQ(read_line(source, line), ReadStatus::line);
    EXPECT_EQ(trimmed(line), text);
    // The position counts the line end too: "one\n" gives 4, "two\r\n" adds 5 to make 9, and
    // "three" without a line end adds 5 to make 14. Bytes read ahead must not show here.
    EXPECT_EQ(fake.position(handle), position) << "after " << text;
  }
  EXPECT_EQ(read_line(source, line), ReadStatus::end);
}

TEST_F(LineInput, PipeIsReadOneByteAtATime) {
  const Handle handle = fake.add_stream({"ab\ncd\n"});
  LineSource source;
  attach_source(source, kUnitConsoleInput, kConsoleInputName, handle, Feed::bytes);
  Line line;
  ASSERT_EQ(read_line(source, line), ReadStatus::line);
  EXPECT_EQ(trimmed(line), "ab");
  // The second line must still be in the pipe, where another reader of the same handle could take
  // it.
  EXPECT_EQ(fake.unread(handle), "cd\n");
  // Covers the sizes asked for up to here, by the first line; the skip below is checked through
  // the unread bytes.
  for (std::size_t size : fake.read_sizes) EXPECT_EQ(size, 1u);
  skip_line(source);
  EXPECT_EQ(fake.unread(handle), "");
}

}  // namespace
}  // namespace vesmor
