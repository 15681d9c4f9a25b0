#include "codecs/factory/audio_stream_codecs.h"

namespace media {

// No coding has a pull-graph decoder or encoder yet: MPEG audio ("MP2",
// "MP3") gets its adapters here, and until then every type is refused.
std::shared_ptr<IAudioStreamDecoder> CreateAudioStreamDecoder(AudioCodecType) { return {}; }

std::shared_ptr<IAudioStreamEncoder> CreateAudioStreamEncoder(AudioCodecType) { return {}; }

}  // namespace media
