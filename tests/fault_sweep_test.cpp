// Whole runs under injected faults: for each system operation, the first, second, third call
// and so on fails in turn, until a run makes fewer calls than that. Every run must either
// complete with exactly the reduced file or end with one failure line whose number is the
// exit status, leaving at most a line-wise prefix of the reduced file and the input untouched.
// Runs are swept in argument mode and in interactive mode, with the answers typed at the
// console or read from a file as standard input.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "command_line.h"
#include "failure.h"
#include "fake_platform.h"
#include "line_input.h"
#include "run_sequence.h"

namespace vesmor {
namespace {

using Op = FakePlatform::Op;

constexpr std::uint32_t kCode = 5;
constexpr std::size_t kReadLimit = 48;  // the input takes about ten reads
constexpr int kMaxCalls = 500;          // a sweep that gets here does not end

// The fake, counting the calls of each operation so that a run knows whether its fault fired.
class CountingFake : public FakePlatform {
 public:
  int calls(Op op) const { return calls_[static_cast<int>(op)]; }

  OpenResult open(const std::string& name, Access access, Sharing sharing,
                  Creation creation) override {
    count(Op::open);
    return FakePlatform::open(name, access, sharing, creation);
  }
  IoResult read(Handle handle, char* buffer, std::size_t size) override {
    count(Op::read);
    return FakePlatform::read(handle, buffer, size);
  }
  IoResult write(Handle handle, const char* buffer, std::size_t size) override {
    count(Op::write);
    return FakePlatform::write(handle, buffer, size);
  }
  IoResult truncate(Handle handle) override {
    count(Op::truncate);
    return FakePlatform::truncate(handle);
  }
  IoResult move_position(Handle handle, std::int64_t delta) override {
    count(Op::move_position);
    return FakePlatform::move_position(handle, delta);
  }
  IoResult close(Handle handle) override {
    count(Op::close);
    return FakePlatform::close(handle);
  }

 private:
  void count(Op op) { ++calls_[static_cast<int>(op)]; }

