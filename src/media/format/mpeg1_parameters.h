#pragma once
// The parameters of MPEG-1 audio streams (codec types "MP2" and "MP3"):
// version, layer, bit rate, channel mode, emphasis, padding and header
// flags, with the names of the MPEG header vocabulary, their JSON form and
// text, and the samples per channel of one MPEG frame.
// Thread contract: any thread; a shared object is not changed. The names
// exist while the media library is initialised.

#include <cstdint>
#include <memory>
#include <string>

#include "media/format/codec_parameters.h"

namespace media {

enum class Mpeg1AudioVersion : std::uint8_t { Undefined = 0, V1 = 1, V2 = 2, V25 = 3 };
enum class Mpeg1AudioLayer : std::uint8_t { Undefined = 0, MP1 = 1, MP2 = 2, MP3 = 3 };
enum class Mpeg1AudioMode : std::uint8_t {
  Stereo = 0,
  JointStereo = 1,
  DualChannel = 2,
  SingleChannel = 3,
};
enum class Mpeg1AudioEmphasis : std::uint8_t {
  None = 0,
  Ms50_15 = 1,  // "50/15_ms"
  Reserved_2 = 2,
  CCITT_J17 = 3,  // "CCITT_J.17"
};

// Header flags: single bits of a 16-bit set.
inline constexpr std::uint16_t kMpeg1FlagCopyright = 1;
inline constexpr std::uint16_t kMpeg1FlagOriginal = 2;
inline constexpr std::uint16_t kMpeg1FlagCrcProtected = 4;
inline constexpr std::uint16_t kMpeg1FlagPrivate = 8;

// Names: the empty text for a value without one; while the library is not
// initialised "Undefined", "Undefined", "Stereo", "None" and the empty text.
// Name to value: exact match, 0 otherwise. Flags name single bits only.
const std::wstring& Mpeg1AudioVersionToName(Mpeg1AudioVersion value);
const std::wstring& Mpeg1AudioLayerToName(Mpeg1AudioLayer value);
const std::wstring& Mpeg1AudioModeToName(Mpeg1AudioMode value);
const std::wstring& Mpeg1AudioEmphasisToName(Mpeg1AudioEmphasis value);
const std::wstring& Mpeg1AudioFmtFlagToName(unsigned short flag);
Mpeg1AudioVersion Mpeg1AudioVersionNameToValue(const std::wstring& name);
Mpeg1AudioLayer Mpeg1AudioLayerNameToValue(const std::wstring& name);
Mpeg1AudioMode Mpeg1AudioModeNameToValue(const std::wstring& name);
Mpeg1AudioEmphasis Mpeg1AudioEmphasisNameToValue(const std::wstring& name);
unsigned short Mpeg1AudioFmtFlagNameToValue(const std::wstring& name);

// Samples per channel of one frame: 384 for layer I, 1152 for layer II,
// 1152 for layer III from 32000 Hz and 576 below; 0 for another layer.
unsigned int GetMpeg1AudioFrameSize(Mpeg1AudioLayer layer, unsigned int sampleRate);

struct Mpeg1AudioCodecParameters {
  // Every field 0, the layer included.
  void DefaultSetup() { *this = Mpeg1AudioCodecParameters(); }

  // Keys "BitRate", "PaddingBytes", "Version", "Layer", "Mode", "Emphasis",
  // and "Flags" (the names of the set flags) when a named flag is set.
  void GetToJson(JSON::Value& v) const;
  // The layer is never read: the result tells whether "Layer" names this
  // object's layer and every flag name is known; the values read stay
  // either way. Raises JSON::Exception when `v` is not an object (after the
  // scalars were reset) and for a flag that is not a string.
  bool SetFromJson(const JSON::Value& v);
  // "MPEG V1 Layer3 128Kbps JointStereo no padding no emphasis flags[ Copyright Original ]"
  std::wstring GetDecriptionString() const;

  std::uint32_t BitRate = 0;  // kbit/s
  std::uint16_t PaddingBytes = 0;
  std::uint16_t Flags = 0;
  Mpeg1AudioVersion Version = Mpeg1AudioVersion::Undefined;
  Mpeg1AudioLayer Layer = Mpeg1AudioLayer::Undefined;
  Mpeg1AudioMode Mode = Mpeg1AudioMode::Stereo;
  Mpeg1AudioEmphasis Emphasis = Mpeg1AudioEmphasis::None;
};

// Two objects of one class compare equal whatever their values, and every
// format is valid for them.
class Mp2AudioCodecParameters
    : public CodecParametersOf<Mp2AudioCodecParameters, Mpeg1AudioCodecParameters, false> {
 public:
  Mp2AudioCodecParameters() { Layer = Mpeg1AudioLayer::MP2; }

  operator Mp2AudioCodecParameters*() override { return this; }
};

class Mp3AudioCodecParameters
    : public CodecParametersOf<Mp3AudioCodecParameters, Mpeg1AudioCodecParameters, false> {
 public:
  Mp3AudioCodecParameters() { Layer = Mpeg1AudioLayer::MP3; }

  operator Mp3AudioCodecParameters*() override { return this; }
};

}  // namespace media
