/*
 * Encodes PCM into an MPEG layer II stream through TwoLAME. CreateEncoderLayer2 builds an engine,
 * and InitStream checks and adjusts the settings and opens the library stream that the encoding
 * calls and Flush share. 16-bit and float input goes straight to the library, while 32-bit
 * integers and doubles are turned into floats block by block and handed to the float overloads.
 * Every encoding call ends up in Call, which screens the arguments and translates the library's
 * result. Flush belongs after the last Encode, to fetch what the library still holds.
 */
#include <twolame.h>

#include <algorithm>
#include <array>
#include <climits>

#include "base/core/sync.h"
#include "codecs/mpeg/mpeg_encoder_engines.h"

namespace MPEG {
namespace {

// The first engine of the process opens one stream under this guard, so
// that whatever the library sets up on first use is set up once.
constinit Sync::SingleInitAndSingleTerm g_layer2Tables;

// Goes to EncodeResult as the value for too little room; with 0 given there for memory, other
// negative results become kEncodeFailed.
constexpr int kTwoLameNoSpace = -2;
// Input the library cannot take directly goes through float blocks of
// this many frames.
constexpr unsigned kBlockFrames = 1152;

// Scales in double and rounds to float last: -2147483648 gives -1.0, 1073741824 gives 0.5, and
// 2147483647 rounds up to 1.0.
float ToFloat(int sample) { return static_cast<float>(sample * (1.0 / 2147483648.0)); }
// Narrows only; values beyond +-1.0 are not limited here.
float ToFloat(double sample) { return static_cast<float>(sample); }

class implEncoderLayer2 final : public Encoder {
 public:
  // The job's own stream waits for InitStream, which can report a refusal.
  explicit implEncoderLayer2(const EncoderSettings& settings) : settings_(settings) {
    g_layer2Tables.CallOnceFirstTime([] {
      // This stream carries no audio and is closed at once, so the results of its setup go
      // unchecked.
      twolame_options* first = twolame_init();
      if (first == nullptr) return;
      twolame_set_verbosity(first, 0);
      twolame_set_num_channels(first, 2);
      twolame_init_params(first);
      twolame_close(&first);
    });
  }
  ~implEncoderLayer2() override {
    CloseStream();
    // Pairs with CallOnceFirstTime in the constructor; nothing is left to release, as the first
    // stream was closed there.
    g_layer2Tables.CallOnceLastTime([] {});
  }
  implEncoderLayer2(const implEncoderLayer2&) = delete;
  implEncoderLayer2& operator=(const implEncoderLayer2&) = delete;

  unsigned InitStream() override;
  // Runs at the start of InitStream and in the destructor, so it has to accept an engine without a
  // stream. A null options_ is the closed state that Call tests for.
  void CloseStream() override {
    if (options_ != nullptr) twolame_close(&options_);
    options_ = nullptr;
  }
  unsigned GetOutputBufferSize(unsigned int frames) const override {
    // Without an open stream, or without a usable length from the library, 2048 bytes serve as the
    // frame length.
    int frameBytes = options_ != nullptr ? twolame_get_framelength(options_) : 0;
    if (frameBytes <= 0) frameBytes = 2048;
    // Rounds up to whole frames of 1152 samples and adds four: 1152 input frames give 1 + 4 = 5,
    // 1153 give 2 + 4 = 6.
    const unsigned frameCount = frames == 0 ? 5 : (frames + 1151) / 1152 + 4;
    return frameCount * static_cast<unsigned>(frameBytes);
  }

  unsigned Encode(const short* samples, unsigned frames, unsigned char* out, unsigned size,
                  unsigned& written) override {
    // `n` counts samples per channel, so a two-channel array holds 2 * n values.
    return Call(frames, size, written, [&](int n) {
      return twolame_encode_buffer_interleaved(options_, samples, n, out, static_cast<int>(size));
    });
  }
  unsigned Encode(const int* samples, unsigned frames, unsigned char* out, unsigned size,
                  unsigned& written) override {
    return Interleaved(samples, frames, out, size, written);
  }
  unsigned Encode(const float* samples, unsigned frames, unsigned char* out, unsigned size,
                  unsigned& written) override {
    return Call(frames, size, written, [&](int n) {
      return twolame_encode_buffer_float32_interleaved(options_, samples, n, out,
                                                       static_cast<int>(size));
    });
  }
  unsigned Encode(const double* samples, unsigned frames, unsigned char* out, unsigned size,
                  unsigned& written) override {
    return Interleaved(samples, frames, out, size, written);
  }
  unsigned Encode2(const short* left, const short* right, unsigned frames, unsigned char* out,
                   unsigned size, unsigned& written) override {
    return Call(frames, size, written, [&](int n) {
      return twolame_encode_buffer(options_, left, right, n, out, static_cast<int>(size));
    });
  }
  unsigned Encode2(const int* left, const int* right, unsigned frames, unsigned char* out,
                   unsigned size, unsigned& written) override {
    return TwoArrays(left, right, frames, out, size, written);
  }
  unsigned Encode2(const float* left, const float* right, unsigned frames, unsigned char* out,
                   unsigned size, unsigned& written) override {
    return Call(frames, size, written, [&](int n) {
      return twolame_encode_buffer_float32(options_, left, right, n, out, static_cast<int>(size));
    });
  }
  unsigned Encode2(const double* left, const double* right, unsigned frames, unsigned char* out,
                   unsigned size, unsigned& written) override {
    return TwoArrays(left, right, frames, out, size, written);
  }
  unsigned Flush(unsigned char* out, unsigned size, unsigned& written) override {
    // A flush has no input: Call gets 0 frames and the lambda ignores the count, but the checks
    // for a closed stream and for room still apply.
    return Call(0, size, written,
                [&](int) { return twolame_encode_flush(options_, out, static_cast<int>(size)); });
  }