  int calls_[6] = {};
};

std::string header(std::string name, const std::string& count) {
  name.resize(43, ' ');
  return name + "R   N=" + std::string(12 - count.size(), ' ') + count;
}

const std::string kTitle = "Sweep job";
const std::string kRoute = "SP        RB3LYP                                  6-31G(d)";
const std::string kAtoms = "Number of atoms                            I                2";
const std::string kEnergy =
    "Total Energy                               R     -7.600000000000000E+01";

// LF and CR LF ends mixed; the data lines are longer than one read.
const std::string kInput =
    kTitle + "\n" + kRoute + "\r\n" + kAtoms + "\n" + header("Excited state densities", "7") +
    "\n" + "  1.00000000E+00  2.00000000E+00  3.00000000E+00  4.00000000E+00  5.00000000E+00\n" +
    "  6.00000000E+00  7.00000000E+00\r\n" + kEnergy + "\n";
const std::string kReduced =
    kTitle + "\r\n" + kRoute + "\r\n" + kAtoms + "\r\n" + kEnergy + "\r\n";

enum class Mode {
  argument,     // vesmor in.fch
  typed,        // the answers typed at the console
  answer_file,  // the answers in a file that is standard input
};

const std::string kAnswers = "in.fch\nout.fch\n\n";

struct Ending {
  bool fired = false;
  bool returned = false;
  bool waited = false;
  int status = -1;
  bool output_exists = false;
  std::string output_file;
  std::string input_file;
  std::string standard_output;
  std::string standard_error;
  std::size_t open_files = 0;
};

Ending run_with_fault(Op op, int nth, Mode mode) {
  CountingFake fake;
  start_clean(fake);
  fake.file_read_limit = kReadLimit;
  fake.add_file("in.fch", kInput);
  std::size_t standard_files = 0;  // files held as standard input, never closed by the run
  if (mode == Mode::argument) {
    start_argument_list(CommandLine{false, "", {"vesmor", "in.fch"}});
  } else {
    start_argument_list(CommandLine{false, "", {"vesmor"}});
    if (mode == Mode::typed) {
      fake.script_input({"in.fch\r\n", "out.fch\r\n", "\r\n"});
    } else {
      fake.add_file("answers.txt", kAnswers);
      // Opened past the counting, so that the sweep counts the run's own calls only.
      const Handle answers =
          fake.FakePlatform::open("answers.txt", Access::read, Sharing::read_write,
                                  Creation::open_existing)
              .handle;
      attach_source(console_input(), kUnitConsoleInput, kConsoleInputName, answers,
                    Feed::disk_stdin);
      standard_files = 1;
    }
  }
  if (op == Op::open)
    fake.refuse_open(nth, Refusal::other, kCode);
  else
    fake.fail(op, nth, IoStatus::failed, kCode);

  Ending run;
  try {
    run.status = reducer_main();
    run.returned = true;
  } catch (const ProcessExit& exit) {
    run.status = exit.status;
  } catch (const WaitForever&) {
    run.waited = true;
  }
  run.fired = fake.calls(op) >= nth;
  const char* output = mode == Mode::argument ? "in_new.fch" : "out.fch";
  if (const FakePlatform::File* out = fake.find(output)) {
    run.output_exists = true;
    run.output_file = out->bytes;
  }
  run.input_file = fake.content("in.fch");
  run.standard_output = fake.output();
  run.standard_error = fake.error();
  run.open_files = fake.open_file_count() - standard_files;
  use_platform(nullptr);
  return run;
}

// The failure numbers of the failure lines on standard error.
std::vector<int> failure_numbers(const std::string& error) {
  static const std::regex kFailureLine("^vesmor: severe \\((\\d+)\\)");
  std::vector<int> numbers;
  std::size_t at = 0;
  while (at < error.size()) {
    std::size_t end = error.find('\n', at);
    if (end == std::string::npos) end = error.size();
    const std::string line = error.substr(at, end - at);
    std::smatch match;
    if (std::regex_search(line, match, kFailureLine)) numbers.push_back(std::stoi(match[1]));
    at = end + 1;
  }
  return numbers;
}

bool is_line_prefix(const std::string& output, const std::string& full) {
  for (int lines = 0;; ++lines) {
    const std::string lead = leading_lines(full, lines);
    if (lead == output) return true;
    if (lead == full) return false;
  }
}

void expect_allowed_end(const Ending& run, Op op, Mode mode) {
  EXPECT_FALSE(run.waited) << "the run waits for an end that never comes";
  EXPECT_EQ(run.input_file, kInput);
  // A failed close leaves its handle with the fake; every other handle must be closed.
  EXPECT_EQ(run.open_files, op == Op::close && run.fired ? 1u : 0u);
  const bool finished = run.standard_output.find(" Finished!\r\n") != std::string::npos;
  const std::vector<int> failures = failure_numbers(run.standard_error);
  // Standard input that cannot be set back keeps the answers read ahead: none may be lost.
  if (op == Op::move_position) {
    EXPECT_TRUE(run.returned) << run.standard_error;
  }
  if (run.returned) {
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.output_exists);
    EXPECT_EQ(run.output_file, kReduced);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(failures.empty()) << run.standard_error;
    return;
  }
  if (run.waited) return;
  ASSERT_EQ(failures.size(), 1u) << run.standard_error;
  EXPECT_EQ(run.status, failures[0]);
  EXPECT_NE(run.status, 0);
  if (finished) {
    // Only the wait for Enter comes after " Finished!", and the output is complete by then.
    EXPECT_NE(mode, Mode::argument);
    EXPECT_EQ(run.output_file, kReduced);
  } else if (run.output_exists) {
    EXPECT_TRUE(is_line_prefix(run.output_file, kReduced)) << run.output_file;
  }
}

struct SweepCase {
  const char* name;
  Op op;
  Mode mode;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, EveryRunCompletesOrEndsWithOneFailure) {
  const Op op = GetParam().op;
  const Mode mode = GetParam().mode;
  int nth = 1;
  for (;; ++nth) {
    ASSERT_LE(nth, kMaxCalls);
    SCOPED_TRACE("call " + std::to_string(nth) + " fails");
    const Ending run = run_with_fault(op, nth, mode);
    expect_allowed_end(run, op, mode);
    if (!run.fired) {
      EXPECT_TRUE(run.returned) << "a run without a fault did not complete";
      break;
    }
  }
  EXPECT_GT(nth, 1) << "the run made no call of this operation";
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep,
                         ::testing::Values(
                             SweepCase{"open", Op::open, Mode::argument},
                             SweepCase{"read", Op::read, Mode::argument},
                             SweepCase{"write", Op::write, Mode::argument},
                             SweepCase{"truncate", Op::truncate, Mode::argument},
                             SweepCase{"close", Op::close, Mode::argument},
                             SweepCase{"typed_open", Op::open, Mode::typed},
                             SweepCase{"typed_read", Op::read, Mode::typed},
                             SweepCase{"typed_write", Op::write, Mode::typed},
                             SweepCase{"typed_truncate", Op::truncate, Mode::typed},
                             SweepCase{"typed_close", Op::close, Mode::typed},
                             SweepCase{"answer_file_read", Op::read, Mode::answer_file},
                             SweepCase{"answer_file_setting_back", Op::move_position,
                                       Mode::answer_file},
                             SweepCase{"answer_file_write", Op::write, Mode::answer_file}),
                         [](const ::testing::TestParamInfo<SweepCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vesmor
