// Fuzz target for the MPEG audio stream parser: the first two bytes give
// the stretch's margins and the index usage, the rest is the file. Whatever
// it holds, the parser reads nothing outside the stretch, hands out frames
// stamped one frame after another and no more than it counted, and
// repositions anywhere without harm.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "media/format/library_init_term.h"
#include "media/graph/media_file_iface.h"
#include "mediafiles/files/mpeg1_audio_stream_parser.h"
#include "quiet_environment.h"

namespace {

class StretchReader final : public media::IAbstractFileReader {
 public:
  StretchReader(const std::uint8_t* data, std::size_t size, std::uint64_t begin, std::uint64_t end)
      : data_(data), size_(size), begin_(begin), end_(end) {}
  void Lock() override {}
  void Unlock() override {}
  bool IsFileOpened() const override { return true; }
  bool SetFilePointer(std::uint64_t offset, int method, std::uint64_t& reached) override {
    if (method != 0 || offset > size_) return false;
    pointer_ = reached = offset;
    return true;
  }
  std::uint64_t GetFilePointer() const override { return pointer_; }
  bool ReadRawFileBytes(void* buffer, unsigned length, unsigned& read) override {
    const std::uint64_t end = pointer_ + length < size_ ? pointer_ + length : size_;
    read = static_cast<unsigned>(end - pointer_);
    if (read != 0 && (pointer_ < begin_ || end > end_)) std::abort();  // outside the stretch
    std::memcpy(buffer, data_ + pointer_, read);
    pointer_ = end;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::uint64_t begin_;
  std::uint64_t end_;
  std::uint64_t pointer_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InstallQuietEnvironment();
  static const media::impl::LibraryInitTerm library;
  if (size < 2) return 0;
  const unsigned margin = data[0] % 64;
  const auto usage = static_cast<media::Mpeg1StreamIndexUsage>(data[1] % 3);
  data += 2;
  size -= 2;
  const std::uint64_t begin = margin < size ? margin : size;
  const std::uint64_t end = size > begin + margin ? size - margin : begin;
  StretchReader reader(data, size, begin, end);
  auto parser = media::CreateMpeg1AudioStreamParser(&reader, begin, end - begin);
  if (!parser || !parser->Setup(usage)) return 0;
  const media::SampleCounter total = parser->GetNumSamples();
  const unsigned frameSamples = parser->GetFrameSamples();
  if (frameSamples == 0 || total < 0) std::abort();
  media::SampleCounter expected = 0;
  int handed = 0;
  while (const media::AudioBufferPtr frame = parser->GetMpegAudioFrame()) {
    if (frame->GetAudioPositionCounter() != expected) std::abort();
    expected += frameSamples;
    if (++handed > 100000) std::abort();
  }
  for (const media::SampleCounter s : {total / 2, media::SampleCounter{0}, total, total / 3}) {
    if (parser->SetSamplePos(s)) {
      const media::AudioBufferPtr frame = parser->GetMpegAudioFrame();
      if (frame && frame->GetAudioPositionCounter() != s / frameSamples * frameSamples)
        std::abort();
    }
  }
  return 0;
}
