// Device names, file-system names, the existence test, and opening, emptying and closing the
// two files over the fake's file system (current directory /jobs).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "fake_platform.h"
#include "file_access.h"
#include "line_input.h"
#include "line_output.h"
#include "run_sequence.h"

namespace vesmor {
namespace {

using namespace std::string_literals;
using Op = FakePlatform::Op;

// Runs the core's naming, opening, emptying and closing of files against the fake and judges them
// by what it recorded: names asked for, bytes left, handles still open and text on standard error.
// Tables of cases feed the parameterized tests, and single tests cover sequences of calls. Where
// the core ends the run, exit_process of the fake throws and exit_status_of turns that into a
// status to compare. Planned refusals are picked by call number, so those tests depend on how many
// system calls the core makes and in which order. Fixtures that override SetUp must still call the
// one of FakeTest, which puts the fake in place.
struct DeviceCase {
  std::string name;
  const char* device;  // its file-system name, nullptr for an ordinary name
  DeviceKind kind;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter;
// the same holds for the other PrintTo functions below.
void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

// Not a FakeTest: the matching is run with no platform in place.
class MatchDeviceName : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(MatchDeviceName, FindsTheRowByTheExtensionRule) {
  const DeviceCase& c = GetParam();
  const DeviceRow* row = match_device_name(c.name);
  // Returns before the kind is compared, so the kind in rows without a device has no effect.
  if (c.device == nullptr) {
    EXPECT_EQ(row, nullptr);
    return;
  }
  // Asserted rather than expected, because the next lines dereference the row.
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->file_system_name, c.device);
  EXPECT_EQ(row->kind, c.kind);
}

constexpr DeviceKind kOut = DeviceKind::standard_output;
constexpr DeviceKind kByName = DeviceKind::by_name;

// The rows fix the rule: letter case is ignored, and CON, NUL, AUX and the COM names match with an
// extension ("com4.fch"), while LPT1 and CONOUT$ do not ("lpt1.txt"). A bare final dot is accepted
// even for CONIN$, a second dot is not ("con.a.b"). Numbers stop at 1 to 4, so COM5, LPT5 and com0
// are ordinary names. Two names lead to another device: "user" to CON, and "LINE", like "aux", to
// COM1.
INSTANTIATE_TEST_SUITE_P(
    Names, MatchDeviceName,
    ::testing::Values(DeviceCase{"con", "CON", kOut}, DeviceCase{"NUL", "NUL", kByName},
                      DeviceCase{"aux.fch", "COM1", kByName},
                      DeviceCase{"CONIN$", "CONIN$", DeviceKind::standard_input},
                      DeviceCase{"Err", "ERR", DeviceKind::standard_error},
                      DeviceCase{"conout$.txt", nullptr, kOut},
                      DeviceCase{"NUL.", "NUL", kByName}, DeviceCase{"user", "CON", kOut},
                      DeviceCase{"conin$.", "CONIN$", DeviceKind::standard_input},
                      DeviceCase{"LINE", "COM1", kByName}, DeviceCase{"lpt1.txt", nullptr, kOut},
                      DeviceCase{"COM3.x", "COM3", kByName}, DeviceCase{"NULL", nullptr, kOut},
                      DeviceCase{"", nullptr, kOut}, DeviceCase{"con.a.b", nullptr, kOut},
                      DeviceCase{"CON.x", "CON", kOut}, DeviceCase{"nul.x", "NUL", kByName},
                      DeviceCase{"prn", "PRN", kByName}, DeviceCase{"COM1", "COM1", kByName},
                      DeviceCase{"com2", "COM2", kByName}, DeviceCase{"COM3", "COM3", kByName},
                      DeviceCase{"com4.fch", "COM4", kByName}, DeviceCase{"LPT1", "LPT1", kByName},
                      DeviceCase{"lpt2", "LPT2", kByName}, DeviceCase{"LPT3", "LPT3", kByName},
                      DeviceCase{"lpt4", "LPT4", kByName}, DeviceCase{"COM5", nullptr, kOut},
                      DeviceCase{"LPT5", nullptr, kOut}, DeviceCase{"com0", nullptr, kOut}));

// The expected names for the two values of the flag of build_file_name: for_opening with true,
// for_existence with false. They part on device names: " user " becomes "CON" for opening but
// stays "user" for the existence test.
struct NameCase {
  std::string path;
  std::string for_opening;
  std::string for_existence;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class BuildFileName : public FakeTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(BuildFileName, GivesTheNameTheFileSystemSees) {
  const NameCase& c = GetParam();
  EXPECT_EQ(build_file_name(field_of(c.path), true).name, c.for_opening);
  EXPECT_EQ(build_file_name(field_of(c.path), false).name, c.for_existence);
}

// Holds a ".." on purpose: folding would remove it, so an unchanged result shows that the name was
// passed through as it stands.
const std::string kLongForm = "\\\\?\\/deep/../x.fch";

// Outer blanks and trailing NULs are cut but tabs are kept as part of the name. A name with "?" is
// not joined to the current directory. The NUL row needs the s suffix, since a plain literal would
// end at the first NUL. For the existence test, "aux.fch" loses its extension and is not
// translated to COM1.
INSTANTIATE_TEST_SUITE_P(
    Paths, BuildFileName,
    ::testing::Values(NameCase{"  data.fch  ", "/jobs/data.fch", "/jobs/data.fch"},
                      NameCase{"data.fch\0\0"s, "/jobs/data.fch", "/jobs/data.fch"},
                      NameCase{"\tdata.fch\t", "/jobs/\tdata.fch\t", "/jobs/\tdata.fch\t"},
                      NameCase{"sub/../x/./y.fch", "/jobs/x/y.fch", "/jobs/x/y.fch"},
                      NameCase{"/abs/z.fch", "/abs/z.fch", "/abs/z.fch"},
                      NameCase{" a?b.fch ", "a?b.fch", "a?b.fch"}, NameCase{"", "", ""},
                      NameCase{kLongForm, kLongForm, kLongForm},
                      NameCase{" user ", "CON", "user"}, NameCase{"aux.fch", "COM1", "aux"},
                      NameCase{"NUL.", "NUL", "NUL"}));

using LongName = FakeTest;

TEST_F(LongName, IsKeptForOpeningWithoutAskingForItsFullPath) {
  const FileName name = build_file_name(field_of(kLongForm), true);
  EXPECT_EQ(name.name, kLongForm);
  EXPECT_EQ(name.device, nullptr);
  // full_path logs each request, so an empty log shows that it was not called, which the equal
  // name alone would not prove.
  EXPECT_TRUE(fake.full_path_requests.empty());
}

struct ExistsCase {
  std::string path;
  bool exists;
};

void PrintTo(const ExistsCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class FileExists : public FakeTest, public ::testing::WithParamInterface<ExistsCase> {
 protected:
  // The base version has to be called from here, as the override replaces it; without it
  // file_exists would run with no platform in place.
  void SetUp() override {
    FakeTest::SetUp();
    fake.add_file("data.fch", "x\n");
    fake.add_directory("dir");
    fake.add_directory("user");
  }
};

TEST_P(FileExists, AcceptsFilesAndDevicesOnly) {
  EXPECT_EQ(file_exists(field_of(GetParam().path)), GetParam().exists);
}

// "user" is false although it opens as CON: for existence the name stays "user", and the fixture
// made that a directory. "con" and "NUL" are true with no such file in the map, so the answer
// comes from the device table.
INSTANTIATE_TEST_SUITE_P(
    Paths, FileExists,
    ::testing::Values(ExistsCase{"  data.fch   ", true}, ExistsCase{"dir", false},
                      ExistsCase{"", false}, ExistsCase{"con", true}, ExistsCase{"NUL", true},
                      ExistsCase{"aux.fch", true}, ExistsCase{"CONIN$", true},
                      ExistsCase{"conout$.txt", false}, ExistsCase{"user", false},
                      ExistsCase{"*.fch", false}, ExistsCase{"missing.fch", false}));

using OpenInput = FakeTest;

TEST_F(OpenInput, OpensAReadOnlyFileForReadingOnly) {
  // The flag makes the fake refuse any opening that writes, so the input can only come from a
  // second attempt, for reading.
  fake.add_file("ro.fch", "first\nsecond\n", true);
  open_input(field_of(" ro.fch"));
  const OpenFile& input = input_file();
  ASSERT_TRUE(input.open);
  EXPECT_TRUE(input.read_only);
  EXPECT_EQ(input.unit, 10);
  EXPECT_EQ(input.name, "/jobs/ro.fch");
  // Reads through the handle kept in the record, which shows that the fallback's handle, not the
  // refused one, was stored.
  attach_source(input_source(), input.unit, input.name, input.handle, Feed::blocks);
  Line line;
  ASSERT_EQ(read_line(input_source(), line), ReadStatus::line);
  EXPECT_EQ(trimmed(line), "first");
}

// On a read-only medium only the first opening, for reading and writing, is refused.
TEST_F(OpenInput, OnAWriteProtectedMediumFallsBackToReadingAndTheRunCompletes) {
  fake.add_file("in.fch", "kept  \n");
  fake.refuse_open(1, Refusal::write_protected, 19);
  start_argument_list(CommandLine{false, "", {"vesmor", "in.fch"}});
  // The inner check covers the return value 0; the outer -1 says that reducer_main returned
  // instead of ending the process through exit_process.
  EXPECT_EQ(exit_status_of([] { EXPECT_EQ(reducer_main(), 0); }), -1);
  EXPECT_TRUE(input_file().read_only);
  // The output name is made from the argument: "in.fch" gives "in_new.fch". Trailing blanks are
  // gone and the LF has become CR LF.
  EXPECT_EQ(fake.content("in_new.fch"), "kept\r\n");
  EXPECT_EQ(fake.error(), "");
}

TEST_F(OpenInput, OpensAFileThatAnotherProgramIsWriting) {
  fake.add_file("busy.fch", "line\n");
  // Opened directly on the fake, the handle stands for the other program. It shares reading only,
  // so the core's attempt to write is refused, and its reading attempt passes only if it shares
  // writing.
  ASSERT_EQ(fake.open("/jobs/busy.fch", Access::write, Sharing::read, Creation::open_existing)
                .refusal,
            Refusal::none);
  open_input(field_of("busy.fch"));
  EXPECT_TRUE(input_file().open);
  EXPECT_TRUE(input_file().read_only);
}

struct OpenFailureCase {
  const char* path;
  int status;
  const char* line;  // the failure line on standard error
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class OpenInputFailure : public FakeTest, public ::testing::WithParamInterface<OpenFailureCase> {
};

TEST_P(OpenInputFailure, EndsTheRunNamingTheFile) {
  const OpenFailureCase& c = GetParam();
  // The fake refuses a directory whatever the access, so the fallback to reading fails as well.
  fake.add_directory("dir");
  EXPECT_EQ(exit_status_of([&] { open_input(field_of(c.path)); }), c.status);
  EXPECT_EQ(first_line(fake.error()), c.line);
  // No handle may be left behind by the failed attempts.
  EXPECT_EQ(fake.open_file_count(), 0u);
}

// The empty path has no full path, so its failure line ends right after "file " with the blank
// kept.
INSTANTIATE_TEST_SUITE_P(
    Paths, OpenInputFailure,
    ::testing::Values(
        OpenFailureCase{"missing.fch", 29,
                        "vesmor: severe (29): file not found, unit 10, file /jobs/missing.fch"},
        OpenFailureCase{"dir", 9,
                        "vesmor: severe (9): permission to access file denied, unit 10, "
                        "file /jobs/dir"},
        OpenFailureCase{"", 29, "vesmor: severe (29): file not found, unit 10, file "}));

struct RefusalCase {
  Refusal refusal;
  int status;
  // Whether the system's own message is written on a line ahead of the failure line.
  bool shows_code;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << static_cast<int>(c.refusal); }

class RefusalTable : public FakeTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTable, TurnsTheReasonIntoTheFailure) {
  const RefusalCase& c = GetParam();
  fake.add_file("in.fch", "x\n");
  fake.refuse_open(1, c.refusal, 777);  // also the fallback's attempt, where there is one
  fake.refuse_open(2, c.refusal, 777);
  EXPECT_EQ(exit_status_of([] { open_input(field_of("in.fch")); }), c.status);
  const std::string expected = "vesmor: severe (" + std::to_string(c.status) + "): ";
  const std::string system_line = c.shows_code ? "vesmor: fake message 777\r\n" : "";
  const std::string error = fake.error();
  // Without a system line this compares two empty strings. That none was written shows in the
  // check below, which then expects the failure line at the very start.
  EXPECT_EQ(error.substr(0, system_line.size()), system_line);
  const std::string failure = first_line(error.substr(system_line.size()));
  EXPECT_EQ(failure.substr(0, expected.size()), expected);
  // 26 is the length of "unit 10, file /jobs/in.fch": 14 characters up to the path and 12 for the
  // path. Only the end is compared, so the wording in the middle is not tested here.
  EXPECT_EQ(failure.substr(failure.size() - 26), "unit 10, file /jobs/in.fch");
}

// Three reasons give 30, but only a sharing violation and the unclassified reason also show the
// system's message. name_too_long is not in the table; it has tests of its own, because its
// outcome depends on the naming rules.
INSTANTIATE_TEST_SUITE_P(
    Reasons, RefusalTable,
    ::testing::Values(RefusalCase{Refusal::file_not_found, 29, false},
                      RefusalCase{Refusal::path_not_found, 29, false},
                      RefusalCase{Refusal::too_many_open_files, 30, false},
                      RefusalCase{Refusal::access_denied, 9, false},
                      RefusalCase{Refusal::write_protected, 9, false},
                      RefusalCase{Refusal::invalid_drive, 42, false},
                      RefusalCase{Refusal::bad_unit, 42, false},
                      RefusalCase{Refusal::invalid_name, 43, false},
                      RefusalCase{Refusal::bad_path_name, 43, false},
                      RefusalCase{Refusal::sharing_violation, 30, true},
                      RefusalCase{Refusal::other, 30, true}));

using CreateOutput = FakeTest;

TEST_F(CreateOutput, EmptiesAnExistingLongerFile) {
  // The old content has to be longer than the new line: the fake's write replaces bytes in place,
  // so a missing cut would leave a tail after "new\r\n".
  fake.add_file("out.fch", "an old content, longer than what follows\r\n");
  create_output(field_of("out.fch"));
  ASSERT_TRUE(output_file().open);
  EXPECT_FALSE(output_file().read_only);
  EXPECT_EQ(fake.content("out.fch"), "");
  write_plain(output_file(), "new");
  EXPECT_EQ(fake.content("out.fch"), "new\r\n");
}

TEST_F(CreateOutput, CreatesAMissingFile) {
  create_output(field_of("new.fch"));
  EXPECT_TRUE(output_file().open);
  EXPECT_EQ(fake.content("new.fch"), "");
}

// The file is writable; just the first opening is refused. That leads to a handle for reading, and
// the emptying needs another one. The final count of 1 shows that the extra handle was closed
// again.
TEST_F(CreateOutput, EmptiesThroughAHandleOfItsOwnWhenOnlyReadingWasGranted) {
  fake.add_file("out.fch", "old\n");
  fake.refuse_open(1, Refusal::access_denied, 5);
  create_output(field_of("out.fch"));
  EXPECT_EQ(fake.content("out.fch"), "");
  EXPECT_TRUE(output_file().open);
  EXPECT_TRUE(output_file().read_only);
  EXPECT_EQ(fake.open_file_count(), 1u);
}

TEST_F(CreateOutput, EmptiesAFileThatAnotherProgramWritesSharingWriting) {
  fake.add_file("out.fch", "old\n");
  // The holder shares writing, yet the record ends up read-only. In the fake that means the core's
  // first opening did not itself share writing and was refused because of the holder; the later
  // ones, which do share it, pass.
  ASSERT_EQ(
      fake.open("out.fch", Access::write, Sharing::read_write, Creation::open_existing).refusal,
      Refusal::none);
  create_output(field_of("out.fch"));
  EXPECT_EQ(fake.content("out.fch"), "");
  EXPECT_TRUE(output_file().open);
  EXPECT_TRUE(output_file().read_only);
}

TEST_F(CreateOutput, FailsWhenTheReopeningAfterTheEmptyingIsRefused) {
  fake.add_file("out.fch", "old\n");
  fake.refuse_open(1, Refusal::access_denied, 5);
  // Opening 4 is the reopening: opening 1 is refused, and two more, the fallback for reading and
  // the one that empties, come before it. Refused openings count too, so a change in the number of
  // attempts moves this fault to another call.
  fake.refuse_open(4, Refusal::other, 1450);
  EXPECT_EQ(exit_status_of([] { create_output(field_of("out.fch")); }), 30);
  EXPECT_EQ(leading_lines(fake.error(), 2),
            "vesmor: fake message 1450\r\n"
            "vesmor: severe (30): open failure, unit 11, file /jobs/out.fch\r\n");
}

// A read-only output is the file's own attribute: kept under either naming rules, also when
// the system would let the user write it (root on POSIX).
struct ReadOnlyCase {
  const char* label;
  NameRules rules;
  bool privileged;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.label; }

class ReadOnlyOutput : public FakeTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyOutput, IsKeptWithItsContent) {
  fake.rules = GetParam().rules;
  // When privileged, the fake grants writing to the read-only file, so the core can stop only by
  // looking at the attribute, which is reported all the same.
  fake.privileged = GetParam().privileged;
  fake.add_file("ro.fch", "kept\n", true);
  EXPECT_EQ(exit_status_of([] { create_output(field_of("ro.fch")); }), 38);
  EXPECT_EQ(first_line(fake.error()),
            "vesmor: severe (38): error during write, unit 11, file /jobs/ro.fch");
  EXPECT_EQ(fake.content("ro.fch"), "kept\n");
  // Nothing may stay open, including a handle that the system granted.
  EXPECT_EQ(fake.open_file_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rules, ReadOnlyOutput,
                         ::testing::Values(ReadOnlyCase{"windows", kWindowsNames, false},
                                           ReadOnlyCase{"posix", kPosixNames, false},
                                           ReadOnlyCase{"posix_as_root", kPosixNames, true}));

TEST_F(CreateOutput, RefusesTheOpenInputUnderAnotherSpelling) {
  fake.add_file("in.fch", "input\n");
  open_input(field_of("in.fch"));
  // Folds to "/jobs/IN.fch", and the lower-cased key is that of the open input. The message keeps
  // the capitals because the full path is folded without changing case.
  EXPECT_EQ(exit_status_of([] { create_output(field_of(" ./sub/../IN.fch")); }), 38);
  // No fault is planned: code 32 comes from the fake's sharing check against the input's own
  // handle. For the output this refusal gives 38, where the input table expects 30.
  EXPECT_EQ(leading_lines(fake.error(), 2),
            "vesmor: fake message 32\r\n"
            "vesmor: severe (38): error during write, unit 11, file /jobs/IN.fch\r\n");
  EXPECT_EQ(fake.content("in.fch"), "input\n");
  EXPECT_EQ(fake.open_file_count(), 0u);  // the input was closed too
}

TEST_F(CreateOutput, FailsOnABlankPathWithAnEmptyName) {
  // full_path gives nothing for an empty name, so the opening is tried with "" and refused as a
  // path that is not found.
  EXPECT_EQ(exit_status_of([] { create_output(field_of("")); }), 29);
  EXPECT_EQ(first_line(fake.error()), "vesmor: severe (29): file not found, unit 11, file ");
  EXPECT_EQ(fake.open_file_count(), 0u);
}

TEST_F(CreateOutput, ConnectsConToStandardOutput) {
  create_output(field_of("con"));
  EXPECT_TRUE(output_file().standard);
  // The channel is taken over as it is; no opening may be asked for.
  EXPECT_TRUE(fake.opened_names.empty());
  write_plain(output_file(), "line");
  EXPECT_EQ(fake.output(), "line\r\n");
  close_file(output_file());
  EXPECT_FALSE(output_file().open);
}

TEST_F(CreateOutput, OpensConByNameWhenThereIsNoStandardOutput) {
  // An invalid handle stands for a process without standard output, which leaves the core only the
  // device's name to open.
  fake.standard_handles[1] = kInvalidHandle;
  create_output(field_of("con"));
  EXPECT_FALSE(output_file().standard);
  // Exactly one opening, and it is granted: the fake knows no devices, so "CON" simply becomes a
  // file in its map.
  EXPECT_EQ(fake.opened_names, std::vector<std::string>{"CON"});
}

const std::string kWarning =
    "vesmor: warning (770): File-path is longer than Windows limit of 260\r\n";

// The full path has 101 + 1 + 190 = 292 characters, although the name alone is below the limit.
// The record keeps the plain path, while the system is given the prefixed one.
TEST_F(OpenInput, WarnsAboutANameLongerThan260AndOpensItsLongForm) {
  fake.current_directory = "/" + std::string(100, 'd');
  const std::string name(190, 'n');
  const std::string full = fake.current_directory + "/" + name;
  fake.add_file(full, "x\n");
  open_input(field_of(name));
  // Compares the whole text, so the warning must come once and nothing may follow it.
  EXPECT_EQ(fake.error(), kWarning);
  EXPECT_TRUE(input_file().open);
  EXPECT_EQ(input_file().name, full);
  ASSERT_FALSE(fake.opened_names.empty());
  // Looks at the last name only; earlier attempts are left open by this test.
  EXPECT_EQ(fake.opened_names.back(), "\\\\?\\" + full);
}

TEST_F(CreateOutput, WarnsWhenTheSystemFindsTheNameTooLongAndOpensItsLongForm) {
  // "/jobs/out.fch" is far below 260, so the warning here can only come from the refusal and not
  // from a length measured beforehand.
  fake.refuse_open(1, Refusal::name_too_long, 206);
  create_output(field_of("out.fch"));
  EXPECT_EQ(fake.error(), kWarning);
  EXPECT_TRUE(output_file().open);
  EXPECT_EQ(fake.opened_names.back(), "\\\\?\\/jobs/out.fch");
}

struct WidthCase {
  std::size_t length;  // of the full path
  bool warns;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.length; }

class PathLimit : public FakeTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(PathLimit, WarnsOnlyAbove260) {
  fake.current_directory = "/" + std::string(100, 'd');
  // Pads the name until the full path has the wanted length. The directory takes 101 characters
  // and the separator 1, so for 260 the name gets 158.
  const std::string full = fake.current_directory + "/" +
                           std::string(GetParam().length - fake.current_directory.size() - 1, 'n');
  fake.add_file(full, "x\n");
  // Hands over the name without its directory, so the limit has to be applied to the joined path
  // and not to the text that was given.
  open_input(field_of(full.substr(fake.current_directory.size() + 1)));
  EXPECT_EQ(fake.error(), GetParam().warns ? kWarning : "");
  EXPECT_EQ(input_file().name, full);
  EXPECT_EQ(fake.opened_names.back(), (GetParam().warns ? "\\\\?\\" : "") + full);
}

INSTANTIATE_TEST_SUITE_P(Lengths, PathLimit,
                         ::testing::Values(WidthCase{259, false}, WidthCase{260, false},
                                           WidthCase{261, true}));

struct ChannelCase {
  const char* path;
  Handle channel;
  bool to_standard_output;
};

void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.path; }

class StandardDevice : public FakeTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(StandardDevice, ConnectsTheOutputToItsChannel) {
  // Even CONIN$ is accepted as an output and takes the handle of standard input; the connection is
  // made without asking whether the channel can be written.
  create_output(field_of(GetParam().path));
  EXPECT_TRUE(output_file().standard);
  EXPECT_EQ(output_file().handle, GetParam().channel);
  // Only standard output drops a line that has nowhere to go.
  EXPECT_EQ(output_file().to_standard_output, GetParam().to_standard_output);
  EXPECT_TRUE(fake.opened_names.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, StandardDevice,
    ::testing::Values(ChannelCase{"CON.x", FakePlatform::kStandardOutput, true},
                      ChannelCase{"conout$", FakePlatform::kStandardOutput, true},
                      ChannelCase{"User", FakePlatform::kStandardOutput, true},
                      ChannelCase{"CONIN$", FakePlatform::kStandardInput, false},
                      ChannelCase{"ERR", FakePlatform::kStandardError, false}));

// The bytes must turn up in one channel and not the other, since the fake records the two apart.
TEST_F(CreateOutput, WritesErrToStandardError) {
  create_output(field_of("err"));
  write_plain(output_file(), "line");
  EXPECT_EQ(fake.error(), "line\r\n");
  EXPECT_EQ(fake.output(), "");
}

// With the naming rules of POSIX, the device names are ordinary file names.
class PosixName : public FakeTest, public ::testing::WithParamInterface<std::string> {
 protected:
  // The base version is still needed to install the fake; the naming rules are then switched
  // before the test body runs.
  void SetUp() override {
    FakeTest::SetUp();
    fake.rules = kPosixNames;
  }
};

TEST_P(PosixName, IsAFileOfThatName) {
  const std::string& name = GetParam();
  const FileName built = build_file_name(field_of(name), true);
  EXPECT_EQ(built.name, "/jobs/" + name);
  EXPECT_EQ(built.device, nullptr);
  // Asked before and after the creation: a device would exist both times, whereas an ordinary file
  // exists only once create_output has made it.
  EXPECT_FALSE(file_exists(field_of(name)));
  fake.add_file("in.fch", "kept\n");
  open_input(field_of("in.fch"));
  create_output(field_of(name));
  EXPECT_FALSE(output_file().standard);
  EXPECT_EQ(fake.opened_names.back(), "/jobs/" + name);
  EXPECT_TRUE(file_exists(field_of(name)));
  // A translated "LINE" or "aux.fch" would have been opened as COM1 and left that file in the
  // fake.
  EXPECT_EQ(fake.find("COM1"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Names, PosixName,
                         ::testing::Values("nul.fch", "aux.fch", "com1.fch", "con.fchk", "CONIN$",
                                           "con", "NUL", "user", "LINE", "lpt1"));

using PosixPath = PosixName;

TEST_F(PosixPath, HasNoLengthLimit) {
  fake.current_directory = "/" + std::string(250, 'd');
  fake.add_file("in.fch", "x\n");
  open_input(field_of("in.fch"));
  EXPECT_EQ(fake.error(), "");
  EXPECT_EQ(fake.opened_names.back(), fake.current_directory + "/in.fch");
}

// Under these rules the same refusal brings neither the warning nor a second try with the long
// form: it is an ordinary open failure that shows the system's message.
TEST_F(PosixPath, RefusedAsTooLongIsAnOpenFailure) {
  fake.add_file("in.fch", "x\n");
  fake.refuse_open(1, Refusal::name_too_long, 36);
  EXPECT_EQ(exit_status_of([] { open_input(field_of("in.fch")); }), 30);
  EXPECT_EQ(leading_lines(fake.error(), 2),
            "vesmor: fake message 36\r\n"
            "vesmor: severe (30): open failure, unit 10, file /jobs/in.fch\r\n");
  // One name in the log means that no fallback to reading was tried either.
  EXPECT_EQ(fake.opened_names.size(), 1u);
}

// Here the opening succeeds and the cut itself fails, so the run ends with a write error and not
// an open failure. The handle granted before it must still be closed.
TEST_F(CreateOutput, FailsWhenTheCutIsRefused) {
  fake.add_file("out.fch", "an old content, longer than what follows\r\n");
  fake.fail(Op::truncate, 1, IoStatus::failed, 5);
  EXPECT_EQ(exit_status_of([] { create_output(field_of("out.fch")); }), 38);
  EXPECT_EQ(leading_lines(fake.error(), 2),
            "vesmor: fake message 5\r\n"
            "vesmor: severe (38): error during write, unit 11, file /jobs/out.fch\r\n");
  EXPECT_EQ(fake.open_file_count(), 0u);
}

TEST_F(CreateOutput, KeepsAFileThatAnotherProgramWrites) {
  fake.add_file("out.fch", "theirs\n");
  // Differs from the case above, where the holder shares writing: this one shares reading only, so
  // no handle that could empty the file is granted and its content has to survive.
  ASSERT_EQ(fake.open("out.fch", Access::read_write, Sharing::read, Creation::open_always)
                .refusal,
            Refusal::none);
  EXPECT_EQ(exit_status_of([] { create_output(field_of("out.fch")); }), 38);
  EXPECT_EQ(leading_lines(fake.error(), 2),
            "vesmor: fake message 32\r\n"
            "vesmor: severe (38): error during write, unit 11, file /jobs/out.fch\r\n");
  EXPECT_EQ(fake.content("out.fch"), "theirs\n");
}

using CloseFile = FakeTest;

TEST_F(CloseFile, ReportsARefusedClose) {
  fake.add_file("in.fch", "x\n");
  open_input(field_of("in.fch"));
  // Planned after the opening and counted from here, so the first close to come is the one
  // refused.
  fake.fail(Op::close, 1, IoStatus::failed, 6);
  EXPECT_EQ(exit_status_of([] { close_file(input_file()); }), 28);
  EXPECT_EQ(leading_lines(fake.error(), 2),
            "vesmor: fake message 6\r\n"
            "vesmor: severe (28): CLOSE error, unit 10, file /jobs/in.fch\r\n");
  // The record is marked closed although the close was refused and the fake still holds the
  // handle.
  EXPECT_FALSE(input_file().open);
}

}  // namespace
}  // namespace vesmor
