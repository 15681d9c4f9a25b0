/*
 * Turns audio pushed one channel at a time into whole packets at a steady pace. AppendAudioChannel
 * fills the stretch buffer on the caller's thread, while OnSync, run by the clock, pulls one
 * packet of all channels into a reused block and passes it to the sender. Init builds buffer and
 * block with the clock stopped and starts it last, since ticks read both without a lock. The
 * atomic sender pointer is the gate: while it is null, ticks do nothing.
 */
#include "rtp/send/rtp_audio_channels_renderer.h"

#include <utility>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "intercom/rtp/rtp_factory.h"
#include "media/format/audio_format.h"
#include "rtp/send/rtp_audio_sender.h"
#include "stretch/stretch_buffer_factory.h"

namespace Network {

namespace {

// The per-instance switch is asked first, then the senders' class-wide one.
bool SwitchOn(const std::shared_ptr<IDebugLog>& log, const std::wstring& name,
              const wchar_t* suffix) {
  // Without a log every switch is off, so callers need no null check of their own.
  if (!log) return false;
  return log->IsLogEnabled(name + suffix) || log->IsLogEnabled(std::wstring(L"*.Sender") + suffix);
}

}  // namespace

// The switches and the clock read name_ and log_, so those two must stay declared before them; the
// parameter `log` is already moved from by then.
RtpAudioChannelsRenderer::RtpAudioChannelsRenderer(metrics::Registry& registry,
                                                   const metrics::Labels& /*labels*/,
                                                   const ComponentInfo& component,
                                                   IRtpAudioSender* sender,
                                                   std::shared_ptr<IDebugLog> log)
    : name_(component.name),
      sender_(sender),
      owner_(sender),
      log_(std::move(log)),
      logOn_(SwitchOn(log_, name_, L".Log")),
      stateOn_(SwitchOn(log_, name_, L".State")),
      traceOn_(SwitchOn(log_, name_, L".Trace")),
      registry_(registry),
      clock_(RtpFactory::CreateSyncManager(ComponentInfo{name_ + L".SyncMan"},
                                           log_ && log_->IsLogEnabled(L"RtpChannelsRenderer"))) {}

RtpAudioChannelsRenderer::~RtpAudioChannelsRenderer() { RtpAudioChannelsRenderer::Deinit(); }

// Counts half milliseconds in integers, rounding down twice: at 44100 Hz a millisecond is 44
// frames, so 441 frames give 882 / 44 = 20. At 48000 Hz 24 frames give 1, but 23 give 46 / 48 = 0,
// which Init refuses.
unsigned int RtpAudioChannelsRenderer::ClockStep(unsigned int packetFrames, unsigned int rate) {
  const unsigned int perMillisecond = rate / 1000;
  if (packetFrames == 0 || perMillisecond == 0) return 0;
  return 2 * packetFrames / perMillisecond;
}

void RtpAudioChannelsRenderer::InitStretchBuffer(const RtpAudioSenderInfo& info) {
  Network::StretchBufferContext context = info;
  context.Name = name_ + L".StretchBuffer";
  context.LogEnabled = logOn_;
  context.LogExtraEnabled = stateOn_;
  context.LogIoRatioEnabled = traceOn_;
  buffer_ = Media::StretchBufferFactory::CreateAndInitAsyncStretchBuffer(registry_, context);
  if (!buffer_) return;
  // The callback holds the log weakly, so the buffer doesn't keep it alive; text arriving after
  // the log is gone is dropped.
  std::weak_ptr<IDebugLog> log = log_;
  buffer_->SetBufferLogCallback([log](const std::wstring& text) {
    if (auto target = log.lock()) target->LogRecord(std::wstring_view(text), 0);
  });
}

void RtpAudioChannelsRenderer::StopClock() {
  if (!clock_) return;
  // A failure logs itself.
  (void)clock_->Stop();
  // Also runs when no target was added, as on the first Init, so the result is ignored.
  clock_->DelTarget(this).Silent();
}

ErrInfo RtpAudioChannelsRenderer::Init(const RtpAudioSenderInfo& info) {
  ErrInfo err("RtpAudioChannelsRenderer::Init", __FILE__, __LINE__);
  const std::optional<std::uint32_t> packet = info.CalculatePacketSizeSamples();
  const unsigned int rate = info.audioFormat.GetSampleFrequency();
  const unsigned int step = ClockStep(packet.value_or(0), rate);
  if (step == 0) {
    return err.StrError(
        wstring_format(L"Can't init RtpChannelsRenderer \"%ls\": a packet of %u frames at %u Hz "
                       L"cannot be paced",
                       name_.c_str(), packet.value_or(0), rate));
  }
  if (!clock_) return err.StrError("Can't init RtpChannelsRenderer: no media clock");
  // Comes after the checks above, so a stream refused there leaves a running renderer as it was; a
  // failure from here on leaves the clock without a start.
  StopClock();
  InitStretchBuffer(info);
  if (!buffer_)
    return err.StrError("Can't init RtpChannelsRenderer: the stream gets no per-channel buffer");
  info_ = info;
  // A clone, so that info_ keeps the stream's own codec type while the pull block holds planar
  // floats.
  std::shared_ptr<media::AudioFormat> format = info_.audioFormat.Clone();
  format->SetCodecType(media::AudioCodecType::PCM32FloatP);
  pull_ = media::AudioBuffer::Allocate(std::shared_ptr<const media::AudioFormat>(format),
                                       media::SampleCounter(*packet));
  if (!pull_) return err.StrError("Can't init RtpChannelsRenderer: no memory for one packet");
  sender_.store(owner_);
  // Only a manual clock refuses the type, and only while it runs.
  (void)clock_->SetSyncType(ISyncManager::kSyncThread);
  // StopClock removed this target, so a repeated Init does not register it twice.
  clock_->AddTarget(this);
  ErrInfo freq = clock_->SetSyncFreq(kClockRate, static_cast<int>(step));
  if (!freq.IsOk()) return freq;
  return clock_->Start();
}

void RtpAudioChannelsRenderer::Deinit() {
  sender_.store(nullptr);
  StopClock();
  pull_.reset();
}

void RtpAudioChannelsRenderer::AppendAudioChannel(const float* samples,
                                                  const media::SampleCounter& count,
                                                  unsigned int channel) {
  if (count == 0 || !buffer_) return;
  // A refused push is the buffer's own count of push errors.
  (void)buffer_->PushChannelData(channel, samples, count);
}

void RtpAudioChannelsRenderer::OnSync(ISyncSource*, long long, int) {
  // Loaded once, so that the check and the send use the same pointer even if Deinit clears it in
  // between.
  IRtpAudioSender* const sender = sender_.load();
  if (sender == nullptr || !pull_) return;
  // An underrun is the buffer's matter; whatever it gave goes out.
  (void)buffer_->PullData(*pull_);
  sender->SendAudio(*pull_);
}

// Fails once Deinit has cleared the sender; the buffer's figures are added only with the state
// switch on.
bool RtpAudioChannelsRenderer::CollectStatistics(std::wostringstream& out) {
  IRtpAudioSender* const sender = sender_.load();
  if (sender == nullptr || !sender->CollectStatistics(out)) return false;
  if (!stateOn_) return true;
  return buffer_ && buffer_->CollectStatistics(out);
}

std::unique_ptr<IRtpAudioChannelsRenderer> CreateRtpChannelsRenderer(
    metrics::Registry& registry, const metrics::Labels& labels, const ComponentInfo& component,
    IRtpAudioSender* sender, std::shared_ptr<IDebugLog> log) {
  return std::make_unique<RtpAudioChannelsRenderer>(registry, labels, component, sender,
                                                    std::move(log));
}

}  // namespace Network
