/*
 * Decodes the G.726 packets of one stream to PCM. Setup checks the format, then makes the scratch
 * buffer and the coder state. Decode asks the coder how many samples the packet holds, then
 * decodes either straight into the output or into the scratch buffer, from which CopyAudio fills
 * the output.
 */
#include "codecs/g726/audio_decoder_sync_g726.h"

#include "codecs/internal/pcm_output.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/format/audio_format.h"

namespace media {

namespace {

// Undefined ends the list, which is handed out as a bare pointer without a length.
const AudioCodecType kG726DecoderTypes[] = {AudioCodecType::PCM32Float, AudioCodecType::PCM16Fixed,
                                            AudioCodecType::PCM24Fixed, AudioCodecType::PCM32Fixed,
                                            AudioCodecType::Undefined};

}  // namespace

AudioDecoderSyncG726::AudioDecoderSyncG726() = default;
AudioDecoderSyncG726::~AudioDecoderSyncG726() = default;

bool AudioDecoderSyncG726::Setup(const AudioFormat& format) {
  if (!g726::IsG726StreamFormat(format)) return false;
  // The earlier coder is replaced before the parameters are checked, so a failure from here on
  // leaves a coder without state, which Decode refuses. A format refused above leaves the earlier
  // coder in place.
  impl_ = std::make_unique<g726::CodecImplG7XX>();
  const G726AudioCodecParameters* pars = g726::G726ParametersOf(format);
  if (pars == nullptr) return false;
  const AudioFormat scratchFormat(AudioCodecType::PCM16Fixed, 8000, 1, nullptr);
  scratch_ = AudioBuffer::Allocate(scratchFormat, SampleCounter{pars->GetFrameSizeSamples()});
  // Init runs only once the scratch buffer exists, so a coder with state implies a scratch buffer
  // and Decode can use it without a test.
  return scratch_ && impl_->Init(*pars);
}

const AudioCodecType* AudioDecoderSyncG726::GetSupportedSampleFormatList() const {
  return kG726DecoderTypes;
}

SampleCounter AudioDecoderSyncG726::GetNumEncodedSamples(const unsigned char*,
                                                         unsigned int size) const {
  return impl_ ? impl_->GetNumEncodedSamples(size) : 0;
}

SampleCounter AudioDecoderSyncG726::GetNumSamplesPerFrame() const {
  return impl_ ? impl_->GetFrameSamples() : 0;
}

SampleCounter AudioDecoderSyncG726::Decode(const std::shared_ptr<AlignedMemoryBuffer>& packet,
                                           AudioBuffer& out, const SampleCounter& offset) {
  if (!impl_ || !impl_->HasState() || !packet || packet->GetMemoryPtr() == nullptr || offset < 0 ||
      !codecs_internal::IsValidPcm(out))
    return 0;
  const unsigned int bytes = packet->GetDataSize();
  const unsigned int samples = impl_->GetNumEncodedSamples(bytes);
  // A packet may hold more than one frame length but not less. With packed code words at 32
  // kbit/s, 80 bytes are 640 bits, or 160 samples of 4 bits.
  if (samples == 0 || samples < impl_->GetFrameSamples()) return 0;
  if (out.GetAudioCodecType() == AudioCodecType::PCM16Fixed && out.GetNumChannels() == 1) {
    // Space for all samples is claimed before the coder runs, so a refusal here leaves the ADPCM
    // history unmoved.
    const auto space = out.GetBufferSpaceForWriting(offset, samples);
    if (space.first == nullptr) return 0;
    const unsigned int decoded =
        impl_->Decode(reinterpret_cast<std::int16_t*>(space.first), packet->GetMemoryPtr(), bytes);
    codecs_internal::SetPcmLength(out, offset + decoded);
    return decoded;
  }
  // The coder is not told how large its target is, so the scratch buffer must match the packet's
  // sample count before decoding.
  if (scratch_->GetNumPcmSamples() != SampleCounter{samples} &&
      !scratch_->SetPcmSampleSize(samples, false))
    return 0;
  const unsigned int decoded = impl_->Decode(
      reinterpret_cast<std::int16_t*>(scratch_->GetMemoryPtr()), packet->GetMemoryPtr(), bytes);
  // The output's length is set only after both the decode and the copy have delivered every
  // sample.
  if (decoded != samples || out.CopyAudio(*scratch_, offset, 0, decoded) != decoded) return 0;
  codecs_internal::SetPcmLength(out, offset + decoded);
  return decoded;
}

}  // namespace media
