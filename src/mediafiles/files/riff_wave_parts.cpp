#include "mediafiles/files/riff_wave_parts.h"

#include <algorithm>

#include "base/fs/file_system.h"
#include "mediafiles/files/riff_wave_audio_file.h"

namespace media {
namespace {

// More channels than any speaker layout: a header asking for more is not a
// recording but a request for huge buffers.
constexpr unsigned kMaxChannels = 64;

// The bytes of the data chunk that lie within the file.
std::uint64_t HeldDataBytes(const RIFF::AudioFileInfo& info, std::uint64_t fileSize) {
  const std::uint64_t offset = info.GetDataOffset();
  return offset >= fileSize ? 0 : std::min<std::uint64_t>(info.GetDataSize(), fileSize - offset);
}

}  // namespace

// --- PCM -----------------------------------------------------------------------------

bool RiffWavePcmSpecificPart::Setup() {
  const RIFF::AudioFileInfo& info = file_.GetAudioFileInfo();
  rate_ = info.GetSampleRate();
  channels_ = info.GetNumChannels();
  readPosition_ = 0;
  frameSize_ = info.GetSampleUnitAlignBytes();
  if (rate_ == 0 || channels_ == 0 || channels_ > kMaxChannels || frameSize_ == 0) return false;
  dataBytes_ = HeldDataBytes(info, file_.GetFileByteSize());
  totalFrames_ = dataBytes_ / frameSize_;
  const unsigned bits = info.GetBitsPerSample();
  sample_ = {bits, (bits + 7) / 8, info.isFloatPcm(), false, false};
  const AudioCodecType type = GetPcmCodecType(sample_);
  if (!IsPcmAudioType(type)) return false;  // 12- or 20-bit samples, 64-bit integers
  const int index =
      file_._AddAudioStream(std::make_shared<AudioFormat>(type, rate_, channels_, nullptr));
  if (index < 0) return false;
  streamIndex_ = static_cast<unsigned>(index);
  _MediaFile_AudioChannel_Impl* channel = file_.AudioChannel(streamIndex_);
  channel->origin.readPosition = AudioPosition(0, rate_);
  channel->origin.duration = AudioPosition(static_cast<SampleCounter>(totalFrames_), rate_);
  return true;
}

// Streaming starts from the beginning: the file rewinds the stream's
// positions and the part follows, so the first buffer read is the first
// block of the data chunk and is stamped so.
bool RiffWavePcmSpecificPart::SetupStreaming() {
  readPosition_ = 0;
  return true;
}

bool RiffWavePcmSpecificPart::SetAudioPosition(SampleCounter position) {
  // Accepted while position x frame size lies below the data's end.
  if (!file_.IsFileOpened() || position < 0 || dataBytes_ == 0 ||
      static_cast<std::uint64_t>(position) > (dataBytes_ - 1) / frameSize_)
    return false;
  readPosition_ = position;
  return true;
}

SampleCounter RiffWavePcmSpecificPart::GetAudioPosition() const {
  return file_.IsFileOpened() ? readPosition_ : 0;
}

AudioBufferPtr RiffWavePcmSpecificPart::GetFileOriginalBuffer() {
  _MediaFile_AudioChannel_Impl* channel = file_.AudioChannel(streamIndex_);
  if (!file_.IsFileOpened() || channel == nullptr || !channel->origin.sourceFormat) return {};
  const SampleCounter remaining =
      channel->origin.duration.GetSampleCounter() - channel->origin.readPosition.GetSampleCounter();
  if (remaining < 1) return {};
  const SampleCounter frames = std::min(file_.ReadBufferFrames(*channel), remaining);
  AudioBufferPtr buffer = AudioBuffer::Allocate(channel->origin.sourceFormat, frames);
  if (!buffer) return {};
  unsigned char* memory = buffer->GetMemoryPtr();
  if (memory == nullptr) return buffer;
  const std::uint64_t offset = file_.GetAudioFileInfo().GetDataOffset() +
                               static_cast<std::uint64_t>(readPosition_) * frameSize_;
  std::uint64_t at = 0;
  unsigned read = 0;
  file_.Lock();
  const bool ok = file_.SetFilePointer(offset, fs::kFileBegin, at) &&
                  file_.ReadRawFileBytes(memory, buffer->GetDataSize(), read);
  file_.Unlock();
  // Only whole frames that were read go out; a short read (the file shrank
  // since it was opened) ends the buffer there, and nothing read ends the
  // stream for now without moving the positions.
  const SampleCounter got = ok ? read / frameSize_ : 0;
  if (got == 0) return {};
  if (got < frames && !buffer->SetPcmSampleSize(got, false)) return {};
  static_cast<void>(buffer->SetAudioPosition(channel->origin.readPosition));  // same rate
  channel->origin.readPosition = channel->origin.readPosition + got;
  readPosition_ += got;
  return buffer;
}

// --- MPEG ------------------------------------------------------------------------------

RiffWaveMpeg1SpecificPart::RiffWaveMpeg1SpecificPart(RiffWaveAudioFile& file)
    : RiffWaveCodecSpecificPart(file) {
  const RIFF::AudioFileInfo& info = file.GetAudioFileInfo();
  rate_ = info.GetSampleRate();
  channels_ = info.GetNumChannels();
  switch (info.GetAudioType()) {
    case 2:
      codecType_ = AudioCodecType::MP2;
      break;
    case 3:
      codecType_ = AudioCodecType::MP3;
      break;
    default:
      break;
  }
  parser_ = CreateMpeg1AudioStreamParser(&file, info.GetDataOffset(),
                                         HeldDataBytes(info, file.GetFileByteSize()));
}

RiffWaveMpeg1SpecificPart::~RiffWaveMpeg1SpecificPart() {
  if (parser_) parser_->Cleanup();
}

bool RiffWaveMpeg1SpecificPart::Setup() {
  if (rate_ == 0 || channels_ == 0 || channels_ > kMaxChannels || !parser_ ||
      (codecType_ != AudioCodecType::MP2 && codecType_ != AudioCodecType::MP3))
    return false;
  if (!parser_->Setup(Mpeg1StreamIndexUsage::IndexIfNeeded)) return false;
  if (parser_->GetNumChannels() != channels_ || parser_->GetSampleRate() != rate_) return false;
  // A layer I stream is recognised but has no format to hand its frames
  // out in: refused, as the MPEG file refuses it, whatever the header says.
  const AudioCodecType stream = parser_->GetCodecType();
  if (stream != AudioCodecType::MP2 && stream != AudioCodecType::MP3) return false;
  // The coding follows the header, the parameters the stream itself.
  const int index = file_._AddAudioStream(
      std::make_shared<AudioFormat>(codecType_, rate_, channels_, parser_->GetCodecParameters()));
  if (index < 0) return false;
  streamIndex_ = static_cast<unsigned>(index);
  _MediaFile_AudioChannel_Impl* channel = file_.AudioChannel(streamIndex_);
  channel->origin.readPosition = AudioPosition(0, rate_);
  channel->origin.duration = AudioPosition(parser_->GetNumSamples(), rate_);
  return true;
}

bool RiffWaveMpeg1SpecificPart::Ready() const {
  return file_.IsFileOpened() && streamIndex_ < file_.NumAudioChannels() && parser_;
}

bool RiffWaveMpeg1SpecificPart::SetupStreaming() { return parser_ && parser_->SetSamplePos(0); }

bool RiffWaveMpeg1SpecificPart::SetAudioPosition(SampleCounter position) {
  return Ready() && parser_->SetSamplePos(position);
}

AudioBufferPtr RiffWaveMpeg1SpecificPart::GetFileOriginalBuffer() {
  if (!Ready()) return {};
  AudioBufferPtr frame = parser_->GetMpegAudioFrame();
  if (frame) {
    file_.AudioChannel(streamIndex_)
        ->origin.readPosition.SetSampleCounter(parser_->GetCurrentSamplePos());
  }
  return frame;
}

double RiffWaveMpeg1SpecificPart::GetPrerollValue() const {
  if (!parser_ || rate_ == 0) return 0.0;
  return static_cast<double>(parser_->GetPrerollSamples()) / rate_;
}

SampleCounter RiffWaveMpeg1SpecificPart::GetAudioPosition() const {
  return Ready() ? parser_->GetCurrentSamplePos() : 0;
}

unsigned RiffWaveMpeg1SpecificPart::GetAudioPositionQuant() const {
  return Ready() ? parser_->GetFrameSamples() : 1;
}

}  // namespace media
