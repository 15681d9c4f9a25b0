// The device records at start: a first start writes every record in order
// with its tag and no file for the memory-only ones; a later start repairs
// what does not fit this build or board, brings the server ports in line
// with the TLS switch, and replaces a record stored under a device key with
// another type.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/brain/brain.h"
#include "app/brain/build_banner.h"
#include "base/core/build_info.h"
#include "brain_fixture.h"
#include "first_start_records.h"
#include "intercom/settings/storage_types.h"

namespace {

using apptest::BrainFixture;
using apptest::RecordWrite;
using apptest::Seed;
using Velmora::Core::DeviceType;
using Velmora::Core::DeviceVersion;
using Velmora::Core::DeviceVersionValue;
using namespace VelClient;

// Runs Init of a Brain over an empty or a seeded storage and checks what that leaves: the ordered
// list in writes_, the log lines and the records read back with Stored. Seeds are handed to
// MakeBrain before Init, and records are read only after it, because Init does the creating and
// repairing. The repair, port and board suites each have one test body driven by a table of cases,
// so a new situation is usually a new row. Only the first test goes on through Start, Stop and
// Deinit, as it also compares the files in the storage folder.
class BrainRecordsTest : public BrainFixture {};

// The value files of the storage folder (and of its copies).
std::set<std::string> ValueFiles(std::string const& folder) {
  // A set, because a directory iterator gives entries in no fixed order; two folders then compare
  // equal whenever they hold the same names.
  std::set<std::string> names;
  // The iterator does not descend, and the regular-file test drops subfolders, so listing
  // "storage" leaves out its "copy" folder. The iterator throws if the folder does not exist.
  for (auto const& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  return names;
}

// The version a start is expected to store, split from the same banner string the program is built
// with, so the tests need no edit when the build number changes. FpFirmware is left at its
// default. The hardware firmware is fixed at 1.9 and has to agree with what the default board
// setup reports, or the first-start comparison fails.
DeviceVersion ThisBuild() {
  BuildBannerParts const banner = SplitBuildBanner(build::wversion_string);
  DeviceVersion version;
  version.BuildVersion = banner.version;
  version.BuildDate = banner.date;
  version.HwFirmware = L"1.9";
  return version;
}

TEST_F(BrainRecordsTest, FirstStartWritesEveryRecordInOrderAndKeepsTheMemoryOnlyOnesOffDisk) {
  Brain& brain = MakeBrain({}, {}, Servers::kNone);
  ASSERT_TRUE(brain.Init().IsOk());

  // The whole vector is compared, so order, tags and repeated writes all count. DeviceState0 is
  // listed twice on purpose: once when it is created and once when the board's table is put into
  // it. std::nullopt stands for a write without a tag; it does not mean the record has no file, as
  // LocalAudioMetersData is among the files checked at the end.
  std::vector<RecordWrite> const expected = {
      {L"DebugData", L"SetDefaultDebugData"},
      {L"DeviceVersion0", L"UpdateVersionDeviceInfo"},
      {L"DeviceInfo", L"CreatNewDeviceInfo"},
      {L"DeviceState0", L"CreatNewDeviceState"},
      {L"DeviceData0", L"CreatNewDeviceData"},
      {L"ConnectionState0", L"CreatNewConnectionState"},
      {L"ConnectionInfo0", L"CreatNewConnectionInfo"},
      {L"LocalAudioMetersData", std::nullopt},
      // The audio manager's defaults: the clock servo's parameters and
      // filter banks as it is built, DMA settings in its Init, then the
      // board's table in the device state.
      {L"QuartzServoParams", L"CreateQuartzServoParamsData"},
      {L"AudioFiltersData", L"SetDefaultAudioFiltersData"},
      {L"DmaDebugData", L"SetDefaultDmaDebugData"},
      {L"DeviceState0", L"UpdateDeviceHardwareState"},
  };
  EXPECT_EQ(writes_, expected);
  EXPECT_TRUE(Logged(L"Brain: Create new DeviceInfo"));

  auto const identity = Stored<DeviceInfoValue>(DeviceInfoStorageKey);
  ASSERT_TRUE(identity);
  EXPECT_TRUE(identity->IsValid());
  EXPECT_EQ(identity->max_rtp_num_chans, 17u);
  // The cast makes this a comparison of two DeviceVersion values, the type ThisBuild returns.
  EXPECT_EQ(static_cast<DeviceVersion const&>(identity->device_version), ThisBuild());
  // The id is taken from the record just read back, so the test demands that log and storage agree
  // without fixing the id itself.
  EXPECT_TRUE(Logged(L"Brain: Init DeviceInfo: Id = " + identity->unique_unit_id +
                     L"; NumChans = 17; Validity: OK"));
  auto const connection = Stored<ConnectionInfoValue>(ConnectionInfoStorageKey);
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->server_tcp_port, 15351u);
  EXPECT_EQ(connection->server_b_tcp_port, 15351u);
  // The second addresses are empty by default, which is why the line has nothing after "IP-addr#2
  // = " and a bare ":15351" for TCP#2.
  EXPECT_TRUE(Logged(
      L"Brain: Init ConnectionInfo: Device: IP-addr#1 = 127.0.0.1, IP-addr#2 = ; RTP#1 = 13000; "
      L"JSON-server: TCP#1 = 127.0.0.1:15351 TCP#2 = :15351"));
  auto const state = Stored<DeviceStateValue>(DeviceStateStorageKey);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->abonents_data.size(), 17u);

