/*
 * Converts the debug and test switches to and from JSON. Writing turns the board and device types
 * into names, and reading turns the names back into enum values, so the stored record does not
 * depend on their numeric values. Reading assigns the plain fields whether or not their keys are
 * present, which means a partial record resets what it leaves out instead of merging with the
 * current switches.
 */
#include "device/records/debug_data.h"

#include <string>

#include "base/json/json_value.h"
#include "device/internal/record_json.h"

namespace VelClient {

namespace {

constexpr wchar_t kvnm_test_play[] = L"EnableAudio17ChannelsTestPlay";
constexpr wchar_t kvnm_test_record[] = L"EnableAudio17ChannelsTestRecord";
constexpr wchar_t kvnm_emulation_speed[] = L"AudioEmulationSpeed";
constexpr wchar_t kvnm_signal_generator[] = L"EnableSignalGenerator";
constexpr wchar_t kvnm_signal_detector[] = L"EnableSignalDetector";
constexpr wchar_t kvnm_debug_sampling_rate[] = L"SamplingRate";
constexpr wchar_t kvnm_debug_gpi[] = L"GPI";
constexpr wchar_t kvnm_board_types[] = L"BoardTypes";
constexpr wchar_t kvnm_channel_tapping[] = L"EnableChannelTapping";
constexpr wchar_t kvnm_tapped_channel[] = L"TappedChannel";
constexpr wchar_t kvnm_dev_type[] = L"DevType";
constexpr wchar_t kvnm_audio_writer[] = L"EnableAudioWriter";
constexpr wchar_t kvnm_dma_channel_record[] = L"EnableDmaChannelRecord";
constexpr wchar_t kvnm_dma_recording_chan_num[] = L"DmaRecordingChanNum";

}  // namespace

void DebugData::GetToJson(JSON::Value& out) const {
  out[kvnm_test_play] = EnableAudio17ChannelsTestPlay;
  out[kvnm_test_record] = EnableAudio17ChannelsTestRecord;
  out[kvnm_emulation_speed] = AudioEmulationSpeed;
  out[kvnm_signal_generator] = EnableSignalGenerator;
  out[kvnm_signal_detector] = EnableSignalDetector;
  out[kvnm_debug_sampling_rate] = SamplingRate;
  out[kvnm_debug_gpi] = GPI;
  // The position in the list is the slot number, so the elements are written in vector order with
  // nothing left out.
  device::detail::WriteList(out[kvnm_board_types], BoardTypes,
                            [](VelmoraCommon::Qn24BoardType type, JSON::Value& element) {
                              element = VelmoraCommon::ToWstring(type);
                            });
  out[kvnm_channel_tapping] = EnableChannelTapping;
  out[kvnm_tapped_channel] = TappedChannel;
  out[kvnm_dev_type] = Velmora::Core::DeviceTypeToStr(DevType);
  out[kvnm_audio_writer] = EnableAudioWriter;
  out[kvnm_dma_channel_record] = EnableDmaChannelRecord;
  out[kvnm_dma_recording_chan_num] = DmaRecordingChanNum;
}

bool DebugData::SetFromJson(const JSON::Value& in) {
  EnableAudio17ChannelsTestPlay = in.TryGet(kvnm_test_play, false);
  EnableAudio17ChannelsTestRecord = in.TryGet(kvnm_test_record, false);
  // The type of the default decides how the number is read: 1.0 asks for a double, so a speed such
  // as 0.5 keeps its fraction.
  AudioEmulationSpeed = in.TryGet(kvnm_emulation_speed, 1.0);
  EnableSignalGenerator = in.TryGet(kvnm_signal_generator, false);
  EnableSignalDetector = in.TryGet(kvnm_signal_detector, false);
  // Read as signed and then converted, so a stored -1 becomes 4294967295. No range is checked
  // here.
  SamplingRate = static_cast<std::uint32_t>(in.TryGet(kvnm_debug_sampling_rate, 16000));
  // Written as unsigned 64-bit numbers, so read as such: a signed 32-bit
  // read would turn every value above 2^31 - 1 into 0. Values that a signed
  // read took (negative ones included) read the same.
  GPI = in.TryGet(kvnm_debug_gpi, 0ull);
  EnableChannelTapping = in.TryGet(kvnm_channel_tapping, false);
  TappedChannel = in.TryGet(kvnm_tapped_channel, 0ull);
  // Returning false ends the list at that element. Skipping it instead would move the later boards
  // to lower slots: from name, name, number, name the first two boards remain, and the fourth is
  // not taken for slot 2.
  device::detail::ReadListPrefix(
      in, kvnm_board_types, BoardTypes,
      [](const JSON::Value& element, VelmoraCommon::Qn24BoardType& type) {
        std::wstring name;
        if (!JSON::Value::TryConvert(element, name)) return false;
        type = VelmoraCommon::StrToQn24BoardType(name);
        return true;
      });
  // The default is given as a name too, so a missing key goes through the same conversion as a
  // stored one and yields QN24.
  DevType = Velmora::Core::StrToDeviceType(device::detail::TextOr(
      in, kvnm_dev_type, Velmora::Core::DeviceTypeToStr(Velmora::Core::DeviceType::QN24)));
  EnableAudioWriter = in.TryGet(kvnm_audio_writer, false);
  EnableDmaChannelRecord = in.TryGet(kvnm_dma_channel_record, false);
  DmaRecordingChanNum = static_cast<std::uint32_t>(in.TryGet(kvnm_dma_recording_chan_num, 0));
  return true;
}

}  // namespace VelClient
