// Fuzz target for the tag measuring of MPEG audio files: the input is a
// whole file. Whatever it holds, the audio stretch found lies inside the
// file, is not empty, and the stretch and the tags add up to the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "mediafiles/files/mpeg_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const media::ProbeFileReader read = [data, size](std::uint64_t offset, void* buffer,
                                                   unsigned length) {
    if (offset > size || length > size - offset) return false;
    std::memcpy(buffer, data + offset, length);
    return true;
  };
  const std::optional<media::MpegAudioStretch> s = media::LocateMpegStreamData(size, read);
  if (!s) return 0;
  if (s->length == 0 || s->start != s->id3v2 || s->start > size || s->length > size - s->start)
    std::abort();
  if (s->start + s->length + s->id3v1 + s->lyrics3 + s->apev2 != size) std::abort();
  return 0;
}