  const EncoderSettings& Settings() const override { return settings_; }
  unsigned InputChannels() const override { return channels_; }

 private:
  // The library takes counts and sizes as int, so anything above INT_MAX is refused before a cast
  // could make it negative. A result of 0 bytes is still kEncodeDone, as the library may hold
  // samples until a frame is full.
  template <class LibraryCall>
  unsigned Call(unsigned frames, unsigned size, unsigned& written, LibraryCall&& call) {
    written = 0;
    if (options_ == nullptr) return kEncodeFailed;
    if (size == 0) return kEncodeNoSpace;
    if (frames > INT_MAX || size > INT_MAX) return kEncodeFailed;
    return EncodeResult(call(static_cast<int>(frames)), kTwoLameNoSpace, 0, written);
  }
  // Integer and double input through float blocks.
  template <class T>
  unsigned Interleaved(const T* samples, unsigned frames, unsigned char* out, unsigned size,
                       unsigned& written);
  template <class T>
  unsigned TwoArrays(const T* left, const T* right, unsigned frames, unsigned char* out,
                     unsigned size, unsigned& written);

  // InitStream adjusts these in place, so a second InitStream starts from the adjusted values.
  EncoderSettings settings_;
  twolame_options* options_ = nullptr;
  // Also the stride of interleaved input; above 2, a full block would overrun block_.
  unsigned channels_ = 2;
  // Scratch space overwritten by each converted block: interleaved samples for Interleaved, a left
  // and a right half for TwoArrays.
  std::array<float, 2 * kBlockFrames> block_{};
};

template <class T>
unsigned implEncoderLayer2::Interleaved(const T* samples, unsigned frames, unsigned char* out,
                                        unsigned size, unsigned& written) {
  written = 0;
  // Runs once even for 0 frames, so that an empty call still meets the checks in Call. 3000 frames
  // go as blocks of 1152, 1152 and 696.
  for (unsigned done = 0; done < frames || frames == 0;) {
    const unsigned n = std::min(kBlockFrames, frames - done);
    const T* from = samples + std::size_t{done} * channels_;
    std::transform(from, from + std::size_t{n} * channels_, block_.begin(),
                   [](T s) { return ToFloat(s); });
    unsigned part = 0;
    // The block is float, so this picks the float overload and does not come back here. Each block
    // gets the room the earlier ones left.
    const unsigned code = Encode(block_.data(), n, out + written, size - written, part);
    if (code != kEncodeDone) {
      // `written` counts only for a finished call, so bytes from earlier blocks are not reported.
      written = 0;
      return code;
    }
    written += part;
    done += n;
    // With 0 frames the loop condition stays true; this is the way out.
    if (frames == 0) break;
  }
  return kEncodeDone;
}

template <class T>
unsigned implEncoderLayer2::TwoArrays(const T* left, const T* right, unsigned frames,
                                      unsigned char* out, unsigned size, unsigned& written) {
  written = 0;
  float* blockLeft = block_.data();
  // The right half starts at element 1152 even when the last block is shorter.
  float* blockRight = block_.data() + kBlockFrames;
  for (unsigned done = 0; done < frames || frames == 0;) {
    const unsigned n = std::min(kBlockFrames, frames - done);
    std::transform(left + done, left + done + n, blockLeft, [](T s) { return ToFloat(s); });
    std::transform(right + done, right + done + n, blockRight, [](T s) { return ToFloat(s); });
    unsigned part = 0;
    const unsigned code = Encode2(blockLeft, blockRight, n, out + written, size - written, part);
    if (code != kEncodeDone) {
      written = 0;
      return code;
    }
    written += part;
    done += n;
    if (frames == 0) break;
  }
  return kEncodeDone;
}

unsigned implEncoderLayer2::InitStream() {
  // Closing comes before the checks, so a refused InitStream leaves the engine closed.
  CloseStream();
  EncoderSettings& s = settings_;
  // No resampling is offered: an output rate must be 0 or equal to the input rate.
  if (s.outputSampleRate != 0 && s.outputSampleRate != s.inputSampleRate) return kEncodeFailed;
  switch (s.inputSampleRate) {
    case 16000:
    case 22050:
    case 24000:
    case 32000:
    case 44100:
    case 48000:
      break;
    default:
      return kEncodeFailed;
  }
  if (s.scale < 0) return kEncodeFailed;
  // The limits depend on the sample rate: 500 becomes 384 at 44100 Hz but 160 at 24000 Hz.
  s.bitRate =
      s.inputSampleRate >= 32000 ? std::clamp(s.bitRate, 32, 384) : std::clamp(s.bitRate, 8, 160);
  // An average bit rate is refused in either mode, and a maximum is accepted only with a variable
  // rate. A maximum of 0 stays 0 (none); one of 128 under a bit rate of 192 is raised to 192.
  const bool variable = (s.flags & kEncVariableBitRate) != 0;
  if (variable) {
    if (s.maxBitRate != 0 && s.maxBitRate < s.bitRate) s.maxBitRate = s.bitRate;
    if (s.flags & kEncAverageBitRate) return kEncodeFailed;
  } else if ((s.flags & kEncAverageBitRate) || s.maxBitRate != 0) {
    return kEncodeFailed;
  }
  if (s.channels > 2) return kEncodeFailed;
  s.quality = std::clamp(s.quality, 0, 100);
  s.vbrQuality = std::clamp(s.vbrQuality, 0, 20);

  options_ = twolame_init();
  if (options_ == nullptr) return kEncodeFailed;
  twolame_set_verbosity(options_, 0);
  twolame_set_in_samplerate(options_, static_cast<int>(s.inputSampleRate));
  twolame_set_out_samplerate(options_, static_cast<int>(s.inputSampleRate));
  channels_ = s.mode == 3 ? 1 : 2;
  const TWOLAME_MPEG_mode mode = s.mode == 1   ? TWOLAME_JOINT_STEREO
                                 : s.mode == 2 ? TWOLAME_DUAL_CHANNEL
                                 : s.mode == 3 ? TWOLAME_MONO
                                               : TWOLAME_STEREO;
  // An explicit channel count wins over the mode: mode 3 with 2 channels reads two-channel input
  // for a mono stream.
  if (s.channels != 0) channels_ = static_cast<unsigned>(s.channels);
  twolame_set_num_channels(options_, static_cast<int>(channels_));
  twolame_set_mode(options_, mode);
  twolame_set_bitrate(options_, s.bitRate);
  twolame_set_psymodel(options_, 3);
  // Quality 0 runs the psychoacoustic model for every frame; otherwise it runs once in quality + 1
  // frames, so 4 means every fifth. Higher values are faster, not better.
  if (s.quality != 0) {
    twolame_set_quick_mode(options_, 1);
    twolame_set_quick_count(options_, s.quality + 1);
  } else {
    twolame_set_quick_mode(options_, 0);
  }
  twolame_set_padding(options_, TWOLAME_PAD_NO);
  if (variable) {
    twolame_set_VBR(options_, 1);
    if (s.maxBitRate != 0) twolame_set_VBR_max_bitrate_kbps(options_, s.maxBitRate);
    twolame_set_VBR_level(options_, static_cast<float>(s.vbrQuality));
  } else {
    twolame_set_VBR(options_, 0);
  }
  twolame_set_copyright(options_, (s.flags & kEncCopyright) ? 1 : 0);
  twolame_set_original(options_, (s.flags & kEncOriginal) ? 1 : 0);
  twolame_set_error_protection(options_, (s.flags & kEncErrorProtection) ? 1 : 0);
  twolame_set_scale(options_, static_cast<float>(s.scale));
  twolame_set_emphasis(options_, TWOLAME_EMPHASIS_N);
  // A stream the library refused would fail every encoding call.
  if (twolame_init_params(options_) != 0) {
    // Leaves options_ null, so Call answers kEncodeFailed until an InitStream succeeds.
    CloseStream();
    return kEncodeFailed;
  }
  return kEncodeDone;
}

}  // namespace

std::unique_ptr<Encoder> CreateEncoderLayer2(const EncoderSettings& settings) {
  auto engine = std::make_unique<implEncoderLayer2>(settings);
  if (engine->InitStream() != kEncodeDone) return nullptr;
  return engine;
}

}  // namespace MPEG
