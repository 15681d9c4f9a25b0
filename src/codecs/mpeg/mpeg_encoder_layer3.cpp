/*
 * Encodes PCM into an MPEG layer III stream through LAME. CreateEncoderLayer3 builds an engine,
 * and InitStream adjusts the settings, carries them over to a new LAME handle and opens it; the
 * encoding calls and Flush then work on that handle. LAME has an entry point for each of the four
 * sample types, so no input is converted here. Mono input to the interleaved overloads is rerouted
 * through the two-array ones. Call guards each library call and translates its result.
 */
#include <lame/lame.h>

#include <algorithm>
#include <climits>
#include <cstdarg>

#include "base/core/sync.h"
#include "codecs/mpeg/mpeg_encoder_engines.h"

namespace MPEG {
namespace {

// The library fills some of its tables on first use without a lock: the
// first engine of the process opens one stream under this guard.
constinit Sync::SingleInitAndSingleTerm g_layer3Tables;

// Drops the library's reports; LAME's default handlers would print them to stderr.
void QuietLayer3Report(const char*, va_list) {}

// The two negative results that get a code of their own in EncodeResult; others become
// kEncodeFailed.
constexpr int kLameNoSpace = -1;
constexpr int kLameNoMemory = -2;

class implEncoderLayer3 final : public Encoder {
 public:
  explicit implEncoderLayer3(const EncoderSettings& settings) : settings_(settings) {
    g_layer3Tables.CallOnceFirstTime([] {
      lame_global_flags* first = lame_init();
      if (first == nullptr) return;
      // Set before lame_init_params, which may already report something.
      lame_set_errorf(first, QuietLayer3Report);
      lame_set_debugf(first, QuietLayer3Report);
      lame_set_msgf(first, QuietLayer3Report);
      lame_init_params(first);
      lame_close(first);
    });
  }
  ~implEncoderLayer3() override {
    CloseStream();
    // Balances the constructor's CallOnceFirstTime; the stream opened there is already closed, so
    // there is nothing to do.
    g_layer3Tables.CallOnceLastTime([] {});
  }
  implEncoderLayer3(const implEncoderLayer3&) = delete;
  implEncoderLayer3& operator=(const implEncoderLayer3&) = delete;

  unsigned InitStream() override;
  // Clearing the handle makes a second close harmless and lets Call recognise a closed engine.
  void CloseStream() override {
    if (lame_ != nullptr) lame_close(lame_);
    lame_ = nullptr;
  }
  unsigned GetOutputBufferSize(unsigned int frames) const override;

  unsigned Encode(const short* samples, unsigned frames, unsigned char* out, unsigned size,
                  unsigned& written) override {
    // LAME's interleaved calls step two samples per frame: for 1000 mono frames they would reach
    // for 2000 samples and run past the array. Mono therefore goes in as the same array for left
    // and right, here and in the other three overloads.
    if (channels_ == 1) return Encode2(samples, samples, frames, out, size, written);
    return Call(frames, size, written, [&](int n) {
      // The cast is needed only because LAME declares this parameter without const.
      return lame_encode_buffer_interleaved(lame_, const_cast<short*>(samples), n, out,
                                            static_cast<int>(size));
    });
  }
  unsigned Encode(const int* samples, unsigned frames, unsigned char* out, unsigned size,
                  unsigned& written) override {
    if (channels_ == 1) return Encode2(samples, samples, frames, out, size, written);
    return Call(frames, size, written, [&](int n) {
      return lame_encode_buffer_interleaved_int(lame_, samples, n, out, static_cast<int>(size));
    });
  }
  unsigned Encode(const float* samples, unsigned frames, unsigned char* out, unsigned size,
                  unsigned& written) override {
    if (channels_ == 1) return Encode2(samples, samples, frames, out, size, written);
    return Call(frames, size, written, [&](int n) {
      // The ieee_float calls take full scale as +-1.0, whereas lame_encode_buffer_float expects
      // +-32768 and would make such input almost silent.
      return lame_encode_buffer_interleaved_ieee_float(lame_, samples, n, out,
                                                       static_cast<int>(size));
    });
  }
  unsigned Encode(const double* samples, unsigned frames, unsigned char* out, unsigned size,
                  unsigned& written) override {
    if (channels_ == 1) return Encode2(samples, samples, frames, out, size, written);
    return Call(frames, size, written, [&](int n) {
      return lame_encode_buffer_interleaved_ieee_double(lame_, samples, n, out,
                                                        static_cast<int>(size));
    });
  }
  unsigned Encode2(const short* left, const short* right, unsigned frames, unsigned char* out,
                   unsigned size, unsigned& written) override {
    return Call(frames, size, written, [&](int n) {
      return lame_encode_buffer(lame_, left, right, n, out, static_cast<int>(size));
    });
  }
  unsigned Encode2(const int* left, const int* right, unsigned frames, unsigned char* out,
                   unsigned size, unsigned& written) override {
    return Call(frames, size, written, [&](int n) {
      return lame_encode_buffer_int(lame_, left, right, n, out, static_cast<int>(size));
    });
  }
  unsigned Encode2(const float* left, const float* right, unsigned frames, unsigned char* out,
                   unsigned size, unsigned& written) override {
    return Call(frames, size, written, [&](int n) {
      return lame_encode_buffer_ieee_float(lame_, left, right, n, out, static_cast<int>(size));
    });
  }
  unsigned Encode2(const double* left, const double* right, unsigned frames, unsigned char* out,
                   unsigned size, unsigned& written) override {
    return Call(frames, size, written, [&](int n) {
      return lame_encode_buffer_ieee_double(lame_, left, right, n, out, static_cast<int>(size));
    });
  }
  unsigned Flush(unsigned char* out, unsigned size, unsigned& written) override {
    // There is no input to count, so 0 frames pass the range check and the lambda ignores its
    // argument.
    return Call(0, size, written,
                [&](int) { return lame_encode_flush(lame_, out, static_cast<int>(size)); });
  }

