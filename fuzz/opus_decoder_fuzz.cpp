// Fuzz target for the Opus stream decoder: packets and losses into a
// single-stream or multistream decoder (codec_decoder_fuzz.h).

#include <cstddef>
#include <cstdint>

#include "codec_decoder_fuzz.h"
#include "media/format/opus_parameters.h"
#include "quiet_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InstallQuietEnvironment();
  if (size < 1) return 0;
  static const unsigned kRates[] = {8000, 16000, 24000, 48000};
  static const opus::FrameSize kSizes[] = {opus::FrameSize::Ms2_5, opus::FrameSize::Ms10,
                                           opus::FrameSize::Ms20, opus::FrameSize::Ms60};
  // The first byte gives the rate in bits 0-1, channels in bits 2-3 and frame size in bits 4-5:
  // 0x36 means 24000 Hz, 2 channels and 60 ms.
  const unsigned rate = kRates[data[0] & 3];
  const unsigned channels = 1 + (data[0] >> 2 & 3);  // 3 and 4: multistream
  auto pars = std::make_shared<media::OpusAudioCodecParameters>();
  pars->FrameSize = kSizes[data[0] >> 4 & 3];
  const media::AudioFormat format(media::AudioCodecType::OPUS, rate, channels, pars);
  // An Opus packet lasts at most 120 ms, which is 5760 samples per channel at 48000 Hz and 960 at
  // 8000 Hz.
  const media::SampleCounter longest = media::SampleCounter{rate} * 120 / 1000;
  // The bound ignores the packet size it is given.
  codec_fuzz::Run(data, size, format, {[longest](std::size_t) { return longest; }, true});
  return 0;
}
