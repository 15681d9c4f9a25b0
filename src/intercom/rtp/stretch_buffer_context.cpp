/*
 * Gives the soxr buffer's context a 32-bit float PCM format from construction on, whether it
 * starts from defaults or from a stream's context.
 */
#include "intercom/rtp/stretch_buffer_context.h"

namespace Network {

StretchBufferSoxrContext::StretchBufferSoxrContext() {
  audioFormat.SetCodecType(media::AudioCodecType::PCM32Float);
}

StretchBufferSoxrContext::StretchBufferSoxrContext(const StretchBufferContext& context)
    : StretchBufferContext(context) {
  audioFormat.Setup(media::AudioCodecType::PCM32Float, context.audioFormat.GetSampleFrequency(),
                    context.audioFormat.GetNumberOfChannels(), nullptr);
}

}  // namespace Network
