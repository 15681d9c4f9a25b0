// Fuzz target for the G.726 stream decoder: every bit rate, encoding and
// packing, packets of any length (codec_decoder_fuzz.h).

#include <cstddef>
#include <cstdint>

#include "codec_decoder_fuzz.h"
#include "media/format/g726_parameters.h"
#include "quiet_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InstallQuietEnvironment();
  if (size < 1) return 0;
  auto pars = std::make_shared<media::G726AudioCodecParameters>();
  pars->SetBitrate(g726::BitrateType(2 + (data[0] & 3)));
  pars->SetPacking(g726::PackingType(data[0] >> 2 & 3));
  pars->SetEncoding(g726::EncodingType(1 + (data[0] >> 4 & 3) % 3));
  pars->FrameSizeSamples = data[0] & 0x40 ? 8 : 160;
  const media::AudioFormat format(media::AudioCodecType::G726, 8000, 1, pars);
  // At most four 2-bit code words a byte.
  codec_fuzz::Run(data, size, format,
                  {[](std::size_t bytes) { return media::SampleCounter(bytes) * 4; }, true});
  return 0;
}
