#pragma once
// The common part of the stream decoders' fuzz targets. An input is one
// byte that picks the stream's set-up, one that picks the output's sample
// type and offset, then packets, each a 16-bit big-endian length and its
// bytes (a length beyond the input takes the rest; 0 is a lost packet).
// Every packet goes into the decoder as the receiver hands it over, in
// memory that is exactly its bytes; the decoder must not crash, read or
// write outside its buffers, contradict its own queries or grow the output
// beyond what the longest packet so far may stand for.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "codecs/factory/audio_stream_codec_factory.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/media_library.h"

namespace codec_fuzz {

// A failed check leaves through exit(): libFuzzer reports that as a crash
// and keeps the input, while the process environment's signal handlers
// would swallow an abort.
inline void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::exit(1);
}
#define CODEC_FUZZ_CHECK(condition) ::codec_fuzz::Check(condition, #condition)

struct Limits {
  // The most frames a packet of so many bytes may decode to.
  std::function<media::SampleCounter(std::size_t bytes)> maxFrames;
  // Whether a decode must give what GetNumEncodedSamples said, for a packet
  // whose channel count is the stream's.
  bool exactCount;
};

inline void Run(const std::uint8_t* data, std::size_t size, const media::AudioFormat& format,
                const Limits& limits) {
  if (size < 2) return;
  auto decoder = media::CreateAudioStreamDecoderSync(format.GetCodecType());
  CODEC_FUZZ_CHECK(decoder != nullptr);
  if (!decoder->Setup(format)) return;
  static const media::AudioCodecType kOutTypes[] = {
      media::AudioCodecType::PCM32Float, media::AudioCodecType::PCM16Fixed,
      media::AudioCodecType::PCM24Fixed, media::AudioCodecType::PCM32FloatP};
  const media::AudioCodecType outType = kOutTypes[data[1] & 3];
  const media::SampleCounter offset = data[1] >> 2;
  const unsigned channels = format.GetNumberOfChannels();
  // Room for 20 ms at 48 kHz after the offset; the decoders that may grow
  // the output do so for longer packets.
  auto out = media::AudioBuffer::Allocate(
      media::AudioFormat(outType, format.GetSampleFrequency(), channels, nullptr), offset + 960);
  CODEC_FUZZ_CHECK(out != nullptr);
  // A buffer from the pool may come with more memory than asked for.
  const std::size_t initialMemory = out->GetMemorySize();
  const std::size_t frameBytes =
      std::size_t{media::GetPcmFormatInfo(outType).BytesPerSample} * channels;
  media::SampleCounter most = 960;
  std::size_t at = 2;
  while (at < size) {
    std::size_t length = at + 1 < size ? std::size_t(data[at] << 8 | data[at + 1]) : 0;
    at = std::min(at + 2, size);
    length = std::min(length, size - at);
    std::vector<std::uint8_t> bytes(data + at, data + at + length);
    at += length;
    auto packet = std::make_shared<media::AlignedMemoryBuffer>();
    if (!bytes.empty())
      packet->AttachMemoryToBuffer(bytes.data(), unsigned(bytes.size()), unsigned(bytes.size()));
    const std::uint8_t* p = bytes.empty() ? nullptr : bytes.data();
    const auto n = unsigned(bytes.size());
    const media::SampleCounter bound = limits.maxFrames(n);
    most = std::max(most, bound);
    const media::SampleCounter expected = decoder->GetNumEncodedSamples(p, n);
    const unsigned packetChannels = decoder->GetNumEncodedChannels(p, n);
    CODEC_FUZZ_CHECK(expected >= 0 && expected <= bound);
    const media::SampleCounter decoded = decoder->Decode(packet, *out, offset);
    CODEC_FUZZ_CHECK(decoded >= -1 && decoded <= bound);
    if (decoded > 0) {
      CODEC_FUZZ_CHECK(out->GetNumPcmSamples() == offset + decoded);
      if (limits.exactCount && packetChannels == channels) CODEC_FUZZ_CHECK(decoded == expected);
    }
    CODEC_FUZZ_CHECK(out->GetMemorySize() <=
                     std::max(initialMemory, std::size_t(offset + most) * frameBytes + 64));
  }
}

}  // namespace codec_fuzz
