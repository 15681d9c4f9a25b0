/*
 * Opens a .wav file from its parsed header and leaves the payload to a part chosen by the header's
 * audio type. The probe parses the header once and passes it to the constructor, and stream set-up
 * then checks the rate, makes the part and lets it register the stream. Reads, seeks and the
 * preroll are forwarded to that part, with a neutral result while there is none.
 */
#include "mediafiles/files/riff_wave_audio_file.h"

#include "base/core/err_info.h"
#include "base/fs/file_system.h"
#include "base/text/string_format.h"
#include "mediafiles/files/riff_wave_parts.h"

namespace media {
namespace {

// The payload kinds of RIFF::AudioFileInfo::GetAudioType.
constexpr unsigned kPcmPayload = 1;
constexpr unsigned kMpegPayload = 2;
// The MPEG part switches on the literals 2 and 3 to choose MP2 or MP3, so these values must change
// together with it.
constexpr unsigned kMpegLayer3Payload = 3;

}  // namespace

RiffWaveAudioFile::RiffWaveAudioFile(fs::IFile* file, const std::wstring& path,
                                     std::uint64_t fileSize, const RIFF::AudioFileInfo& info)
    : SingleAudioStreamFile(file, path, fileSize), info_(info) {
  // Must follow the initialisation of info_, from which stream set-up takes the rate and the audio
  // type.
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
  // A rate of 1 Hz played at 48 kHz would ask 48000 frames of every frame.
  const unsigned rate = info_.GetSampleRate();
  // Both bounds are accepted: 1000 Hz passes and 999 Hz is refused, before any part is made.
  if (rate < kLowestSampleRate || rate > kHighestSampleRate) {
    ErrInfo err("_SetupStreams", __FILE__, __LINE__);
    err.StrError(wstring_format(L"WAVE file \"%ls\": a sample rate of %u Hz is outside %u to %u Hz",
                                GetFilePath().c_str(), rate, kLowestSampleRate,
                                kHighestSampleRate));
    return false;
  }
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
  // Dropping the part makes the null tests in the methods below answer for a failed set-up.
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
  // The part advances the origin's read position itself, so nothing is updated here.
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

bool RiffWaveAudioFile::_SetReaderSamplePos(SampleCounter s) {
  // The PCM part takes only positions inside the data: with 1000 bytes and 4-byte frames, (1000 -
  // 1) / 4 = 249 is the last one accepted, and 250 returns false.
  return part_ && part_->SetAudioPosition(s);
}

SampleCounter RiffWaveAudioFile::_GetReaderSamplePos() const {
  // A result of 0 can mean the start of the stream as well as no part.
  return part_ ? part_->GetAudioPosition() : 0;
}

}  // namespace media
