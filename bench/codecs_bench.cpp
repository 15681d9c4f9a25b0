// The stream codecs beside the bare library calls they wrap, on the same
// input in one process:
//  - Opus: Encode with the callback against opus_encode_float, Decode
//    against opus_decode_float, with the same settings (48 kHz stereo,
//    64 kbit/s, complexity 9) at 20 ms and 2.5 ms frames;
//  - G.726: Encode of a 160-sample frame against g726_encode, Decode
//    against g726_decode (32 kbit/s, left packing);
//  - compressed PCM, 32 channels x 48 frames (1 ms at 48 kHz, 16-bit wire
//    samples, limit 1432 bytes) with every channel sounding, half of them,
//    and none: Encode and Decode against the conversion of the same samples
//    to and from the wire type alone (dsp::CopyConvertSamples).
// Each pair runs in alternating blocks of calls (the order swapped every
// block, so that a busy machine weighs on both alike) and reports per call
// "wrapper_ns" and "bare_ns" and their "ratio"; compressed PCM also reports
// "us_per_ms" of audio.

#include <benchmark/benchmark.h>

#include <opus.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

// spandsp's headers build on its telephony.h, which must come first.
extern "C" {
#include <spandsp/telephony.h>

#include <spandsp/g726.h>
}

#include "bench_support.h"
#include "codecs/cpcm/audio_decoder_sync_compressed_pcm.h"
#include "codecs/cpcm/audio_encoder_sync_compressed_pcm.h"
#include "codecs/g726/audio_decoder_sync_g726.h"
#include "codecs/g726/audio_encoder_sync_g726.h"
#include "codecs/opus/audio_decoder_sync_opus.h"
#include "codecs/opus/audio_encoder_sync_opus.h"
#include "dsp/convert/sample_convert.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/g726_parameters.h"
#include "media/format/media_library.h"
#include "media/format/opus_parameters.h"

