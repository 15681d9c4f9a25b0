/*
 * Splits a call's PCM input into packets, each below a byte limit and no longer than one frame
 * length. Encode has Preprocess copy the input into the float work buffer, then alternates
 * GateFrames, which decides how many frames fit and zeroes gated samples in place, with
 * BuildPacket, which lays the packet out in the staging buffer. The two communicate through mask_,
 * which must be empty when a packet starts and untouched until it is built. Packets leave through
 * EncodedFrameCallback, because the next one overwrites the output buffer.
 */
#include "codecs/cpcm/audio_encoder_sync_compressed_pcm.h"

#include <algorithm>
#include <cstring>

#include "codecs/cpcm/pcm_packet_layout.h"
#include "codecs/internal/pcm_output.h"
#include "dsp/convert/sample_convert.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/pcm_packet_header.h"

namespace media {

namespace {

const AudioCodecType kCompressedPcmEncoderTypes[] = {AudioCodecType::PCM32Float,
                                                     AudioCodecType::Undefined};

// Null for any format the encoder cannot take. The codec type is tested before pars is
// dereferenced, since the cast does not check it. The caller does not own the result; Setup copies
// the values it needs and keeps no pointer.
const CompressedPcmAudioCodecParameters* CompressedPcmParametersOf(const AudioFormat& format) {
  const auto shared = format.GetCodecSpecificParameters();
  const CompressedPcmAudioCodecParameters* pars =
      shared ? static_cast<CompressedPcmAudioCodecParameters*>(*shared) : nullptr;
  if (!format.IsValidAudioFormat() || format.GetCodecType() != AudioCodecType::CompressedPCM ||
      pars == nullptr || !pars->IsValid(format))
    return nullptr;
  return pars;
}

}  // namespace

AudioEncoderSyncCompressedPcm::AudioEncoderSyncCompressedPcm() = default;
AudioEncoderSyncCompressedPcm::~AudioEncoderSyncCompressedPcm() = default;

void AudioEncoderSyncCompressedPcm::Cleanup() {
  setUp_ = false;
  channels_ = 0;
  frameSamples_ = 0;
  wireType_ = AudioCodecType::Undefined;
  sampleBytes_ = maxBytes_ = headerBytes_ = payloadAt_ = 0;
  gates_.clear();
  mask_ = Mask();
  work_.reset();
  delivered_ = 0;
}

void AudioEncoderSyncCompressedPcm::Reset() { Cleanup(); }

// Leaves the settings and the work buffer alone, so encoding can continue at once with closed
// gates.
void AudioEncoderSyncCompressedPcm::ResetEncoderState() {
  mask_ = Mask();
  for (dsp::NoiseGateControl& gate : gates_) gate.Reset();
}

void AudioEncoderSyncCompressedPcm::ClearProcessingState() {
  ResetEncoderState();
  work_.reset();
  delivered_ = 0;
}

bool AudioEncoderSyncCompressedPcm::Setup(const AudioFormat& format) {
  const CompressedPcmAudioCodecParameters* pars = CompressedPcmParametersOf(format);
  // Tested before Cleanup, so an unsuitable format leaves an earlier set-up working; a failure
  // further down leaves the encoder cleaned up.
  if (pars == nullptr) return false;
  Cleanup();
  const unsigned int rate = format.GetSampleFrequency();
  channels_ = format.GetNumberOfChannels();
  frameSamples_ = SampleCounter{pars->FrameLengthMs} * rate / 1000;
  wireType_ = pars->PcmCodecType;
  sampleBytes_ = GetPcmFormatInfo(wireType_).BytesPerSample;
  maxBytes_ = pars->MaxEncodedLength;
  // One mask bit per channel, rounded up to bytes, after the kind and channel bytes. 6 channels
  // give 1 + 2 = 3 bytes and a payload at 8; 64 channels give 8 + 2 = 10 and a payload at 16.
  headerBytes_ = (channels_ + 7) / 8 + 2;
  payloadAt_ = (headerBytes_ + 7) / 8 * 8;
  // Room for the longest header in front of the payload and a full packet's bytes behind it.
  if (!staging_.SetMemorySize(payloadAt_ + maxBytes_, true)) {
    Cleanup();
    return false;
  }
  dsp::NoiseGateControlPars gate;
  gate.sampleRate = rate;
  gate.thresholdDb = pars->NoiseGateParams.ThresholdDb;
  gate.muteDelayMs = pars->NoiseGateParams.DelayMs;
  gate.attackMs = kGateAttackMs;
  gate.releaseMs = kGateReleaseMs;
  gates_.resize(channels_);
  for (dsp::NoiseGateControl& g : gates_) {
    if (!g.Setup(gate)) {
      Cleanup();
      return false;
    }
    g.Reset();
  }
  setUp_ = true;
  return true;
}

const AudioCodecType* AudioEncoderSyncCompressedPcm::GetSupportedSampleFormatList() const {
  return kCompressedPcmEncoderTypes;
}

bool AudioEncoderSyncCompressedPcm::Preprocess(const std::shared_ptr<AlignedMemoryBuffer>& out,
                                               const AudioBuffer& in, const SampleCounter& offset) {
  if (!setUp_ || frameSamples_ <= 0 || !out || !codecs_internal::IsValidPcm(in) || offset < 0 ||
      in.GetNumChannels() != channels_)
    return false;
  const SampleCounter held = in.GetNumPcmSamples();
  // At least one full frame length must follow the offset, but everything after it is encoded:
  // with 2400 frames held, offset 480 and a frame length of 960, n is 1920.
  if (held < offset + frameSamples_) return false;
  const SampleCounter n = held - offset;
  // Comparing the frame count is enough to reuse the buffer: the channel count was checked above,
  // and each Setup drops work_ through Cleanup.
  if (!work_ || work_->GetNumPcmSamples() != n) {
    const AudioFormat floatFormat(AudioCodecType::PCM32Float, in.GetSampleFrequency(), channels_,
                                  nullptr);
    work_ = AudioBuffer::Allocate(floatFormat, n);
    if (!work_) return false;
  }
  if (work_->CopyAudio(in, 0, offset, n) != n) return false;
  // Each packet is written over the previous one: one packet's room does.
  if (out->GetMemorySize() < maxBytes_ &&
      (!out->SetDataSize(0) || !out->SetMemorySize(maxBytes_, false)))
    return false;
  return true;
}

SampleCounter AudioEncoderSyncCompressedPcm::GateFrames(float* first, SampleCounter limit) {
  const unsigned int n = channels_;
  const std::uint64_t b = sampleBytes_;
  SampleCounter taken = 0;
  while (taken < limit) {
    // Kept so that a frame found not to fit can be taken out of the mask again.
    const Mask saved = mask_;
    float* frame = first + static_cast<std::size_t>(taken) * n;
    for (unsigned int c = 0; c < n; ++c) {
      // A channel that opens once stays in the mask for the whole packet. When its gate closes
      // again its samples are sent as zeros, since the packet has a single mask for all its
      // frames.
      if (gates_[c].ProcessSample(frame[c])) {
        std::uint8_t& byte = mask_.bytes[c >> 3];
        const auto bit = static_cast<std::uint8_t>(1u << (c & 7u));
        if ((byte & bit) == 0) {
          byte |= bit;
          ++mask_.present;
        }
      } else {
        frame[c] = 0.0f;
      }
    }
    // The size is worked out anew for all q frames, because a channel opening now adds its samples
    // to the earlier frames as well. 64-bit arithmetic keeps the products from wrapping.
    const std::uint64_t q = static_cast<std::uint64_t>(taken) + 1;
    const std::uint64_t estimate = mask_.present == n   ? n * q * b + 1
                                   : mask_.present == 0 ? 4
                                                        : mask_.present * q * b + headerBytes_ + 1;
    // With 2 open channels of 2 bytes and a limit of 1000, 249 frames give 4 * 249 + 1 = 997 and
    // fit, while 250 give 1001 and do not. With one of the two open, 497 frames give 994 + 3 + 1 =
    // 998 and 498 reach 1000.
    if (maxBytes_ <= estimate) {
      // This frame opens the next packet, where it passes the gates again.
      mask_ = saved;
      break;
    }
    ++taken;
  }
  return taken;
}

// The samples always start at payloadAt_ and the header is written backwards from there, so the
// packet's start varies with its kind while the samples stay aligned. The returned pointer leads
// into staging_ and holds until the next packet is built.
std::pair<const std::uint8_t*, unsigned int> AudioEncoderSyncCompressedPcm::BuildPacket(
    const float* first, SampleCounter frames) {
  const unsigned int n = channels_;
  const PcmFormatInfo& wire = GetPcmFormatInfo(wireType_);
  const auto count = static_cast<unsigned int>(frames);
  std::uint8_t* const payload = staging_.GetMemoryPtr() + payloadAt_;
  // All channels present: no mask is needed and the frames convert in one call.
  if (mask_.present == n) {
    const PcmPacketHeaderNative header(wireType_, static_cast<std::uint8_t>(n));
    std::memcpy(payload - sizeof(header), &header, sizeof(header));
    dsp::CopyConvertSamples(payload, wire.BitsPerSample, wire.IsFloat, first, count, n);
    return {payload - sizeof(header), sizeof(header) + count * n * sampleBytes_};
  }
  // No samples follow, so the frame count has to travel in the header.
  if (mask_.present == 0) {
    const PcmPacketHeaderSilent header(wireType_, static_cast<std::uint8_t>(n),
                                       static_cast<std::uint16_t>(count));
    std::memcpy(payload - sizeof(header), &header, sizeof(header));
    return {payload - sizeof(header), sizeof(header)};
  }
  // For 6 channels the header takes 3 bytes and the packet starts at byte 5 of the staging buffer.
  std::uint8_t* const packet = payload - headerBytes_;
  packet[0] = PcmCompressedTOC(PcmPacketKind::Compressed, wireType_).value;
  packet[1] = static_cast<std::uint8_t>(n);
  std::memcpy(packet + 2, mask_.bytes, headerBytes_ - 2);
  PresentRun runs[kMaxPresentRuns];
  const unsigned int runCount = FindPresentRuns(mask_.bytes, n, runs);
  std::uint8_t* to = payload;
  // first steps over all n channels per frame, while to moves on only by the samples written,
  // which packs the present channels tightly.
  for (unsigned int f = 0; f < count; ++f, first += n) {
    for (unsigned int r = 0; r < runCount; ++r) {
      dsp::CopyConvertSamples(to, wire.BitsPerSample, wire.IsFloat, first + runs[r].first,
                              runs[r].count, 1);
      to += runs[r].count * sampleBytes_;
    }
  }
  return {packet, static_cast<unsigned int>(to - packet)};
}

SampleCounter AudioEncoderSyncCompressedPcm::Encode(const std::shared_ptr<AlignedMemoryBuffer>& out,
                                                    const AudioBuffer& in,
                                                    const SampleCounter& offset) {
  if (!Preprocess(out, in, offset)) return 0;
  // Emptied up front, so out holds no old packet if not even one frame fits.
  [[maybe_unused]] const bool emptied = out->SetDataSize(0);
  const SampleCounter n = work_->GetNumPcmSamples();
  auto* const samples = reinterpret_cast<float*>(work_->GetMemoryPtr());
  delivered_ = 0;
  SampleCounter p = 0;
  while (p < n) {
    float* const first = samples + static_cast<std::size_t>(p) * channels_;
    // Bounded by the frames left as well as the frame length, so the last packet may be shorter.
    const SampleCounter taken = GateFrames(first, std::min(n - p, frameSamples_));
    // No frame fits: nothing more of this call can go out.
    if (taken == 0) break;
    const auto [packet, length] = BuildPacket(first, taken);
    // Cleared only after BuildPacket has read it; the next packet collects its own channels while
    // the gates keep their state.
    mask_ = Mask();
    delivered_ += taken;
    std::memcpy(out->GetMemoryPtr(), packet, length);
    [[maybe_unused]] const bool sized = out->SetDataSize(length);
    // The only point where every packet can be picked up: after the call, out holds just the last
    // one.
    if (EncodedFrameCallback) EncodedFrameCallback(out->GetMemoryPtr(), length, taken);
    // With 1920 frames and both channels of the example in GateFrames staying open, p moves by 249
    // seven times to 1743, and the last packet takes the remaining 177.
    p += taken;
  }
  return delivered_;
}

unsigned int AudioEncoderSyncCompressedPcm::EstimateEncodedLength() const {
  if (!setUp_) return 0;
  // Sized as a native packet of one frame length: 2 channels, 960 frames and 2 bytes give 3842,
  // which a limit of 1000 cuts to 1000. Taking the minimum in 64 bits makes the narrowing cast
  // lossless.
  const std::uint64_t full =
      std::uint64_t{channels_} * static_cast<std::uint64_t>(frameSamples_) * sampleBytes_ + 2;
  return static_cast<unsigned int>(std::min<std::uint64_t>(full, maxBytes_));
}

}  // namespace media
