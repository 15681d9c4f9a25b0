// The DECT unit registry: IPEI and unit-id conversions, channel numbering,
// units coming and going (and numbers from the panel that would wrap the
// channel), bases written into the working state, roaming parameters and
// the LEDs blinking on a QN27.

#include "device/dect/dect_unit_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/text/text.h"
#include "core/brain/base_brain.h"
#include "core/storage/operation_info.h"
#include "device/records/device_values.h"
#include "intercom/timer/timer_manager.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using Ipei = std::array<std::uint8_t, 5>;
using VelClient::DectUnitManager;
using Velmora::Core::DeviceType;
using VelmoraCommon::DectCtrlType;
using Mode = VelmoraCommon::DectRegistrationModeType;

// Printing walks the bytes first to last, while parsing fills them from the end: "0123456789" puts
// 0x01 in byte 4 and 0x89 in byte 0. A round trip through both methods therefore reverses the
// bytes rather than giving back the input.
TEST(DectUnitIds, IpeiAndUnitIdConvertBothWaysInOppositeByteOrder) {
  const Ipei ipei = {0x01, 0x23, 0x45, 0x67, 0x89};
  EXPECT_EQ(DectUnitManager::GetUnitIdFromIpei(ipei.data()), L"0123456789");
  // Each byte takes two lowercase digits, so 0x0C prints as "0c" and 0 as "00". Without the
  // padding the id would be shorter than ten characters.
  EXPECT_EQ(DectUnitManager::GetUnitIdFromIpei(Ipei{0xAB, 0, 0xFF, 0x0C, 0x10}.data()),
            L"ab00ff0c10");

  ScopedTestEnvironment env;
  struct Case {
    const wchar_t* id;
    Ipei expected;
    const wchar_t* assertion;  // the condition of the one assertion record, or none
  };
  // The output array starts with this filler, so a byte the conversion did not write can be told
  // from one it set to zero.
  const Ipei untouched = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // A wrong length is refused before a byte is written. Otherwise the pairs are converted from the
  // left and the first bad one ends the work: "01234567zz" has already filled bytes 4 to 1 when
  // "zz" fails, whereas "0x23456789" fails on its first pair and writes nothing, though its later
  // pairs are valid.
  const Case cases[] = {
      {L"0123456789", {0x89, 0x67, 0x45, 0x23, 0x01}, nullptr},
      {L"AbCdEf0a1B", {0x1B, 0x0A, 0xEF, 0xCD, 0xAB}, nullptr},
      {L"012345678", untouched, L"ASSERT(!L\"EPEI must be a 10 symbols!\")"},
      {L"01234567890", untouched, L"ASSERT(!L\"EPEI must be a 10 symbols!\")"},
      // The last pair goes to byte 0, which stays.
      {L"01234567zz", {0xEE, 0x67, 0x45, 0x23, 0x01}, L"ASSERT(!L\"Convert error!\")"},
      {L"0x23456789", untouched, L"ASSERT(!L\"Convert error!\")"},
      // Ten characters that are not all hexadecimal digits in any code page.
      {L"01234567Ж9", {0xEE, 0x67, 0x45, 0x23, 0x01}, L"ASSERT(!L\"Convert error!\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::UTF16_UTF8(c.id));
    // Emptied for each case, so that the record count below belongs to this one conversion.
    env.Log().Clear();
    Ipei out = untouched;
    DectUnitManager::GetIpeiFromUnitId(c.id, out.data());
    EXPECT_EQ(out, c.expected);
    const auto records = env.Log().Records();
    if (c.assertion == nullptr) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 0);
    // A match at position 0 makes this a prefix test, so the file path that follows in the record
    // does not matter.
    EXPECT_EQ(
        records[0].text.rfind(std::wstring(c.assertion) + L" Method=GetIpeiFromUnitId File='", 0),
        0u)
        << text::UTF16_UTF8(records[0].text);
  }

  // Zero bytes are skipped wherever they stand and do not end the text: {0, '1', 0, '7', 'b'}
  // reads "17b".
  EXPECT_EQ(DectUnitManager::GetFirmwareVerFromIpei(Ipei{'2', '.', '1', 0, 0}.data()), L"2.1");
  EXPECT_EQ(DectUnitManager::GetFirmwareVerFromIpei(Ipei{0, '1', 0, '7', 'b'}.data()), L"17b");
}

