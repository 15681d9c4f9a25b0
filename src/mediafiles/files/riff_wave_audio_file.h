#pragma once
// RIFF WAVE files: one audio stream, read only. The header chooses a
// codec-specific part for the payload of the data chunk (PCM or IEEE float
// samples, or an MPEG audio stream) and the part does the reading, the
// positioning and the preroll; everything else is the media file base's.
// Positions are aligned to whole samples; a position beyond the end is
// clamped to the stream's length. A header's sample rate outside the rates
// of recordings (kLowestSampleRate to kHighestSampleRate) is refused: it
// sizes the work of every conversion to another rate.
//
// Thread contract: owner thread.

#include <cstdint>
#include <memory>
#include <string>

#include "base/fs/wave_file.h"
#include "mediafiles/files/single_audio_stream_file.h"

namespace media {

class RiffWaveCodecSpecificPart;

class RiffWaveAudioFile final : public SingleAudioStreamFile {
 public:
  static constexpr unsigned kLowestSampleRate = 1000;
  static constexpr unsigned kHighestSampleRate = 768000;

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

 protected:
  bool _SetupStreams() override;
  void _FinalSetupAtOpenFile() override;
  bool _SetupAudioStreamingStart(unsigned index) override;
  AudioBufferPtr _TryReadFileAudioData(unsigned index) override;
  double _GetPrerollValue(double seconds) override;
  // The file's one stream comes first.
  unsigned _AudioStreamIndex() const override { return 0; }
  // The rate of the stream's origin format; 0 without one.
  unsigned _GetOriginalAudioSampleFrequency() const override;
  // The part is the stream's reader: it stands at the effective position.
  bool _SetReaderSamplePos(SampleCounter s) override;
  SampleCounter _GetReaderSamplePos() const override;

 private:
  friend class RiffWavePcmSpecificPart;
  friend class RiffWaveMpeg1SpecificPart;

  RIFF::AudioFileInfo info_;
  std::shared_ptr<RiffWaveCodecSpecificPart> part_;
};

}  // namespace media