  // The defaults are scripts/run.sh's ports: the run goes on without a server.
  StoreRefusingServers();
  ASSERT_TRUE(brain.Start().IsOk());
  brain.Stop();
  brain.Deinit();
  // Nine names are expected although Init wrote eleven different keys. DeviceVersion0,
  // DeviceState0 and ConnectionState0 stay off disk, which leaves eight, and BaseBrainConfig has a
  // file without appearing in the list of writes above.
  std::set<std::string> const onDisk(apptest::FirstStartRecordFiles().begin(),
                                      apptest::FirstStartRecordFiles().end());
  EXPECT_EQ(ValueFiles(folder_ / "storage"), onDisk);
  // The copy folder must hold the same names plus one more, the transaction's state file.
  std::set<std::string> copies = onDisk;
  copies.insert("_transaction.state");
  EXPECT_EQ(ValueFiles(folder_ / "storage/copy"), copies);
}

// What a start writes over stored records of an earlier run.
struct RepairCase {
  char const* name;
  apptest::BoardSetup board;
  // A plain function pointer, so a case can only use a lambda without captures. The records are
  // built when the test body calls it, not when the table is made.
  std::vector<Storage::SetValuesArgItem> (*seeds)();
  // These go between the DeviceVersion0 write and the ConnectionState0 write; the test body adds
  // the fixed writes around them. An empty list therefore means that nothing stored had to be
  // repaired.
  std::vector<RecordWrite> writes;  // besides the three written at every start
  // The count expected after the start, which follows the board and not the stored record.
  std::uint32_t channels;
  std::wstring buildVersion;
  // Expected in both DeviceInfo and DeviceData. The seeds hold "FP-7", so this shows whether a
  // repair kept the stored version or replaced it.
  std::wstring frontPanelFirmware;
};

// Differs from this build in BuildVersion only, apart from the front panel firmware. That one is
// filled in so that a case can see it being cleared when the build changes.
DeviceVersion OlderBuild() {
  DeviceVersion version = ThisBuild();
  version.BuildVersion = L"0.0.9";
  version.FpFirmware = L"FP-7";
  return version;
}

// A complete stored device except for the audio manager's three records, which the repair test
// expects to be created each time. The version goes into both DeviceInfo and DeviceData, since a
// change of build rewrites both.
std::vector<Storage::SetValuesArgItem> StoredDevice(std::uint32_t channels,
                                                    DeviceVersion const& version) {
  return {Seed<DeviceInfoValue>(DeviceInfoStorageKey,
                                [&](DeviceInfo& info) {
                                  // A fixed id, so the test can tell a repaired identity from a
                                  // newly made one.
                                  info.unique_unit_id = L"#00C0FFEE";
                                  info.max_rtp_num_chans = channels;
                                  info.device_version = version;
                                }),
          Seed<DeviceDataValue>(DeviceDataStorageKey,
                                [&](DeviceData& data) { data.device_version = version; }),
          Seed<DeviceStateValue>(DeviceStateStorageKey,
                                 [&](DeviceState& state) { state.Init(channels); }),
          Seed<ConnectionInfoValue>(ConnectionInfoStorageKey,
                                    [](ConnectionInfo& info) { info.InitForNewConnection(); }),
          Seed<DebugDataValue>(DebugDataStorageKey, [](DebugData&) {}),
          Seed<LocalAudioMetersDataValue>(LocalAudioMetersDataStorageKey,
                                          [](LocalAudioMetersData&) {})};
}

