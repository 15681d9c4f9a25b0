#pragma once
// The two engines behind MPEG::Encoder::Create; each opens its stream
// before it is handed out (null when the library refuses the settings).
// Thread contract: as MPEG::Encoder.

#include <memory>

#include "codecs/mpeg/mpeg_encoder.h"

namespace MPEG {

std::unique_ptr<Encoder> CreateEncoderLayer2(const EncoderSettings& settings);
std::unique_ptr<Encoder> CreateEncoderLayer3(const EncoderSettings& settings);

// The input channels of a job: the channels field, else as the mode implies.
inline unsigned JobInputChannels(const EncoderSettings& settings) {
  if (settings.channels > 0) return static_cast<unsigned>(settings.channels);
  return settings.mode == 3 ? 1u : 2u;
}

// The code of a library result for which `space` and `memory` are the
// library's own values meaning "output space too small" and "out of
// memory" (0: none); a count of bytes is done.
inline unsigned EncodeResult(int result, int space, int memory, unsigned& written) {
  written = 0;
  if (result >= 0) {
    written = static_cast<unsigned>(result);
    return kEncodeDone;
  }
  if (result == space) return kEncodeNoSpace;
  if (memory != 0 && result == memory) return kEncodeNoMemory;
  return kEncodeFailed;
}

}  // namespace MPEG