// Bases and channels count from 0 but units count from 1, so the channel is base * 4 + unit - 1.
// Base 2, unit 3 gives 2 * 4 + 2 = 10, and back again 10 / 4 = 2 and 10 % 4 + 1 = 3.
TEST(DectUnitIds, ChannelsNumberFourUnitsPerBaseAndModesComeFromTheirByte) {
  const std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> table[] = {
      {0, 1, 0}, {0, 4, 3}, {1, 1, 4}, {2, 3, 10}, {3, 4, 15}};
  for (const auto& [base, unit, channel] : table) {
    EXPECT_EQ(DectUnitManager::GetChannelFromBaseAndDectNum(base, unit), channel);
    // 99 is not in the table, so an output that is left unset fails the comparison.
    std::uint32_t b = 99, u = 99;
    DectUnitManager::GetBaseAndDectNumFromChannel(channel, b, u);
    EXPECT_EQ(std::make_pair(b, u), std::make_pair(base, unit)) << channel;
  }
  EXPECT_EQ(DectUnitManager::GetDectRegTypeFromUserVal(0), Mode::Roaming);
  EXPECT_EQ(DectUnitManager::GetDectRegTypeFromUserVal(1), Mode::Direct);
  EXPECT_EQ(DectUnitManager::GetDectRegTypeFromUserVal(2), Mode::Unknown);
  EXPECT_EQ(DectUnitManager::GetDectRegTypeFromUserVal(255), Mode::Unknown);
}

// A registry on an event core that is not started: its handlers run on the
// test's thread, which owns the core.
class DectRegistry : public ::testing::Test {
 protected:
  // One call of the LED switch with the test clock's time. The defaulted comparison lets whole
  // vectors of calls be checked at once.
  struct LedCall {
    unsigned led;
    bool on;
    std::uint64_t at;
    bool operator==(const LedCall&) const = default;
  };

  // The value types are registered before the core exists and unregistered after it is gone, so
  // they are known for as long as its storage is in use.
  void SetUp() override {
    VelClient::RegisterDeviceValueTypes();
    Core::BaseBrainInfo info;
    info.storageRootFolder = text::UTF8_UTF16(storage_.path());
    info.suppressTicks = true;
    brain_ = std::make_unique<Core::BaseBrain>(info);
    ASSERT_TRUE(brain_->Init().IsOk());
    // Counts each change under the working state's key, whoever makes it. The callback holds the
    // fixture's address, which is fine because TearDown destroys the core before the fixture ends.
    brain_->GetDirectStorage()->SubscribeValueChangedByKey(VelClient::DeviceStateStorageKey,
                                                           [this](const auto&) { ++stateWrites_; });
  }
  void TearDown() override {
    // The registry was built on the core, so it has to go first.
    registry_.reset();
    brain_->Deinit();
    brain_.reset();
    VelClient::UnregisterDeviceValueTypes();
  }

  // Builds the registry with a recorded LED switch and a clock that moves only when a test changes
  // now_. The constructor may already switch LEDs, so tests about blinking clear leds_ afterwards.
  DectUnitManager& Make(DeviceType type) {
    VelClient::DectUnitManagerSetup setup;
    setup.switchLed = [this](unsigned led, bool on) {
      leds_.push_back({led, on, now_});
      // Only LEDs 0 and 1 exist here; another number is still recorded but answered with -1.
      return led <= 1 ? 0 : -1;
    };
    setup.clock = [this] { return now_; };
    registry_ = std::make_unique<DectUnitManager>(*brain_, type, std::move(setup));
    return *registry_;
  }