namespace {

using media::AlignedMemoryBuffer;
using media::AudioBuffer;
using media::AudioBufferPtr;
using media::AudioCodecType;
using media::AudioFormat;
using media::SampleCounter;

// Calls of one side in a row.
constexpr int kBlock = 8;

// Runs `subject` and `peer` in alternating blocks and reports each one's
// time per call and their ratio.
template <class Subject, class Peer>
void Paired(benchmark::State& state, Subject subject, Peer peer) {
  // RunPaired takes the wrapper first and the bare call second, and divides each total by
  // iterations times kBlock. One iteration runs 8 calls of both sides, so the time column the
  // benchmark library prints covers 16 calls. The counters below hold the cost of a single call.
  const bench::PairedTimes t = bench::RunPaired(state, subject, peer, kBlock);
  state.counters["wrapper_ns"] = t.subjectNs;
  state.counters["bare_ns"] = t.peerNs;
  // Above 1 the wrapper costs more than the bare call: 1200 ns against 1000 ns gives 1.2.
  state.counters["ratio"] = t.subjectNs / t.peerNs;
}

// The packets an encoder hands over, kept.
void CollectPackets(media::IAudioStreamEncoderSync& encoder,
                    std::vector<std::shared_ptr<AlignedMemoryBuffer>>& packets) {
  // The lambda holds `packets` by reference, so the vector must stay alive and in place for as
  // long as the encoder may call back. It has to be installed before the first Encode whose
  // packets are wanted.
  encoder.EncodedFrameCallback = [&packets](unsigned char* data, unsigned size,
                                            const SampleCounter&) {
    // The bytes are copied into a buffer of their own, because the callers pass one scratch buffer
    // to Encode again and again, while the packets are needed long after the callback has
    // returned.
    auto p = std::make_shared<AlignedMemoryBuffer>();
    if (!p->PutDataToBuffer(0, data, size)) std::abort();
    packets.push_back(p);
  };
}

// Interleaved tones, two per channel, `frames` frames from `first`.
std::vector<float> Tones(unsigned frames, unsigned channels, unsigned rate, unsigned first,
                         float level = 0.3f) {
  std::vector<float> out(std::size_t{frames} * channels);
  for (unsigned f = 0; f < frames; ++f)
    for (unsigned c = 0; c < channels; ++c) {
      // Time counts from the start of the whole signal, not of this block, so blocks asked for
      // with `first` = i * frames join without a phase jump. At 48 kHz the second 960-frame block
      // starts at t = 0.02 s.
      const double t = double(first + f) / rate;
      // The weights 0.7 and 0.3 add up to 1, so no sample exceeds `level` in magnitude and nothing
      // clips in the 16-bit formats. The second tone rises by 150 Hz a channel: channel 31 gets
      // 5650 Hz, well below half of 48 kHz.
      out[std::size_t{f} * channels + c] =
          float(level * (0.7 * std::sin(2 * std::numbers::pi * 440.0 * t) +
                         0.3 * std::sin(2 * std::numbers::pi * (1000.0 + 150.0 * c) * t)));
    }
  return out;
}

// Puts interleaved float samples into a new buffer of the given type, so the same Tones output
// serves the float and the 16-bit codecs. The length of `samples` must be a multiple of
// `channels`, as the division that gives the frame count drops a remainder.
AudioBufferPtr Pcm(AudioCodecType type, unsigned rate, unsigned channels,
                   const std::vector<float>& samples) {
  AudioBufferPtr buffer = AudioBuffer::Allocate(AudioFormat(type, rate, channels, nullptr));
  const SampleCounter frames = SampleCounter(samples.size() / channels);
  // A copy that takes fewer frames than asked ends the program, so that no benchmark is timed on
  // partly filled input.
  if (buffer->CopyAudioFromMemoryToBuffer(samples.data(), 32, true, frames, channels, false) !=
      frames)
    std::abort();
  return buffer;
}

// ---- Opus ----------------------------------------------------------------

constexpr unsigned kOpusRate = 48000, kOpusChannels = 2, kOpusFrames = 16;

// Encoder and decoder wrappers are both set up from this format. Its bitrate is repeated in
// BareEncoder, and the two must change together or the pair no longer compares equal work.
AudioFormat OpusFormat(opus::FrameSize size) {
  auto pars = std::make_shared<media::OpusAudioCodecParameters>();
  pars->FrameSize = size;
  pars->Bitrate = 64000;
  return AudioFormat(AudioCodecType::OPUS, kOpusRate, kOpusChannels, pars);
}

// A bare libopus encoder with the requests the wrapper makes for the
// parameters' defaults.
OpusEncoder* BareEncoder() {
  int error = 0;
  OpusEncoder* e = opus_encoder_create(kOpusRate, kOpusChannels, OPUS_APPLICATION_VOIP, &error);
  opus_encoder_ctl(e, OPUS_SET_INBAND_FEC(0));
  opus_encoder_ctl(e, OPUS_SET_PACKET_LOSS_PERC(0));
  opus_encoder_ctl(e, OPUS_SET_SIGNAL(OPUS_AUTO));
  opus_encoder_ctl(e, OPUS_SET_DTX(0));
  opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(9));
  opus_encoder_ctl(e, OPUS_SET_BITRATE(64000));
  // Variable bitrate without the constraint lets packet sizes follow the signal, so 64000 is an
  // average to aim at and not a fixed packet size.
  opus_encoder_ctl(e, OPUS_SET_VBR(1));
  opus_encoder_ctl(e, OPUS_SET_VBR_CONSTRAINT(0));
  return e;
}

void BM_OpusEncode(benchmark::State& state) {
  // The argument is the integer value of the enumerator that OpusSizes registered, turned back
  // into the enum.
  const auto size = opus::FrameSize(state.range(0));
  const AudioFormat format = OpusFormat(size);
  media::AudioEncoderSyncOpus wrapper;
  if (!wrapper.Setup(format)) std::abort();
  unsigned packetBytes = 0;
  // The callback adds up sizes and copies nothing, so the wrapper's time includes the call of it
  // but hardly any work inside.
  wrapper.EncodedFrameCallback = [&](unsigned char*, unsigned size, const SampleCounter&) {
    packetBytes += size;
  };
  // Read after Setup, which has been given the frame size. It counts samples per channel, as
  // opus_encode_float expects: 960 for 20 ms at 48 kHz, 120 for 2.5 ms.
  const unsigned frame = unsigned(*wrapper.GetFrameSize());
  std::vector<AudioBufferPtr> inputs;
  // All inputs are built before the timing. They are consecutive stretches of one signal; at 20 ms
  // the 16 frames last 0.32 s, in which the 440 Hz tone makes 140.8 periods, so it jumps when the
  // index wraps. Both sides meet that jump at the same point of their sequence.
  for (unsigned i = 0; i < kOpusFrames; ++i)
    inputs.push_back(Pcm(AudioCodecType::PCM32Float, kOpusRate, kOpusChannels,
                         Tones(frame, kOpusChannels, kOpusRate, i * frame)));
  auto out = std::make_shared<AlignedMemoryBuffer>();
  if (!out->SetMemorySize(4096, true)) std::abort();
  OpusEncoder* bare = BareEncoder();
  std::vector<unsigned char> packet(1472);
  // Each side has its own index, since their blocks alternate and swap order. Both encoders keep
  // state between calls, and this way both see the same frames in the same order. The index may
  // overflow freely, because 16 divides the range of an unsigned.
  unsigned wi = 0, bi = 0;
  Paired(
      state, [&] { benchmark::DoNotOptimize(wrapper.Encode(out, *inputs[wi++ % kOpusFrames], 0)); },
      [&] {
        // The PCM32Float buffer holds interleaved floats, the layout opus_encode_float reads, so
        // the bare side uses the same memory without a copy.
        const auto* pcm =
            reinterpret_cast<const float*>(inputs[bi++ % kOpusFrames]->GetMemoryPtr());
        benchmark::DoNotOptimize(
            opus_encode_float(bare, pcm, int(frame), packet.data(), int(packet.size())));
      });
  opus_encoder_destroy(bare);
}

