#pragma once
// The codec processors of the pull graph by codec type: a decoder turns a
// coded stream into PCM, an encoder PCM into a coded stream. The processing
// chains of the media files make them through these factories; an empty
// result means the coding has no processor here.
//
// Thread contract: any thread (each call makes a new processor, which its
// owner then drives from one thread at a time).

#include <memory>

#include "media/format/audio_codec_type.h"
#include "media/graph/stream_processors.h"

namespace media {

std::shared_ptr<IAudioStreamDecoder> CreateAudioStreamDecoder(AudioCodecType type);
std::shared_ptr<IAudioStreamEncoder> CreateAudioStreamEncoder(AudioCodecType type);

}  // namespace media
