/*
 * Maps four level and silence settings to JSON keys and back. Reading offers each field's present
 * value as the fallback, so defaults must be in place before SetFromJson is called.
 */
#include "device/records/audio_params.h"

#include "base/json/json_value.h"

namespace VelClient {

namespace {

constexpr wchar_t kvnm_nominal_level[] = L"NominalLevel";
constexpr wchar_t kvnm_level_overflow[] = L"LevelOverflow";
constexpr wchar_t kvnm_silence_audio_threshold[] = L"SilenceAudioThreshold";
constexpr wchar_t kvnm_silence_count_threshold[] = L"SilenceCountThreshold";

}  // namespace

void DeviceAudioParams::GetToJson(JSON::Value& out) const {
  out[kvnm_nominal_level] = static_cast<double>(NominalLevel);
  out[kvnm_level_overflow] = static_cast<double>(LevelOverflow);
  out[kvnm_silence_audio_threshold] = static_cast<double>(SilenceAudioThreshold);
  out[kvnm_silence_count_threshold] = SilenceCountThreshold;
}

bool DeviceAudioParams::SetFromJson(const JSON::Value& in) {
  // An object naming only "LevelOverflow" changes that one field and leaves the other three as
  // they were.
  NominalLevel = in.TryGet(kvnm_nominal_level, NominalLevel);
  LevelOverflow = in.TryGet(kvnm_level_overflow, LevelOverflow);
  SilenceAudioThreshold = in.TryGet(kvnm_silence_audio_threshold, SilenceAudioThreshold);
  SilenceCountThreshold = in.TryGet(kvnm_silence_count_threshold, SilenceCountThreshold);
  // True even when no key was found, so the result doesn't show whether anything changed.
  return true;
}

}  // namespace VelClient