void BM_OpusDecode(benchmark::State& state) {
  const auto size = opus::FrameSize(state.range(0));
  const AudioFormat format = OpusFormat(size);
  media::AudioEncoderSyncOpus encoder;
  if (!encoder.Setup(format)) std::abort();
  const unsigned frame = unsigned(*encoder.GetFrameSize());
  std::vector<std::shared_ptr<AlignedMemoryBuffer>> packets;
  // Must precede the encoding loop, whose packets reach `packets` through this callback alone.
  CollectPackets(encoder, packets);
  auto scratch = std::make_shared<AlignedMemoryBuffer>();
  for (unsigned i = 0; i < kOpusFrames; ++i)
    encoder.Encode(scratch,
                   *Pcm(AudioCodecType::PCM32Float, kOpusRate, kOpusChannels,
                        Tones(frame, kOpusChannels, kOpusRate, i * frame)),
                   0);
  media::AudioDecoderSyncOpus wrapper;
  if (!wrapper.Setup(format)) std::abort();
  AudioBufferPtr out = AudioBuffer::Allocate(
      AudioFormat(AudioCodecType::PCM32Float, kOpusRate, kOpusChannels, nullptr),
      SampleCounter{frame});
  int error = 0;
  OpusDecoder* bare = opus_decoder_create(kOpusRate, kOpusChannels, &error);
  std::vector<float> pcm(std::size_t{frame} * kOpusChannels);
  // Separate indices again, so that both decoders, which carry state from packet to packet, follow
  // the same stream. They wrap at the number of packets collected, not at the number of frames
  // encoded.
  unsigned wi = 0, bi = 0;
  Paired(
      state,
      [&] { benchmark::DoNotOptimize(wrapper.Decode(packets[wi++ % packets.size()], *out, 0)); },
      [&] {
        const auto& p = packets[bi++ % packets.size()];
        benchmark::DoNotOptimize(opus_decode_float(bare, p->GetMemoryPtr(), int(p->GetDataSize()),
                                                   pcm.data(), int(frame) * 6, 0));
      });
  opus_decoder_destroy(bare);
}

// The number printed after "frame_size" is the enumerator's integer value. Each Arg adds one run
// to the benchmark this is applied to.
void OpusSizes(benchmark::internal::Benchmark* b) {
  b->ArgName("frame_size");
  b->Arg(int(opus::FrameSize::Ms20))->Arg(int(opus::FrameSize::Ms2_5));
}

BENCHMARK(BM_OpusEncode)->Apply(OpusSizes);
BENCHMARK(BM_OpusDecode)->Apply(OpusSizes);

// ---- G.726 ---------------------------------------------------------------

constexpr unsigned kG726Frame = 160;

// 160 samples at 8 kHz are 20 ms. At 32 kbit/s a sample takes 4 bits, so a frame encodes to 80
// bytes.
AudioFormat G726Format() {
  auto pars = std::make_shared<media::G726AudioCodecParameters>();
  pars->SetBitrate(g726::BitrateType::Rate32Kbit);
  pars->FrameSizeSamples = kG726Frame;
  return AudioFormat(AudioCodecType::G726, 8000, 1, pars);
}

// Sixteen consecutive frames, 0.32 s in all. The G.726 benchmarks wrap their indices at a literal
// 16, which has to follow this count.
std::vector<AudioBufferPtr> G726Inputs() {
  std::vector<AudioBufferPtr> inputs;
  for (unsigned i = 0; i < 16; ++i)
    inputs.push_back(
        Pcm(AudioCodecType::PCM16Fixed, 8000, 1, Tones(kG726Frame, 1, 8000, i * kG726Frame)));
  return inputs;
}

