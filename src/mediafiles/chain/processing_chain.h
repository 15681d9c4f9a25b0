#pragma once
// Builders of the processing chain that turns a stream from the format it
// has into the format a consumer wants. The audio builder creates only the
// stages needed, bottom to top: decoder (coded source), down-mixer (fewer
// channels), resampler (another rate), up-mixer (more channels), encoder
// (coded target) and a PCM converter when the negotiated coding still
// differs from a PCM target. Each stage's coding is agreed through the
// graph's format suggestion; the stages are connected only once every one
// agreed, so a failed build leaves the source untouched and releases what
// it made. Equal formats give the source itself as the head. Rates more
// than 1024 times apart build no chain (the resampler refuses them).
//
// The video builder makes no stage: it accepts only an unchanged codec type
// and frame rate (and a stream id that is set), and answers the source.
//
// Thread contract: any thread (the source is then driven by the chain's
// owner).

#include <functional>
#include <memory>

#include "media/format/audio_format.h"
#include "media/graph/media_processor.h"
#include "media/graph/stream_processors.h"
#include "media/video/video_format.h"

namespace media {

struct ProcessingChain {
  IMediaSourcePtr head;  // empty on failure
  bool success = false;
};

// Where the audio builder takes its codec processors from: the codecs'
// factories by codec type unless a test puts others in.
struct ChainCodecFactories {
  std::function<std::shared_ptr<IAudioStreamDecoder>(AudioCodecType)> decoder;
  std::function<std::shared_ptr<IAudioStreamEncoder>(AudioCodecType)> encoder;
};

ProcessingChain CreateAudioProcessingChain(std::shared_ptr<const AudioFormat> sourceFormat,
                                           std::shared_ptr<const AudioFormat> targetFormat,
                                           const MediaStreamID& stream, IMediaSourcePtr source);
ProcessingChain CreateAudioProcessingChain(std::shared_ptr<const AudioFormat> sourceFormat,
                                           std::shared_ptr<const AudioFormat> targetFormat,
                                           const MediaStreamID& stream, IMediaSourcePtr source,
                                           const ChainCodecFactories& codecs);

ProcessingChain CreateVideoProcessingChain(std::shared_ptr<const VideoFormat> sourceFormat,
                                           std::shared_ptr<const VideoFormat> targetFormat,
                                           const MediaStreamID& stream, IMediaSourcePtr source);

}  // namespace media