  // The event is dispatched synchronously, so what the handlers did can be checked as soon as this
  // returns. The event carries no time of its own; the registry reads that from now_.
  void Tick() { brain_->FireSyncEvent(std::make_shared<Sync::TimerEvent>(Sync::TimerData{})); }

  // Stores a working state with `boards` extension boards.
  void StoreState(std::size_t boards) {
    auto state = std::make_shared<VelClient::DeviceStateValue>();
    state->Init(17);
    state->audio_board_info.resize(boards);
    brain_->GetDirectStorage()->SetAnyTypeValue(VelClient::DeviceStateStorageKey, state,
                                                Storage::OperationInfo::CreateSystem(L"Test"));
    // Storing the state fires the subscription too, so the count starts again and holds only the
    // writes that follow.
    stateWrites_ = 0;
  }
  // Reads the storage anew on each call, so call it again after a write instead of keeping an
  // earlier result.
  VelClient::DeviceStateValue::ConstPtr State() {
    return brain_->GetDirectStorage()->GetValue<VelClient::DeviceStateValue>(
        VelClient::DeviceStateStorageKey);
  }

  // What was logged since the last call, without the brain's statistics: its
  // storage writer reports once a minute by the wall clock, so a test that
  // runs across a minute's turn would see one more record.
  std::vector<std::wstring> Texts() {
    std::vector<std::wstring> texts;
    for (const auto& record : env_.Log().Records()) {
      if (record.text.starts_with(L"STATISTICS: ")) continue;
      texts.push_back(std::to_wstring(record.level) + L" " + record.text);
    }
    // Clearing here lets a bare call to Texts() serve to drop the records of the set-up.
    env_.Log().Clear();
    return texts;
  }

  // Declared ahead of the core and the registry, so that the log and the folder are made before
  // them and destroyed after them.
  ScopedTestEnvironment env_;
  test_support::TempDir storage_;
  std::unique_ptr<Core::BaseBrain> brain_;
  std::unique_ptr<DectUnitManager> registry_;
  std::vector<LedCall> leds_;
  std::uint64_t now_ = 1000;
  int stateWrites_ = 0;
};

TEST_F(DectRegistry, UnitsComeMoveAndGoByTheirChannel) {
  DectUnitManager& dect = Make(DeviceType::QN24);
  env_.Log().SetLogLevel(4);
  Texts();
  const std::wstring id = L"0123456789";
  EXPECT_TRUE(dect.AddUnit(id, DectCtrlType::QN26M, 1, 2));
  // The same place again is no news: the result is false, no record is written, and the new type
  // is ignored.
  EXPECT_FALSE(dect.AddUnit(id, DectCtrlType::QN26M2, 1, 2));
  // A new place for a known unit moves it, here to channel 2 * 4 + 0 = 8. The type from the first
  // call stays, which is why QN26M is expected below and not QN26M2.
  EXPECT_TRUE(dect.AddUnit(id, DectCtrlType::QN26M2, 2, 1));
  const auto info = dect.GetDectInfoById(id);
  EXPECT_EQ(std::make_tuple(info.ctrlType, info.baseNum, info.unitNum, info.channel),
            std::make_tuple(DectCtrlType::QN26M, 2u, 1u, 8u));
  // The unit has already moved to base 2, so a departure reported for its old place must not
  // remove it. Without the comparison of places, a late event would drop a unit that is still in
  // range.
  EXPECT_FALSE(dect.RemoveUnit(id, 1, 2));
  EXPECT_TRUE(dect.DoesDectUnitExist(id));
  EXPECT_FALSE(dect.RemoveUnit(L"ffffffffff", 0, 1));
  EXPECT_TRUE(dect.RemoveUnit(id, 2, 1));
  EXPECT_FALSE(dect.DoesDectUnitExist(id));
  EXPECT_EQ(Texts(),
            (std::vector<std::wstring>{
                L"4 DectUnitManager: DECT unit \"0123456789\" (2) is now available at base 1 "
                L"(channel 5)",
                L"4 DectUnitManager: DECT unit \"0123456789\" (1) jumped to base 2 (channel 8)",
                L"4 DectUnitManager: Late DECT unit \"0123456789\" (2) dissapear event at base 1 "
                L"(channel 5)",
                L"0 DectUnitManager: Unknown DECT unit \"ffffffffff\" (1) is now out of range on "
                L"base 0 (channel 0)",
                L"4 DectUnitManager: DECT unit \"0123456789\" (1) is now out of range of base 2 "
                L"(channel 8)"}));
  // An unknown id gives a default entry instead of an error. Its channel 0 is also the channel of
  // base 0, unit 1, so presence has to be asked of DoesDectUnitExist.
  const auto unknown = dect.GetDectInfoById(id);
  EXPECT_EQ(std::make_tuple(unknown.ctrlType, unknown.baseNum, unknown.unitNum, unknown.channel),
            std::make_tuple(DectCtrlType::QN26, 0u, 0u, 0u));
}

