/*
 * Encodes PCM into MPEG layer II or III, at most one frame length per add. Setup turns the target
 * format into engine settings; each add appends coded bytes to pending_, and the get call hands
 * that buffer over. Collect after each add: bytes left waiting are joined by the next add's, yet a
 * collected buffer advances the position by one frame length only.
 */
#include "codecs/mpeg/audio_encoder_mpeg1.h"

#include <algorithm>

#include "media/format/mpeg1_parameters.h"

namespace media {
namespace {

constexpr AudioCodecType kInputTypes[] = {AudioCodecType::PCM64Float, AudioCodecType::PCM16Fixed,
                                          AudioCodecType::Undefined};

// The MPEG parameters of the target when they are of its layer.
const Mpeg1AudioCodecParameters* TargetParameters(const AudioFormat& target) {
  const auto parameters = target.GetCodecSpecificParameters();
  if (!parameters) return nullptr;
  // Any type but MP2 is taken as MP3 here, so the caller must rule out other codecs first, as
  // _SetupEncoder does.
  if (target.GetCodecType() == AudioCodecType::MP2)
    return static_cast<Mp2AudioCodecParameters*>(*parameters);
  return static_cast<Mp3AudioCodecParameters*>(*parameters);
}

}  // namespace

void AudioEncoderMpeg1::_CleanupEncoder() {
  engine_.reset();
  frameLength_ = 0;
  pending_.reset();
}

bool AudioEncoderMpeg1::_SetupEncoder(const AudioFormat& target) {
  // The old engine goes first, so a setup that fails leaves none behind and later input is
  // consumed uncoded.
  engine_.reset();
  frameLength_ = 0;
  pending_.reset();
  MPEG::EncoderSettings settings;
  settings.SetDefaults(2);
  settings.inputSampleRate = settings.outputSampleRate = target.GetSampleFrequency();
  if (!settings.CheckSampleFrequency()) return false;
  settings.channels = static_cast<std::int32_t>(target.GetNumberOfChannels());
  if (target.GetCodecType() == AudioCodecType::MP2)
    settings.layer = 2;
  else if (target.GetCodecType() == AudioCodecType::MP3)
    settings.layer = 3;
  else
    return false;
  if (const Mpeg1AudioCodecParameters* mpeg = TargetParameters(target)) {
    settings.bitRate = static_cast<std::int32_t>(mpeg->BitRate);
    // Only the low four flag bits pass through, and constant bit rate is forced on.
    settings.flags = (mpeg->Flags & 0x0Fu) | MPEG::kEncConstantBitRate;
    settings.mode = static_cast<std::uint16_t>(mpeg->Mode);
  } else {
    settings.bitRate = 192;
    settings.flags = MPEG::kEncConstantBitRate;
    settings.mode = 1;
  }
  // A negative rate becomes 0 before the cast, which would otherwise turn it into a huge unsigned
  // value.
  settings.bitRate = static_cast<std::int32_t>(
      settings.CheckSelectBitRate(static_cast<unsigned>(std::max(settings.bitRate, 0))));
  settings.maxBitRate = 0;
  // One channel forces mode 3. Otherwise modes 0 and 2 stay and every other value, 3 included,
  // becomes 1.
  if (settings.channels == 1)
    settings.mode = 3;
  else if (settings.mode != 2 && settings.mode != 0)
    settings.mode = 1;
  if (!settings.CheckSelectEncodingParameters()) return false;
  engine_ = MPEG::Encoder::Create(settings);
  if (!engine_) return false;
  frameLength_ = GetMpeg1AudioFrameSize(
      settings.layer == 2 ? Mpeg1AudioLayer::MP2 : Mpeg1AudioLayer::MP3, settings.inputSampleRate);
  return true;
}

void AudioEncoderMpeg1::_ResetEncoderState() {
  pending_.reset();
  if (!engine_) return;
  // A new engine built from the old one's settings replaces it, discarding whatever state it held.
  // If creation fails, the frame length returns to 0 with it.
  const MPEG::EncoderSettings settings = engine_->Settings();
  engine_ = MPEG::Encoder::Create(settings);
  if (!engine_) frameLength_ = 0;
}

const AudioCodecType* AudioEncoderMpeg1::_GetSupportedSampleFormatList() const {
  return kInputTypes;
}

SampleCounter AudioEncoderMpeg1::_AddSamplesToEncoder(const AudioBuffer& input,
                                                      SampleCounter offset) {
  const SampleCounter frames = input.GetNumPcmSamples();
  // The answer is at least 1, even at the end of the input: 100 frames at offset 100 give max(0,
  // 1) = 1.
  if (!engine_ || frameLength_ == 0 || offset >= frames)
    return std::max<SampleCounter>(frames - offset, 1);
  const SampleCounter remaining = frames - offset;
  // Samples laid out for another channel count would be read past their
  // end or as the wrong channels.
  if (input.GetNumChannels() != engine_->InputChannels()) return remaining;
  // With a frame length of 1152, an input of 3000 frames is taken as 1152, 1152 and 696.
  const auto chunk = static_cast<unsigned>(std::min(frameLength_, remaining));
  if (!pending_) {
    pending_ =
        _CreateOutputAudioBuffer(engine_->GetOutputBufferSize(static_cast<unsigned>(frameLength_)));
    if (!pending_ || !pending_->SetDataBufferSize(0, false)) {
      pending_.reset();
      return remaining;
    }
  }
  const unsigned held = pending_->GetDataSize();
  const unsigned room = pending_->GetMemorySize() - held;
  unsigned char* out = pending_->GetMemoryPtr() + held;
  const unsigned char* samples = input.GetSampleMemoryPtrByOffset(offset);
  if (samples == nullptr) return remaining;
  unsigned written = 0;
  unsigned code = MPEG::kEncodeFailed;
  switch (input.GetAudioCodecType()) {
    case AudioCodecType::PCM16Fixed:
      code = engine_->Encode(reinterpret_cast<const short*>(samples), chunk, out, room, written);
      break;
    case AudioCodecType::PCM64Float:
      code = engine_->Encode(reinterpret_cast<const double*>(samples), chunk, out, room, written);
      break;
    default:
      return remaining;
  }
  // A failed step drops the bytes already pending too, and reports the rest of the input as taken.
  if (code != MPEG::kEncodeDone || !pending_->SetDataBufferSize(held + written, false)) {
    pending_.reset();
    return remaining;
  }
  return chunk;
}

AudioBufferPtr AudioEncoderMpeg1::_GetDataFromEncoder() {
  // A buffer still without bytes stays for the next add, and the position does not move.
  if (!pending_ || pending_->GetDataSize() == 0) return {};
  AudioBufferPtr coded = std::move(pending_);
  pending_.reset();
  AdvancePosition(frameLength_);
  return coded;
}

}  // namespace media
