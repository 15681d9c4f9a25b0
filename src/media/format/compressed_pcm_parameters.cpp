/*
 * Turns the compressed-PCM settings into JSON and back, gives a short text of them, and tests
 * whether an audio format can carry them. GetToJson and SetFromJson use the same keys, with the
 * noise gate as a nested object that has its own pair of methods. Reading stores values without
 * judging them; the limits are applied by IsValid, to the parameters found inside the format.
 */
#include "media/format/compressed_pcm_parameters.h"

#include "base/json/json_value.h"
#include "media/format/audio_format.h"
#include "media/internal/json_read.h"
#include "media/internal/value_names.h"

namespace media {
namespace {

using impl::kvnm_MaxEncodedLength;

constexpr wchar_t kvnm_PcmCodecType[] = L"PcmCodecType";
constexpr wchar_t kvnm_FrameLengthMs[] = L"FrameLengthMs";
constexpr wchar_t kvnm_NoiseGateParams[] = L"NoiseGateParams";
constexpr wchar_t kvnm_ThresholdDb[] = L"ThresholdDb";
constexpr wchar_t kvnm_DelayMs[] = L"DelayMs";

bool IsPayloadSampleType(AudioCodecType type) {
  return type == AudioCodecType::PCM16Fixed || type == AudioCodecType::PCM24Fixed ||
         type == AudioCodecType::PCM32Fixed || type == AudioCodecType::PCM32Float;
}

}  // namespace

void NoiseGateParams::ToJson(JSON::Value& v) const {
  v[kvnm_ThresholdDb] = static_cast<double>(ThresholdDb);
  v[kvnm_DelayMs] = static_cast<double>(DelayMs);
}

bool NoiseGateParams::FromJson(const JSON::Value& v) {
  // The current value is the fallback, so a document without this key leaves the gate as it was,
  // while the three settings read by SetFromJson go back to fixed defaults.
  ThresholdDb = v.TryGet<float>(kvnm_ThresholdDb, ThresholdDb);
  DelayMs = v.TryGet<float>(kvnm_DelayMs, DelayMs);
  return true;
}

void CompressedPcmAudioCodecParametersData::GetToJson(JSON::Value& v) const {
  v[kvnm_PcmCodecType] = AudioCodecTypeToName(PcmCodecType);
  impl::WriteInt32Pattern(v, kvnm_FrameLengthMs, FrameLengthMs);
  impl::WriteInt32Pattern(v, kvnm_MaxEncodedLength, MaxEncodedLength);
  NoiseGateParams.ToJson(v[kvnm_NoiseGateParams]);
}

bool CompressedPcmAudioCodecParametersData::SetFromJson(const JSON::Value& v) {
  const std::wstring* type = impl::FindText(v, kvnm_PcmCodecType);
  PcmCodecType = type != nullptr ? AudioCodecNameToType(*type) : AudioCodecType::PCM16Fixed;
  FrameLengthMs = impl::ReadInt32Pattern(v, kvnm_FrameLengthMs, 1);
  MaxEncodedLength = impl::ReadInt32Pattern(v, kvnm_MaxEncodedLength, 1472);
  NoiseGateParams.FromJson(v[kvnm_NoiseGateParams]);
  return true;
}

std::wstring CompressedPcmAudioCodecParametersData::GetDecriptionString() const {
  return L"Codec=" + AudioCodecTypeToName(PcmCodecType) + L", Frame=" +
         std::to_wstring(FrameLengthMs) + L"ms, Buffer=" + std::to_wstring(MaxEncodedLength);
}

bool CompressedPcmAudioCodecParameters::IsValid(const AudioFormat& format) const {
  if (!format.IsValidAudioFormat() || format.GetCodecType() != AudioCodecType::CompressedPCM)
    return false;
  const std::uint32_t rate = format.GetSampleFrequency();
  const std::uint32_t channels = format.GetNumberOfChannels();
  if ((rate != 16000 && rate != 48000) || channels > 255) return false;
  // This local owner keeps the parameters alive while the raw pointer below is in use.
  const std::shared_ptr<CodecParameters> carried = format.GetCodecSpecificParameters();
  const CompressedPcmAudioCodecParameters* pars =
      carried ? static_cast<CompressedPcmAudioCodecParameters*>(*carried) : nullptr;
  if (pars == nullptr || !IsPayloadSampleType(pars->PcmCodecType)) return false;
  // The 64-bit product cannot overflow for any 32-bit length. At 48000 Hz, 1365 ms give 65520
  // samples and pass, 1366 ms give 65568 and fail, and 0 ms fails too.
  const std::uint64_t frameSamples = std::uint64_t{rate} * pars->FrameLengthMs / 1000;
  if (frameSamples == 0 || frameSamples > kMaxPacketFrame) return false;
  // One sample of each channel plus 2 bytes: two channels at 2 bytes per sample need 6.
  const std::uint32_t nativeFrame =
      channels * GetPcmFormatInfo(pars->PcmCodecType).BytesPerSample + 2;
  return pars->MaxEncodedLength >= nativeFrame && pars->MaxEncodedLength <= kMaxPacketFrame;
}

}  // namespace media
