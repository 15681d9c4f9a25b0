// Fuzz target for the media file factory's probes and the WAVE reader:
// whatever the bytes, opening must refuse them or give one audio stream.
// A PCM stream's buffers follow one another, hold only whole frames that
// lie in the file's data chunk and are exactly the file's bytes there; an
// MPEG stream (MP2 or MP3 in the data chunk) decodes into PCM buffers that
// follow one another, never more frames than the stream's length, and a
// seek delivers from the sample asked for. Seeking and streaming through a
// conversion chain must stay within the data too. Every input is opened
// twice: the second open must see exactly what the first saw, since
// nothing may be kept from one open to the next.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/fs/file_system.h"
#include "base/fs/wave_file.h"
#include "base/text/text.h"
#include "media/format/library_init_term.h"
#include "mediafiles/files/media_file_factory.h"
#include "quiet_environment.h"
#include "scratch_file.h"

namespace {

// Ends the run with the line of the check that failed.
void CheckAt(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "wave_file_fuzz.cpp:%d: check failed\n", line);
  std::abort();
}
#define Check(condition) CheckAt((condition), __LINE__)

std::string const& ScratchPath() {
  static const fuzz_support::ScratchFile file("fuzz_wave_file", ".wav");
  return file.path();
}

// What the header says, read on its own: where the data lies.
bool ReadHeader(RIFF::AudioFileInfo& info) {
  static fs::FsPointer fsys;
  std::unique_ptr<fs::IFile> file = fsys->OpenFile(ScratchPath().c_str(), fs::kOpenRead, 0);
  return file && info.Setup(*file);
}

// What one open saw, to compare with a second open of the same bytes.
struct Seen {
  bool opened = false;
  int codec = 0;
  std::int64_t length = 0;
  // Position and frame count of every buffer delivered, and a digest of
  // their bytes.
  std::vector<std::int64_t> buffers;
  std::uint64_t digest = 0;

  void Add(const media::AudioBuffer& audio) {
    buffers.push_back(audio.GetAudioPositionCounter());
    buffers.push_back(audio.GetNumPcmSamples());
    const auto* p = audio.GetMemoryPtr();
    for (unsigned i = 0; p != nullptr && i < audio.GetDataSize(); ++i)
      digest = (digest ^ p[i]) * 1099511628211ull;
  }
  bool operator==(const Seen&) const = default;
};

// Pulls up to `limit` buffers; checks that they follow one another from
// `first` and hold the file's bytes from the data offset on.
void StreamPcm(media::IMediaFile& file, const std::string& bytes, std::uint64_t dataOffset,
               media::SampleCounter first, int limit, Seen& seen) {
  const auto origin = file.GetOriginAudioFormat(0);
  const unsigned frameSize = origin->GetPcmFrameSize();
  media::SampleCounter next = first;
  while (limit-- > 0) {
    const media::MediaBuffer b = file.GetMediaData();
    if (b.IsEmpty()) return;
    Check(b.audio && b.audio->GetAudioCodecType() == origin->GetCodecType());
    Check(b.audio->GetAudioPositionCounter() == next);
    Check(b.audio->GetDataSize() % frameSize == 0);
    const std::uint64_t at = dataOffset + static_cast<std::uint64_t>(next) * frameSize;
    Check(at + b.audio->GetDataSize() <= bytes.size());
    Check(std::memcmp(b.audio->GetMemoryPtr(), bytes.data() + at, b.audio->GetDataSize()) == 0);
    next += b.audio->GetNumPcmSamples();
    seen.Add(*b.audio);
  }
}

// Pulls decoded buffers (16-bit, the stream's channels) until the file has
// nothing or `limit` are there; checks that they follow one another from
// `first` and stay within the stream's length.
void StreamDecoded(media::IMediaFile& file, unsigned channels, media::SampleCounter first,
                   media::SampleCounter length, int limit, Seen& seen) {
  media::SampleCounter next = first;
  while (limit-- > 0) {
    const media::MediaBuffer b = file.GetMediaData();
    if (b.IsEmpty()) return;
    Check(b.audio && b.audio->GetAudioCodecType() == media::AudioCodecType::PCM16Fixed &&
          b.audio->GetNumChannels() == channels);
    Check(b.audio->GetAudioPositionCounter() == next);
    next += b.audio->GetNumPcmSamples();
    Check(next <= length);
    seen.Add(*b.audio);
  }
}

