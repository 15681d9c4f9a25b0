// Fuzz target for the MPEG audio decoder: frame detection, frame skipping
// and decoding of bytes from anywhere, into every output type and any
// capacity, and the pull-graph decoder over the same bytes. Two control
// bytes come first: output type, forced stereo, capacity, a reset keeping
// the format, the processor run; the piece size and the detection count.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/factory/audio_stream_codecs.h"
#include "codecs/mpeg/mpeg_decoder.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/library_init_term.h"
#include "media/graph/media_processor.h"
#include "quiet_environment.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Both tables have eight entries because a three-bit field, masked with 7, indexes them; a shorter
// table would be read past its end.
constexpr unsigned kCapacities[8] = {1, 7, 100, 1000, 1151, 2304, 4608, 9216};
constexpr unsigned kPieces[8] = {1, 3, 17, 100, 417, 1000, 4096, 1u << 20};

// Feeds the bytes once through in pieces, then goes on with empty input so that the decoder can
// give out what it still holds. T picks the overload: the integer ones also take a clipped count,
// the floating-point ones don't. A code other than kDone ends the run only after the last byte is
// in, so an error in mid-stream is followed by more data.
template <class T>
void DecodeAll(MPEG::Decoder& decoder, const std::uint8_t* data, std::size_t size, unsigned piece,
               unsigned capacity, bool two, bool resetHalfway) {
  // Guard samples behind the capacity show a write past it.
  const unsigned samples = capacity * (two ? 2 : 1);
  // With two set, the buffer has two samples per unit of capacity: 1151 gives 2302 samples, with
  // guards at indexes 2302 to 2317.
  std::vector<T> out(samples + 16, T(77));
  std::size_t at = 0;
  // The cap bounds the run if kDone keeps coming; reaching it is not a failure.
  for (int calls = 0; calls < 100000; ++calls) {
    const std::size_t n = at < size ? std::min<std::size_t>(piece, size - at) : 0;
    unsigned produced = 0;
    unsigned clipped = 0;
    unsigned code;
    if constexpr (std::is_floating_point_v<T>) {
      code =
          two ? decoder.Decode2(data + at, static_cast<unsigned>(n), out.data(), capacity, produced)
              : decoder.Decode(data + at, static_cast<unsigned>(n), out.data(), capacity, produced);
    } else {
      code = two ? decoder.Decode2(data + at, static_cast<unsigned>(n), out.data(), capacity,
                                   produced, clipped)
                 : decoder.Decode(data + at, static_cast<unsigned>(n), out.data(), capacity,
                                  produced, clipped);
    }
    at += n;
    Check(produced <= capacity);
    for (unsigned i = samples; i < out.size(); ++i) Check(out[i] == T(77));
    // Happens once, and feeding continues from the current position. With 10 bytes in pieces of 3,
    // the half is 5, so the reset follows the second call, when 6 bytes are in.
    if (resetHalfway && at >= size / 2) {
      decoder.ResetDecoder(true);
      resetHalfway = false;
    }
    if (code != MPEG::kDone && at >= size) break;
  }
}

// Delivers the bytes in pieces as coded buffers of one stream.
class PieceSource : public media::IMediaSource {
 public:
  PieceSource(const std::uint8_t* data, std::size_t size, unsigned piece, unsigned channels)
      : data_(data), size_(size), piece_(piece), channels_(channels) {}
  media::MediaBuffer GetMediaData() override {
    if (at_ >= size_) return {};
    const std::size_t n = std::min<std::size_t>(piece_, size_ - at_);
    // The declared rate and channel count don't come from the bytes, so frame headers in them may
    // disagree.
    auto buffer =
        media::AudioBuffer::Allocate(std::make_shared<const media::AudioFormat>(
                                         media::AudioCodecType::MP3, 44100, channels_, nullptr),
                                     static_cast<unsigned>(n));
    if (!buffer) return {};
    std::memcpy(buffer->GetMemoryPtr(), data_ + at_, n);
    at_ += n;
    return media::MediaBuffer(std::move(buffer), {}, media::MediaStreamID(L"fuzz"));
  }
  media::AudioCodecType SuggestAudioFormat(media::AudioCodecType,
                                           const media::MediaStreamID&) override {
    return media::AudioCodecType::Undefined;
  }
  media::VideoCodecType SuggestVideoFormat(media::VideoCodecType,
                                           const media::MediaStreamID&) override {
    return media::VideoCodecType{};
  }
  media::SampleCounter SuggestAudioBufferSampleSize(media::SampleCounter,
                                                    const media::MediaStreamID&) override {
    return 0;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  unsigned piece_;
  unsigned channels_;
  std::size_t at_ = 0;
};

}  // namespace