// Unchecked, unit 0 on base 0 would give 0 * 4 + 0 - 1, which wraps to 0xFFFFFFFF in 32 bits.
// Numbers that do not wrap but lie outside the range are refused as well, such as base 4, unit 1,
// which would be channel 16.
TEST_F(DectRegistry, UnitAndBaseNumbersThatWouldWrapTheChannelAreRefused) {
  DectUnitManager& dect = Make(DeviceType::QN24);
  // This unit is the target of the refused removals below and must survive them all.
  ASSERT_TRUE(dect.AddUnit(L"00000000aa", DectCtrlType::QN26, 0, 1));
  Texts();
  const std::pair<std::uint32_t, std::uint32_t> outOfRange[] = {{0, 0}, {0, 5},  {1, 15},
                                                                {4, 1}, {15, 2}, {0xFFFFFFFF, 1}};
  for (const auto& [base, unit] : outOfRange) {
    SCOPED_TRACE(std::to_string(base) + "/" + std::to_string(unit));
    EXPECT_FALSE(dect.AddUnit(L"0123456789", DectCtrlType::QN26, base, unit));
    EXPECT_FALSE(dect.RemoveUnit(L"00000000aa", base, unit));
    const auto texts = Texts();
    // One record from the refused AddUnit and one from the refused RemoveUnit.
    ASSERT_EQ(texts.size(), 2u);
    for (const std::wstring& text : texts)
      EXPECT_EQ(text.rfind(L"0 DectUnitManager: DECT unit \"", 0), 0u) << text::UTF16_UTF8(text);
  }
  EXPECT_FALSE(dect.DoesDectUnitExist(L"0123456789"));
  EXPECT_TRUE(dect.DoesDectUnitExist(L"00000000aa"));
  ASSERT_EQ(dect.GetDectUnitPrecenses().size(), 1u);
  EXPECT_EQ(dect.GetDectUnitPrecenses()[0].channelNum, 0u);
}

