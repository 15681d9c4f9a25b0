#pragma once
// The Opus encoder of an RTP stream ("OPUS"): whole packets of the
// configured frame length, each handed to EncodedFrameCallback. One or two
// channels use libopus's single-stream encoder, more its multistream
// encoder. Set-up applies the codec parameters as requests in a fixed
// order: in-band FEC and loss percentage, signal type and DTX, complexity,
// bit rate, VBR and, with VBR, its constraint. 16-bit and float input is
// read in place; other PCM types are converted to float first.
//
// A multistream packet holds its streams one after the other within the
// largest encoded length ("MaxEncodedLength"), and libopus gives each
// stream what the ones before it left: at a bit rate above what that
// length carries the first streams take their fill and the last get a
// byte or two, so their channels fall silent. The multistream bit rate is
// therefore held to what the length carries (RateLimit); a packet that
// fills the length all the same is counted (GetPacketsAtLimit, for the
// owner to report) and lowers the rate by a quarter, down to 6000 bit/s a
// stream. A rate within the limit is left as asked.
// Thread contract: owner thread. Once the output memory and the
// conversion buffer have their size (the first Encode after Setup),
// encoding allocates nothing.

#include <cstdint>
#include <memory>
#include <optional>

#include "codecs/opus/opus_coders.h"
#include "codecs/sync/audio_stream_encoder_sync.h"
#include "media/buffer/audio_buffer.h"

namespace media {

class OpusAudioCodecParameters;

class AudioEncoderSyncOpus : public IAudioStreamEncoderSync {
 public:
  // The libopus encoder of one stream and the limits it codes under.
  class EncoderImpl {
   public:
    // Builds the single-stream or multistream encoder; raises
    // opus::ErrorException when libopus refuses.
    EncoderImpl(unsigned int rate, unsigned int channels, const OpusAudioCodecParameters& pars);

    // One integer request (a set request or OPUS_RESET_STATE with 0) to the
    // encoder; libopus's result.
    int Ctl(int request, int value);
    // One get request; libopus's result, the value in `value`.
    int Get(int request, int& value) const;
    // libopus's encode of `frames` frames of 16-bit or float samples into at
    // most `maxBytes` bytes; the packet length or a negative error.
    int Encode(const void* pcm, bool isFloat, int frames, unsigned char* out, int maxBytes);

    // Whether one packet holds several streams.
    bool IsMultistream() const { return multi_ != nullptr; }

    unsigned int rate;
    unsigned int channels;
    unsigned int streams = 1;
    unsigned int coupledStreams = 0;
    unsigned int maxPacketBytes = 1472;  // "MaxEncodedLength" once set up

   private:
    opus::Owned<OpusEncoder> single_;
    opus::Owned<OpusMSEncoder> multi_;
  };

  AudioEncoderSyncOpus();
  ~AudioEncoderSyncOpus() override;

  // Cleanup, dropping the input type, the conversion buffer and the count.
  void Reset() override;
  // ResetEncoderState, dropping the conversion buffer and the count.
  void ClearProcessingState() override;
  // Frees the libopus encoder; the frame size becomes 0.
  void Cleanup() override;
  // A valid "OPUS" format whose parameters pass CompletedOpusParameters
  // (opus_stream_layout.h), that libopus accepts, and whose complexity, bit
  // rate, VBR and VBR constraint libopus takes.
  bool Setup(const AudioFormat& format) override;
  void ResetEncoderState() override;
  const AudioCodecType* GetSupportedSampleFormatList() const override;
  // `in` holds whole packets of the frame size from `offset` on, with the
  // stream's channel count; `out` gets room for one packet of the largest
  // size per frame of input.
  bool Preprocess(const std::shared_ptr<AlignedMemoryBuffer>& out, const AudioBuffer& in,
                  const SampleCounter& offset) override;
  std::optional<SampleCounter> GetFrameSize() const override { return frameSamples_; }
  // 0 before Setup, -1 when libopus does not answer.
  std::optional<SampleCounter> GetLookAhead() const override;
  // With a callback every packet is written at the start of out's memory
  // and handed over; without one the packets follow each other in out's
  // data. A libopus failure calls the callback once with size 0 and the
  // error as frame count, empties `out` and returns 0.
  SampleCounter Encode(const std::shared_ptr<AlignedMemoryBuffer>& out, const AudioBuffer& in,
                       const SampleCounter& offset) override;
  // libopus's result of the request (0 on success); -1 before Setup. A
  // multistream rate above RateLimit is held to it.
  int SetBitrate(int bitsPerSecond) override;
  int GetCurrentBitrate() const override;
  // The bytes one packet takes at the current bit rate; the largest packet
  // when libopus does not tell the bit rate; 0 before Setup.
  unsigned int EstimateEncodedLength() const override;
  std::uint64_t GetPacketsAtLimit() const override { return atLimit_; }

  // VBR frames of tones run to about 1.7 times their average, more at an
  // onset: the share of what the largest length carries, in percent, that
  // a VBR rate is held to.
  static constexpr unsigned int kVbrSharePercent = 50;
  static constexpr int kLowestStreamRate = 6000;
  // The highest multistream bit rate for the set-up (0 before Setup): the
  // VBR share (all of it without VBR) of what the largest length less two
  // bytes a stream (the streams' own lengths) carries, but not below 6000
  // bit/s a stream unless that much does not fit at all.
  int RateLimit() const;

 private:
  // Applies the parameters' requests in their order; false when a request
  // that must hold fails.
  bool ApplyRequests(const OpusAudioCodecParameters& pars);
  // The rate libopus codes a multistream request at: the request itself,
  // or libopus's own choice for OPUS_AUTO and OPUS_BITRATE_MAX. (Before
  // the first packet libopus does not tell it: its streams still hold
  // their rates for another frame length.)
  std::int64_t RequestedRate(int request) const;
  // Holds a multistream rate request to RateLimit.
  void LimitRate(int request);
  // After a multistream packet of `length` bytes: one that fills the
  // largest length to within a byte a stream (the last streams were cut
  // short) is counted and lowers the rate. A constant rate at the limit
  // leaves two bytes a stream.
  void CheckPacketLength(int length);
  SampleCounter Fail(const std::shared_ptr<AlignedMemoryBuffer>& out, unsigned char* position,
                     SampleCounter code);

  std::unique_ptr<EncoderImpl> impl_;
  SampleCounter frameSamples_ = 0;
  AudioCodecType inputType_ = AudioCodecType::Undefined;
  AudioBufferPtr conversion_;
  SampleCounter encoded_ = 0;  // frames encoded by the current call
  bool vbr_ = true;
  std::uint64_t atLimit_ = 0;  // packets that filled the largest length
};

}  // namespace media