// Takes the version by value and changes the copy. It also sets the front panel firmware, which
// ThisBuild leaves at its default, so that its survival can be checked.
DeviceVersion WithFirmware(DeviceVersion version, std::wstring firmware) {
  version.HwFirmware = std::move(firmware);
  version.FpFirmware = L"FP-7";
  return version;
}

class BrainRepairTest : public BrainFixture, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(BrainRepairTest, FitsTheStoredRecordsToThisBuildAndBoard) {
  RepairCase const& c = GetParam();
  ASSERT_TRUE(MakeBrain(c.board, c.seeds()).Init().IsOk());

  // DebugData is seeded, so DeviceVersion0 comes first here, unlike on a first start. The list has
  // six fixed writes plus those of the case: for AnotherBuildAndTheChannelCount that is 6 + 3 = 9.
  std::vector<RecordWrite> expected = {{L"DeviceVersion0", L"UpdateVersionDeviceInfo"}};
  expected.insert(expected.end(), c.writes.begin(), c.writes.end());
  expected.push_back({L"ConnectionState0", L"CreatNewConnectionState"});
  // The audio manager's defaults, missing from every stored device here,
  // and the board's table in the device state.
  expected.push_back({L"QuartzServoParams", L"CreateQuartzServoParamsData"});
  expected.push_back({L"AudioFiltersData", L"SetDefaultAudioFiltersData"});
  expected.push_back({L"DmaDebugData", L"SetDefaultDmaDebugData"});
  expected.push_back({L"DeviceState0", L"UpdateDeviceHardwareState"});
  // The order of the writes is the set-up's: identity, then data.
  EXPECT_EQ(writes_, expected);
  auto const identity = Stored<DeviceInfoValue>(DeviceInfoStorageKey);
  ASSERT_TRUE(identity);
  // The id has to survive even in the cases where DeviceInfo is written again, once or twice.
  EXPECT_EQ(identity->unique_unit_id, L"#00C0FFEE");
  EXPECT_EQ(identity->max_rtp_num_chans, c.channels);
  EXPECT_EQ(identity->device_version.BuildVersion, c.buildVersion);
  EXPECT_EQ(identity->device_version.FpFirmware, c.frontPanelFirmware);
  auto const data = Stored<DeviceDataValue>(DeviceDataStorageKey);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->device_version.BuildVersion, c.buildVersion);
  EXPECT_EQ(data->device_version.FpFirmware, c.frontPanelFirmware);
}

// The tags tell the two repairs apart by a single letter: "CreatNewDeviceInfo" marks a channel
// count that does not fit the board, "CreateNewDeviceInfo" and "CreateNewDeviceData" a change of
// build. When both apply, the channel count comes first. A count repair, 8 to 17 or 17 to 8, keeps
// "FP-7", while a change of build empties it. A different hardware firmware alone, 1.2 against
// 1.9, adds no write.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrainRepairTest,
    ::testing::Values(RepairCase{"SameBuildSameBoard",
                                 {},
                                 [] { return StoredDevice(17, WithFirmware(ThisBuild(), L"1.9")); },
                                 {},
                                 17,
                                 ThisBuild().BuildVersion,
                                 L"FP-7"},
                      RepairCase{"OnlyTheHardwareFirmwareChanged",
                                 {},
                                 [] { return StoredDevice(17, WithFirmware(ThisBuild(), L"1.2")); },
                                 {},
                                 17,
                                 ThisBuild().BuildVersion,
                                 L"FP-7"},
                      RepairCase{"EightChannelsOnAQn24",
                                 {},
                                 [] { return StoredDevice(8, WithFirmware(ThisBuild(), L"1.9")); },
                                 {{L"DeviceInfo", L"CreatNewDeviceInfo"}},
                                 17,
                                 ThisBuild().BuildVersion,
                                 L"FP-7"},
                      RepairCase{"SeventeenChannelsOnAQn27",
                                 {1, "1.9", ""},
                                 [] { return StoredDevice(17, WithFirmware(ThisBuild(), L"1.9")); },
                                 {{L"DeviceInfo", L"CreatNewDeviceInfo"}},
                                 8,
                                 ThisBuild().BuildVersion,
                                 L"FP-7"},
                      RepairCase{"AnotherBuild",
                                 {},
                                 [] { return StoredDevice(17, OlderBuild()); },
                                 {{L"DeviceInfo", L"CreateNewDeviceInfo"},
                                  {L"DeviceData0", L"CreateNewDeviceData"}},
                                 17,
                                 ThisBuild().BuildVersion,
                                 L""},
                      RepairCase{"AnotherBuildAndTheChannelCount",
                                 {},
                                 [] { return StoredDevice(8, OlderBuild()); },
                                 {{L"DeviceInfo", L"CreatNewDeviceInfo"},
                                  {L"DeviceInfo", L"CreateNewDeviceInfo"},
                                  {L"DeviceData0", L"CreateNewDeviceData"}},
                                 17,
                                 ThisBuild().BuildVersion,
                                 L""}),
    [](auto const& info) { return std::string(info.param.name); });