TEST_F(DectRegistry, PresencesListUnitsInIdOrderAndResetKeepsTheBases) {
  DectUnitManager& dect = Make(DeviceType::QN24);
  // Added out of id order on purpose, so that the sorted lists below cannot come from the order of
  // insertion.
  EXPECT_TRUE(dect.AddUnit(L"ffffffff01", DectCtrlType::QN26M2, 3, 4));
  EXPECT_TRUE(dect.AddUnit(L"0000000002", DectCtrlType::QN26, 0, 1));
  EXPECT_TRUE(dect.AddUnit(L"8000000003", DectCtrlType::QN26M, 3, 1));
  dect.AddBase(L"aaaaaaaaaa", 3, 1);
  std::vector<std::tuple<DectCtrlType, std::wstring, std::uint32_t>> presences;
  for (const auto& p : dect.GetDectUnitPrecenses())
    presences.emplace_back(p.ctrlType, p.unitId, p.channelNum);
  EXPECT_EQ(presences, (std::vector<std::tuple<DectCtrlType, std::wstring, std::uint32_t>>{
                           {DectCtrlType::QN26, L"0000000002", 0},
                           {DectCtrlType::QN26M, L"8000000003", 12},
                           {DectCtrlType::QN26M2, L"ffffffff01", 15}}));
  std::vector<std::wstring> visited;
  dect.EnumerateDectUnits([&](const std::wstring& id, const DectUnitManager::DectInfo& info) {
    visited.push_back(id + L"@" + std::to_wstring(info.channel));
  });
  EXPECT_EQ(visited,
            (std::vector<std::wstring>{L"0000000002@0", L"8000000003@12", L"ffffffff01@15"}));
  EXPECT_EQ(dect.GetNumOfUnitOnBase(3), 2u);
  EXPECT_EQ(dect.GetNumOfUnitOnBase(0), 1u);
  EXPECT_EQ(dect.GetNumOfUnitOnBase(1), 0u);

  VelmoraCommon::DectRoamingParamType params;
  params.RssiForConnect = 80;
  EXPECT_TRUE(dect.AddDectUnitRoamingParam(L"0000000002", params));
  params.RssiForConnect = 81;
  // A second set of parameters for the same id replaces the first and also reports success.
  EXPECT_TRUE(dect.AddDectUnitRoamingParam(L"0000000002", params));
  EXPECT_TRUE(dect.DectUnitRoamingParamExist(L"0000000002"));
  // Being present is not enough: this unit is in range but was never given parameters.
  EXPECT_FALSE(dect.DectUnitRoamingParamExist(L"8000000003"));
  EXPECT_EQ(dect.GetDectUnitsRoamingParam().at(L"0000000002").RssiForConnect, 81u);

  // Only the units are forgotten. The base table and the roaming parameters outlive a reset.
  dect.Reset();
  EXPECT_TRUE(dect.GetDectUnitPrecenses().empty());
  EXPECT_TRUE(dect.GetMapDectUnitPrecenses().empty());
  EXPECT_EQ(dect.GetDectBasePrecenses().size(), 1u);
  EXPECT_EQ(dect.GetDectUnitsRoamingParam().size(), 1u);
}

TEST_F(DectRegistry, ABaseWritesItsRfpiAndModeIntoTheWorkingStateOnlyWhenTheyChange) {
  DectUnitManager& dect = Make(DeviceType::QN24);
  // No working state yet: the base is known, nothing is written.
  EXPECT_FALSE(dect.AddBase(L"0102030405", 0, 0));
  EXPECT_EQ(dect.GetDectBasePrecenses().at(0), L"0102030405");

  // Another record under the key is no working state.
  brain_->GetDirectStorage()->SetAnyTypeValue(
      VelClient::DeviceStateStorageKey, std::make_shared<VelClient::DebugDataValue>(), nullptr);
  // Storing the foreign record counted as a change; from here a write could only come from
  // AddBase.
  stateWrites_ = 0;
  EXPECT_FALSE(dect.AddBase(L"0102030405", 0, 0));
  EXPECT_EQ(stateWrites_, 0);

  StoreState(2);
  // The base number is the index into the extension boards. With two boards the valid indexes are
  // 0 and 1, so base 2 is refused and the state stays as it was.
  EXPECT_FALSE(dect.AddBase(L"0a0b0c0d0e", 2, 0));
  EXPECT_EQ(stateWrites_, 0);

  env_.Log().SetLogLevel(4);
  Texts();
  EXPECT_TRUE(dect.AddBase(L"0a0b0c0d0e", 1, 0));
  EXPECT_EQ(stateWrites_, 1);
  EXPECT_EQ(State()->audio_board_info[1].RFPI, L"0a0b0c0d0e");
  EXPECT_EQ(State()->audio_board_info[1].DectRegMode, Mode::Roaming);
  EXPECT_EQ(State()->audio_board_info[0].RFPI, L"");
  EXPECT_EQ(Texts(), (std::vector<std::wstring>{
                         L"4 DectUnitManager: DECT board 1 (RFPI: \"0a0b0c0d0e\"; DECT mode: "
                         L"\"Roaming\") initialized"}));
  // True means that the board exists in the state, not that something was written: the count stays
  // at 1.
  EXPECT_TRUE(dect.AddBase(L"0a0b0c0d0e", 1, 0));
  EXPECT_EQ(stateWrites_, 1);

  // A mode change alone is written; an unknown mode byte reads Unknown.
  EXPECT_TRUE(dect.AddBase(L"0a0b0c0d0e", 1, 7));
  EXPECT_EQ(stateWrites_, 2);
  EXPECT_EQ(State()->audio_board_info[1].DectRegMode, Mode::Unknown);
  // The base table keeps the first RFPI of a base; the state takes the new.
  EXPECT_TRUE(dect.AddBase(L"1111111111", 1, 1));
  EXPECT_EQ(stateWrites_, 3);
  EXPECT_EQ(State()->audio_board_info[1].RFPI, L"1111111111");
  EXPECT_EQ(dect.GetDectBasePrecenses().at(1), L"0a0b0c0d0e");
}

