#pragma once
// References to audio devices (name, capture or playback, driver kind) with
// their JSON form {"Name", "Type", "DriverType"}, and the names of the three
// device enumerations. A name that matches no value is logged and answered
// with the caller's default.
// Thread contract: any thread (the name tables are built on first use and
// only read afterwards).

#include <cstdint>
#include <string>
#include <string_view>

namespace JSON {
class Value;
}

namespace media {

enum class AudioDeviceType : std::uint8_t { Undefined = 0, Capture = 1, Playback = 2 };

enum class AudioDeviceState : std::uint8_t {
  Created = 0,
  Initialized = 1,
  Started = 2,
  Draining = 3,
  Recovery = 4,
};

enum class AudioDriverType : std::uint8_t {
  Platform = 0,
  ASIO = 1,
  Quillnet = 2,
  Router = 3,
  NullDevice = 4,
  Emulation = 5,
  Internet = 6,
};

// Names; the empty text for a value without one.
const std::wstring& AudioDeviceTypeToStr(AudioDeviceType type);
const std::wstring& AudioDeviceStateToStr(AudioDeviceState state);
const std::wstring& AudioDriverTypeToStr(AudioDriverType type);

// The value of an exactly equal name. Any other text writes the record
// "ERROR: Can't read JSON audio device type. Set def value " (state, driver
// type alike) followed by the name of `def` to the debug log and gives
// `def`.
AudioDeviceType StrToAudioDeviceType(const std::wstring_view& name,
                                     AudioDeviceType def = AudioDeviceType::Undefined);
AudioDeviceState StrToAudioDeviceState(const std::wstring_view& name,
                                       AudioDeviceState def = AudioDeviceState::Created);
AudioDriverType StrToAudioDriverType(const std::wstring_view& name,
                                     AudioDriverType def = AudioDriverType::Platform);

struct AudioDeviceRef {
  // Empties `v`, then writes the three keys.
  void GetToJson(JSON::Value& v) const;
  // Each key as text, the empty text when it is missing or not a string (or
  // `v` is not an object); the type names convert as above. Always true.
  bool SetFromJson(const JSON::Value& v);
  bool operator==(const AudioDeviceRef&) const = default;

  std::wstring Name;
  AudioDeviceType Type = AudioDeviceType::Undefined;
  AudioDriverType DriverType = AudioDriverType::Platform;
};

}  // namespace media
