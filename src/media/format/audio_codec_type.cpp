/*
 * Classifies audio codec types by number and maps them to and from names and PCM storage
 * descriptions. The class tests, the bit masks and pcm_format_data all depend on the enum
 * numbering, so a new or moved type has to be reflected in them together. The name table is the
 * one piece of changing state: init_module_audio_format builds it, name lookups read it and
 * term_module_audio_format destroys it, while the other functions work without it.
 */
#include "media/format/audio_codec_type.h"

#include <initializer_list>

#include "base/fs/wave_file.h"
#include "media/format/library_name_table.h"
#include "media/internal/modules.h"

namespace media {

// constinit guarantees constant initialisation, so the table object already exists when
// constructors of other static objects run, before Build has given it names.
constinit impl::LibraryNameTable<AudioCodecType> AudioCodecTypeConvertor;

namespace {

using T = AudioCodecType;

constexpr unsigned Index(T type) { return static_cast<unsigned>(type); }

// Planar and MSB-first types by bit: bit n set means type n is in the class.
constexpr std::uint32_t Bits(std::initializer_list<unsigned> types) {
  std::uint32_t bits = 0;
  for (unsigned t : types) bits |= 1u << t;
  return bits;
}
constexpr std::uint32_t kPlanar = Bits({2, 5, 6, 9, 10, 13, 14, 17, 18, 21, 22});
constexpr std::uint32_t kInterleaved = Bits({1, 3, 4, 7, 8, 11, 12, 15, 16, 19, 20});

// The enum can hold any 32-bit number, and the range test keeps a large one from becoming an
// undefined shift. Type 5 gives 1 for kPlanar and 0 for kInterleaved; type 0 and the compressed
// types are in neither mask.
bool InClass(T type, std::uint32_t bits) { return Index(type) < 32 && ((bits >> Index(type)) & 1); }

}  // namespace

// An entry's position is its type number, so the order is fixed: entry 9, {24, 3, false, true,
// false}, describes PCM24FixedP.
const PcmFormatInfo pcm_format_data[kPcmFormatEntries] = {
    {0, 0, false, false, false},  {8, 1, false, false, false},  {8, 1, false, true, false},
    {16, 2, false, false, false}, {16, 2, false, false, true},  {16, 2, false, true, false},
    {16, 2, false, true, true},   {24, 3, false, false, false}, {24, 3, false, false, true},
    {24, 3, false, true, false},  {24, 3, false, true, true},   {32, 4, false, false, false},
    {32, 4, false, false, true},  {32, 4, false, true, false},  {32, 4, false, true, true},
    {32, 4, true, false, false},  {32, 4, true, false, true},   {32, 4, true, true, false},
    {32, 4, true, true, true},    {64, 8, true, false, false},  {64, 8, true, false, true},
    {64, 8, true, true, false},   {64, 8, true, true, true},
};

const std::wstring& AudioCodecTypeToName(AudioCodecType type) {
  static const std::wstring undefined = L"Undefined";
  return AudioCodecTypeConvertor.Name(type, undefined);
}

AudioCodecType AudioCodecNameToType(const std::wstring& name) {
  return AudioCodecTypeConvertor.Value(name);
}

bool IsValidAudioType(AudioCodecType type) { return Index(type) >= 1 && Index(type) <= 30; }
bool IsPcmAudioType(AudioCodecType type) { return Index(type) >= 1 && Index(type) <= 22; }
bool IsPcmFixedAudioType(AudioCodecType type) { return Index(type) >= 1 && Index(type) <= 14; }
bool IsPcmFloatAudioType(AudioCodecType type) { return Index(type) >= 15 && Index(type) <= 22; }
bool IsPcmPlanarAudioType(AudioCodecType type) { return InClass(type, kPlanar); }
bool IsPcmInterleavedAudioType(AudioCodecType type) { return InClass(type, kInterleaved); }
bool IsCompressedAudioType(AudioCodecType type) { return Index(type) >= 23 && Index(type) <= 30; }

const PcmFormatInfo& GetPcmFormatInfo(AudioCodecType type) {
  return pcm_format_data[Index(type) < kPcmFormatEntries ? Index(type) : 0];
}

AudioCodecType GetPcmCodecType(const PcmFormatInfo& info) {
  // No two entries are equal, so a PCM type survives the way through GetPcmFormatInfo and back.
  // BytesPerSample counts too: 24 bits in 4 bytes matches nothing.
  for (unsigned t = 1; t < kPcmFormatEntries; ++t)
    if (pcm_format_data[t] == info) return static_cast<T>(t);
  return T::Undefined;
}

AudioCodecType GetCodecTypeForRiff(const RIFF::AudioFileInfo& info) {
  switch (info.GetAudioType()) {
    case 1:
      // The plain types come first in the table, so the first match is
      // neither planar nor MSB-first.
      for (unsigned t = 1; t < kPcmFormatEntries; ++t) {
        const PcmFormatInfo& entry = pcm_format_data[t];
        // Width and float flag are both needed: 32 bits matches entry 11 when fixed and entry 15
        // when float. A width without an entry, such as 20, ends in Undefined.
        if (entry.BitsPerSample == info.GetBitsPerSample() && entry.IsFloat == info.isFloatPcm() &&
            !entry.IsPlanar && !entry.IsMsbFirst)
          return static_cast<T>(t);
      }
      return T::Undefined;
    case 2:
      return T::MP2;
    case 3:
      return T::MP3;
    default:
      return T::Undefined;
  }
}

AudioCodecType SelectPcmFloatCodecType(AudioCodecType type) {
  // A 32-bit float has a 24-bit significand, so it holds samples of up to 24 bits exactly, while
  // PCM32Fixed needs the 64-bit float. Planar and MSB-first types are not listed, so PCM16FixedP
  // also gives PCM64Float.
  switch (type) {
    case T::PCM8FixedU:
    case T::PCM16Fixed:
    case T::PCM24Fixed:
    case T::PCM32Float:
      return T::PCM32Float;
    default:
      return T::PCM64Float;
  }
}

namespace impl {

void init_module_audio_format() {
  // AudioFormat writes these names to JSON and finds the type again by exact match, so a changed
  // spelling makes stored formats read as Undefined.
  AudioCodecTypeConvertor.Build({
      {T::Undefined, L"Undefined"},
      {T::PCM8FixedU, L"PCM8FixedU"},
      {T::PCM8FixedUP, L"PCM8FixedUP"},
      {T::PCM16Fixed, L"PCM16Fixed"},
      {T::PCM16FixedM, L"PCM16FixedM"},
      {T::PCM16FixedP, L"PCM16FixedP"},
      {T::PCM16FixedPM, L"PCM16FixedPM"},
      {T::PCM24Fixed, L"PCM24Fixed"},
      {T::PCM24FixedM, L"PCM24FixedM"},
      {T::PCM24FixedP, L"PCM24FixedP"},
      {T::PCM24FixedPM, L"PCM24FixedPM"},
      {T::PCM32Fixed, L"PCM32Fixed"},
      {T::PCM32FixedM, L"PCM32FixedM"},
      {T::PCM32FixedP, L"PCM32FixedP"},
      {T::PCM32FixedPM, L"PCM32FixedPM"},
      {T::PCM32Float, L"PCM32Float"},
      {T::PCM32FloatM, L"PCM32FloatM"},
      {T::PCM32FloatP, L"PCM32FloatP"},
      {T::PCM32FloatPM, L"PCM32FloatPM"},
      {T::PCM64Float, L"PCM64Float"},
      {T::PCM64FloatM, L"PCM64FloatM"},
      {T::PCM64FloatP, L"PCM64FloatP"},
      {T::PCM64FloatPM, L"PCM64FloatPM"},
      {T::MP2, L"MP2"},
      {T::MP3, L"MP3"},
      {T::AAC, L"AAC"},
      {T::AC3, L"AC3"},
      {T::OPUS, L"OPUS"},
      {T::CompressedPCM, L"CompressedPCM"},
      {T::G726, L"G726"},
      {T::AC_OTHER, L"AC_OTHER"},
  });
}

void term_module_audio_format() { AudioCodecTypeConvertor.Destroy(); }

}  // namespace impl
}  // namespace media
