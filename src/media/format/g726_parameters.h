#pragma once
// The settings of the G.726 coding (codec type "G726"): bit rate (as bits
// per sample: 8000 samples per second, so bits per second = code × 8000),
// codeword packing, sample encoding and samples per frame, with the names of
// the three enumerations, their JSON form and text.
// Thread contract: any thread; a shared object is not changed.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "media/format/codec_parameters.h"

namespace g726 {

enum class PackingType : std::uint32_t {
  Undefined = 0,
  Left = 1,   // "Left (MSB)": the first codeword in the top bits of a byte
  Right = 2,  // the first codeword in the low bits
};

enum class EncodingType : std::uint32_t { Undefined = 0, Linear = 1, Ulaw = 2, Alow = 3 };

// Bits per sample; 0 has no name and no bit rate.
enum class BitrateType : std::uint32_t {
  Undefined = 0,
  Rate16Kbit = 2,
  Rate24Kbit = 3,
  Rate32Kbit = 4,
  Rate40Kbit = 5,
};

// Names; the empty text for a value without one.
std::wstring PackingTypeToStr(PackingType type);
std::wstring EncodingTypeToStr(EncodingType type);
std::wstring BitrateTypeToStr(BitrateType type);
// Values of exactly equal names; 0 for any other text.
PackingType StrToPackingType(std::wstring_view name);
EncodingType StrToEncodingType(std::wstring_view name);
BitrateType StrToBitrateType(std::wstring_view name);
// Bits per second of a code and the code of bits per second; 0 for any
// other value.
std::uint32_t BitrateTypeToBitsPerSecond(BitrateType type);
BitrateType BitsPerSecondToBitrateType(std::uint32_t bitsPerSecond);

}  // namespace g726

namespace media {

struct G726AudioCodecParametersData {
  // The largest frame: the largest packet frame.
  static constexpr std::uint32_t kMaxFrameSizeSamples = 65535;

  G726AudioCodecParametersData() = default;

  void DefaultSetup() { *this = G726AudioCodecParametersData(); }

  // Raises std::invalid_argument "Invalid bitrate value." for a rate other
  // than 16000, 24000, 32000 or 40000 bit/s ("Bitrate is not supported."
  // when the table has no code for it); the frame size is not checked.
  void SetBitrate(unsigned bitsPerSecond);
  void SetBitrate(g726::BitrateType type) { Bitrate = type; }
  void SetPacking(g726::PackingType type) { Packing = type; }
  void SetEncoding(g726::EncodingType type) { Encoding = type; }
  // False (nothing changed) for a size IsValidFrameSize refuses.
  bool SetFrameSizeSamples(const unsigned& samples);

  // Bits per second of the code; 0 for a code without a rate.
  unsigned GetBitrate() const { return g726::BitrateTypeToBitsPerSecond(Bitrate); }
  g726::PackingType GetPacking() const { return Packing; }
  g726::EncodingType GetEncoding() const { return Encoding; }
  unsigned GetFrameSizeSamples() const { return FrameSizeSamples; }
  // 1 to 65535 samples whose codewords fill whole bytes at the bit rate.
  bool IsValidFrameSize(unsigned samples) const;

  // Keys "Packing", "Encoding", "Bitrate" (names) and "FrameSizeSamples".
  void GetToJson(JSON::Value& v) const;
  // Stores what it reads, without the frame-size rule; a missing key or one
  // of another kind gives "Left (MSB)", "Linear", "24Kbit_s" and 0 samples.
  // Never raises; always true.
  bool SetFromJson(const JSON::Value& v);
  // "G726/24Kbps/Left (MSB)/Linear/Frame=342ms"
  std::wstring GetDecriptionString() const;
  bool operator==(const G726AudioCodecParametersData&) const = default;

  g726::BitrateType Bitrate = g726::BitrateType::Rate24Kbit;
  g726::PackingType Packing = g726::PackingType::Left;
  g726::EncodingType Encoding = g726::EncodingType::Linear;
  std::uint32_t FrameSizeSamples = 2736;  // 342 ms; 2736 × 3 bits fill whole bytes
};

// Equal when all four values are equal: a changed bit rate, packing,
// encoding or frame size is a change of the stream. Every format is valid
// for it; the coder checks the frame size with IsValidFrameSize.
class G726AudioCodecParameters
    : public CodecParametersOf<G726AudioCodecParameters, G726AudioCodecParametersData, true> {
 public:
  G726AudioCodecParameters() = default;

  operator G726AudioCodecParameters*() override { return this; }
};

}  // namespace media
