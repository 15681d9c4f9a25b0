#pragma once
// Codec types: the numbers and wide names of every audio coding of the
// system (they travel in the server protocol, in stored settings and in RTP
// stream descriptions), the PCM format table saying how a sample of each PCM
// type is stored, and the functions that classify types, convert between
// types and names, and choose a float type for processing.
// Thread contract: any thread. The names exist while the media library is
// initialised (library_init_term.h); the PCM table is constant.

#include <cstdint>
#include <string>

namespace RIFF {
class AudioFileInfo;
}

namespace media {

enum class AudioCodecType : std::uint32_t {
  Undefined = 0,
  PCM8FixedU = 1,
  PCM8FixedUP = 2,
  PCM16Fixed = 3,
  PCM16FixedM = 4,
  PCM16FixedP = 5,
  PCM16FixedPM = 6,
  PCM24Fixed = 7,
  PCM24FixedM = 8,
  PCM24FixedP = 9,
  PCM24FixedPM = 10,
  PCM32Fixed = 11,
  PCM32FixedM = 12,
  PCM32FixedP = 13,
  PCM32FixedPM = 14,
  PCM32Float = 15,
  PCM32FloatM = 16,
  PCM32FloatP = 17,
  PCM32FloatPM = 18,
  PCM64Float = 19,
  PCM64FloatM = 20,
  PCM64FloatP = 21,
  PCM64FloatPM = 22,
  MP2 = 23,
  MP3 = 24,
  AAC = 25,
  AC3 = 26,
  OPUS = 27,
  CompressedPCM = 28,
  G726 = 29,
  AC_OTHER = 30,
};

// How one sample of a PCM type is stored. The pair (BitsPerSample, IsFloat)
// names the sample type of the dsp routines; IsPlanar picks their layout.
struct PcmFormatInfo {
  std::uint32_t BitsPerSample;
  std::uint32_t BytesPerSample;  // a 24-bit sample takes 3 bytes
  bool IsFloat;
  bool IsPlanar;
  bool IsMsbFirst;

  bool operator==(const PcmFormatInfo&) const = default;
};

// Indexed by codec type 0 to 22; entry 0 (all zeros) stands for every type
// that is not PCM.
inline constexpr unsigned kPcmFormatEntries = 23;
extern const PcmFormatInfo pcm_format_data[kPcmFormatEntries];

// The name of the type; the empty text for a value without one, and
// "Undefined" while the library is not initialised.
const std::wstring& AudioCodecTypeToName(AudioCodecType type);
// The type of an exactly equal name (case counts); 0 for any other text and
// while the library is not initialised.
AudioCodecType AudioCodecNameToType(const std::wstring& name);

bool IsValidAudioType(AudioCodecType type);           // 1 to 30
bool IsPcmAudioType(AudioCodecType type);             // 1 to 22
bool IsPcmFixedAudioType(AudioCodecType type);        // 1 to 14
bool IsPcmFloatAudioType(AudioCodecType type);        // 15 to 22
bool IsPcmPlanarAudioType(AudioCodecType type);       // the "P" types
bool IsPcmInterleavedAudioType(AudioCodecType type);  // PCM without "P"
bool IsCompressedAudioType(AudioCodecType type);      // 23 to 30

// The table entry of the type; entry 0 for any type that is not PCM.
const PcmFormatInfo& GetPcmFormatInfo(AudioCodecType type);
// The lowest PCM type whose entry equals `info` in every field; 0 when none.
AudioCodecType GetPcmCodecType(const PcmFormatInfo& info);
// The codec type of a WAVE file's audio: "MP2", "MP3", the plain
// little-endian interleaved PCM type of its sample width, or 0.
AudioCodecType GetCodecTypeForRiff(const RIFF::AudioFileInfo& info);
// The float type audio of `type` is converted to for processing.
AudioCodecType SelectPcmFloatCodecType(AudioCodecType type);

}  // namespace media
