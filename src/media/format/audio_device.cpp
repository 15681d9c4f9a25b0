/*
 * Converts audio device references to and from JSON, and the three device enumerations to and from
 * text. Each enumeration has one table, built on the first call of its accessor function, and both
 * directions read it, so a written name reads back as the same value. SetFromJson passes the type
 * texts through the StrTo functions to ValueOrLogged, so bad text costs a log record and a
 * default, not a failure.
 */
#include "media/format/audio_device.h"

#include "base/core/environment.h"
#include "base/json/json_value.h"
#include "base/text/enum_convert.h"
#include "media/internal/json_read.h"

namespace media {
namespace {

constexpr wchar_t kvnm_Name[] = L"Name";
constexpr wchar_t kvnm_Type[] = L"Type";
constexpr wchar_t kvnm_DriverType[] = L"DriverType";

const cmn::EnumConvert<AudioDeviceType>& audio_dev_type_conv() {
  // C++ initialises a function-local static once even when several threads arrive together, so the
  // first use needs no lock here.
  static const cmn::EnumConvert<AudioDeviceType> table({{AudioDeviceType::Undefined, L"Undefined"},
                                                        {AudioDeviceType::Capture, L"Capture"},
                                                        {AudioDeviceType::Playback, L"Playback"}});
  return table;
}

const cmn::EnumConvert<AudioDeviceState>& audio_dev_state_conv() {
  static const cmn::EnumConvert<AudioDeviceState> table(
      {{AudioDeviceState::Created, L"Created"},
       {AudioDeviceState::Initialized, L"Initialized"},
       {AudioDeviceState::Started, L"Started"},
       {AudioDeviceState::Draining, L"Draining"},
       {AudioDeviceState::Recovery, L"Recovery"}});
  return table;
}

const cmn::EnumConvert<AudioDriverType>& audio_driver_type_conv() {
  static const cmn::EnumConvert<AudioDriverType> table(
      {{AudioDriverType::Platform, L"Platform"},
       {AudioDriverType::ASIO, L"ASIO"},
       {AudioDriverType::Quillnet, L"Quillnet"},
       {AudioDriverType::Router, L"Router"},
       {AudioDriverType::NullDevice, L"NullDevice"},
       {AudioDriverType::Emulation, L"Emulation"},
       {AudioDriverType::Internet, L"Internet"}});
  return table;
}

template <class E>
E ValueOrLogged(const cmn::EnumConvert<E>& table, std::wstring_view name, E def,
                const wchar_t* failure) {
  // The text is looked up as it stands: "capture" misses "Capture", so StrToAudioDeviceType with
  // its default argument logs a record ending in "Undefined" and returns that value.
  if (auto value = table.Find(name)) return *value;
  // The log may be absent; the default is then returned without a record.
  if (std::shared_ptr<IDebugLog> log = ProcessDebugLog())
    log->LogRecord(std::wstring(failure) + table.Name(def));
  return def;
}

// Folds a missing key and a value that is not text into one case, the empty text, which equals no
// name in the tables and so ends in the default.
std::wstring TextOf(const JSON::Value& v, std::wstring_view key) {
  const std::wstring* text = impl::FindText(v, key);
  return text != nullptr ? *text : std::wstring();
}

}  // namespace

const std::wstring& AudioDeviceTypeToStr(AudioDeviceType type) {
  return audio_dev_type_conv().Name(type);
}
const std::wstring& AudioDeviceStateToStr(AudioDeviceState state) {
  return audio_dev_state_conv().Name(state);
}
const std::wstring& AudioDriverTypeToStr(AudioDriverType type) {
  return audio_driver_type_conv().Name(type);
}

AudioDeviceType StrToAudioDeviceType(const std::wstring_view& name, AudioDeviceType def) {
  return ValueOrLogged(audio_dev_type_conv(), name, def,
                       L"ERROR: Can't read JSON audio device type. Set def value ");
}
AudioDeviceState StrToAudioDeviceState(const std::wstring_view& name, AudioDeviceState def) {
  return ValueOrLogged(audio_dev_state_conv(), name, def,
                       L"ERROR: Can't read JSON audio device state. Set def value ");
}
AudioDriverType StrToAudioDriverType(const std::wstring_view& name, AudioDriverType def) {
  return ValueOrLogged(audio_driver_type_conv(), name, def,
                       L"ERROR: Can't read JSON audio driver type. Set def value ");
}

void AudioDeviceRef::GetToJson(JSON::Value& v) const {
  v.Clear();
  v[kvnm_Name] = Name;
  v[kvnm_Type] = AudioDeviceTypeToStr(Type);
  v[kvnm_DriverType] = AudioDriverTypeToStr(DriverType);
}

bool AudioDeviceRef::SetFromJson(const JSON::Value& v) {
  Name = TextOf(v, kvnm_Name);
  // The temporary text lives until the whole statement ends, and only an enum value comes back, so
  // the view of it does not dangle.
  Type = StrToAudioDeviceType(TextOf(v, kvnm_Type));
  DriverType = StrToAudioDriverType(TextOf(v, kvnm_DriverType));
  return true;
}

}  // namespace media
