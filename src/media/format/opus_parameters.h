#pragma once
// The settings of the Opus coding (codec type "OPUS"): coder application,
// complexity, the multistream layout, loss, FEC, DTX, frame size, bit rate,
// bandwidth, VBR and the largest encoded frame, with their JSON form,
// validation and text.
// Thread contract: any thread; a shared object is not changed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/format/codec_parameters.h"
#include "media/format/opus_types.h"

namespace media {

class OpusAudioCodecParametersData {
 public:
  // The largest encoded frame: the largest packet frame.
  static constexpr std::uint32_t kMaxEncodedLengthLimit = 65535;

  virtual ~OpusAudioCodecParametersData() = default;

  // Every field but MaxEncodedLength back to its constructed value; with
  // more than 2 channels each channel gets a stream of its own (at most 255,
  // the most an 8-bit mapping can name).
  void DefaultSetup(unsigned channels);
  // 5, 10, 20, 40, 60, 80, 100 and 120 ms.
  std::vector<std::uint32_t> GetSupportedFrameSizes() const;
  std::uint32_t GetFrameSizeMks() const { return opus::GetFrameSizeMks(FrameSize); }

  void GetToJson(JSON::Value& v) const;
  // Resets every field but MaxEncodedLength, then reads the keys in order.
  // The defaults of a missing key are those of stored settings: frame size
  // "Default", DTX on, VBR off. Raises JSON::Exception when "Multistream" is
  // missing or `v` is not an object (the other fields read), and
  // std::invalid_argument or std::out_of_range "stoi" for a "Bitrate" text
  // without a 32-bit number (the fields before it read). True when it
  // returns.
  bool SetFromJson(const JSON::Value& v);
  // "App=Voip, BandW=Full, Frame=10ms, Loss=0%, Dtx=Off, Bitrate=Auto,
  // Buffer=1472, Complexity=9"
  std::wstring GetDecriptionString() const;
  bool operator==(const OpusAudioCodecParametersData&) const = default;

  opus::AppType Application = opus::AppType::Voip;
  std::int32_t Complexity = 9;
  std::uint32_t Streams = 0;  // 0 for a plain (not multistream) coder
  std::uint32_t CoupledStreams = 0;
  // Per channel of the format, the coded channel carrying it; 255 for none.
  std::vector<std::uint8_t> ChannelMapping;
  std::int32_t PacketsLossPercents = 0;
  bool FEC = false;
  bool DTX = false;
  opus::FrameSize FrameSize = opus::FrameSize::Ms10;
  std::int32_t Bitrate = opus::kBitrateAuto;
  opus::Bandwidth Bandwidth = opus::Bandwidth::Full;
  bool VBR = true;
  bool VbrConstraint = false;
  std::uint32_t MaxEncodedLength = 1472;
};

// Equal when all fourteen values are equal.
class OpusAudioCodecParameters
    : public CodecParametersOf<OpusAudioCodecParameters, OpusAudioCodecParametersData, true> {
 public:
  OpusAudioCodecParameters() = default;

  // Bit rate "Auto" or 6000 to 510000, complexity 0 to 10, a largest encoded
  // frame of 1 to 65535 bytes, and for more than 2 channels a multistream
  // layout that names every coded channel once, with at most 254 channels
  // and coded channels.
  bool Validate(unsigned channels) const;
  // Validate with the format's channel count.
  bool IsValid(const AudioFormat& format) const override;
  operator OpusAudioCodecParameters*() override { return this; }
};

}  // namespace media
