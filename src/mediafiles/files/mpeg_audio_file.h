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

#include "mediafiles/files/media_file.h"
#include "mediafiles/files/mpeg1_audio_stream_parser.h"
#include "mediafiles/files/mpeg_tags.h"

namespace media {

class MpegV1AudioFile final : public MediaFile {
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

  // Where the parser stands, in seconds or as a position; false without a
  // parser or a rate.
  bool _GetEffectiveFileMediaPosition(double& seconds) const;
  bool _GetEffectiveFileMediaPosition(AudioPosition& position) const;
  bool _GetEffectiveFileMediaPosition(VideoPosition& position) const;
  // Positions at the stream's own rate; its rate must be the stream's.
  bool _ImplSetMediaPosition(const AudioPosition& position);

 protected:
  using MediaFile::_SetMediaPosition;

  bool _SetupStreams() override;
  void _SetupMetadata() override { _SetupMetadataViaTempLavxFileObject(); }
  void _FinalSetupAtOpenFile() override;
  bool _SetupAudioStreamingStart(unsigned index) override;
  bool _SetupVideoStreamingStart(unsigned) override { return true; }
  AudioBufferPtr _TryReadFileAudioData(unsigned index) override;
  VideoBufferPtr _TryReadFileVideoData(unsigned) override { return {}; }
  bool _SetMediaPosition(const AudioPosition& position) override;
  bool _SetMediaPositionInternal(double seconds) override;
  double _GetPrerollValue(double seconds) override;
  double _AlignMediaPosition(double seconds) override;
  AudioPosition _AlignMediaPosition(const AudioPosition& position) override;
  VideoPosition _AlignMediaPosition(const VideoPosition& position) override;

 private:
  static constexpr unsigned kNoStream = ~0u;

  // Measures the tags; false when they leave no audio.
  bool _LocateMpegStreamData();
  // The parser's rate; 0 without a parser.
  unsigned _GetOriginalAudioSampleFrequency() const;
  // Moves the parser to q (clamped to the stream's length) and the
  // channel's positions to q itself.
  bool PositionAt(const AudioPosition& q);

  std::shared_ptr<IMpeg1AudioStreamParser> parser_;
  unsigned audioStream_ = kNoStream;
  MpegAudioStretch stretch_;
};

}  // namespace media
