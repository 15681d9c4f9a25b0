/*
 * Joins one RTP receiver and one RTP sender into a stream set, turning a single stream description
 * into the setup record of each side. Audio calls are passed on only while the started flag is set
 * and the wanted side exists; otherwise they do nothing or return false. Under the clock-following
 * scheme the sender is also reachable through a second, non-owning pointer, and whole-block sends
 * use it to pass on the receiver's inverse ratio first. Start has to follow Init, because Init
 * runs Deinit and so clears the flag.
 */
#include "rtp/io/rtp_stretch_transceiver.h"

#include <cmath>
#include <utility>

#include "intercom/rtp/stretch_buffer_context.h"
#include "intercom/rtp/stretch_type_rules.h"
#include "media/buffer/audio_buffer.h"
#include "rtp/send/rtp_audio_sender_factory.h"
#include "stretch/rtp_metrics_labels.h"

namespace Network {

namespace {

// On when the log enables either this instance's key, such as Name.Trace, or the wildcard key
// *.RtpIo.Trace. A null log reads as off, because the && stops before either lookup.
bool RtpIoSwitch(const std::shared_ptr<IDebugLog>& log, const std::wstring& name,
                 const wchar_t* kind) {
  return log && (log->IsLogEnabled(name + L"." + kind) ||
                 log->IsLogEnabled(std::wstring(L"*.RtpIo.") + kind));
}

// Only the clock-following scheme sets this bit.
bool FollowsClock(RtpSyncScheme scheme) { return (static_cast<unsigned>(scheme) & 8u) != 0; }

// Server and client map the same scheme through separate functions. Both sides of a set come
// through here with the same description, so they get the same type.
StretchBufferType ResolveType(const RtpIoInfo& info) {
  using Scheme = RtpIoStreamSyncScheme;
  return info.serverSide ? Scheme::ResolveServerStretchBufferType(info.syncScheme)
                         : Scheme::ResolveClientStretchBufferType(info.syncScheme);
}

// What both sides take alike from the description: their direction's
// transport (a packet pipe, or the main and redundant addresses) with its
// delays, the stream's payload, format and frame length, the buffer kind
// and the stream's name.
void FillSide(StretchBufferContext& side, const RtpTransportInfo& transport,
              const RtpIoInfo& info) {
  // The two ways are exclusive: with a packet pipe, addr and addr2 stay as the record's
  // construction left them.
  if (transport.viaPacketPipe) {
    side.transport.Init(transport.pipeManager, transport.pipeName);
  } else {
    side.transport.addr = transport.addr;
    side.transport.addr2 = transport.addr2;
  }
  side.transport.recvDelayMs = transport.recvDelayMs;
  side.transport.recvDelayMaxMs = transport.recvDelayMaxMs;
  side.payloadProtocolVersion = info.payloadProtocolVersion;
  side.audioFormat = info.audioFormat;
  side.rtpFrameLengthMs = info.rtpFrameLengthMs;
  side.transportOption = info.transportOption;
  side.Type = ResolveType(info);
  side.Name = info.streamId;
}

bool IsValidPcmBuffer(const media::AudioBuffer& buffer) {
  return buffer.IsValidAudioBuffer() && buffer.IsPcmAudioBuffer();
}

}  // namespace

// The constructor is private, so std::make_shared could not reach it. Shared ownership is
// required, since InitReceiver relies on weak_from_this.
std::shared_ptr<RtpStretchTransceiver> RtpStretchTransceiver::Create(
    metrics::Registry& registry, INetManager& netManager, const ComponentInfo& component) {
  return std::shared_ptr<RtpStretchTransceiver>(
      new RtpStretchTransceiver(registry, netManager, component));
}

RtpStretchTransceiver::RtpStretchTransceiver(metrics::Registry& registry, INetManager& netManager,
                                             const ComponentInfo& component)
    : name_{component.name.empty() ? std::wstring(kDefaultName) : component.name},
      log_(ProcessDebugLog()),
      netManager_(netManager),
      registry_(registry) {
  logOn_ = RtpIoSwitch(log_, name_.name, L"Log");
  stateOn_ = RtpIoSwitch(log_, name_.name, L"State");
  traceOn_ = RtpIoSwitch(log_, name_.name, L"Trace");
}

RtpStretchTransceiver::~RtpStretchTransceiver() {
  // By now no weak reference to this object can be locked, so an event raised while the receiver
  // closes does not reach inputHandler_.
  Deinit();
  inputHandler_ = nullptr;
}

RtpStretchReceiverInfo RtpStretchTransceiver::MakeReceiverInfo(const RtpIoInfo& info) {
  RtpStretchReceiverInfo r;
  FillSide(r, info.recvTransport, info);
  r.syncScheme = info.syncScheme;
  r.resamplerType = info.resamplerType;
  r.ResampleOnPull = info.receiverFlag;
  // Schemes with the value 8 bit set start just under unity; the others start at exactly 1.0.
  r.InitialIoRatio = FollowsClock(info.syncScheme) ? kQnxxInitialIoRatio : 1.0;
  r.inQueue.slotCount = 2;
  r.inQueue.lateLimit = 200;
  r.selfReopening = info.commonFlag;
  return r;
}

RtpAudioSenderInfo RtpStretchTransceiver::MakeSenderInfo(const RtpIoInfo& info) {
  RtpAudioSenderInfo s;
  FillSide(s, info.sendTransport, info);
  s.transport.socketFlag = info.senderFlagA;
  s.transport.socketNumber = info.senderNumber;
  s.ResampleOnPull = info.senderFlagB;
  // The local addresses come from the receive transport, while FillSide has already taken the
  // remaining addressing from the send transport.
  s.localAddr = info.recvTransport.addr;
  s.localAddr2 = info.recvTransport.addr2;
  s.deviceId = info.streamId;
  s.selfReopening = info.commonFlag ? 1 : 0;
  return s;
}

// Builds the receiver, then the sender, and stops at the first failure. Only a complete success
// stores the description and sets initialised_, so after a failure GetInfo still returns the
// earlier description.
ErrInfo RtpStretchTransceiver::Init(const RtpIoInfo& info) {
  ErrInfo err("RtpStretchTransceiver::Init", __FILE__, __LINE__);
  Deinit();
  if (info.receiverEnabled) {
    if (ErrInfo e = InitReceiver(info); !e.IsOk()) return e;
  }
  if (info.senderEnabled) {
    if (ErrInfo e = InitSender(info); !e.IsOk()) return e;
  }
  info_ = info;
  initialised_ = true;
  return err;
}

ErrInfo RtpStretchTransceiver::InitReceiver(const RtpIoInfo& info) {
  // The previous receiver goes first: its transport closes (no packet is
  // handled once Deinit returns) before its handlers are cleared, and its
  // metrics leave the registry before the new receiver adds the same ones.
  if (receiver_) {
    receiver_->Deinit();
    receiver_->SetEventHandler(nullptr);
    receiver_->SetQueueEventObserver(nullptr);
    receiver_.reset();
  }
  const metrics::Labels labels{metrics::MakeLabelDeviceId(info.streamId),
                               metrics::LabelCompReceiver};
  receiver_ = std::make_shared<RtpStretchReceiver>(registry_, labels, name_, netManager_);
  // The receiver stores this handler and this object owns the receiver, so capturing a shared_ptr
  // would make a cycle that keeps both alive. Locking inside the handler also keeps the object
  // alive for the length of the call.
  std::weak_ptr<RtpStretchTransceiver> self = weak_from_this();
  receiver_->SetEventHandler([self](RtpStretchReceiverEvent event) {
    const auto strong = self.lock();
    if (!strong || !strong->inputHandler_) return;
    // Any event other than StreamLost is reported as StreamOk.
    strong->inputHandler_(event == RtpStretchReceiverEvent::StreamLost ? RtpInputEvent::StreamLost
                                                                       : RtpInputEvent::StreamOk);
  });
  // Runs after the event handler is set, so an event raised during setup already has a receiver
  // for it.
  return receiver_->Init(MakeReceiverInfo(info));
}

ErrInfo RtpStretchTransceiver::InitSender(const RtpIoInfo& info) {
  ErrInfo err("RtpStretchTransceiver::_initSender", __FILE__, __LINE__);
  DeinitSender();
  const metrics::Labels labels{metrics::MakeLabelDeviceId(info.streamId), metrics::LabelCompSender};
  if (FollowsClock(info.syncScheme)) {
    auto sender = std::make_unique<RtpSoxrStretchSender>(registry_, labels, name_, netManager_);
    // Taken before the move, which leaves the local pointer null. sender_ owns the object;
    // ratioSender_ is valid only as long as sender_ holds it.
    ratioSender_ = sender.get();
    sender_ = std::move(sender);
  } else {
    // ratioSender_ stays null on this path, and that is how the send methods know there is no
    // ratio to pass on.
    sender_ = CreateRtpAudioSender(registry_, labels, info.audioFormat, name_, netManager_);
  }
  // A format neither PCM nor compressed has no sender: refused here rather
  // than left to send into nothing.
  if (!sender_) return err.StrError(L"Can't create AudioSender - invalid audio format specified");
  ErrInfo result = sender_->Init(MakeSenderInfo(info));
  // A sender that failed to set up is not kept for the sends to use.
  if (!result.IsOk()) DeinitSender();
  return result;
}

// Clears the non-owning pointer first, so it never outlives the sender it points to. Does no harm
// when there is no sender, which lets Init, Deinit and a failed InitSender all call it.
void RtpStretchTransceiver::DeinitSender() {
  ratioSender_ = nullptr;
  if (sender_) sender_->Deinit();
  sender_.reset();
}

// The sender is destroyed, but the receiver is only shut down and stays in receiver_ until
// InitReceiver replaces it.
void RtpStretchTransceiver::Deinit() {
  started_ = false;
  DeinitSender();
  if (receiver_) receiver_->Deinit();
  initialised_ = false;
}

// Does not test initialised_. On a newly created object both sides are still null, so the audio
// calls keep returning early even after Start.
ErrInfo RtpStretchTransceiver::Start() {
  started_ = true;
  return ErrInfo("RtpStretchTransceiver::Start", __FILE__, __LINE__);
}

// Neither side is torn down, so a later Start resumes without another Init.
void RtpStretchTransceiver::Stop() { started_ = false; }

// True means the buffer was valid PCM and was handed to the receiver, not that network audio was
// there to fill it.
bool RtpStretchTransceiver::RecvAudio(media::AudioBuffer& buffer) {
  if (!started_ || !receiver_ || !IsValidPcmBuffer(buffer)) return false;
  receiver_->RecvAudio(buffer);
  return true;
}

void RtpStretchTransceiver::RecvAudio(const std::vector<float*>& channels,
                                      const media::SampleCounter& frames) {
  if (started_ && receiver_) receiver_->RecvAudio(channels, frames);
}

void RtpStretchTransceiver::RecvAudioChan(float* samples, const media::SampleCounter& frames,
                                          unsigned int channel) {
  if (started_ && receiver_) receiver_->RecvAudioChan(samples, frames, channel);
}

// Inverts the measured ratio: 0.8 gives 1.25, while 0, a negative value, NaN or infinity gives
// 1.0.
double RtpStretchTransceiver::SendRatioFor(double measured) {
  // A buffer that has not measured yet (or measured nonsense) must not
  // stop or run away the outgoing stream.
  if (!std::isfinite(measured) || measured <= 0.0) return 1.0;
  const double inverse = 1.0 / measured;
  // A tiny positive ratio passes the first test and can still overflow here: 1e-310 inverts to
  // infinity, so 1.0 is returned.
  return std::isfinite(inverse) ? inverse : 1.0;
}

double RtpStretchTransceiver::SendRatio() const {
  return receiver_ ? SendRatioFor(receiver_->GetIoRatio()) : 1.0;
}

bool RtpStretchTransceiver::SendAudio(const media::AudioBuffer& buffer) {
  if (!started_ || !sender_ || !IsValidPcmBuffer(buffer)) return false;
  // Read anew for each block and set ahead of SendAudio, so the newest ratio reaches the sender
  // before the samples do.
  if (ratioSender_) ratioSender_->SetIoRatio(SendRatio(), RtpSoxrStretchSender::kRampFrames);
  sender_->SendAudio(buffer);
  return true;
}

void RtpStretchTransceiver::SendAudio(const std::vector<float*>& channels,
                                      const media::SampleCounter& frames) {
  if (!started_ || !sender_) return;
  if (ratioSender_) ratioSender_->SetIoRatio(SendRatio(), RtpSoxrStretchSender::kRampFrames);
  sender_->SendAudio(channels, frames);
}

void RtpStretchTransceiver::SendAudioChan(const float* samples, const media::SampleCounter& frames,
                                          unsigned int channel) {
  // Does nothing when a ratio-following sender is in place: only the two whole-block sends set its
  // ratio.
  if (started_ && sender_ && !ratioSender_) sender_->SendAudioChan(samples, frames, channel);
}

bool RtpStretchTransceiver::IsStreamOk() const {
  // False while stopped, even if packets are still reaching the receiver.
  return started_ && receiver_ && receiver_->_GetInputStreamState();
}

// False only when a stretch buffer exists and itself reports having no ring.
bool RtpStretchTransceiver::HasReceiveRing() const {
  if (!receiver_) return true;
  const std::shared_ptr<Media::ISyncStretchBuffer>& stretch = receiver_->GetStretchBuffer();
  return !stretch || stretch->HasRing();
}

void RtpStretchTransceiver::SetRtpInputEventHandler(
    const std::function<void(RtpInputEvent)>& handler) {
  // Replaces the earlier handler and works before or after Init, because the receiver's callback
  // looks at inputHandler_ at each event. An empty function silences the events.
  inputHandler_ = handler;
}

void RtpStretchTransceiver::OnSyncError() {
  if (started_ && receiver_) receiver_->OnSyncError();
}

bool RtpStretchTransceiver::CollectStatistics(std::wostringstream& out) {
  if (!started_) return false;
  bool reported = false;
  // The call stands left of the || on purpose: with reported first, a receiver that had reported
  // would short-circuit the sender's line below and drop its statistics.
  if (receiver_) reported = receiver_->CollectStatistics(out) || reported;
  if (sender_) reported = sender_->CollectStatistics(out) || reported;
  return reported;
}

}  // namespace Network
