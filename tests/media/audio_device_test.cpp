/*
 * Pins the text names of three audio device enums and the JSON form of AudioDeviceRef. Reads that
 * fail don't stop: they fall back to a default and may leave a message in the log of the
 * ScopedTestEnvironment that opens each test. That log accumulates, so a check must expect the
 * whole list so far or clear it first.
 */
#include "media/format/audio_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "media_test_support.h"
#include "support/test_environment.h"

namespace media {
namespace {

using media_test::Doc;
using media_test::Written;
using Texts = std::vector<std::wstring>;

TEST(AudioDevice, NamesConvertBothWays) {
  ScopedTestEnvironment env;
  const std::wstring types[] = {L"Undefined", L"Capture", L"Playback"};
  for (std::uint8_t v = 0; v < 3; ++v) {
    EXPECT_EQ(AudioDeviceTypeToStr(static_cast<AudioDeviceType>(v)), types[v]);
    // The fallback is the last enumerator, so a failed lookup shows up as a wrong value for every
    // name but the last. For that one the result would match anyway, and only the empty log at the
    // end proves the name was found. The two loops below work the same way.
    EXPECT_EQ(StrToAudioDeviceType(types[v], AudioDeviceType::Playback),
              static_cast<AudioDeviceType>(v));
  }
  const std::wstring states[] = {L"Created", L"Initialized", L"Started", L"Draining", L"Recovery"};
  for (std::uint8_t v = 0; v < 5; ++v) {
    EXPECT_EQ(AudioDeviceStateToStr(static_cast<AudioDeviceState>(v)), states[v]);
    EXPECT_EQ(StrToAudioDeviceState(states[v], AudioDeviceState::Recovery),
              static_cast<AudioDeviceState>(v));
  }
  const std::wstring drivers[] = {L"Platform",   L"ASIO",      L"Quillnet", L"Router",
                                  L"NullDevice", L"Emulation", L"Internet"};
  for (std::uint8_t v = 0; v < 7; ++v) {
    EXPECT_EQ(AudioDriverTypeToStr(static_cast<AudioDriverType>(v)), drivers[v]);
    EXPECT_EQ(StrToAudioDriverType(drivers[v], AudioDriverType::Internet),
              static_cast<AudioDriverType>(v));
  }
  // Values outside the enum give an empty name and, as the next check shows, log nothing.
  EXPECT_EQ(AudioDriverTypeToStr(static_cast<AudioDriverType>(9)), L"");
  EXPECT_EQ(AudioDeviceTypeToStr(static_cast<AudioDeviceType>(3)), L"");
  EXPECT_EQ(AudioDeviceStateToStr(static_cast<AudioDeviceState>(5)), L"");
  EXPECT_TRUE(env.Log().Texts().empty());
}

TEST(AudioDevice, AnUnknownNameIsLoggedAndGivesTheDefault) {
  ScopedTestEnvironment env;
  // "Undefined" names a device type but no device state, so the caller's default comes back.
  EXPECT_EQ(StrToAudioDeviceState(L"Undefined", AudioDeviceState::Recovery),
            AudioDeviceState::Recovery);
  // Matching is case-sensitive, and without a second argument the default is Undefined.
  EXPECT_EQ(StrToAudioDeviceType(L"capture"), AudioDeviceType::Undefined);
  // The default is returned unchecked: 9 has no name, so the logged message ends right after
  // "value ".
  EXPECT_EQ(StrToAudioDriverType(L"router", static_cast<AudioDriverType>(9)),
            static_cast<AudioDriverType>(9));
  EXPECT_EQ(env.Log().Texts(),
            (Texts{L"ERROR: Can't read JSON audio device state. Set def value Recovery",
                   L"ERROR: Can't read JSON audio device type. Set def value Undefined",
                   L"ERROR: Can't read JSON audio driver type. Set def value "}));
  // Without level: written whatever the logging level.
  for (const auto& record : env.Log().Records()) EXPECT_EQ(record.level, IDebugLog::kNoLevel);
}

TEST(AudioDevice, JsonForm) {
  ScopedTestEnvironment env;
  AudioDeviceRef device;
  EXPECT_EQ(Written(device), LR"({"DriverType":"Platform","Name":"","Type":"Undefined"})");
  JSON::Value into = Doc(LR"({"Other":1})");
  device.Name = L"микрофон";
  device.Type = AudioDeviceType::Capture;
  device.DriverType = AudioDriverType::NullDevice;
  // The whole document is replaced: "Other" is gone afterwards, whereas AudioFormat::GetToJson
  // keeps foreign members.
  device.GetToJson(into);
  EXPECT_EQ(into.GetString(), LR"({"DriverType":"NullDevice","Name":"микрофон","Type":"Capture"})");
  AudioDeviceRef back;
  EXPECT_TRUE(back.SetFromJson(into));
  EXPECT_EQ(back, device);
  EXPECT_TRUE(env.Log().Texts().empty());

  AudioDeviceRef read;
  // A missing driver type is logged and defaulted, yet the read still returns true, so the result
  // alone doesn't reveal defaulted fields.
  EXPECT_TRUE(read.SetFromJson(Doc(LR"({"Name":"mic1","Type":"Capture"})")));
  EXPECT_EQ(read.Name, L"mic1");
  EXPECT_EQ(read.Type, AudioDeviceType::Capture);
  EXPECT_EQ(read.DriverType, AudioDriverType::Platform);
  EXPECT_EQ(env.Log().Texts(),
            (Texts{L"ERROR: Can't read JSON audio driver type. Set def value Platform"}));
  env.Log().Clear();
  // Enums are read by name only: 1 is the value of Capture but gives Undefined. A Name that isn't
  // a string becomes empty without a message, and the earlier "mic1" doesn't survive.
  EXPECT_TRUE(read.SetFromJson(Doc(LR"({"Type":1,"Name":7,"DriverType":"Router"})")));
  EXPECT_EQ(read.Name, L"");
  EXPECT_EQ(read.Type, AudioDeviceType::Undefined);
  EXPECT_EQ(read.DriverType, AudioDriverType::Router);
  EXPECT_EQ(env.Log().Texts(),
            (Texts{L"ERROR: Can't read JSON audio device type. Set def value Undefined"}));
  env.Log().Clear();
  // Even an array is accepted: the two messages fit the two enums, Name being silent.
  EXPECT_TRUE(read.SetFromJson(Doc(L"[]")));
  EXPECT_EQ(env.Log().Texts().size(), 2u);

  AudioDeviceRef other = device;
  // Names differing only in case are different devices.
  other.Name = L"МИКРОФОН";
  EXPECT_NE(other, device);
  other = device;
  other.DriverType = AudioDriverType::Router;
  EXPECT_NE(other, device);
}

}  // namespace
}  // namespace media
