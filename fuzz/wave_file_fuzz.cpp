// Fuzz target for the media file factory's probes and the WAVE reader:
// whatever the bytes, opening must refuse them or give one PCM stream
// whose buffers follow one another, hold only whole frames that lie in the
// file's data chunk and are exactly the file's bytes there; seeking and
// streaming through a conversion chain must stay within the data too.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "base/fs/file_system.h"
#include "base/fs/wave_file.h"
#include "base/text/text.h"
#include "media/format/library_init_term.h"
#include "mediafiles/files/media_file_factory.h"
#include "quiet_environment.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string const& ScratchFile() {
  static std::string const path =
      std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/fuzz_wave_file." +
      std::to_string(::getpid()) + ".wav";
  return path;
}

// What the header says, read on its own: where the data lies.
bool ReadHeader(RIFF::AudioFileInfo& info) {
  static fs::FsPointer fsys;
  std::unique_ptr<fs::IFile> file = fsys->OpenFile(ScratchFile().c_str(), fs::kOpenRead, 0);
  return file && info.Setup(*file);
}

// Pulls up to `limit` buffers; checks that they follow one another from
// `first` and hold the file's bytes from the data offset on.
void Stream(media::IMediaFile& file, const std::string& bytes, std::uint64_t dataOffset,
            media::SampleCounter first, int limit) {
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
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz_support::InstallQuietEnvironment();
  const media::impl::LibraryInitTerm library;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(ScratchFile(), std::ios::binary | std::ios::trunc) << bytes;
  const media::IMediaFilePtr file = media::OpenMediaFile(text::UTF8_UTF16(ScratchFile()));
  if (!file) return 0;

  RIFF::AudioFileInfo info;
  Check(ReadHeader(info));
  Check(file->GetNumberOfStreams(media::MediaType::Audio) == 1);
  const auto origin = file->GetOriginAudioFormat(0);
  Check(origin && origin->IsPcmAudioFormat() && origin->IsValidAudioFormat());
  Check(origin->GetNumberOfChannels() <= 64);
  const media::AudioPosition length = file->GetOriginAudioDuration(0);
  Check(length.GetSampleCounter() >= 0 &&
        info.GetDataOffset() + static_cast<std::uint64_t>(length.GetSampleCounter()) *
                                   origin->GetPcmFrameSize() <=
            size);

  // The buffer size comes from the input too, 0 (the default) included.
  file->SetDefaultBufferSize(size > 0 ? data[size - 1] : 0);
  Check(file->SetupAudioStreaming(0, origin, L"fuzz"));
  Stream(*file, bytes, info.GetDataOffset(), 0, 64);
  const media::SampleCounter middle = length.GetSampleCounter() / 2;
  if (file->SetMediaPosition(media::AudioPosition(middle, origin->GetSampleFrequency())))
    Stream(*file, bytes, info.GetDataOffset(), middle, 4);

  // A conversion chain over the same reader, for rates the resampler takes.
  const unsigned rate = origin->GetSampleFrequency();
  if (rate >= 4000 && rate <= 192000 && length.GetSampleCounter() <= 48000) {
    const auto target = std::make_shared<const media::AudioFormat>(
        media::AudioCodecType::PCM16Fixed, 44100, 2, nullptr);
    Check(file->SetupAudioStreaming(0, target, L"converted"));
    for (int i = 0; i < 8; ++i) {
      const media::MediaBuffer b = file->GetMediaData();
      if (b.IsEmpty()) break;
      Check(b.audio && b.audio->GetAudioCodecType() == media::AudioCodecType::PCM16Fixed &&
            b.audio->GetNumChannels() == 2);
    }
  }
  return 0;
}
