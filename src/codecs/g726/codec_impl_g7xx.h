#pragma once
// The G.726 coder state of one stream direction over spandsp: bit rate
// (16, 24, 32 or 40 kbit/s, 2 to 5 bits a sample), the samples' encoding
// outside the coder and the packing of code words into bytes, with the
// byte and sample counts that follow from them. Encoded data is always
// whole code words in whole bytes: a count of samples or bytes that would
// split a code word or leave bits over is refused (the coder would carry
// the rest into the next packet and shift every code word after it).
// With µ-law or A-law encoding the coder reads and writes one companded
// byte a sample; the holder keeps the callers on 16-bit linear samples and
// compands on the way in and out.
// Thread contract: owner thread. Coding allocates nothing for up to the
// frame length of samples a call.

#include <cstdint>
#include <vector>

#include "media/format/g726_parameters.h"

struct g726_state_s;

namespace media {
class AudioFormat;
}

namespace g726 {

// A valid "G726" format of 8000 Hz and one channel: the only stream the
// coder serves.
bool IsG726StreamFormat(const media::AudioFormat& format);
// The format's G.726 parameters when it carries them and their frame length
// fills whole bytes; null otherwise.
const media::G726AudioCodecParameters* G726ParametersOf(const media::AudioFormat& format);

class CodecImplG7XX {
 public:
  CodecImplG7XX() = default;
  ~CodecImplG7XX();
  CodecImplG7XX(const CodecImplG7XX&) = delete;
  CodecImplG7XX& operator=(const CodecImplG7XX&) = delete;

  // Frees the coder state.
  void Cleanup();
  // Takes the frame length of the parameters (refused when its code words
  // do not fill whole bytes) and makes a fresh coder state for their bit
  // rate, encoding and packing; false when spandsp refuses them, the
  // encoding is undefined or the packing none of the three. The previous
  // state is freed either way.
  bool Init(const media::G726AudioCodecParametersData& params);
  bool HasState() const { return state_ != nullptr; }
  unsigned int GetFrameSamples() const { return frameSamples_; }

  // Bytes of `samples` code words; 0 when they do not fill whole bytes or
  // without state.
  unsigned int EstimateEncodedLength(unsigned int samples) const;
  // The same for the frame length.
  unsigned int EstimateEncodedLength() const { return EstimateEncodedLength(frameSamples_); }
  // Code words in `bytes` bytes; 0 when the bytes do not hold whole code
  // words or without state.
  unsigned int GetNumEncodedSamples(unsigned int bytes) const;
  // Bits per second; -1 without state.
  int GetCurrentBitrate() const;
  // Starts the coder anew at `bitsPerSecond` with the same encoding and
  // packing and returns it; -1, leaving no state, for a rate spandsp
  // refuses. The frame length stays.
  int SetBitrate(int bitsPerSecond);

  // Encodes `count` linear samples; the bytes written, 0 when refused.
  // `out` holds EstimateEncodedLength(count) bytes.
  unsigned int Encode(std::uint8_t* out, const std::int16_t* samples, unsigned int count);
  // Decodes `bytes` bytes into linear samples; the samples written, 0 when
  // refused. `samples` holds GetNumEncodedSamples(bytes) samples.
  unsigned int Decode(std::int16_t* samples, const std::uint8_t* data, unsigned int bytes);

 private:
  // Makes sure the companding scratch holds `count` bytes.
  std::uint8_t* Companded(unsigned int count);

  g726_state_s* state_ = nullptr;
  unsigned int frameSamples_ = 0;
  unsigned int bitsPerSample_ = 0;
  EncodingType encoding_ = EncodingType::Undefined;
  PackingType packing_ = PackingType::Undefined;
  std::vector<std::uint8_t> companded_;
};

}  // namespace g726
