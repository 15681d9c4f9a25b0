#pragma once
// The description of one MPEG audio encoding job (layer II or III): rates,
// channels, mode, header flags, bit rates and quality, with the defaults of
// each layer, the tests of a job and the snapping of bit rates to the
// rates the standard allows.
// Thread contract: plain data.

#include <cstdint>

namespace MPEG {

// Flags of a job.
inline constexpr std::uint32_t kEncCopyright = 0x0001;
inline constexpr std::uint32_t kEncOriginal = 0x0002;
inline constexpr std::uint32_t kEncErrorProtection = 0x0004;
inline constexpr std::uint32_t kEncPrivate = 0x0008;  // layer III
inline constexpr std::uint32_t kEncConstantBitRate = 0x0010;
inline constexpr std::uint32_t kEncVariableBitRate = 0x0020;
inline constexpr std::uint32_t kEncAverageBitRate = 0x0040;     // layer III
inline constexpr std::uint32_t kEncVbrOlderAlgorithm = 0x0100;  // layer III, rh instead of mtrh
inline constexpr std::uint32_t kEncNoReservoir = 0x0200;        // layer III
inline constexpr std::uint32_t kEncStrictIso = 0x0400;          // layer III
inline constexpr std::uint32_t kEncVbrTag = 0x0800;            // layer III: the library's tag frame
inline constexpr std::uint32_t kEncAutoId3Tag = 0x1000;        // layer III
inline constexpr std::uint32_t kEncStrictMinBitRate = 0x2000;  // layer III
inline constexpr std::uint32_t kEncLayer3Only = 0x3F00;

struct EncoderSettings {
  // Layer 3: layer III defaults; any other value: layer II defaults.
  void SetDefaults(unsigned int layer);
  // 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025 or 8000 Hz.
  bool CheckSampleFrequency() const;
  // The smallest standard rate of the layer at least `kbps`, or the
  // largest; 0 for a layer outside 1 to 3.
  unsigned int CheckSelectBitRate(unsigned int kbps) const;
  // Tests the job and adjusts it (default bit rate, snapped rates, clamped
  // qualities, flags of another layer cleared).
  bool CheckSelectEncodingParameters();
  // The output rate when set and other than the input rate, else the input.
  unsigned int EffectiveSampleRate() const;

  double scale = 1.0;
  std::uint32_t inputSampleRate = 44100;
  std::uint32_t outputSampleRate = 0;  // 0: the input rate
  std::int32_t channels = 0;           // 0: as the mode implies
  std::uint16_t mode = 1;              // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  std::uint16_t layer = 3;
  std::uint32_t flags = 0x14;
  std::int32_t bitRate = 192;   // kbit/s; the mean (ABR) or the minimum (VBR)
  std::int32_t maxBitRate = 0;  // kbit/s, VBR only; 0: none
  std::int32_t quality = 3;     // layer III 0 (best) to 9; layer II quick-mode count
  std::int32_t vbrQuality = 4;  // layer III 0 to 9; layer II VBR level
};

}  // namespace MPEG
