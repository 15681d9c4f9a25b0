#pragma once
// What the Opus decoder and encoder take from a stream format: its Opus
// parameters, completed for three or more channels, and the frames of one
// packet.
// Thread contract: any thread; CompletedOpusParameters writes into the
// format's own parameter object.

#include "media/buffer/sample_counter.h"
#include "media/format/audio_codec_type.h"

namespace media {

class AudioFormat;
class OpusAudioCodecParameters;

// The format's Opus parameters, ready for a coder: with three or more
// channels and no layout given ("Streams" 0, no mapping), every channel
// becomes a stream of its own (written back into the format's object, so
// its owner sees the layout in use). Null when the format carries no Opus
// parameters, when they fail their validation for the channel count, or
// when "FrameSize" names no duration: a packet length is needed to encode
// and to stand in for a lost packet.
OpusAudioCodecParameters* CompletedOpusParameters(const AudioFormat& format);

// The sample types libopus reads and writes itself: float and 16-bit.
inline bool IsOpusPcmType(AudioCodecType type) {
  return type == AudioCodecType::PCM32Float || type == AudioCodecType::PCM16Fixed;
}

// (rate / 1000) x frame duration in microseconds / 1000: 480 at 48 kHz and
// 10 ms.
SampleCounter OpusFramesPerPacket(unsigned int rate, const OpusAudioCodecParameters& pars);

}  // namespace media
