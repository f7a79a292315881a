// Failure lines, the call-stack listing, the diagnostic on standard error, and the console
// events. All run on the test thread: once it has ended the "process", it may end it again.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "failure.h"
#include "fake_platform.h"
#include "file_access.h"
#include "line_output.h"

namespace vesmor {
namespace {

// One call of failure_line and the whole line it must give, without a line end.
struct LineCase {
  FailureNumber number;
  int unit;
  std::string file;
  std::string line;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << static_cast<int>(c.number); }

class FailureLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(FailureLine, FillsTheTextOfTheNumber) {
  const LineCase& c = GetParam();
  EXPECT_EQ(failure_line(c.number, c.unit, c.file), c.line);
}

// The unit and file part appears when a unit is given, even if the file name is empty. With
// kNoUnit it is left out, and the console event then uses the file text as the name of the event.
// The word before the number changes as well: severe, error or warning.
INSTANTIATE_TEST_SUITE_P(
    Forms, FailureLine,
    ::testing::Values(
        LineCase{FailureNumber::file_not_found, kUnitInput, "C:/data/run1.fch",
                 "vesmor: severe (29): file not found, unit 10, file C:/data/run1.fch"},
        LineCase{FailureNumber::file_not_found, kUnitOutput, "",
                 "vesmor: severe (29): file not found, unit 11, file "},
        LineCase{FailureNumber::write_error, kUnitConsoleOutput, kConsoleOutputName,
                 "vesmor: severe (38): error during write, unit -1, file CONOUT$"},
        LineCase{FailureNumber::no_virtual_memory, kNoUnit, "",
                 "vesmor: severe (41): insufficient virtual memory"},
        LineCase{FailureNumber::no_such_device, kUnitOutput, "/jobs/out.fch",
                 "vesmor: severe (42): no such device, unit 11, file /jobs/out.fch"},
        LineCase{FailureNumber::conversion_error, kUnitInternalRead, kInternalReadName,
                 "vesmor: severe (64): input conversion error, unit -5, file Internal "
                 "List-Directed Read"},
        LineCase{FailureNumber::record_overflow, kUnitConsoleOutput, kConsoleOutputName,
                 "vesmor: severe (66): output statement overflows record, unit -1, file CONOUT$"},
        LineCase{FailureNumber::no_buffer_memory, kUnitConsoleInput, kConsoleInputName,
                 "vesmor: severe (98): cannot allocate memory for the file buffer - out of "
                 "memory, unit -4, file CONIN$"},
        LineCase{FailureNumber::console_event, kNoUnit, "control-C",
                 "vesmor: error (200): program aborting due to control-C event"},
        LineCase{FailureNumber::long_path, kNoUnit, "",
                 "vesmor: warning (770): File-path is longer than Windows limit of 260"}));

const std::string kHeader =
    "Image              PC                Routine            Line        Source             \n";
// Starts with a line feed because the listing may be cut in the middle of a row; the notice still
// gets a line of its own.
const std::string kOverflow = "\nStack trace buffer overflow; further frames not shown.\n";

// The expected texts are written with bare line feeds, while standard error receives CR LF. A text
// that already holds CR LF would get a second carriage return, so convert it once only.
std::string with_cr_lf(const std::string& text) {
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

TEST(StackListing, HasTheHeaderAndOneRowPerFrame) {
  // The first name is cut to the 17 characters of its column, and the addresses are upper-case
  // hexadecimal filled with zeros to 16 digits.
  const std::vector<StackFrame> frames{{"a_very_long_module_name.exe", 0x7ff6abcd1234ULL},
                                       {"vesmor.exe", 0x1ULL}};
  EXPECT_EQ(stack_listing(frames, true, 16384),
            kHeader +
                "a_very_long_modul  00007FF6ABCD1234  Unknown               Unknown  Unknown\n"
                "vesmor.exe         0000000000000001  Unknown               Unknown  Unknown\n");
}

// The header belongs to the rows: without a frame it is left out too, although the walk did start.
TEST(StackListing, IsEmptyWithoutFrames) { EXPECT_EQ(stack_listing({}, true, 16384), ""); }

// The frame passed in is ignored once the walk is reported as not started, so neither header nor
// row appears.
TEST(StackListing, SaysWhenTheWalkCouldNotStart) {
  EXPECT_EQ(stack_listing({{"vesmor.exe", 1}}, false, 16384),
            "\nStack trace terminated abnormally.\n");
}

TEST(StackListing, CutsWhereTheRoomEnds) {
  const std::vector<StackFrame> frames(1000, StackFrame{"vesmor.exe", 0x140001000ULL});
  // The uncut listing, made with ample room; each shorter listing has to begin exactly like it.
  const std::string whole = stack_listing(frames, true, std::size_t{1} << 30);
  // The notice takes 56 characters. A room of that size keeps nothing of the listing, and a room
  // of 100 keeps its first 44 characters, which is less than the header. Even 16384 is too little
  // for a thousand rows.
  for (std::size_t room : {kOverflow.size(), std::size_t{100}, std::size_t{143},
                           std::size_t{1000}, std::size_t{16384}}) {
    SCOPED_TRACE("room " + std::to_string(room));
    const std::string listing = stack_listing(frames, true, room);
    EXPECT_LE(listing.size(), room);
    // Must stop the test here, because the subtraction below would wrap for a listing shorter than
    // the notice.
    ASSERT_GE(listing.size(), kOverflow.size());
    const std::size_t kept = listing.size() - kOverflow.size();
    EXPECT_EQ(listing.substr(kept), kOverflow);
    EXPECT_EQ(listing.substr(0, kept), whole.substr(0, kept));
  }
}

// Room for the notice is held back even when it is not needed, so the rows fit only if the notice
// would fit behind them. One character less drops the last line feed and adds the notice, though
// the rows alone would still have had space.
TEST(StackListing, OverflowsOnlyWhenTheRowsDoNotFit) {
  const std::vector<StackFrame> frames(3, StackFrame{"vesmor.exe", 0x140001000ULL});
  const std::string whole = stack_listing(frames, true, 16384);
  EXPECT_EQ(stack_listing(frames, true, whole.size() + kOverflow.size()), whole);
  const std::string cut = stack_listing(frames, true, whole.size() + kOverflow.size() - 1);
  EXPECT_EQ(cut, whole.substr(0, whole.size() - 1) + kOverflow);
}

using ReportFailure = FakeTest;

// The system line appears because a system code, 23, is passed. It is a write of its own, while
// the failure line and the listing share the second one, so nothing can come between those two.
TEST_F(ReportFailure, WritesTheSystemLineThenTheFailureAndItsListingInOneWrite) {
  EXPECT_EQ(exit_status_of([] {
              report_failure(FailureNumber::read_error, kUnitInput, "/jobs/in.fch", 23);
            }),
            39);
  const std::vector<std::string> writes = fake.writes_to(FakePlatform::kStandardError);
  // Stops the test before the indexing below if a write is missing.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], "vesmor: fake message 23\r\n");
  EXPECT_EQ(writes[1],
            with_cr_lf("vesmor: severe (39): error during read, unit 10, file /jobs/in.fch\n" +
                       kHeader +
                       "vesmor.exe         0000000140001A2B  Unknown               Unknown  Unknown\n"
                       "vesmor.exe         000000014000F00D  Unknown               Unknown  Unknown\n"
                       "kernel32.dll       00007FFB12345678  Unknown               Unknown  Unknown\n"));
}

// Without a text the line still gives the system's number, so the cause is not lost.
TEST_F(ReportFailure, SaysWhenTheSystemHasNoText) {
  fake.messages_known = false;
  EXPECT_EQ(exit_status_of([] {
              report_failure(FailureNumber::close_error, kUnitOutput, "/jobs/out.fch", 77);
            }),
            28);
  EXPECT_EQ(first_line(fake.error()),
            "vesmor: FormatMessage failed for system message number 77.");
}

// No system code is passed here, so the output starts with the failure line itself.
TEST_F(ReportFailure, ListsAWalkThatCouldNotStart) {
  fake.walk_starts = false;
  EXPECT_EQ(exit_status_of([] {
              report_failure(FailureNumber::end_of_file, kUnitInput, "x");
            }),
            24);
  EXPECT_EQ(fake.error(),
            "vesmor: severe (24): end-of-file during read, unit 10, file x\r\n"
            "\r\nStack trace terminated abnormally.\r\n");
}

// The failure belongs to the internal read and to neither open file, yet both are closed, and the
// line written before it is in the output with its CR LF.
TEST_F(ReportFailure, ClosesTheOpenFilesKeepingWhatWasWritten) {
  fake.add_file("in.fch", "x\n");
  open_input(field_of("in.fch"));
  create_output(field_of("out.fch"));
  write_plain(output_file(), "written");
  EXPECT_EQ(exit_status_of([] {
              report_failure(FailureNumber::conversion_error, kUnitInternalRead, kInternalReadName);
            }),
            64);
  EXPECT_EQ(fake.open_file_count(), 0u);
  EXPECT_EQ(fake.content("out.fch"), "written\r\n");
}

TEST_F(ReportFailure, WarningHasNoListingAndReturns) {
  report_warning(FailureNumber::long_path);
  // Being reached at all shows that the warning returned; the comparison of the whole text shows
  // that no listing followed.
  EXPECT_EQ(fake.error(),
            "vesmor: warning (770): File-path is longer than Windows limit of 260\r\n");
}

// The first report claims the end of the process. A later one from another thread must neither
// write nor exit, or two diagnostics could mix and the exit status would depend on timing.
TEST_F(ReportFailure, OnAnotherThreadWaitsWhileThisOneEndsTheRun) {
  EXPECT_EQ(exit_status_of([] {
              report_failure(FailureNumber::no_virtual_memory, kNoUnit, "");
            }),
            41);
  const std::size_t writes = fake.writes.size();
  bool waited = false;
  std::thread other([&waited] {
    // The fake throws where the real wait would never end, which lets the join below return. Both
    // exceptions are caught inside the thread, since one that left it would terminate the test
    // program; after ProcessExit the flag stays false and the test fails.
    try {
      report_failure(FailureNumber::write_error, kUnitOutput, "/jobs/out.fch", 5);
    } catch (const WaitForever&) {
      waited = true;
    } catch (const ProcessExit&) {
    }
  });
  other.join();
  EXPECT_TRUE(waited);
  EXPECT_EQ(fake.writes.size(), writes);
}

// The ways out of the process, for the claim of its end.
void control_c() { handle_console_event(ConsoleEvent::control_c); }
void normal_finish() { finish_run(0); }
void write_failure() {
  report_failure(FailureNumber::write_error, kUnitOutput, "/jobs/out.fch", 5);
}

// How a way out ended: the process exit was reached, the thread was left waiting for another one's
// exit, or the call came back.
enum class Ended { exited, waited, returned };

// Runs `way_out` on a thread of its own, as the event thread and the main flow are.
Ended on_a_thread(void (*way_out)()) {
  // Stands unless one of the two exceptions is caught, so a way out that simply comes back is told
  // apart from the others.
  Ended ended = Ended::returned;
  std::thread thread([&ended, way_out] {
    try {
      way_out();
    } catch (const ProcessExit&) {
      ended = Ended::exited;
    } catch (const WaitForever&) {
      ended = Ended::waited;
    }
  });
  // The thread writes to a local variable through a reference, so it has to be finished before
  // that variable is read or goes away.
  thread.join();
  return ended;
}

// Two ways out in the order in which they claim the end. Plain function pointers let events,
// failures and the normal finish share one table.
struct ClaimCase {
  const char* name;
  void (*first)();
  void (*second)();
};

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

class EndOfProcess : public FakeTest, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(EndOfProcess, WhoeverClaimsSecondWaitsAndWritesNothing) {
  const ClaimCase& c = GetParam();
  create_output(field_of("out.fch"));
  // The claim is not given back when the thread ends, so running the two threads one after the
  // other gives a fixed order and still tests the second claim.
  ASSERT_EQ(on_a_thread(c.first), Ended::exited);
  // The first one out has closed the output file before it exits, which leaves the second nothing
  // to close.
  EXPECT_EQ(fake.open_file_count(), 0u);
  const std::size_t writes = fake.writes.size();
  EXPECT_EQ(on_a_thread(c.second), Ended::waited);
  EXPECT_EQ(fake.writes.size(), writes);
}

// Each failure and the normal finish is paired with the event in both orders, because the event
// arrives on a thread of its own and may come before or after either.
INSTANTIATE_TEST_SUITE_P(
    Claims, EndOfProcess,
    ::testing::Values(ClaimCase{"finish_after_event", control_c, normal_finish},
                      ClaimCase{"event_after_finish", normal_finish, control_c},
                      ClaimCase{"failure_after_event", control_c, write_failure},
                      ClaimCase{"event_after_failure", write_failure, control_c}),
    [](const ::testing::TestParamInfo<ClaimCase>& param) { return param.param.name; });

// A file that the ending thread has taken is never closed a second time, and nothing is
// opened once the end is under way: the descriptor could by then name another file.
TEST_F(FakeTest, TheMainFlowLeavesTheFilesToTheEndUnderWay) {
  fake.add_file("in.fch", "x\n");
  open_input(field_of("in.fch"));
  ASSERT_EQ(on_a_thread(control_c), Ended::exited);
  const std::size_t writes = fake.writes.size();
  // The event has already closed this file. The main flow has to wait instead of closing it again
  // or reporting a failed close.
  EXPECT_THROW(close_file(input_file()), WaitForever);
  EXPECT_THROW(create_output(field_of("out.fch")), WaitForever);
  EXPECT_EQ(fake.writes.size(), writes);
}

// The normal way out closes files just as a failure does, but writes nothing to standard error.
TEST_F(FakeTest, ANormalFinishClosesWhatIsOpenAndExitsWithZero) {
  create_output(field_of("out.fch"));
  write_plain(output_file(), "kept");
  EXPECT_EQ(exit_status_of([] { finish_run(0); }), 0);
  EXPECT_EQ(fake.open_file_count(), 0u);
  EXPECT_EQ(fake.content("out.fch"), "kept\r\n");
  EXPECT_EQ(fake.error(), "");
}

// The status is listed apart from the failure number: all three events print 200, but control-C
// exits with 130, control-BREAK with 1 and a closed window with 2.
struct EventCase {
  ConsoleEvent event;
  const char* word;
  int status;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.word; }

class ConsoleEvents : public FakeTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(ConsoleEvents, EndTheRunWithTheEventsStatus) {
  const EventCase& c = GetParam();
  create_output(field_of("out.fch"));
  write_plain(output_file(), "so far");
  EXPECT_EQ(exit_status_of([&] { handle_console_event(c.event); }), c.status);
  // Two lines are compared, the failure line and the listing's header; the rows under the header
  // are not part of this check.
  EXPECT_EQ(leading_lines(fake.error(), 2),
            with_cr_lf(std::string("vesmor: error (200): program aborting due to ") + c.word +
                       " event\n" + kHeader));
  EXPECT_EQ(fake.open_file_count(), 0u);
  EXPECT_EQ(fake.content("out.fch"), "so far\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Events, ConsoleEvents,
    ::testing::Values(EventCase{ConsoleEvent::control_c, "control-C", 130},
                      EventCase{ConsoleEvent::control_break, "control-BREAK", 1},
                      EventCase{ConsoleEvent::close, "window-CLOSE", 2}));

using OtherEvents = FakeTest;

// False means that the event was not taken: the call returns, nothing is written and the run goes
// on.
TEST_F(OtherEvents, AreLeftToTheSystem) {
  EXPECT_FALSE(handle_console_event(ConsoleEvent::other));
  EXPECT_TRUE(fake.writes.empty());
}

// A close refused while a failure closes everything ends the run with failure 28 of its own,
// after the first diagnostic and without a system message line for the close.
TEST_F(FakeTest, FailedCloseWhileClosingAllEndsWith28) {
  fake.add_file("in.fch", "x\n");
  open_input(field_of("in.fch"));
  // Makes the close fail with system code 5, a number different from the 7 of the read failure, so
  // that the two messages can be told apart below.
  fake.fail(FakePlatform::Op::close, 1, IoStatus::failed, 5);
  EXPECT_EQ(exit_status_of([] {
              report_failure(FailureNumber::read_error, kUnitInput, "/jobs/in.fch", 7);
            }),
            28);
  const std::string error = fake.error();
  // Position 0 and not merely present: the system line for the read failure must come before
  // everything else.
  EXPECT_EQ(error.find("vesmor: fake message 7"), 0u);
  const std::size_t first = error.find("vesmor: severe (39): error during read, unit 10");
  const std::size_t second =
      error.find("vesmor: severe (28): CLOSE error, unit 10, file /jobs/in.fch\r\n");
  // Both positions have to be real before they are compared, because npos is the largest value and
  // a missing second line would pass as coming later.
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_EQ(error.find("fake message 5"), std::string::npos);
}

}  // namespace
}  // namespace vesmor
