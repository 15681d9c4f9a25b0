/*
 * Serves blocks from one WAVE file per channel and appends blocks to timestamped ones. The
 * constructor opens the readers and the first recordings; afterwards FillBuff reads at a byte
 * position kept per channel and SaveBuff appends. One clock reading, lastRotation_, covers the
 * whole set, so whichever channel saves first after the time is up moves every channel to a new
 * file.
 */
#include "audio/test/audio_channels.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/fs/paths.h"
#include "base/fs/wave_file.h"
#include "base/text/string_format.h"
#include "base/text/text.h"
#include "base/time/date_time.h"
#include "base/time/hrt.h"

namespace Test {

namespace {

std::wstring LocalTimeText() {
  DateTime::UnpackedValue now;
  now.SetCurrentLocalTime();
  return wstring_format(L"%02u_%02u_%02u.%03u", unsigned(now.hour), unsigned(now.minute),
                        unsigned(now.second), unsigned(now.millisecond));
}

}  // namespace

// A sample rate of 0 becomes 16000. A block of 48 frames is 192 bytes as floats and 96 as 16-bit
// integers.
AudioChannels::AudioChannels(unsigned count, std::wstring const& folder, bool record, bool play,
                             unsigned framesPerBlock, unsigned sampleRate, bool floatSamples)
    : recordFolder_(fs::JoinPaths(folder, std::wstring(L"recorded"))),
      sampleRate_(sampleRate == 0 ? 16000 : sampleRate),
      bitsPerSample_(floatSamples ? 32 : 16),
      floatSamples_(floatSamples),
      blockBytes_(framesPerBlock * (floatSamples ? 4 : 2)) {
  std::error_code ignored;
  std::filesystem::create_directories(text::UTF16_UTF8(recordFolder_), ignored);
  for (unsigned n = 0; n < count; ++n) {
    std::wstring const number = wstring_format(L"%02u", n);
    if (play) {
      Source source;
      source.path = fs::JoinPaths(folder, number + L".wav");
      auto reader = std::make_shared<RIFF::WaveFileReader>(source.path.c_str());
      if (reader->IsFileOpened()) source.reader = std::move(reader);
      // The source is added even when its file did not open, since the index in sources_ is the
      // channel number; without a reader the channel plays silence.
      sources_.push_back(std::move(source));
    }
    if (record) {
      destinations_.push_back(Destination{number, nullptr});
      OpenNextFile(destinations_.back());
    }
  }
  lastRotation_ = hrt::GetClock();
}

AudioChannels::~AudioChannels() {
  for (auto& destination : destinations_)
    if (destination.writer) (void)destination.writer->Flush();
}

void AudioChannels::OpenNextFile(Destination& destination) {
  if (destination.writer) (void)destination.writer->Flush();
  std::wstring const path =
      fs::JoinPaths(recordFolder_, destination.prefix + L" --- " + LocalTimeText() + L".wav");
  // The assignment drops the old writer, hence the flush before it. If creating the file or
  // setting its format fails, the writer stays null and SaveBuff skips this channel until the next
  // rotation tries again.
  destination.writer = RIFF::CreateWaveFileWriter2(path);
  if (destination.writer &&
      !destination.writer->SetAudioFormat(sampleRate_, 1, bitsPerSample_, floatSamples_))
    destination.writer.reset();
}

void AudioChannels::SaveBuff(unsigned channel, void const* data) {
  if (destinations_.empty() || channel >= destinations_.size()) return;
  if (auto& writer = destinations_[channel].writer) (void)writer->Append(data, blockBytes_);
  // Checked after the append, so the block that arrives when the time is up still ends the old
  // file.
  if (hrt::GetClock() - lastRotation_ >= hrt::GetClockTicksBySeconds(kRotationSeconds))
    ResetWriting();
}

int AudioChannels::FillBuff(unsigned channel, void* buffer) {
  if (sources_.empty()) return 0;
  auto* const bytes = static_cast<std::uint8_t*>(buffer);
  if (channel >= sources_.size()) {
    std::memset(bytes, 0, blockBytes_);
    return 1;
  }
  Source& source = sources_[channel];
  std::uint32_t got = 0;
  if (source.reader) got = source.reader->GetData(source.position, bytes, blockBytes_);
  if (got == 0) {
    std::memset(bytes, 0, blockBytes_);
    // The position moves on through silence too, so it keeps counting the blocks asked for.
    source.position += blockBytes_;
    return 1;
  }
  source.position += got;
  // With 100 bytes left for a 192-byte block, the last 92 are zeroed and the answer is still 0;
  // the next call finds nothing and answers 1.
  std::memset(bytes + got, 0, blockBytes_ - got);
  return 0;
}

void AudioChannels::ResetReading() {
  for (auto& source : sources_) source.position = 0;
}

void AudioChannels::ResetReading(unsigned channel) {
  if (channel < sources_.size()) sources_[channel].position = 0;
}

void AudioChannels::ResetWriting() {
  for (auto& destination : destinations_) OpenNextFile(destination);
  lastRotation_ = hrt::GetClock();
}

std::unique_ptr<AudioChannels> CreateAudioChannels(unsigned count, std::wstring const& folder,
                                                   bool record, bool play, unsigned framesPerBlock,
                                                   unsigned sampleRate, bool floatSamples) {
  return std::make_unique<AudioChannels>(count, folder, record, play, framesPerBlock, sampleRate,
                                         floatSamples);
}

}  // namespace Test