// The first byte is split into bits 0-1 output type, bit 2 two channels, bits 3-5 capacity, bit 6
// reset and bit 7 processor run. For example, 0xAD means int output, two channels, capacity 2304,
// no reset, and the processor run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InstallQuietEnvironment();
  if (size < 2) return 0;
  static media::impl::LibraryInitTerm library;
  const unsigned control = data[0];
  const unsigned piece = kPieces[data[1] & 7];
  // The shift binds before the mask: a second byte of 0x2A gives pieces of 17 bytes and a count of
  // 5.
  const unsigned count = data[1] >> 3 & 7;
  data += 2;
  size -= 2;

  auto decoder = MPEG::Decoder::Create(nullptr);
  unsigned offset = 0;
  const unsigned found = decoder->DetectFrame(data, static_cast<unsigned>(size), offset, count);
  Check(found == MPEG::kDone || found == MPEG::kNeedMore || found == MPEG::kFailure);
  if (found == MPEG::kDone) Check(offset < size);

  // Skipping: frames lie within the bytes given, one after another.
  std::int64_t last = -1;
  // There is no call cap here: the loop ends because positions must strictly grow while frames
  // stay within the bytes fed. After kDone it calls again even with nothing left, since one piece
  // may hold several frames.
  for (std::size_t fed = 0;;) {
    const std::size_t n = std::min<std::size_t>(piece, size - fed);
    const unsigned code = decoder->SkipFrame(data + fed, static_cast<unsigned>(n));
    fed += n;
    if (code == MPEG::kDone) {
      const MPEG::StreamInfo& info = *decoder->GetInfo();
      Check(info.framePosition > last);
      // The piece just given is already counted in fed, as the frame may end inside it.
      Check(info.framePosition + info.frameSize <= static_cast<std::int64_t>(fed));
      last = info.framePosition;
      continue;
    }
    // Unlike detection above, skipping may not report kFailure.
    Check(code == MPEG::kNeedMore);
    if (fed >= size) break;
  }
  decoder->AudioPrecedesFrames();

  // Decoding starts again from the first byte, so the state left by skipping must go, format
  // included.
  decoder->ResetDecoder(false);
  const unsigned capacity = kCapacities[control >> 3 & 7];
  const bool two = (control & 4) != 0;
  const bool reset = (control & 0x40) != 0;
  switch (control & 3) {
    case 0:
      DecodeAll<short>(*decoder, data, size, piece, capacity, two, reset);
      break;
    case 1:
      DecodeAll<int>(*decoder, data, size, piece, capacity, two, reset);
      break;
    case 2:
      DecodeAll<float>(*decoder, data, size, piece, capacity, two, reset);
      break;
    default:
      DecodeAll<double>(*decoder, data, size, piece, capacity, two, reset);
      break;
  }

  if (control & 0x80) {
    auto processor = media::CreateAudioStreamDecoder(media::AudioCodecType::MP3);
    processor->ConnectMediaSource(
        std::make_shared<PieceSource>(data, size, piece, 1 + (control >> 2 & 1)));
    const media::MediaStreamID stream(L"fuzz");
    // Same order as the switch above, since the same two bits index it.
    static const media::AudioCodecType kTypes[4] = {
        media::AudioCodecType::PCM16Fixed, media::AudioCodecType::PCM24Fixed,
        media::AudioCodecType::PCM32Float, media::AudioCodecType::PCM64Float};
    processor->SuggestAudioFormat(kTypes[control & 3], stream);
    processor->SuggestAudioBufferSampleSize(capacity, stream);
    for (int pulls = 0; pulls < 100000; ++pulls) {
      const media::MediaBuffer out = processor->GetMediaData();
      if (!out.audio) break;
      // Holds for the last buffer too: a short tail handed out as it is would abort.
      Check(out.audio->GetNumPcmSamples() == static_cast<media::SampleCounter>(capacity));
    }
  }
  return 0;
}