// The TLS switch and the two server ports as stored, and the ports and log
// line a start leaves.
struct TlsCase {
  bool secure;
  std::uint32_t portA;
  std::uint32_t portB;
  std::uint32_t expectedA;
  std::uint32_t expectedB;
  wchar_t const* line;  // null: no change
};

class BrainTlsPortTest : public BrainFixture, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(BrainTlsPortTest, ServerPortsFollowTheTlsSwitch) {
  TlsCase const& c = GetParam();
  // The ports are set after InitForNewConnection so that its defaults do not overwrite the values
  // of the case.
  ASSERT_TRUE(MakeBrain({}, {Seed<ConnectionInfoValue>(ConnectionInfoStorageKey,
                                                       [&](ConnectionInfo& info) {
                                                         info.InitForNewConnection();
                                                         info.server_secure_tcp = c.secure;
                                                         info.server_tcp_port = c.portA;
                                                         info.server_b_tcp_port = c.portB;
                                                       })})
                  .Init()
                  .IsOk());
  auto const stored = Stored<ConnectionInfoValue>(ConnectionInfoStorageKey);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->server_tcp_port, c.expectedA);
  EXPECT_EQ(stored->server_b_tcp_port, c.expectedB);
  // Where a log line is expected, exactly one write with this tag must be found; none or two would
  // fail the comparison below.
  bool const rewritten =
      std::count(writes_.begin(), writes_.end(),
                 RecordWrite{L"ConnectionInfo0", L"UpdateConnectionInfo_TLS_Settings"}) == 1;
  // The log line doubles as the flag for a change, so a null line also says that no rewrite is
  // expected.
  EXPECT_EQ(rewritten, c.line != nullptr);
  if (c.line) {
    EXPECT_TRUE(Logged(c.line));
  }
}

// With TLS on, one port at 15351 is enough to reset both: 15351 and 16000 become 15352 and 15352,
// so the custom 16000 is lost. With TLS off, 15352 and 15351 become 15351 twice. Pairs without the
// other mode's default, such as 16000 and 16001 under TLS, are left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrainTlsPortTest,
    ::testing::Values(
        TlsCase{true, 15351, 15351, 15352, 15352,
                L"Brain:  Set server JSON TCP protocol to TLS; reset server ports to default value "
                L"15352."},
        TlsCase{true, 15351, 16000, 15352, 15352,
                L"Brain:  Set server JSON TCP protocol to TLS; reset server ports to default value "
                L"15352."},
        TlsCase{true, 16000, 15351, 15352, 15352,
                L"Brain:  Set server JSON TCP protocol to TLS; reset server ports to default value "
                L"15352."},
        TlsCase{true, 16000, 16001, 16000, 16001, nullptr},
        TlsCase{true, 15352, 15352, 15352, 15352, nullptr},
        TlsCase{false, 15352, 15351, 15351, 15351,
                L"Brain:  Set server JSON TCP protocol to non-TLS; reset server ports to default "
                L"value 15351."},
        TlsCase{false, 15351, 16000, 15351, 16000, nullptr}));

TEST_F(BrainRecordsTest, RecordsOfAnotherTypeUnderDeviceKeysAreReplaced) {
  // Stored under the device keys by mistake: the start treats them as missing.
  ASSERT_TRUE(MakeBrain({}, {Seed<DebugDataValue>(DeviceInfoStorageKey, [](DebugData&) {}),
                             Seed<DeviceInfoValue>(DeviceStateStorageKey, [](DeviceInfo&) {}),
                             Seed<DeviceInfoValue>(ConnectionInfoStorageKey, [](DeviceInfo&) {}),
                             Seed<DeviceInfoValue>(DebugDataStorageKey, [](DeviceInfo&) {})})
                  .Init()
                  .IsOk());
  // The same line as on a first start, which shows that the record of another type was not taken
  // as an identity.
  EXPECT_TRUE(Logged(L"Brain: Create new DeviceInfo"));
  EXPECT_TRUE(Stored<DeviceInfoValue>(DeviceInfoStorageKey));
  EXPECT_TRUE(Stored<DeviceStateValue>(DeviceStateStorageKey));
  EXPECT_TRUE(Stored<ConnectionInfoValue>(ConnectionInfoStorageKey));
  EXPECT_TRUE(Stored<DebugDataValue>(DebugDataStorageKey));
  // Asks the brain itself as well as the storage, as it must hold usable debug data after the
  // replacement.
  EXPECT_TRUE(brain_->GetDebugData());
}

