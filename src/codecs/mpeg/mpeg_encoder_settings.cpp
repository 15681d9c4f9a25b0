/*
 * Fills an MPEG audio encoding job with the defaults of its layer, and tests and adjusts a job in
 * place. CheckSelectEncodingParameters writes fields as it goes, so a refused job may already
 * carry a changed flag or bit rate. Requested bit rates are rounded up to a rate of the standard
 * table, and the sample rate decides which table that is.
 */
#include "codecs/mpeg/mpeg_encoder_settings.h"

#include "codecs/mpeg/mpeg_frame_header.h"

namespace MPEG {
namespace {

bool IsLayer2MpegOneBitRateAllowed(unsigned mode, unsigned kbps) {
  // The layer II combinations of bit rate and mode the MPEG-1 standard
  // excludes.
  if (mode == 3) return kbps != 224 && kbps != 256 && kbps != 320 && kbps != 384;
  return kbps != 32 && kbps != 48 && kbps != 56 && kbps != 80;
}

}  // namespace

void EncoderSettings::SetDefaults(unsigned int forLayer) {
  *this = EncoderSettings();
  layer = forLayer == 3 ? 3 : 2;
  quality = forLayer == 3 ? 3 : 0;
  vbrQuality = forLayer == 3 ? 4 : 5;
}

bool EncoderSettings::CheckSampleFrequency() const {
  switch (inputSampleRate) {
    case 48000:
    case 44100:
    case 32000:
    case 24000:
    case 22050:
    case 16000:
    case 12000:
    case 11025:
    case 8000:
      return true;
    default:
      return false;
  }
}

unsigned int EncoderSettings::EffectiveSampleRate() const {
  if (outputSampleRate != 0 && outputSampleRate != inputSampleRate) return outputSampleRate;
  return inputSampleRate;
}

unsigned int EncoderSettings::CheckSelectBitRate(unsigned int kbps) const {
  // 30000 splits the MPEG-1 rates, 32000 and up, from the lower ones, 24000 and down.
  return SelectStandardBitRate(layer, EffectiveSampleRate() < 30000, kbps);
}

bool EncoderSettings::CheckSelectEncodingParameters() {
  // The negated comparison also refuses a scale that is NaN.
  if (channels > 2 || !(scale > 0)) return false;
  if ((flags & (kEncConstantBitRate | kEncVariableBitRate | kEncAverageBitRate)) == 0)
    flags |= kEncConstantBitRate;
  if (layer == 2) {
    if (!CheckSampleFrequency()) return false;
    if (outputSampleRate != 0 && outputSampleRate != inputSampleRate) return false;
    if (flags & (kEncAverageBitRate | kEncVariableBitRate)) return false;
    const bool lowRates = inputSampleRate < 30000;
    bitRate = bitRate == 0 ? 192
                           : static_cast<std::int32_t>(SelectStandardBitRate(
                                 2, lowRates, static_cast<unsigned>(bitRate < 0 ? 0 : bitRate)));
    // Has to follow the rounding, because it compares exact table values: 50 becomes 56, which
    // mono accepts and stereo refuses.
    if (!lowRates && !IsLayer2MpegOneBitRateAllowed(mode, static_cast<unsigned>(bitRate)))
      return false;
    flags &= ~kEncLayer3Only;
    return true;
  }
  if (layer == 3) {
    if (channels == 1 && mode != 3) return false;
    // With the line above, this refuses dual channel for every channel count, while two channels
    // with mode 3 pass.
    if (channels != 1 && mode == 2) return false;
    if (quality > 9) quality = 9;
    if (vbrQuality > 9) vbrQuality = 9;
    bitRate = bitRate == 0 ? 192
                           : static_cast<std::int32_t>(CheckSelectBitRate(
                                 static_cast<unsigned>(bitRate < 0 ? 0 : bitRate)));
    if ((flags & kEncVariableBitRate) && maxBitRate != 0)
      maxBitRate = static_cast<std::int32_t>(
          CheckSelectBitRate(static_cast<unsigned>(maxBitRate < 0 ? 0 : maxBitRate)));
    return true;
  }
  return false;
}

}  // namespace MPEG