void BM_G726Encode(benchmark::State& state) {
  media::AudioEncoderSyncG726 wrapper;
  if (!wrapper.Setup(G726Format())) std::abort();
  unsigned bytes = 0;
  wrapper.EncodedFrameCallback = [&](unsigned char*, unsigned size, const SampleCounter&) {
    bytes += size;
  };
  const auto inputs = G726Inputs();
  auto out = std::make_shared<AlignedMemoryBuffer>();
  // 128 bytes leave room for the 80 of a frame; the bare side's `code` has the same size.
  if (!out->SetMemorySize(128, true)) std::abort();
  // Passing a null state makes spandsp allocate one, which g726_free releases at the end. The rate
  // repeats the one in G726Format, and linear encoding means 16-bit PCM on the uncompressed side.
  g726_state_t* bare = g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
  std::vector<std::uint8_t> code(128);
  unsigned wi = 0, bi = 0;
  Paired(
      state, [&] { benchmark::DoNotOptimize(wrapper.Encode(out, *inputs[wi++ % 16], 0)); },
      [&] {
        const auto* pcm = reinterpret_cast<const std::int16_t*>(inputs[bi++ % 16]->GetMemoryPtr());
        benchmark::DoNotOptimize(g726_encode(bare, code.data(), pcm, int(kG726Frame)));
      });
  g726_free(bare);
}

void BM_G726Decode(benchmark::State& state) {
  media::AudioEncoderSyncG726 encoder;
  if (!encoder.Setup(G726Format())) std::abort();
  std::vector<std::shared_ptr<AlignedMemoryBuffer>> packets;
  CollectPackets(encoder, packets);
  auto scratch = std::make_shared<AlignedMemoryBuffer>();
  if (!scratch->SetMemorySize(128, true)) std::abort();
  // Fills `packets` through the callback. The timed loops index modulo 16, so they count on one
  // packet for each of the 16 inputs.
  for (const auto& in : G726Inputs()) encoder.Encode(scratch, *in, 0);
  media::AudioDecoderSyncG726 wrapper;
  if (!wrapper.Setup(G726Format())) std::abort();
  AudioBufferPtr out = AudioBuffer::Allocate(
      AudioFormat(AudioCodecType::PCM16Fixed, 8000, 1, nullptr), SampleCounter{kG726Frame});
  // Both decoders read the packets the wrapper's encoder made, so rate and packing here must match
  // what that encoder writes.
  g726_state_t* bare = g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
  std::vector<std::int16_t> pcm(kG726Frame);
  unsigned wi = 0, bi = 0;
  Paired(
      state, [&] { benchmark::DoNotOptimize(wrapper.Decode(packets[wi++ % 16], *out, 0)); },
      [&] {
        const auto& p = packets[bi++ % 16];
        benchmark::DoNotOptimize(
            g726_decode(bare, pcm.data(), p->GetMemoryPtr(), int(p->GetDataSize())));
      });
  g726_free(bare);
}

BENCHMARK(BM_G726Encode);
BENCHMARK(BM_G726Decode);

// ---- Compressed PCM ------------------------------------------------------

constexpr unsigned kCpcmChannels = 32, kCpcmFrames = 48;

// A block is 48 frames of 32 channels at 2 bytes, 3072 bytes uncompressed. With at most 1432 bytes
// a packet, that would need at least three packets if nothing were saved.
AudioFormat CompressedPcmFormat() {
  auto pars = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  pars->PcmCodecType = AudioCodecType::PCM16Fixed;
  pars->FrameLengthMs = 1;
  pars->MaxEncodedLength = 1432;
  return AudioFormat(AudioCodecType::CompressedPCM, 48000, kCpcmChannels, pars);
}

// 1 ms blocks whose first `sounding` channels carry tones, the others
// digital silence.
std::vector<AudioBufferPtr> CpcmInputs(unsigned sounding) {
  std::vector<AudioBufferPtr> inputs;
  for (unsigned i = 0; i < 16; ++i) {
    std::vector<float> samples = Tones(kCpcmFrames, kCpcmChannels, 48000, i * kCpcmFrames);
    // Zeroes the channels from `sounding` up: with 32 the inner loop never runs, with 16 it clears
    // the upper half, with 0 the whole block.
    for (unsigned f = 0; f < kCpcmFrames; ++f)
      for (unsigned c = sounding; c < kCpcmChannels; ++c) samples[f * kCpcmChannels + c] = 0;
    inputs.push_back(Pcm(AudioCodecType::PCM32Float, 48000, kCpcmChannels, samples));
  }
  return inputs;
}

