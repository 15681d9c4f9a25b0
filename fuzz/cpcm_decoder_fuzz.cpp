// Fuzz target for the compressed-PCM stream decoder: native, masked and
// silent payloads of any sample code into streams of 1 to 255 channels
// (codec_decoder_fuzz.h).

#include <cstddef>
#include <cstdint>

#include "codec_decoder_fuzz.h"
#include "media/format/compressed_pcm_parameters.h"
#include "quiet_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InstallQuietEnvironment();
  if (size < 1) return 0;
  static const unsigned kChannels[] = {1, 2, 9, 255};
  static const media::AudioCodecType kWire[] = {
      media::AudioCodecType::PCM16Fixed, media::AudioCodecType::PCM24Fixed,
      media::AudioCodecType::PCM32Fixed, media::AudioCodecType::PCM32Float};
  auto pars = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  pars->PcmCodecType = kWire[data[0] >> 2 & 3];
  pars->FrameLengthMs = 1 + (data[0] >> 4 & 3);
  pars->MaxEncodedLength = 65535;
  const unsigned rate = data[0] & 0x40 ? 16000 : 48000;
  const media::AudioFormat format(media::AudioCodecType::CompressedPCM, rate,
                                  kChannels[data[0] & 3], pars);
  // A silent packet stands for at most one frame length; any other holds at
  // least one sample of two bytes a frame.
  const media::SampleCounter frameLength = media::SampleCounter{rate} * pars->FrameLengthMs / 1000;
  codec_fuzz::Run(data, size, format,
                  {[frameLength](std::size_t bytes) {
                     return std::max(frameLength, media::SampleCounter(bytes / 2));
                   },
                   true});
  return 0;
}
