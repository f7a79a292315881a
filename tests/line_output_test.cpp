// Message, separator and plain lines: their exact bytes, one system write per line, and what
// a refused write does on each kind of channel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "line_output.h"

namespace vesmor {
namespace {

using Op = FakePlatform::Op;

// Sends lines to the console or the output file of a fake platform and compares the recorded
// writes one by one, so a line split over two writes fails even if its bytes are right. Message
// lines carry a leading blank and at most 79 characters of text, while plain lines go out uncut;
// both end in CR LF. The failure tests refuse one numbered write on one handle, then check the
// exit status, the error text and what was written before. Where the output file is used,
// create_output has to come first, because the refusal needs its handle.
std::string text_of_length(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

struct MessageCase {
  std::size_t length;
  // The lengths add up to the text's length, and {0} means one line without text, not the absence
  // of a line.
  std::vector<std::size_t> pieces;  // the text's length on each line
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.length << " characters"; }

class WriteMessage : public FakeTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(WriteMessage, WritesOneLinePer79Characters) {
  const MessageCase& c = GetParam();
  const std::string text = text_of_length(c.length);
  write_message(text);
  std::vector<std::string> expected;
  std::size_t at = 0;
  for (std::size_t piece : c.pieces) {
    expected.push_back(" " + text.substr(at, piece) + "\r\n");
    at += piece;
  }
  // Comparing the whole list also checks the number and order of the writes.
  EXPECT_EQ(fake.writes_to(FakePlatform::kStandardOutput), expected);
}

// 79 and 158 are full lines that must not be followed by an empty one, and one character more
// starts a new line: 159 gives 79, 79 and 1.
INSTANTIATE_TEST_SUITE_P(Lengths, WriteMessage,
                         ::testing::Values(MessageCase{79, {79}}, MessageCase{80, {79, 1}},
                                           MessageCase{158, {79, 79}},
                                           MessageCase{159, {79, 79, 1}},
                                           MessageCase{0, {0}}));

using LineOutput = FakeTest;

TEST_F(LineOutput, SeparatorIsOneBlank) {
  write_separator();
  EXPECT_EQ(fake.writes_to(FakePlatform::kStandardOutput), std::vector<std::string>{" \r\n"});
}

// The echo is 213 characters long and still goes out in one piece, since the cut at 79 is for
// messages.
TEST_F(LineOutput, PlainLineWithLeadingEmptyLineIsTwoWrites) {
  const std::string echo = " Input file: " + std::string(200, 'p');
  write_plain(console_output(), echo, true);
  EXPECT_EQ(fake.writes_to(FakePlatform::kStandardOutput),
            (std::vector<std::string>{"\r\n", echo + "\r\n"}));
}

TEST_F(LineOutput, PlainLineKeepsEveryByte) {
  fake.add_file("out.fch", "");
  create_output(field_of("out.fch"));
  // The length is given because the text holds a NUL, which would otherwise end it after 4 bytes.
  // These 7 bytes and two line ends of 2 make the 11 expected below.
  write_plain(output_file(), std::string(" a\rb\0\t ", 7));
  write_plain(output_file(), "");
  EXPECT_EQ(fake.content("out.fch"), std::string(" a\rb\0\t \r\n\r\n", 11));
  EXPECT_EQ(fake.writes_to(output_file().handle).size(), 2u);
}

enum class Channel { console, output_file, output_as_con };

struct InvalidHandleCase {
  Channel channel;
  // True when the refused line is lost without an error and the run goes on.
  bool dropped;
};

void PrintTo(const InvalidHandleCase& c, std::ostream* os) { *os << static_cast<int>(c.channel); }

class InvalidHandle : public FakeTest, public ::testing::WithParamInterface<InvalidHandleCase> {};

TEST_P(InvalidHandle, IsDroppedOnlyOnAChannelToStandardOutput) {
  const InvalidHandleCase& c = GetParam();
  if (c.channel == Channel::output_file) create_output(field_of("out.fch"));
  if (c.channel == Channel::output_as_con) create_output(field_of("CON"));
  OpenFile& channel = c.channel == Channel::console ? console_output() : output_file();
  fake.fail(Op::write, 1, IoStatus::invalid_handle, 6, channel.handle);
  const int status = exit_status_of([&] {
    write_plain(channel, "lost");
    write_plain(channel, "next");
  });
  if (c.dropped) {
    EXPECT_EQ(status, -1);
    EXPECT_EQ(fake.error(), "");
    EXPECT_EQ(fake.output(), "next\r\n");
  } else {
    EXPECT_EQ(status, 38);
    EXPECT_EQ(leading_lines(fake.error(), 2),
              "vesmor: fake message 6\r\n"
              "vesmor: severe (38): error during write, unit 11, file /jobs/out.fch\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Channels, InvalidHandle,
                         ::testing::Values(InvalidHandleCase{Channel::console, true},
                                           InvalidHandleCase{Channel::output_file, false},
                                           InvalidHandleCase{Channel::output_as_con, true}));

#if GTEST_HAS_DEATH_TEST
// The console output is attached once per process, at its first line, so this runs in a
// process of its own.
TEST(ConsoleOutputDeathTest, OpensTheConsoleByNameWhenThereIsNoStandardOutput) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FakePlatform fake;
        fake.standard_handles[1] = kInvalidHandle;
        use_platform(&fake);
        write_message("shown");
        const bool on_screen = fake.writes_to(FakePlatform::kConsoleScreen) ==
                               std::vector<std::string>{" shown\r\n"};
        std::_Exit(on_screen ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}
#endif

TEST_F(LineOutput, FailedConsoleWriteEndsTheRun) {
  // Standard output forgives an invalid handle but not this status: "two" ends the run, and
  // "three" is not written.
  fake.fail(Op::write, 2, IoStatus::failed, 232, FakePlatform::kStandardOutput);
  EXPECT_EQ(exit_status_of([] {
              write_message("one");
              write_message("two");
              write_message("three");
            }),
            38);
  EXPECT_EQ(fake.output(), " one\r\n");
  EXPECT_EQ(leading_lines(fake.error(), 2),
            "vesmor: fake message 232\r\n"
            "vesmor: severe (38): error during write, unit -1, file CONOUT$\r\n");
}

TEST_F(LineOutput, FailedOutputFileWriteEndsTheRunAndKeepsTheLinesBefore) {
  create_output(field_of("out.fch"));
  fake.fail(Op::write, 2, IoStatus::failed, 112, output_file().handle);
  EXPECT_EQ(exit_status_of([] {
              write_plain(output_file(), "kept");
              write_plain(output_file(), "lost");
            }),
            38);
  EXPECT_EQ(fake.content("out.fch"), "kept\r\n");
  EXPECT_EQ(leading_lines(fake.error(), 2),
            "vesmor: fake message 112\r\n"
            "vesmor: severe (38): error during write, unit 11, file /jobs/out.fch\r\n");
  EXPECT_EQ(fake.open_file_count(), 0u);
}

}  // namespace
}  // namespace vesmor
