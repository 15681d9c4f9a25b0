/*
 * Resamples each block by the ratio last asked for and hands the result to an inner sender, which
 * packetizes it. Both SendAudio forms bring the audio to interleaved 32-bit floats, copying
 * through interleave_ where the layout differs, and end in the float form of ResampleAndSend,
 * which runs the resampler into output_ and sends each piece it makes. Init has to come first,
 * since it sets working_ and the inner sender; before that a send returns without effect.
 * Requested ratios wait in an atomic until the sending thread takes them up.
 */
#include "rtp/send/rtp_soxr_stretch_sender.h"

#include <algorithm>

#include "base/time/hrt.h"
#include "rtp/send/rtp_audio_sender_factory.h"
#include "stretch/rtp_metrics_labels.h"

namespace Network {

namespace {

bool StateSwitch(const std::shared_ptr<IDebugLog>& log, const std::wstring& name) {
  return log && (log->IsLogEnabled(name + L".State") || log->IsLogEnabled(L"*.Sender.State"));
}

}  // namespace

// stateOn_ is worked out from log_ and name_, so both must stay declared before it in the class:
// members are initialised in declaration order.
RtpSoxrStretchSender::RtpSoxrStretchSender(metrics::Registry& registry,
                                           const metrics::Labels& labels,
                                           const ComponentInfo& component, INetManager& netManager)
    : registry_(registry),
      name_(component.name + L".Sender"),
      netManager_(netManager),
      log_(ProcessDebugLog()),
      stateOn_(StateSwitch(log_, name_)),
      resampler_(dsp::CreateAudioResamplerDirect(0u)),
      total_(L"Total (mks)"),
      soxr_(L"Soxr (mks)"),
      metrics_(registry, labels) {
  os::MutexLock lock(statsMutex_);
  // Scale from clock ticks to microseconds: at 10,000,000 ticks a second one tick counts 0.1.
  const double microseconds = 1e6 / double(hrt::GetClockFreq());
  total_.Init(1, microseconds);
  soxr_.Init(1, microseconds);
}

RtpSoxrStretchSender::~RtpSoxrStretchSender() { RtpSoxrStretchSender::Deinit(); }

// The checks of the format and the frame length return before any member changes, so an earlier
// stream is left as it was. Later failures have already replaced its format and buffers.
ErrInfo RtpSoxrStretchSender::Init(const RtpAudioSenderInfo& info) {
  ErrInfo err("RtpSoxrStretchSender::Init", __FILE__, __LINE__);
  const media::AudioFormat& format = info.audioFormat;
  if (!format.IsValidAudioFormat()) return err.StrError(L"Invalid audio format");
  // The block the interleave buffer holds is one RTP frame: without the
  // frame length the sender has nothing to size it by.
  if (!info.rtpFrameLengthMs || *info.rtpFrameLengthMs == 0)
    return err.StrError(L"Invalid RTP frame length");
  auto working = format.Clone();
  working->SetCodecType(media::AudioCodecType::PCM32Float);
  working->SetCodecSpecificPars(nullptr);
  // Multiplied in 64 bits before the division: 20 ms at 48000 Hz gives 960 frames, 5 ms at 44100
  // Hz gives 220 with the half cut off.
  const auto frames = static_cast<unsigned>(std::uint64_t{*info.rtpFrameLengthMs} *
                                            format.GetSampleFrequency() / 1000);
  interleave_ = media::AudioBuffer::Allocate(media::AudioBuffer::FormatPtr(working),
                                             media::SampleCounter(frames));
  interleaveFrames_ = interleave_ ? frames : 0;
  // Dropped rather than kept, since its format may no longer match; the next send allocates it
  // from the new working_.
  output_.reset();
  outputFrames_ = 0;
  working_ = std::move(working);
  const metrics::Labels labels{metrics::MakeLabelDeviceId(info.deviceId)};
  if (inner_) inner_->Deinit();
  inner_.reset();
  inner_ = CreateRtpAudioSender(registry_, labels, format, ComponentInfo{name_}, netManager_);
  if (!inner_) return err.StrError(L"Can't create AudioSender - invalid audio format specified");
  if (ErrInfo e = inner_->Init(info); !e.IsOk()) return e;
  if (resampler_) resampler_->Start(1.1, 1.0, working_->GetNumberOfChannels(), true, 0);
  // The resampler starts at 1: the requested ratio is set again on the
  // next send.
  applied_ = 1.0;
  return err;
}

// With working_ empty, later sends return at once. The resampler stays for the next Init, and so
// does requested_: a ratio set earlier carries over into the next stream.
void RtpSoxrStretchSender::Deinit() {
  if (inner_) inner_->Deinit();
  inner_.reset();
  if (resampler_) resampler_->Clear();
  working_.reset();
  output_.reset();
  outputFrames_ = 0;
  interleave_.reset();
  interleaveFrames_ = 0;
}

// The ramp length passed in is ignored in favour of kRampFrames. Of several calls between two
// sends only the last has an effect.
void RtpSoxrStretchSender::SetIoRatio(double ratio, unsigned int /*rampFrames*/) {
  if (!dsp::IsUsableRatio(ratio)) return;  // the ratio asked for before stays
  requested_.exchange(ratio);
}

std::int64_t RtpSoxrStretchSender::Begin() const {
  return stateOn_ ? static_cast<std::int64_t>(hrt::GetClock()) : 0;
}

void RtpSoxrStretchSender::Record(Timing timing, std::int64_t begin) {
  if (!stateOn_) return;
  const auto end = static_cast<std::int64_t>(hrt::GetClock());
  // The sending DMA thread does not wait for the statistics' collection:
  // the step is left out while it reads them.
  if (!statsMutex_.TryLock()) return;
  (timing == Timing::Total ? total_ : soxr_).AddStep(begin, end);
  statsMutex_.Unlock();
}

void RtpSoxrStretchSender::SendAudio(const media::AudioBuffer& buffer) {
  if (!working_ || !buffer.IsValidAudioBuffer() ||
      buffer.GetNumChannels() != working_->GetNumberOfChannels())
    return;
  const std::int64_t begin = Begin();
  ResampleAndSend(buffer);
  Record(Timing::Total, begin);
}

void RtpSoxrStretchSender::SendAudio(const std::vector<float*>& channels,
                                     const media::SampleCounter& frames) {
  if (!working_ || frames <= 0 || channels.empty()) return;
  const std::int64_t begin = Begin();
  // One channel needs no interleaving, so the caller's memory goes straight to the resampler.
  if (working_->GetNumberOfChannels() == 1) {
    if (channels[0] != nullptr) ResampleAndSend(channels[0], static_cast<unsigned>(frames));
  } else if (interleave_ && channels.size() == working_->GetNumberOfChannels()) {
    const media::SampleCounter n = std::min(frames, media::SampleCounter(interleaveFrames_));
    const media::SampleCounter copied = interleave_->CopyAudioFromMemoryToBuffer(
        reinterpret_cast<const void* const*>(channels.data()), 32, true, n,
        unsigned(channels.size()));
    if (copied > 0)
      ResampleAndSend(reinterpret_cast<const float*>(interleave_->GetMemoryPtr()),
                      static_cast<unsigned>(copied));
  }
  Record(Timing::Total, begin);
}

void RtpSoxrStretchSender::SendAudioChan(const float* /*samples*/,
                                         const media::SampleCounter& /*frames*/,
                                         unsigned int /*channel*/) {}

void RtpSoxrStretchSender::ResampleAndSend(const media::AudioBuffer& buffer) {
  const media::PcmFormatInfo& info = media::GetPcmFormatInfo(buffer.GetAudioCodecType());
  const bool direct =
      info.BytesPerSample == 4 && info.IsFloat && (!info.IsPlanar || buffer.GetNumChannels() == 1);
  if (direct) {
    ResampleAndSend(reinterpret_cast<const float*>(buffer.GetMemoryPtr()),
                    static_cast<unsigned>(buffer.GetNumPcmSamples()));
    return;
  }
  // Empty here only when the allocation in Init failed; it is then tried again at the size of this
  // block.
  if (!interleave_) {
    interleave_ = media::AudioBuffer::Allocate(media::AudioBuffer::FormatPtr(working_),
                                               buffer.GetNumPcmSamples());
    interleaveFrames_ = interleave_ ? unsigned(buffer.GetNumPcmSamples()) : 0;
  }
  if (!interleave_) return;
  const media::SampleCounter copied = interleave_->CopyAudio(buffer, 0, 0, 0);
  if (copied > 0)
    ResampleAndSend(reinterpret_cast<const float*>(interleave_->GetMemoryPtr()),
                    static_cast<unsigned>(copied));
}

void RtpSoxrStretchSender::ResampleAndSend(const float* interleaved, unsigned int frames) {
  if (!resampler_ || !inner_ || interleaved == nullptr || frames == 0) return;
  // Read once, so the whole block goes by one ratio even if SetIoRatio runs meanwhile. The exact
  // comparison works because applied_ is a copy, not a computed value.
  const double ratio = requested_.load();
  if (ratio != applied_) {
    applied_ = ratio;
    resampler_->SetIoRatio(ratio, kRampFrames);
  }
  metrics_.OnMetricsIoRatioChanged(ratio);
  // A block leaves as about frames / ratio: 480 frames at 0.5 make about 960, the whole room.
  // Smaller ratios need more than one pass.
  const unsigned room = 2 * frames;
  if (!output_) {
    output_ = media::AudioBuffer::Allocate(media::AudioBuffer::FormatPtr(working_),
                                           media::SampleCounter(room));
    outputFrames_ = output_ ? room : 0;
  } else if (outputFrames_ < room) {
    if (output_->SetPcmSampleSize(media::SampleCounter(room), false)) outputFrames_ = room;
  }
  if (!output_ || outputFrames_ < room) return;
  const unsigned channels = working_->GetNumberOfChannels();
  unsigned consumed = 0;
  // Passes until the input is used up; the interpolating engines take it
  // in one.
  for (int pass = 0; pass < 4 && consumed < frames; ++pass) {
    // The pass before cut the buffer to what it made, so the full room is set again.
    if (!output_->SetPcmSampleSize(media::SampleCounter(room), false)) return;
    unsigned used = 0;
    unsigned made = 0;
    const std::int64_t begin = Begin();
    // Goes on behind the input already used: with 300 of 480 stereo frames consumed it starts at
    // float 600 and offers 180 frames.
    const bool ok =
        resampler_->Process(interleaved + std::size_t(consumed) * channels, frames - consumed, used,
                            reinterpret_cast<float*>(output_->GetMemoryPtr()), room, made);
    Record(Timing::Soxr, begin);
    // Cut to the frames made, so that the inner sender does not send the unfilled rest.
    if (made > 0 && output_->SetPcmSampleSize(media::SampleCounter(made), false))
      inner_->SendAudio(*output_);
    consumed += used;
    // Without progress another pass would do nothing new; input still unread then, or after four
    // passes, is dropped.
    if (!ok || (used == 0 && made == 0)) break;
  }
}

bool RtpSoxrStretchSender::CollectStatistics(std::wostringstream& out) {
  DurStatData total;
  DurStatData soxr;
  bool reported = false;
  {
    // The timings are copied out under the lock and formatted after it, which shortens the time in
    // which Record's TryLock fails and steps go uncounted.
    os::MutexLock lock(statsMutex_);
    total = total_.GetStatData(true);
    soxr = soxr_.GetStatData(true);
    reported = metrics_.CollectStatistics(out);
  }
  if (!reported) return false;
  const std::wstring separator = L"\r\n";
  out << L"STATISTICS: " << name_ << L".State: [SoxrStretchSender]: " << separator << total
      << separator << soxr;
  if (inner_) inner_->CollectStatistics(out);
  return reported;
}

}  // namespace Network
