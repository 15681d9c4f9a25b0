#pragma once
// MPEG audio files (".mp2", ".mp3"): layer II or III elementary streams of
// MPEG-1, -2 or -2.5 with their tags (ID3v2 at the start, ID3v1, Lyrics3
// version 2 and APEv2 at the end) measured and skipped, never read. The
// stretch between the tags goes to the stream parser, which hands out one
// compressed frame per buffer; the stream's chain decodes them. The coding
// follows the stream, not the extension. Positions land on the start of
// the frame that holds them, while the stream's positions keep the wanted
// one; the file yields no metadata.
//
// Thread contract: owner thread.

#include <cstdint>
#include <memory>
#include <string>

#include "mediafiles/files/mpeg1_audio_stream_parser.h"
#include "mediafiles/files/mpeg_tags.h"
#include "mediafiles/files/single_audio_stream_file.h"

namespace media {

class MpegV1AudioFile final : public SingleAudioStreamFile {
 public:
  // Opens the file: the object is usable when it opened.
  MpegV1AudioFile(fs::IFile* file, const std::wstring& path, std::uint64_t fileSize);
  ~MpegV1AudioFile() override;

  // The factory's probe: a path ending in ".mp3" or ".mp2" (any case) whose
  // stretch between the tags holds a layer II or III stream.
  static IMediaFilePtr CheckFileAndCreateFileObject(std::unique_ptr<fs::IFile>& file,
                                                    const std::wstring& path,
                                                    std::uint64_t fileSize,
                                                    const ProbeFileReader& reader);

  // Where the audio lies and the tags found around it.
  const MpegAudioStretch& GetAudioStretch() const { return stretch_; }

 protected:
  bool _SetupStreams() override;
  void _FinalSetupAtOpenFile() override;
  bool _SetupAudioStreamingStart(unsigned index) override;
  AudioBufferPtr _TryReadFileAudioData(unsigned index) override;
  double _GetPrerollValue(double seconds) override;
  unsigned _AudioStreamIndex() const override { return audioStream_; }
  // The parser's rate; 0 without a parser.
  unsigned _GetOriginalAudioSampleFrequency() const override;
  // The parser is the stream's reader: it stands at the effective position.
  bool _SetReaderSamplePos(SampleCounter s) override;
  SampleCounter _GetReaderSamplePos() const override;

 private:
  static constexpr unsigned kNoStream = ~0u;

  // Measures the tags; false when they leave no audio.
  bool _LocateMpegStreamData();

  std::shared_ptr<IMpeg1AudioStreamParser> parser_;
  unsigned audioStream_ = kNoStream;
  MpegAudioStretch stretch_;
};

}  // namespace media
