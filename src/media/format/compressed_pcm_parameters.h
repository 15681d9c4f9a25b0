#pragma once
// The settings of the compressed-PCM coding (codec type "CompressedPCM"):
// sample format of the payloads, frame length, the largest payload and the
// encoder's noise gate, with their JSON form, validity rule and text.
// Thread contract: any thread; a shared object is not changed.

#include <cstdint>
#include <memory>
#include <string>

#include "media/format/audio_codec_type.h"
#include "media/format/codec_parameters.h"

namespace media {

// The per-channel noise gates of the encoder.
struct NoiseGateParams {
  float ThresholdDb = -60.0f;  // gate threshold
  float DelayMs = 2000.0f;     // how long the gate stays open below the threshold

  // {"ThresholdDb": real, "DelayMs": real}
  void ToJson(JSON::Value& v) const;
  // Each key that is a number replaces its field; anything else (also a `v`
  // that is not an object) keeps it. Always true.
  bool FromJson(const JSON::Value& v);
  // Exact float comparison.
  bool operator==(const NoiseGateParams&) const = default;
};

class CompressedPcmAudioCodecParametersData {
 public:
  // The largest payload a frame may take: its frame count must fit the
  // 16-bit count of a silence header.
  static constexpr std::uint32_t kMaxPacketFrame = 65535;

  virtual ~CompressedPcmAudioCodecParametersData() = default;

  // Keys "PcmCodecType" (name), "FrameLengthMs", "MaxEncodedLength" (32-bit
  // patterns, so every stored value reads back) and "NoiseGateParams".
  void GetToJson(JSON::Value& v) const;
  // Defaults for a missing key or one of another kind: "PCM16Fixed", 1 ms,
  // 1472 bytes. Raises JSON::Exception when "NoiseGateParams" is missing or
  // `v` is not an object, after the other three were assigned. True when it
  // returns.
  bool SetFromJson(const JSON::Value& v);
  // "Codec=PCM16Fixed, Frame=1ms, Buffer=1432"
  std::wstring GetDecriptionString() const;
  bool operator==(const CompressedPcmAudioCodecParametersData&) const = default;

  AudioCodecType PcmCodecType = AudioCodecType::PCM16Fixed;
  std::uint32_t FrameLengthMs = 1;
  std::uint32_t MaxEncodedLength = 1432;
  media::NoiseGateParams NoiseGateParams;
};

// Equal when all five values are equal.
class CompressedPcmAudioCodecParameters
    : public CodecParametersOf<CompressedPcmAudioCodecParameters,
                               CompressedPcmAudioCodecParametersData, true> {
 public:
  CompressedPcmAudioCodecParameters() = default;

  // Tests the parameters `format` carries (not this object): a valid
  // "CompressedPCM" format at 16000 or 48000 Hz with at most 255 channels,
  // compressed-PCM parameters with sample type PCM16Fixed, PCM24Fixed,
  // PCM32Fixed or PCM32Float, a frame of 1 to 65535 samples, and a largest
  // payload of at most 65535 bytes that holds one frame of all channels
  // behind its header.
  bool IsValid(const AudioFormat& format) const override;
  operator CompressedPcmAudioCodecParameters*() override { return this; }
};

}  // namespace media