// All three seeded fields are set to values that can be told from a fresh state. Only the
// redundancy role may come through; the RTP port goes from 5004 back to 0 and the connected flag
// to false.
TEST_F(BrainRecordsTest, TheConnectionStateStartsAfreshWithTheStoredRole) {
  ASSERT_TRUE(MakeBrain({}, {Seed<ConnectionStateValue>(ConnectionStateStorageKey,
                                                        [](ConnectionState& state) {
                                                          state.redu_role =
                                                              Redundancy::RedundancyRole::B;
                                                          state.server_rtp_port = 5004;
                                                          state.connected_to_server = true;
                                                        })})
                  .Init()
                  .IsOk());
  auto const state = Stored<ConnectionStateValue>(ConnectionStateStorageKey);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->redu_role, Redundancy::RedundancyRole::B);
  EXPECT_EQ(state->server_rtp_port, 0u);
  EXPECT_FALSE(state->connected_to_server);
}

// The board's firmware and type input choose the device type and so the
// panel's serial line.
struct BoardCase {
  // The board's type input, its firmware text and an optional panel device path, in that order in
  // the table.
  apptest::BoardSetup board;
  DeviceType type;
  VelClient::PanelLinkSettings panel;
};

class BrainBoardTest : public BrainFixture, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(BrainBoardTest, FirmwareAndBoardTypeChooseTheDeviceAndItsPanelLine) {
  BoardCase const& c = GetParam();
  Brain& brain = MakeBrain(c.board);
  // Before Init the type is QN24 for every case, including those that end as QN27, so code that
  // depends on the type has to ask after Init.
  EXPECT_EQ(brain.GetGatewayDevType(), DeviceType::QN24);
  ASSERT_TRUE(brain.Init().IsOk());
  EXPECT_EQ(brain.GetGatewayDevType(), c.type);
  EXPECT_EQ(brain.GetPanelLinkSettings(), c.panel);
  EXPECT_EQ(brain.GetNumOfDectBoards(), 4);
  auto const version = Stored<DeviceVersionValue>(DeviceVersionStorageKey);
  ASSERT_TRUE(version);
  // The firmware text is stored as the board gave it, even where it is empty or, like "2.x", does
  // not lead to a QN27.
  EXPECT_EQ(version->HwFirmware, test_support::W(c.board.firmware));
}

// QN27 needs type input 1 and firmware 1.9 or 1.10, while 1.8 gives QN24. The 1.10 row guards the
// comparison by number parts: as text or as a decimal it would sort below 1.8. Empty or unreadable
// firmware falls back to QN24. A given panel path replaces only the device name; the speed still
// follows the type, 115200 for QN27 and 230400 for QN24.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrainBoardTest,
    ::testing::Values(BoardCase{{1, "1.9", ""}, DeviceType::QN27, {"/dev/ttyUL2", 115200}},
                      BoardCase{{1, "1.10", ""}, DeviceType::QN27, {"/dev/ttyUL2", 115200}},
                      BoardCase{{1, "1.8", ""}, DeviceType::QN24, {"/dev/ttyPS1", 230400}},
                      BoardCase{{0, "1.9", ""}, DeviceType::QN24, {"/dev/ttyPS1", 230400}},
                      BoardCase{{1, "", ""}, DeviceType::QN24, {"/dev/ttyPS1", 230400}},
                      BoardCase{{1, "2.x", ""}, DeviceType::QN24, {"/dev/ttyPS1", 230400}},
                      BoardCase{{1, "1.9", "/dev/pts/7"}, DeviceType::QN27, {"/dev/pts/7", 115200}},
                      BoardCase{
                          {0, "1.9", "/dev/pts/7"}, DeviceType::QN24, {"/dev/pts/7", 230400}}));

}  // namespace
