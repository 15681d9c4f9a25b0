#include "mediafiles/files/mpeg1_audio_stream_parser.h"

namespace media {

// The stream walker needs the MPEG decoder's frame-header mode, which the
// codecs do not offer yet: until it exists no parser is made, and MPEG
// payloads (MPEG-in-WAVE) are refused when a file opens.
std::shared_ptr<IMpeg1AudioStreamParser> CreateMpeg1AudioStreamParser(IAbstractFileReader*,
                                                                      std::uint64_t,
                                                                      std::uint64_t) {
  return {};
}

}  // namespace media
