/*
 * Opens an .mp2 or .mp3 file as a single audio stream whose frames, positions and length all come
 * from one stream parser. Set-up runs in a fixed order: the tags are measured, the parser is made
 * over the stretch between them, and its format and sample count are then registered as the
 * stream. Seeking, starting and reading afterwards all move that one parser, so its position is
 * the shared state to keep in mind.
 */
#include "mediafiles/files/mpeg_audio_file.h"

#include "base/fs/file_system.h"

namespace media {

MpegV1AudioFile::MpegV1AudioFile(fs::IFile* file, const std::wstring& path, std::uint64_t fileSize)
    : SingleAudioStreamFile(file, path, fileSize) {
  // Virtual calls made from here already reach this class's overrides, because the base and the
  // members are built before the body runs.
  _OpenMediaFile();
}

// The parser goes before the base: it reads through the base's file.
MpegV1AudioFile::~MpegV1AudioFile() { parser_.reset(); }

IMediaFilePtr MpegV1AudioFile::CheckFileAndCreateFileObject(std::unique_ptr<fs::IFile>& file,
                                                            const std::wstring& path,
                                                            std::uint64_t fileSize,
                                                            const ProbeFileReader&) {
  if (!file || !(IsFileExtEqual(L"MP3", path) || IsFileExtEqual(L"MP2", path))) return {};
  return OpenFileObject<MpegV1AudioFile>(file, path, fileSize);
}

bool MpegV1AudioFile::_LocateMpegStreamData() {
  if (!IsFileOpened()) return false;
  // The seek and the read share one lock, so the pointer cannot be moved in between by other users
  // of it. A short read fails, since the tag tests look at the whole buffer.
  const ProbeFileReader read = [this](std::uint64_t offset, void* buffer, unsigned length) {
    Lock();
    std::uint64_t reached = 0;
    unsigned got = 0;
    const bool ok = SetFilePointer(offset, fs::kFileBegin, reached) &&
                    ReadRawFileBytes(buffer, length, got) && got == length;
    Unlock();
    return ok;
  };
  const std::optional<MpegAudioStretch> stretch = LocateMpegStreamData(GetFileByteSize(), read);
  if (!stretch) return false;
  // In a 10000-byte file, a 1034-byte ID3v2 tag and a 128-byte ID3v1 tag give start 1034 and
  // length 8838.
  stretch_ = *stretch;
  return true;
}

bool MpegV1AudioFile::_SetupStreams() {
  if (!_LocateMpegStreamData()) return false;
  parser_ = CreateMpeg1AudioStreamParser(this, stretch_.start, stretch_.length);
  if (!parser_ || !parser_->Setup(Mpeg1StreamIndexUsage::IndexIfNeeded)) {
    parser_.reset();
    return false;
  }
  const AudioCodecType type = parser_->GetCodecType();
  const unsigned rate = parser_->GetSampleRate();
  const unsigned channels = parser_->GetNumChannels();
  // A layer I stream is recognised but cannot be handed out.
  if (rate == 0 || channels == 0 || (type != AudioCodecType::MP2 && type != AudioCodecType::MP3))
    return false;
  const int index = _AddAudioStream(
      std::make_shared<AudioFormat>(type, rate, channels, parser_->GetCodecParameters()));
  // Tested before the cast, which would turn a negative index into a huge one.
  if (index < 0) return false;
  audioStream_ = static_cast<unsigned>(index);
  _MediaFile_AudioChannel_Impl* channel = AudioChannel(audioStream_);
  channel->origin.readPosition = AudioPosition(0, rate);
  channel->origin.duration = AudioPosition(parser_->GetNumSamples(), rate);
  return true;
}

void MpegV1AudioFile::_FinalSetupAtOpenFile() {
  // A failure is dropped here; _SetupAudioStreamingStart seeks to 0 again and reports it.
  if (parser_) static_cast<void>(parser_->SetSamplePos(0));
}

bool MpegV1AudioFile::_SetupAudioStreamingStart(unsigned index) {
  return index == audioStream_ && parser_ && parser_->SetSamplePos(0);
}

AudioBufferPtr MpegV1AudioFile::_TryReadFileAudioData(unsigned index) {
  if (!IsMediaQueueEmpty() || !IsFileOpened() || NumAudioChannels() == 0 || index != audioStream_ ||
      index >= NumAudioChannels() || !parser_)
    return {};
  AudioBufferPtr frame = parser_->GetMpegAudioFrame();
  // Copied from the parser after the frame is taken, not summed here, so both positions agree.
  if (frame)
    AudioChannel(index)->origin.readPosition.SetSampleCounter(parser_->GetCurrentSamplePos());
  return frame;
}

double MpegV1AudioFile::_GetPrerollValue(double) {
  const unsigned rate = _GetOriginalAudioSampleFrequency();
  // Also covers a missing parser, whose rate reads as 0, so the next line may dereference it. For
  // example, 1152 samples at 48000 Hz give 0.024 seconds.
  if (rate == 0) return 0.0;
  return static_cast<double>(parser_->GetPrerollSamples()) / rate;
}

unsigned MpegV1AudioFile::_GetOriginalAudioSampleFrequency() const {
  return parser_ ? parser_->GetSampleRate() : 0;
}

bool MpegV1AudioFile::_SetReaderSamplePos(SampleCounter s) {
  return parser_ && IsFileOpened() && parser_->SetSamplePos(s);
}

SampleCounter MpegV1AudioFile::_GetReaderSamplePos() const {
  return parser_ ? parser_->GetCurrentSamplePos() : 0;
}

}  // namespace media