void BM_CompressedPcmEncode(benchmark::State& state) {
  const auto inputs = CpcmInputs(unsigned(state.range(0)));
  media::AudioEncoderSyncCompressedPcm wrapper;
  if (!wrapper.Setup(CompressedPcmFormat())) std::abort();
  unsigned packets = 0;
  wrapper.EncodedFrameCallback = [&](unsigned char*, unsigned, const SampleCounter&) { ++packets; };
  auto out = std::make_shared<AlignedMemoryBuffer>();
  // The same figure as MaxEncodedLength in CompressedPcmFormat; raise both together so that a full
  // packet still fits.
  if (!out->SetMemorySize(1432, true)) std::abort();
  std::vector<std::int16_t> wire(std::size_t{kCpcmFrames} * kCpcmChannels);
  unsigned wi = 0, bi = 0;
  Paired(
      state, [&] { benchmark::DoNotOptimize(wrapper.Encode(out, *inputs[wi++ % 16], 0)); },
      [&] {
        const auto* pcm = reinterpret_cast<const float*>(inputs[bi++ % 16]->GetMemoryPtr());
        // The bare side only converts the 1536 samples to 16 bits and makes no packets, so the
        // ratio shows what compressing and packing add to the plain conversion.
        dsp::CopyConvertSamples(wire.data(), pcm, unsigned(wire.size()));
        benchmark::DoNotOptimize(wire.data());
      });
  // Has to follow Paired, which sets "wrapper_ns". A call encodes 1 ms of audio, so nanoseconds
  // per call over 1000 are microseconds per millisecond: 5000 ns gives 5.
  state.counters["us_per_ms"] = state.counters["wrapper_ns"] / 1000;
  // The divisor is the number of wrapper calls, one millisecond of audio each. After 100
  // iterations that is 800 calls, so 2400 packets would report 3.
  state.counters["packets_per_ms"] = double(packets) / (double(state.iterations()) * kBlock);
}

void BM_CompressedPcmDecode(benchmark::State& state) {
  const auto inputs = CpcmInputs(unsigned(state.range(0)));
  media::AudioEncoderSyncCompressedPcm encoder;
  if (!encoder.Setup(CompressedPcmFormat())) std::abort();
  // The packets of every block, decoded one block (1 ms) a call.
  std::vector<std::vector<std::shared_ptr<AlignedMemoryBuffer>>> blocks(16);
  auto scratch = std::make_shared<AlignedMemoryBuffer>();
  for (unsigned block = 0; block < 16; ++block) {
    // The callback is pointed at a new vector for each block, which keeps the packets of one
    // millisecond together however many there are. `blocks` has its full size from the start, so
    // the references stay valid.
    CollectPackets(encoder, blocks[block]);
    encoder.Encode(scratch, *inputs[block], 0);
  }
  media::AudioDecoderSyncCompressedPcm wrapper;
  if (!wrapper.Setup(CompressedPcmFormat())) std::abort();
  AudioBufferPtr out =
      AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32Float, 48000, kCpcmChannels, nullptr),
                            SampleCounter{kCpcmFrames});
  // The bare side converts a constant value, not the decoded samples, so its input is the same for
  // every `sounding` while the wrapper's packets differ.
  std::vector<std::int16_t> wire(std::size_t{kCpcmFrames} * kCpcmChannels, 100);
  std::vector<float> pcm(wire.size());
  unsigned wi = 0;
  Paired(
      state,
      [&] {
        // Starts at 0 for each block, and what Decode returns moves the position on, so that the
        // next packet is written behind the samples already decoded. A call of this side is
        // therefore a whole block, as on the bare side.
        SampleCounter at = 0;
        for (const auto& p : blocks[wi++ % 16]) at += wrapper.Decode(p, *out, at);
        benchmark::DoNotOptimize(at);
      },
      [&] {
        dsp::CopyConvertSamples(pcm.data(), wire.data(), unsigned(wire.size()));
        benchmark::DoNotOptimize(pcm.data());
      });
  state.counters["us_per_ms"] = state.counters["wrapper_ns"] / 1000;
}

// All 32 channels sounding, half of them, or none; the benchmarks pass the value to CpcmInputs.
void Sounding(benchmark::internal::Benchmark* b) {
  b->ArgName("sounding");
  b->Arg(32)->Arg(16)->Arg(0);
}

BENCHMARK(BM_CompressedPcmEncode)->Apply(Sounding);
BENCHMARK(BM_CompressedPcmDecode)->Apply(Sounding);

}  // namespace