// The checks of a PCM stream.
void CheckPcm(media::IMediaFile& file, const std::uint8_t* data, std::size_t size,
              const std::string& bytes, const RIFF::AudioFileInfo& info, Seen& seen) {
  const auto origin = file.GetOriginAudioFormat(0);
  Check(origin->GetNumberOfChannels() <= 64);
  const media::AudioPosition length = file.GetOriginAudioDuration(0);
  Check(length.GetSampleCounter() >= 0 &&
        info.GetDataOffset() +
                static_cast<std::uint64_t>(length.GetSampleCounter()) * origin->GetPcmFrameSize() <=
            size);

  // The buffer size comes from the input too, 0 (the default) included.
  file.SetDefaultBufferSize(size > 0 ? data[size - 1] : 0);
  Check(file.SetupAudioStreaming(0, origin, L"fuzz"));
  StreamPcm(file, bytes, info.GetDataOffset(), 0, 64, seen);
  const media::SampleCounter middle = length.GetSampleCounter() / 2;
  if (file.SetMediaPosition(media::AudioPosition(middle, origin->GetSampleFrequency())))
    StreamPcm(file, bytes, info.GetDataOffset(), middle, 4, seen);
}

// The checks of an MPEG stream.
void CheckMpeg(media::IMediaFile& file, Seen& seen) {
  const auto origin = file.GetOriginAudioFormat(0);
  const unsigned rate = origin->GetSampleFrequency();
  const unsigned channels = origin->GetNumberOfChannels();
  Check(channels == 1 || channels == 2);
  Check(rate >= 8000 && rate <= 48000);
  const media::SampleCounter length = file.GetOriginAudioDuration(0).GetSampleCounter();
  // Whole frames of 576 (layer III of MPEG-2 and 2.5) or 1152 samples.
  Check(length >= 0 && length % 576 == 0);
  const auto pcm = std::make_shared<const media::AudioFormat>(media::AudioCodecType::PCM16Fixed,
                                                              rate, channels, nullptr);
  Check(file.SetupAudioStreaming(0, pcm, L"fuzz"));
  StreamDecoded(file, channels, 0, length, 64, seen);
  const media::SampleCounter middle = length / 2;
  if (file.SetMediaPosition(media::AudioPosition(middle, rate)))
    StreamDecoded(file, channels, middle, length, 4, seen);
}

// Opens the bytes written to the scratch file and checks what the file
// gives.
Seen OpenAndCheck(const std::uint8_t* data, std::size_t size, const std::string& bytes) {
  Seen seen;
  const media::IMediaFilePtr file = media::OpenMediaFile(text::UTF8_UTF16(ScratchPath()));
  if (!file) return seen;
  seen.opened = true;

  RIFF::AudioFileInfo info;
  Check(ReadHeader(info));
  Check(file->GetNumberOfStreams(media::MediaType::Audio) == 1);
  const auto origin = file->GetOriginAudioFormat(0);
  Check(origin && origin->IsValidAudioFormat());
  seen.codec = static_cast<int>(origin->GetCodecType());
  seen.length = file->GetOriginAudioDuration(0).GetSampleCounter();
  if (origin->IsPcmAudioFormat()) {
    CheckPcm(*file, data, size, bytes, info, seen);
  } else {
    Check(origin->GetCodecType() == media::AudioCodecType::MP2 ||
          origin->GetCodecType() == media::AudioCodecType::MP3);
    CheckMpeg(*file, seen);
  }

  // A conversion chain over the same reader, for rates the resampler takes.
  const unsigned rate = origin->GetSampleFrequency();
  if (rate >= 4000 && rate <= 192000 && seen.length <= 48000) {
    const auto target = std::make_shared<const media::AudioFormat>(
        media::AudioCodecType::PCM16Fixed, 44100, 2, nullptr);
    Check(file->SetupAudioStreaming(0, target, L"converted"));
    for (int i = 0; i < 8; ++i) {
      const media::MediaBuffer b = file->GetMediaData();
      if (b.IsEmpty()) break;
      Check(b.audio && b.audio->GetAudioCodecType() == media::AudioCodecType::PCM16Fixed &&
            b.audio->GetNumChannels() == 2);
      seen.Add(*b.audio);
    }
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz_support::InstallQuietEnvironment();
  const media::impl::LibraryInitTerm library;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(ScratchPath(), std::ios::binary | std::ios::trunc) << bytes;
  const Seen first = OpenAndCheck(data, size, bytes);
  const Seen second = OpenAndCheck(data, size, bytes);
  Check(second == first);
  return 0;
}
