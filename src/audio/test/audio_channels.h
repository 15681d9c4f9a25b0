#pragma once
// Test channels: live audio replaced by WAVE files and recorded into WAVE
// files, one mono file per channel, for testing a device without a network
// or codecs. Channel n plays "NN.wav" of the folder and records into
// "recorded/NN --- HH_MM_SS.mmm.wav" (the local time the file was opened);
// every 60 s of recording all channels go on in new files.
//
//   auto set = Test::CreateAudioChannels(17, folder, true, false, 48, 48000, true);
//   set->SaveBuff(3, samples);            // one block of 48 floats
//
// Blocks are exactly frames x the sample size (32-bit float, or 16-bit
// integer without the float flag); channel numbers are below the count.
// Playback does not loop: an exhausted file gives silent blocks until
// ResetReading.
//
// Thread contract: one thread at a time. Every call may do file I/O: keep
// it off a realtime thread (AudioChannelsRecorder does that for recording).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace RIFF {
class IWaveFileReader;
class IWaveFileWriter2;
}  // namespace RIFF

namespace Test {

class IAudioChannels {
 public:
  virtual ~IAudioChannels() = default;
  // Appends one block to the channel's recording.
  virtual void SaveBuff(unsigned channel, void const* data) = 0;
  // 0 when file data was delivered (the rest of the block zeroed), 1 when
  // the block was filled with silence. A set without playback answers 0 and
  // leaves the buffer alone.
  virtual int FillBuff(unsigned channel, void* buffer) = 0;
  virtual void ResetReading() = 0;
  virtual void ResetReading(unsigned channel) = 0;
  // Every recording goes on in a new file.
  virtual void ResetWriting() = 0;
};

class AudioChannels final : public IAudioChannels {
 public:
  static constexpr std::uint64_t kRotationSeconds = 60;

  AudioChannels(unsigned count, std::wstring const& folder, bool record, bool play,
                unsigned framesPerBlock, unsigned sampleRate, bool floatSamples);
  ~AudioChannels() override;
  AudioChannels(AudioChannels const&) = delete;
  AudioChannels& operator=(AudioChannels const&) = delete;

  void SaveBuff(unsigned channel, void const* data) override;
  int FillBuff(unsigned channel, void* buffer) override;
  void ResetReading() override;
  void ResetReading(unsigned channel) override;
  void ResetWriting() override;

  unsigned BlockBytes() const { return blockBytes_; }

 private:
  struct Source {
    std::uint64_t position = 0;  // bytes into the sample data
    std::shared_ptr<RIFF::IWaveFileReader> reader;
    std::wstring path;
  };
  struct Destination {
    std::wstring prefix;  // the channel as two digits
    std::unique_ptr<RIFF::IWaveFileWriter2> writer;
  };

  void OpenNextFile(Destination& destination);

  std::wstring recordFolder_;
  unsigned sampleRate_;
  unsigned bitsPerSample_;
  bool floatSamples_;
  unsigned blockBytes_;
  std::vector<Source> sources_;
  std::vector<Destination> destinations_;
  std::uint64_t lastRotation_ = 0;  // monotonic clock ticks
};

std::unique_ptr<AudioChannels> CreateAudioChannels(unsigned count, std::wstring const& folder,
                                                   bool record, bool play, unsigned framesPerBlock,
                                                   unsigned sampleRate, bool floatSamples);

}  // namespace Test
