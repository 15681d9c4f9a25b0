#include "mediafiles/files/riff_wave_audio_file.h"

#include <algorithm>

#include "base/fs/file_system.h"
#include "mediafiles/files/riff_wave_parts.h"

namespace media {
namespace {

// The payload kinds of RIFF::AudioFileInfo::GetAudioType.
constexpr unsigned kPcmPayload = 1;
constexpr unsigned kMpegPayload = 2;
constexpr unsigned kMpegLayer3Payload = 3;

// The frame rate of the video form of the effective position.
constexpr ratio::NaturalRatio32 kEffectiveFrameRate{1, 25};

}  // namespace

RiffWaveAudioFile::RiffWaveAudioFile(fs::IFile* file, const std::wstring& path,
                                     std::uint64_t fileSize, const RIFF::AudioFileInfo& info)
    : MediaFile(file, path, fileSize), info_(info) {
  _OpenMediaFile();
}

// The part goes before the base: it reads through the base's channels.
RiffWaveAudioFile::~RiffWaveAudioFile() { part_.reset(); }

IMediaFilePtr RiffWaveAudioFile::CheckFileAndCreateFileObject(std::unique_ptr<fs::IFile>& file,
                                                              const std::wstring& path,
                                                              std::uint64_t fileSize,
                                                              const ProbeFileReader&) {
  if (!file || !IsFileExtEqual(L"WAV", path)) return {};
  RIFF::AudioFileInfo info;
  if (!info.Setup(*file)) return {};
  return OpenFileObject<RiffWaveAudioFile>(file, path, fileSize, info);
}

bool RiffWaveAudioFile::_SetupStreams() {
  switch (info_.GetAudioType()) {
    case kPcmPayload:
      part_ = std::make_shared<RiffWavePcmSpecificPart>(*this);
      break;
    case kMpegPayload:
    case kMpegLayer3Payload:
      part_ = std::make_shared<RiffWaveMpeg1SpecificPart>(*this);
      break;
    default:
      return false;  // an extensible file of another sub-format
  }
  if (part_->Setup()) return true;
  part_.reset();
  return false;
}

void RiffWaveAudioFile::_FinalSetupAtOpenFile() {
  std::uint64_t position = 0;
  // The parts set the pointer before every read: where it stands now only
  // matters to raw readers, and a failure here shows there first.
  static_cast<void>(SetFilePointer(info_.GetDataOffset(), fs::kFileBegin, position));
}

bool RiffWaveAudioFile::_SetupAudioStreamingStart(unsigned) {
  return part_ && part_->SetupStreaming();
}

AudioBufferPtr RiffWaveAudioFile::_TryReadFileAudioData(unsigned index) {
  if (!IsMediaQueueEmpty() || !part_ || index != part_->StreamIndex() ||
      index >= NumAudioChannels())
    return {};
  return part_->GetFileOriginalBuffer();
}

double RiffWaveAudioFile::_GetPrerollValue(double) {
  return part_ ? part_->GetPrerollValue() : 0.0;
}

unsigned RiffWaveAudioFile::_GetOriginalAudioSampleFrequency() const {
  if (!part_) return 0;
  const _MediaFile_AudioChannel_Impl* channel = AudioChannel(part_->StreamIndex());
  return channel && channel->origin.format ? channel->origin.format->GetSampleFrequency() : 0;
}

bool RiffWaveAudioFile::PositionAt(const AudioPosition& q) {
  _MediaFile_AudioChannel_Impl* channel = AudioChannel(0);
  if (channel == nullptr || !part_ || q.GetSampleRate() != channel->origin.duration.GetSampleRate())
    return false;
  const SampleCounter s =
      std::min(q.GetSampleCounter(), channel->origin.duration.GetSampleCounter());
  if (!part_->SetAudioPosition(s)) return false;
  // A stream that is not streaming has no stream position to set.
  static_cast<void>(channel->origin.readPosition.Set(q));
  static_cast<void>(channel->streamPosition.Set(q));
  return true;
}

bool RiffWaveAudioFile::_SetMediaPosition(const AudioPosition& position) {
  const unsigned rate = _GetOriginalAudioSampleFrequency();
  AudioPosition q(0, rate);
  return rate != 0 && q.Set(position) && PositionAt(q);
}

bool RiffWaveAudioFile::_SetMediaPositionInternal(double seconds) {
  const unsigned rate = _GetOriginalAudioSampleFrequency();
  AudioPosition q(0, rate);
  return rate != 0 && q.SetSeconds(seconds) && PositionAt(q);
}

bool RiffWaveAudioFile::_ImplSetMediaPosition(const AudioPosition& position) {
  return PositionAt(position);
}

double RiffWaveAudioFile::_AlignMediaPosition(double seconds) {
  const unsigned rate = _GetOriginalAudioSampleFrequency();
  AudioPosition aligned(0, rate);
  if (rate == 0 || !aligned.SetSeconds(seconds)) return seconds;
  return aligned.GetSeconds();
}

AudioPosition RiffWaveAudioFile::_AlignMediaPosition(const AudioPosition& position) {
  const unsigned rate = _GetOriginalAudioSampleFrequency();
  AudioPosition aligned(0, rate);
  if (rate == 0 || !aligned.Set(position)) return position;
  return aligned;
}

VideoPosition RiffWaveAudioFile::_AlignMediaPosition(const VideoPosition& position) {
  const unsigned rate = info_.GetSampleRate();
  AudioPosition samples(0, rate);
  VideoPosition aligned(0, position.GetFrameRate());
  if (rate == 0 || !part_ || !samples.Set(position) || !aligned.Set(samples)) return position;
  return aligned;
}

bool RiffWaveAudioFile::_GetEffectiveFileMediaPosition(double& seconds) const {
  if (!part_ || info_.GetSampleRate() == 0) return false;
  seconds = AudioPosition(part_->GetAudioPosition(), info_.GetSampleRate()).GetSeconds();
  return true;
}

bool RiffWaveAudioFile::_GetEffectiveFileMediaPosition(AudioPosition& position) const {
  if (!part_ || info_.GetSampleRate() == 0) return false;
  position = AudioPosition(part_->GetAudioPosition(), info_.GetSampleRate());
  return true;
}

bool RiffWaveAudioFile::_GetEffectiveFileMediaPosition(VideoPosition& position) const {
  const unsigned rate = _GetOriginalAudioSampleFrequency();
  if (!part_ || rate == 0) return false;
  VideoPosition frames(0, kEffectiveFrameRate);
  frames.Set(AudioPosition(part_->GetAudioPosition(), rate));
  position = frames;
  return true;
}

}  // namespace media
