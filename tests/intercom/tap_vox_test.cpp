/*
 * Pins the numbers, texts and rules of the tap and vox modes with literal tables, so that a
 * renumbered or renamed value fails here. The two name tests hand their rows to the helpers of
 * name_table.h, together with a writer, a reader and the value an unknown text must read as. The
 * two rule tests cast raw numbers to the enums and compare what each function answers with one
 * column of the row.
 */
#include <gtest/gtest.h>

#include "intercom/common/tap_mode.h"
#include "intercom/common/vox_mode.h"
#include "name_table.h"

namespace {

using namespace VelmoraCommon;
using namespace intercom_test;

TEST(TapModeNames, BothWaysTapAbonentForAMiss) {
  const std::vector<NameRow> rows = {
      {1, L"TapIn"}, {2, L"TapOut"}, {3, L"TapAbonent"}, {5, L"TapDeviceIn"}, {7, L"TapDevice"}};
  ExpectRowsBothWays<IntercomTapMode>(rows, IntercomTapModeToStr, StrToIntercomTapMode);
  ExpectMissesReadAs(rows, StrToIntercomTapMode, 3);
  // 0, 4 and 6 are gaps between the named numbers and 8 lies past them. None may get a text,
  // though 4 and 6 are made of bits the named modes use.
  ExpectNumbersWriteAs<IntercomTapMode>({0, 4, 6, 8}, IntercomTapModeToStr, L"");
}

TEST(TapMode, BitsAndValidityByAudioIoMode) {
  using IO = VelmoraCommon::EAudioIoMode;
  // Tap number: tap in, tap out, forced, device; then valid with an
  // input-only, an output-only, a two-way and the default mode.
  struct Case {
    unsigned tap;
    bool in, out, forced, device;
    bool withIn, withOut, withIo, withDefault;
  };
  // Bit 1 is in, 2 is out and 4 is forced, so 5 (4 + 1) is a forced tap in. Device needs all three
  // bits: 7 has it, 6 does not. Input-only takes 1 and 5, output-only just 2; 0, 4 and 6 are valid
  // nowhere.
  const Case cases[] = {
      {1, true, false, false, false, true, false, true, true},
      {2, false, true, false, false, false, true, true, true},
      {3, true, true, false, false, false, false, true, true},
      {5, true, false, true, false, true, false, true, true},
      {7, true, true, true, true, false, false, true, true},
      {0, false, false, false, false, false, false, false, false},
      {4, false, false, true, false, false, false, false, false},
      {6, false, true, true, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tap " << c.tap);
    const auto tap = static_cast<IntercomTapMode>(c.tap);
    EXPECT_EQ(IsTapIn(tap), c.in);
    EXPECT_EQ(IsTapOut(tap), c.out);
    EXPECT_EQ(IsTapForced(tap), c.forced);
    EXPECT_EQ(IsTapDevice(tap), c.device);
    EXPECT_EQ(IsTapModeValid(IO::MonoIn, tap), c.withIn);
    EXPECT_EQ(IsTapModeValid(IO::StereoOut, tap), c.withOut);
    EXPECT_EQ(IsTapModeValid(IO::StereoIo, tap), c.withIo);
    EXPECT_EQ(IsTapModeValid(IO::Default, tap), c.withDefault);
  }
}

TEST(VoxModeNames, BothWaysListenDialogForAMiss) {
  const std::vector<NameRow> rows = {{0x200, L"OffSpeak"},     {0x201, L"ListenSpeak"},
                                     {0x204, L"TapSpeak"},     {0x300, L"OffDialog"},
                                     {0x301, L"ListenDialog"}, {0x304, L"TapDialog"}};
  ExpectRowsBothWays<IntercomVoxMode>(rows, IntercomVoxModeToStr, StrToIntercomVoxMode);
  ExpectRowsBothWays<IntercomVoxMode>(
      rows, [](IntercomVoxMode m) { return ToWstring(m); }, StrToIntercomVoxMode);
  ExpectMissesReadAs(rows, StrToIntercomVoxMode, 0x301);
  // 0x302 and 0x203 carry 2 or 3 in the low byte, where the named modes have 0, 1 or 4. 0x1301
  // must not be cut down to 0x301.
  ExpectNumbersWriteAs<IntercomVoxMode>({0, 0x302, 0x203, 0x1301}, IntercomVoxModeToStr, L"");
}

TEST(VoxMode, ValidationKeepsTheSilentOrVoiceStateOtherwiseSilent) {
  using S = IntercomConnectionState;
  // Vox mode; then the result for Off, Listen, Speak, Dialog, Tap, Disabled.
  struct Case {
    unsigned vox;
    S off, listen, speak, dialog, tap, disabled;
  };
  // The low byte is the silent state and the byte above it the voice state, in the numbers of
  // IntercomConnectionState. 0x204 is Tap (4) with Speak (2): it keeps Speak and Tap, and turns
  // Dialog into Tap.
  const Case cases[] = {
      {0x200, S::Off, S::Off, S::Speak, S::Off, S::Off, S::Off},
      {0x201, S::Listen, S::Listen, S::Speak, S::Listen, S::Listen, S::Listen},
      {0x204, S::Tap, S::Tap, S::Speak, S::Tap, S::Tap, S::Tap},
      {0x300, S::Off, S::Off, S::Off, S::Dialog, S::Off, S::Off},
      {0x301, S::Listen, S::Listen, S::Listen, S::Dialog, S::Listen, S::Listen},
      {0x304, S::Tap, S::Tap, S::Tap, S::Dialog, S::Tap, S::Tap},
  };
  for (const Case& c : cases) {
    // The trace prints decimal, so a failure in row 0x304 shows as vox 772.
    SCOPED_TRACE(testing::Message() << "vox " << c.vox);
    const auto vox = static_cast<IntercomVoxMode>(c.vox);
    EXPECT_EQ(ValidateConnectionState(vox, S::Off), c.off);
    EXPECT_EQ(ValidateConnectionState(vox, S::Listen), c.listen);
    EXPECT_EQ(ValidateConnectionState(vox, S::Speak), c.speak);
    EXPECT_EQ(ValidateConnectionState(vox, S::Dialog), c.dialog);
    EXPECT_EQ(ValidateConnectionState(vox, S::Tap), c.tap);
    EXPECT_EQ(ValidateConnectionState(vox, S::Disabled), c.disabled);
    EXPECT_EQ(GetOnlyInputConstrainedVoxMode(vox), IntercomVoxMode::OffSpeak);
  }
}

}  // namespace
