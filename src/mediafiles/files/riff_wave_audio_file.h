#pragma once
// RIFF WAVE files: one audio stream, read only. The header chooses a
// codec-specific part for the payload of the data chunk (PCM or IEEE float
// samples, or an MPEG audio stream) and the part does the reading, the
// positioning and the preroll; everything else is the media file base's.
// Positions are aligned to whole samples; a position beyond the end is
// clamped to the stream's length.
//
// Thread contract: owner thread.

#include <cstdint>
#include <memory>
#include <string>

#include "base/fs/wave_file.h"
#include "mediafiles/files/media_file.h"

namespace media {

class RiffWaveCodecSpecificPart;

class RiffWaveAudioFile final : public MediaFile {
 public:
  // Opens the file: the object is usable when it opened.
  RiffWaveAudioFile(fs::IFile* file, const std::wstring& path, std::uint64_t fileSize,
                    const RIFF::AudioFileInfo& info);
  ~RiffWaveAudioFile() override;

  // The factory's probe: a path ending in ".wav" (any case) whose header is
  // accepted and whose payload a part can read.
  static IMediaFilePtr CheckFileAndCreateFileObject(std::unique_ptr<fs::IFile>& file,
                                                    const std::wstring& path,
                                                    std::uint64_t fileSize,
                                                    const ProbeFileReader& reader);

  const RIFF::AudioFileInfo& GetAudioFileInfo() const { return info_; }

  // Where the part stands, in seconds or as a position; false without a
  // part or a rate.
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
  friend class RiffWavePcmSpecificPart;
  friend class RiffWaveMpeg1SpecificPart;

  // The rate of the stream's origin format; 0 without one.
  unsigned _GetOriginalAudioSampleFrequency() const;
  // Moves the part to q (clamped to the stream's length) and the channel's
  // positions to q itself.
  bool PositionAt(const AudioPosition& q);

  RIFF::AudioFileInfo info_;
  std::shared_ptr<RiffWaveCodecSpecificPart> part_;
};

}  // namespace media
