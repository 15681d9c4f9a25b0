/*
 * Prepares a format's Opus parameters for a coder and works out how many frames one packet covers.
 */
#include "codecs/opus/opus_stream_layout.h"

#include "media/format/audio_format.h"
#include "media/format/opus_parameters.h"

namespace media {

OpusAudioCodecParameters* CompletedOpusParameters(const AudioFormat& format) {
  const auto shared = format.GetCodecSpecificParameters();
  OpusAudioCodecParameters* pars =
      shared ? static_cast<OpusAudioCodecParameters*>(*shared) : nullptr;
  if (pars == nullptr) return nullptr;
  const unsigned int channels = format.GetNumberOfChannels();
  if (channels >= 3 && channels <= 255 && pars->Streams == 0 && pars->ChannelMapping.empty()) {
    pars->Streams = channels;
    pars->CoupledStreams = 0;
    pars->ChannelMapping.resize(channels);
    for (unsigned int c = 0; c < channels; ++c)
      pars->ChannelMapping[c] = static_cast<std::uint8_t>(c);
  }
  // Validation comes after the fill-in, so it judges the completed layout: three channels without
  // one arrive as 3 streams, none coupled, mapping 0, 1, 2.
  if (!pars->Validate(channels)) return nullptr;
  if (opus::GetFrameSizeMks(pars->FrameSize) == 0xFFFFFFFFu) return nullptr;
  return pars;
}

SampleCounter OpusFramesPerPacket(unsigned int rate, const OpusAudioCodecParameters& pars) {
  // Multiplying before the last division keeps fractions of a millisecond: 48 * 2500 / 1000 = 120
  // frames for 2.5 ms.
  return SampleCounter{rate / 1000} * pars.GetFrameSizeMks() / 1000;
}

}  // namespace media