  const EncoderSettings& Settings() const override { return settings_; }
  unsigned InputChannels() const override { return channels_; }

 private:
  // Runs one library call over `frames` frames into `size` bytes.
  template <class LibraryCall>
  unsigned Call(unsigned frames, unsigned size, unsigned& written, LibraryCall&& call) {
    written = 0;
    if (lame_ == nullptr) return kEncodeFailed;
    // The library takes a size of 0 for unlimited room.
    if (size == 0) return kEncodeNoSpace;
    // LAME takes both values as int; a larger one would turn negative in the cast.
    if (frames > INT_MAX || size > INT_MAX) return kEncodeFailed;
    // 0 bytes also counts as done: LAME buffers input and may have no finished frame to give yet.
    return EncodeResult(call(static_cast<int>(frames)), kLameNoSpace, kLameNoMemory, written);
  }

  // Holds the adjusted values after InitStream; GetOutputBufferSize reads them without needing an
  // open stream.
  EncoderSettings settings_;
  lame_global_flags* lame_ = nullptr;
  // Decides in the interleaved overloads between the mono route and LAME's interleaved calls.
  unsigned channels_ = 2;
};

unsigned implEncoderLayer3::InitStream() {
  // The old stream is gone even if the new settings are refused below.
  CloseStream();
  EncoderSettings& s = settings_;
  const bool variable = (s.flags & kEncVariableBitRate) != 0;
  // A maximum bit rate is refused unless the variable flag is set, also for an average rate.
  if (s.channels > 2 || (s.maxBitRate != 0 && !variable) || s.scale < 0) return kEncodeFailed;
  s.bitRate = std::clamp(s.bitRate, 8, 320);
  // A maximum of 0 means none.
  if (variable && s.maxBitRate != 0 && s.maxBitRate < s.bitRate) s.maxBitRate = s.bitRate;
  // In LAME 0 is the best and slowest quality and 9 the fastest, for both scales.
  s.quality = std::clamp(s.quality, 0, 9);
  s.vbrQuality = std::clamp(s.vbrQuality, 0, 9);

  lame_ = lame_init();
  if (lame_ == nullptr) return kEncodeFailed;
  lame_set_errorf(lame_, QuietLayer3Report);
  lame_set_debugf(lame_, QuietLayer3Report);
  lame_set_msgf(lame_, QuietLayer3Report);
  lame_set_in_samplerate(lame_, static_cast<int>(s.inputSampleRate));
  // An output rate left at 0 would let LAME choose one itself and perhaps resample, so the input
  // rate is passed instead.
  lame_set_out_samplerate(
      lame_, static_cast<int>(s.outputSampleRate != 0 ? s.outputSampleRate : s.inputSampleRate));
  channels_ = 2;
  switch (s.mode) {
    case 1:
      lame_set_mode(lame_, JOINT_STEREO);
      break;
    case 3:
      channels_ = 1;
      lame_set_mode(lame_, MONO);
      break;
    case 2:
      lame_set_force_ms(lame_, 1);
      lame_set_mode(lame_, STEREO);
      break;
    default:
      lame_set_mode(lame_, STEREO);
      break;
  }
  // Overrides the count implied by the mode: mode 3 with 2 channels takes two-channel input for a
  // mono stream. LAME and channels_ must agree, as channels_ sets how input is read.
  if (s.channels != 0) channels_ = static_cast<unsigned>(s.channels);
  lame_set_num_channels(lame_, static_cast<int>(channels_));
  lame_set_brate(lame_, s.bitRate);
  lame_set_quality(lame_, s.quality);
  // The variable flag is tested first and wins when the average flag is set too.
  if (variable) {
    lame_set_VBR_q(lame_, s.vbrQuality);
    lame_set_VBR(lame_, (s.flags & kEncVbrOlderAlgorithm) ? vbr_rh : vbr_mtrh);
    if (s.maxBitRate != 0) lame_set_VBR_max_bitrate_kbps(lame_, s.maxBitRate);
    // With a variable rate, bitRate is the lower bound, which is why maxBitRate was raised to at
    // least that above.
    lame_set_VBR_min_bitrate_kbps(lame_, s.bitRate);
    // The reservoir and strict minimum flags are read in this branch only; they change nothing for
    // average or constant rates.
    lame_set_disable_reservoir(lame_, (s.flags & kEncNoReservoir) ? 1 : 0);
    lame_set_VBR_hard_min(lame_, (s.flags & kEncStrictMinBitRate) ? 1 : 0);
  } else if (s.flags & kEncAverageBitRate) {
    lame_set_VBR(lame_, vbr_abr);
    // Here bitRate is the mean to aim for, and single frames may exceed it.
    lame_set_VBR_mean_bitrate_kbps(lame_, s.bitRate);
  } else {
    lame_set_VBR(lame_, vbr_off);
  }
  lame_set_strict_ISO(lame_, (s.flags & kEncStrictIso) ? 1 : 0);
  lame_set_copyright(lame_, (s.flags & kEncCopyright) ? 1 : 0);
  lame_set_original(lame_, (s.flags & kEncOriginal) ? 1 : 0);
  lame_set_extension(lame_, (s.flags & kEncPrivate) ? 1 : 0);
  lame_set_error_protection(lame_, (s.flags & kEncErrorProtection) ? 1 : 0);
  lame_set_bWriteVbrTag(lame_, (s.flags & kEncVbrTag) ? 1 : 0);
  lame_set_write_id3tag_automatic(lame_, (s.flags & kEncAutoId3Tag) ? 1 : 0);
  lame_set_scale(lame_, static_cast<float>(s.scale));
  lame_set_emphasis(lame_, 0);
  // A stream the library refused would fail every encoding call.
  if (lame_init_params(lame_) < 0) {
    // Sets the handle back to null, so that later calls fail in Call without reaching LAME.
    CloseStream();
    return kEncodeFailed;
  }
  return kEncodeDone;
}

unsigned implEncoderLayer3::GetOutputBufferSize(unsigned int frames) const {
  const EncoderSettings& s = settings_;
  // Picks the highest rate to allow for, in kbit/s: the bit rate itself when constant, the maximum
  // when variable, twice the mean when average (128 counts as 256).
  std::int64_t rate = s.bitRate;
  if (s.flags & kEncVariableBitRate)
    rate = s.maxBitRate;
  else if (s.flags & kEncAverageBitRate)
    rate = 2 * std::int64_t{s.bitRate};
  const std::int64_t sampleRate = s.outputSampleRate != 0  ? s.outputSampleRate
                                  : s.inputSampleRate != 0 ? s.inputSampleRate
                                                           : 8000;
  // A variable rate without a maximum arrives here as 0. It gets the highest layer III rate for
  // its sample rate: 320 above 24000 Hz (MPEG-1), 160 at or below it.
  if (rate <= 0) rate = sampleRate > 24000 ? 320 : 160;
  // Bytes at that rate plus a fixed 7200: 1152 frames at 128 kbit/s and 44100 Hz give 417 + 7200 =
  // 7617. The product needs 64 bits, as 48000 frames at 320 kbit/s already reach 15360000000.
  return static_cast<unsigned>(7200 + std::int64_t{frames} * rate * 1000 / sampleRate / 8);
}

}  // namespace

// The engine is handed out only with its stream open; on a refusal it is destroyed here and the
// caller gets null.
std::unique_ptr<Encoder> CreateEncoderLayer3(const EncoderSettings& settings) {
  auto engine = std::make_unique<implEncoderLayer3>(settings);
  if (engine->InitStream() != kEncodeDone) return nullptr;
  return engine;
}

}  // namespace MPEG