TEST_F(DectRegistry, OnAQn24TheLedsAreSwitchedOffOnceAndNeverBlink) {
  DectUnitManager& dect = Make(DeviceType::QN24);
  // The constructor itself switches both LEDs off, stamped with the clock's starting value.
  EXPECT_EQ(leds_, (std::vector<LedCall>{{0, false, 1000}, {1, false, 1000}}));
  StoreState(2);
  dect.AddBase(L"0102030405", 0, 1);
  dect.AddBase(L"0102030406", 1, 1);
  leds_.clear();
  // Thirty ticks 100 ms apart cover three seconds, long enough for several half-second turns if
  // this device type blinked.
  for (int i = 0; i < 30; ++i) {
    Tick();
    now_ += 100'000'000;
  }
  EXPECT_TRUE(leds_.empty());
}

TEST_F(DectRegistry, OnAQn27TheLedsOfThePresentBasesBlinkTogetherEveryHalfSecond) {
  DectUnitManager& dect = Make(DeviceType::QN27);
  StoreState(3);
  dect.AddBase(L"0102030405", 0, 1);
  dect.AddBase(L"0102030406", 1, 1);
  leds_.clear();
  // Ticks every 100 ms from t = 1 s to t = 2.5 s.
  now_ = 1'000'000'000;
  // Sixteen ticks, the last at 1 s + 15 * 100 ms = 2.5 s, so that the fourth switch is still seen.
  for (int i = 0; i <= 15; ++i) {
    Tick();
    now_ += 100'000'000;
  }
  std::vector<std::tuple<std::uint64_t, bool, std::vector<unsigned>>> steps;
  for (const LedCall& call : leds_) {
    // Calls with the same time and state form one step. A needless repeat at 1.1 s would open a
    // step of its own and fail the comparison, so this also proves that the ticks in between
    // switch nothing.
    if (steps.empty() || std::get<0>(steps.back()) != call.at ||
        std::get<1>(steps.back()) != call.on)
      steps.emplace_back(call.at, call.on, std::vector<unsigned>{});
    std::get<2>(steps.back()).push_back(call.led);
  }
  // Sorted because the order in which the LEDs are switched within one step does not matter.
  for (auto& step : steps) std::sort(std::get<2>(step).begin(), std::get<2>(step).end());
  const std::vector<unsigned> both = {0, 1};
  EXPECT_EQ(steps, (std::vector<std::tuple<std::uint64_t, bool, std::vector<unsigned>>>{
                       {1'000'000'000, false, both},
                       {1'500'000'000, true, both},
                       {2'000'000'000, false, both},
                       {2'500'000'000, true, both}}));
}

}  // namespace
