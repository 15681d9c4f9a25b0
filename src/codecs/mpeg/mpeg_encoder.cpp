#include "codecs/mpeg/mpeg_encoder.h"

#include "codecs/mpeg/mpeg_encoder_engines.h"

namespace MPEG {

std::unique_ptr<Encoder> Encoder::Create(const EncoderSettings& settings) {
  if (settings.layer == 2) {
    // The layer II library needs 16000 Hz or more.
    if (!settings.CheckSampleFrequency() || settings.inputSampleRate < 16000) return nullptr;
    return CreateEncoderLayer2(settings);
  }
  if (settings.layer == 3) return CreateEncoderLayer3(settings);
  return nullptr;
}

}  // namespace MPEG
