/*
 * Takes RTP packets from up to two sockets or a packet pipe, passes them through a queue and
 * writes their audio into a stretch buffer from which the playing side pulls. OnPacket checks a
 * packet and queues it, and the queue hands it back through OnPopPacket: PCM goes straight on to
 * PushToBuffers, coded audio first passes the renderer, whose handler leads to the same place.
 * Gaps in PCM are counted there and filled with silence once the next packet arrives. A lost
 * stream is noticed when audio is pulled or the state is asked for. Init builds this path before
 * it opens the transport, and Deinit closes the transport first.
 */
#include "rtp/receive/rtp_stretch_receiver.h"

#include <algorithm>
#include <chrono>
#include <tuple>
#include <utility>

#include "base/text/string_format.h"
#include "base/text/text.h"
#include "base/thread/realtime_notes.h"
#include "codecs/factory/audio_stream_codec_factory.h"
#include "media/format/audio_format.h"
#include "net/sockets/udp_sock.h"
#include "rtp/packet/rtp_audio_depacketizer_pcm.h"
#include "rtp/packet/rtp_datagram.h"
#include "rtp/packet/rtp_header.h"
#include "rtp/packet/rtp_packet_view.h"
#include "rtp/receive/rtp_audio_depacketizer_compressed.h"
#include "rtp/receive/rtp_packet_renderer_factory.h"
#include "stretch/rtp_metrics_labels.h"
#include "stretch/stretch_buffer_factory.h"

namespace Network {

namespace {

// Monotonic, so a change of the wall clock can neither trigger nor hide the input timeout. It is
// the default when the constructor is given no clock.
std::int64_t SteadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ReceiverSwitch(const std::shared_ptr<IDebugLog>& log, const std::wstring& name,
                    const wchar_t* kind) {
  // Either the receiver's own name or the wildcard turns a switch on: for the name `A.Receiver`
  // and the kind `Log` that is `A.Receiver.Log` or `*.Receiver.Log`. Without a log the switch is
  // off.
  return log && (log->IsLogEnabled(name + L"." + kind) ||
                 log->IsLogEnabled(std::wstring(L"*.Receiver.") + kind));
}

// The payload types whose number does not fix the format.
bool IsOpenPayloadType(RtpPayloadType type) {
  const auto n = static_cast<unsigned>(type);
  return n == 80 || n == 81 || n == 82;
}

// Part of the open types: 80 leaves its format open too, but counts as PCM.
bool IsCompressedPayloadType(RtpPayloadType type) {
  const auto n = static_cast<unsigned>(type);
  return n == 81 || n == 82;
}

// Expects the number after ConvertToStandard, as Init passes it. 81 to 83 are left out, so the
// coded numbers 81 and 82 cannot be taken for PCM.
bool IsPcmPayloadType(RtpPayloadType type) {
  const auto n = static_cast<unsigned>(type);
  return n == 72 || n == 74 || n == 80 || (n >= 84 && n <= 130);
}

// The kinds whose sender cuts a long frame into fragments.
bool ReassemblesFragments(media::AudioCodecType type) {
  // These are the types for which CreateRtpPacketRenderer makes the fragment renderer. The two
  // lists have to agree, because this answer becomes the keepFragments_ that OnPacket gives to
  // TrimToRtpPayload.
  return type == media::AudioCodecType::OPUS || type == media::AudioCodecType::G726 ||
         type == media::AudioCodecType::AC_OTHER;
}

// Bytes of one frame of PCM samples in a packet; 0 for other formats.
std::uint32_t PcmFrameBytes(const media::AudioFormat& format) {
  // Two channels of 3-byte samples give 6. The callers divide by the result, so they have to test
  // for 0 first.
  if (!media::IsPcmAudioType(format.GetCodecType())) return 0;
  return media::GetPcmFormatInfo(format.GetCodecType()).BytesPerSample *
         format.GetNumberOfChannels();
}

// The frames one packet of the stream carries as its sender cuts them: the
// configured length, for PCM at most what the largest block holds; 0 when
// no length is configured.
std::uint32_t PacketFramesOf(const RtpStretchReceiverInfo& info) {
  const std::optional<std::uint32_t> configured = info.CalculatePacketSizeSamples();
  if (!configured) return 0;
  const std::uint32_t frameBytes = PcmFrameBytes(info.audioFormat);
  if (frameBytes == 0) return *configured;
  // With frames of 6 bytes, a block limit of 1440 bytes holds 240 frames, so a configured length
  // of 480 becomes 240 and one of 48 stays.
  return std::min(*configured, info.GetMaxRtpBlockLengthBytes() / frameBytes);
}

// The receive and the maximum delay that the stream's buffer gets: a coded
// stream of long frames needs three frames of delay and twice that room.
std::pair<std::uint32_t, std::uint32_t> DelaysOf(const RtpStretchReceiverInfo& info) {
  std::uint32_t delay = info.TargetDelayMs();
  std::uint32_t delayMax = info.BufferSizeMs();
  const media::AudioFormat& format = info.audioFormat;
  const auto type = format.GetCodecType();
  if (type == media::AudioCodecType::OPUS || type == media::AudioCodecType::G726) {
    const std::optional<std::uint32_t> samples = info.CalculatePacketSizeSamples();
    const std::uint32_t rate = format.GetSampleFrequency();
    // Multiplied in 64 bits, since samples times 1000 can pass 32. The division rounds down, so a
    // frame shorter than 1 ms gives 0 and leaves the configured delays alone, as an unknown length
    // does.
    const auto frameMs = samples && rate != 0
                             ? static_cast<std::uint32_t>(std::uint64_t{*samples} * 1000 / rate)
                             : 0;
    if (frameMs != 0) {
      // For 960 samples at 48000 Hz a frame is 20 ms: the delay becomes at least 60 ms and the
      // maximum at least 120 ms. The second line uses the delay already raised, so the room stays
      // twice the delay even where the configured one was larger.
      delay = std::max(delay, 3 * frameMs);
      delayMax = std::max(delayMax, 2 * delay);
    }
  }
  return {delay, delayMax};
}

// Frames of `ms` milliseconds at `rate`, within 32 bits.
std::uint32_t FramesIn(std::uint64_t ms, std::uint32_t rate) {
  // 10 ms at 48000 Hz give 480 frames. A result too large for 32 bits is held at the limit instead
  // of wrapping to a small number.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms * rate / 1000, UINT32_MAX));
}

// Packets of `packetFrames` frames (1 ms when unknown) that `ms`
// milliseconds hold, rounded up; what a delay past an hour would size is
// bounded by the callers anyway.
std::uint64_t PacketsIn(std::uint64_t ms, std::uint32_t rate, std::uint32_t packetFrames) {
  const std::uint64_t frames = std::min<std::uint64_t>(ms, 3600000) * rate / 1000;
  // The inner max keeps the divisor at 1 or more for rates below 1000, zero included.
  const std::uint64_t perPacket = packetFrames != 0 ? packetFrames : std::max(rate / 1000, 1u);
  // 10 ms at 48000 Hz in packets of 100 frames: 480 frames, (480 + 99) / 100 = 5 packets, the last
  // of them partly used.
  return (frames + perPacket - 1) / perPacket;
}

}  // namespace

RtpStretchReceiver::RtpStretchReceiver(metrics::Registry& registry, const metrics::Labels& labels,
                                       const ComponentInfo& component, INetManager& netManager,
                                       Clock clock)
    : RtpAudioReceiverMetrics(registry, labels),
      name_(component.name + L".Receiver"),
      log_(ProcessDebugLog()),
      registry_(registry),
      clock_(clock != nullptr ? clock : &SteadyMicroseconds),
      netManager_(netManager),
      queue_(component) {
  logOn_ = ReceiverSwitch(log_, name_, L"Log");
  stateOn_ = ReceiverSwitch(log_, name_, L"State");
  traceOn_ = ReceiverSwitch(log_, name_, L"Trace");
  rtpIoOn_ = ReceiverSwitch(log_, name_, L"RtpIo");
  // On unless the log answers 1 for `RtpStreams`; having no log leaves it on as well, so
  // SetInputState still makes its note.
  streamLogOn_ = !log_ || log_->GetLogStreamState(L"RtpStreams") != 1;
  // Metrics are not needed for audio: a failure to set them up is logged and the receiver is still
  // constructed.
  try {
    InitMetrics();
  } catch (const std::exception& e) {
    if (log_)
      log_->LogRecord(
          wstring_format(L"RtpStretchReceiver exception: %ls", text::UTF8_UTF16(e.what()).c_str()),
          0);
  }
  // Both writers are built once and kept, so a push need not wrap a lambda for each packet. They
  // carry no packet themselves: WritePcm finds its source in pushing_, WriteDecoded in
  // decodeBuffer_, and both add pushedBefore_, so they make sense only during a push.
  writer_ = [this](float* destination, const media::SampleCounter& frames,
                   const media::SampleCounter& offset, dsp::AudioChannelPlacement placement,
                   std::optional<unsigned int> channel) {
    WritePcm(destination, frames, offset, placement, channel);
  };
  decodedWriter_ = [this](float* destination, const media::SampleCounter& frames,
                          const media::SampleCounter& offset, dsp::AudioChannelPlacement placement,
                          std::optional<unsigned int> channel) {
    WriteDecoded(destination, frames, offset, placement, channel);
  };
  // From here on the queue drives the receiver: it delivers packets and gaps, asks whether a gap
  // may still be waited for, and reports jumps in the stream. The callbacks hold a plain `this`,
  // which is valid as long as the queue remains a member.
  queue_.SetPopPacketCallback([this](std::unique_ptr<Packet>& packet) { OnPopPacket(packet); });
  queue_.SetGapCheck([this] { return MayWaitForGap(); });
  queue_.SubscribeEvents([this](RtpInQueueEvent event) { OnQueueEvent(event); });
}

RtpStretchReceiver::~RtpStretchReceiver() {
  // Named with its class because virtual dispatch reaches no derived version during destruction.
  // The two handlers are cleared only after the transport and the queue are shut down, since
  // SetInputState and OnQueueEvent read them while packets flow.
  RtpStretchReceiver::Deinit();
  eventHandler_ = nullptr;
  queueObserver_ = nullptr;
}

// May be called again on a running receiver: it shuts down the old transport and queue, clears
// what was measured on the old stream, and then derives all sizes before it builds anything from
// them.
ErrInfo RtpStretchReceiver::Init(const RtpStretchReceiverInfo& info) {
  ErrInfo err("RtpStretchReceiver::Init", __FILE__, __LINE__);
  Deinit();
  state_.store(Undetermined);
  // The timeout counts from here, so a stream that has not yet delivered a packet is reported lost
  // after kInputTimeoutUs and not at the first pull.
  lastPacketUs_.store(Now());
  position_.store(0);
  zeroPacket_.reset();
  renderer_.reset();
  missing_ = 0;
  nextTimestamp_.reset();
  lastFrames_ = 0;
  refusalLogged_ = false;
  config_ = info;
  const std::wstring transport = config_.GetTransportDescriptionString();
  streamOkText_ = wstring_format(L"%ls: RTP STREAM OK (%ls)", name_.c_str(), transport.c_str());
  streamErrorText_ =
      wstring_format(L"%ls: RTP STREAM ERROR (%ls)", name_.c_str(), transport.c_str());

  const media::AudioFormat& format = info.audioFormat;
  expectedType_ = IRtpIo::AudioFormatToPayloadType(format, info.payloadProtocolVersion);
  const RtpPayloadType standard = RtpHeader::ConvertToStandard(expectedType_);
  // An open type says nothing about the format, so the configured format itself has to be valid.
  // For a fixed type it is the format its number stands for that counts.
  if (IsOpenPayloadType(standard)) {
    expectedUsable_ = format.IsValidAudioFormat();
  } else {
    const auto described = IRtpIo::PayloadTypeToAudioFormat(expectedType_);
    expectedUsable_ = described && described->IsValidAudioFormat();
  }
  const bool pcm = media::IsPcmAudioType(format.GetCodecType());
  const bool compressed = media::IsCompressedAudioType(format.GetCodecType());
  // With a transportOption the payload number says nothing about the coding, so the codec type
  // decides alone and only compressed audio gets a kind. Otherwise number and codec type must
  // agree: a PCM number with a compressed format ends as Kind::None, and PushSamples then takes no
  // audio from its packets.
  if (info.transportOption.has_value())
    kind_ = compressed ? Kind::Compressed : Kind::None;
  else if (IsCompressedPayloadType(standard))
    kind_ = compressed ? Kind::Compressed : Kind::None;
  else if (IsPcmPayloadType(standard))
    kind_ = pcm ? Kind::Pcm : Kind::None;
  else
    kind_ = Kind::None;
  keepFragments_ = compressed && ReassemblesFragments(format.GetCodecType());
  payloadFormat_ = RtpAudioPacketView::PayloadFormat(format);
  // Copies of the stream's format with only the sample type changed. AttachDestination uses them
  // to describe the memory the stretch buffer offers, and the planar one also shapes pullBuffer_.
  for (auto [type, slot] : {std::pair{media::AudioCodecType::PCM32Float, &interleavedFloat_},
                            std::pair{media::AudioCodecType::PCM32FloatP, &planarFloat_}}) {
    auto floats = format.Clone();
    floats->SetCodecType(type);
    *slot = std::move(floats);
  }
  // One slot per channel, null between uses: WritePcm and WriteDecoded set just the slot they are
  // about to fill and clear it again.
  channelPointers_.assign(format.GetNumberOfChannels(), nullptr);

  // A packet that arrives within the receive delay is played whatever its
  // order: the window of early packets spans the delay.
  const auto [delayMs, delayMaxMs] = DelaysOf(info);
  const std::uint32_t rate = format.GetSampleFrequency();
  // Two different limits: pieceFrames_ is the most that one push may carry, bufferFrames_ the
  // longest packet that is accepted at all.
  pieceFrames_ = FramesIn(delayMs, rate);
  // The max covers a configured maximum below the delay: 10 ms of delay and a maximum of 5 ms at
  // 48000 Hz give 480 frames, not 240.
  bufferFrames_ = FramesIn(std::max(delayMs, delayMaxMs), rate);
  packetFrames_ = PacketFramesOf(info);
  // A copy, so that the raised slot count reaches the queue and InitCompressed while config_ keeps
  // the caller's value. A delay of 60 ms at 48000 Hz in packets of 48 frames needs 2880 / 48 = 60
  // slots: a configured 32 becomes 60, unless kMaxReorderWindow is lower.
  RtpStretchReceiverInfo sized = info;
  sized.inQueue.slotCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      std::max<std::uint64_t>(info.inQueue.slotCount, PacketsIn(delayMs, rate, packetFrames_)),
      kMaxReorderWindow));
  // Room for twice the maximum delay, doubled in 64 bits so that it cannot wrap. A maximum of 100
  // ms at 48000 Hz with packets of 48 frames gives 9600 / 48 = 200 packets, each counted with
  // kBytesPerDatagram, up to the cap.
  receiveBufferBytes_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      PacketsIn(2 * std::uint64_t{delayMaxMs}, rate, packetFrames_) * kBytesPerDatagram,
      kMaxReceiveBufferBytes));
  queue_.Init(sized.inQueue);

  // Everything a packet meets is built before the transport opens: the
  // first packet may arrive on the socket thread at once.
  if (ErrInfo e = _initStretchBuffer(info); !e.IsOk()) return e;
  if (compressed) {
    if (ErrInfo e = InitCompressed(sized); !e.IsOk()) {
      // The queue is already running here, so it is shut down before the error goes up; no
      // transport will open to feed it.
      Deinit();
      return e;
    }
  }
  // Only PCM fills its gaps in this class. For a coded stream zeroPacket_ stays empty, which also
  // keeps OnPopPacket and RefusePacket from counting missing packets.
  if (kind_ == Kind::Pcm) MakeZeroPacket();
  if (ErrInfo e = _initTransport(info); !e.IsOk()) return e;
  return err;
}

// Builds the coded part of the path: renderer, decode buffer, decoder, and last the renderer's
// handler. By the time the handler is in place, everything PushCompressed uses exists.
ErrInfo RtpStretchReceiver::InitCompressed(const RtpStretchReceiverInfo& info) {
  ErrInfo err("RtpStretchReceiver::Init", __FILE__, __LINE__);
  const media::AudioFormat& format = info.audioFormat;
  const std::wstring& codec = media::AudioCodecTypeToName(format.GetCodecType());
  // Without a renderer (MPEG and the other types no packet of this system
  // carries) or a packet length the receive path cannot be completed: the
  // stream is refused rather than opened deaf.
  renderer_ = CreateRtpPacketRenderer(info);
  if (!renderer_)
    return err.StrError(wstring_format(L"Init: no packet renderer for %ls", codec.c_str()));
  const std::optional<std::uint32_t> samples = info.CalculatePacketSizeSamples();
  if (!samples || *samples == 0)
    return err.StrError(
        wstring_format(L"Init: packet length of %ls cannot be determined", codec.c_str()));
  auto decoded = format.Clone();
  // The layout follows the type of the stretch buffer, so PushCompressed can hand over the decoded
  // audio as it is.
  decoded->SetCodecType(info.Type == StretchBufferType::Channels
                            ? media::AudioCodecType::PCM32FloatP
                            : media::AudioCodecType::PCM32Float);
  decodeBuffer_ = media::AudioBuffer::Allocate(media::AudioBuffer::FormatPtr(std::move(decoded)),
                                               media::SampleCounter(*samples));
  if (!decodeBuffer_) return err.StrError(L"Init: decode buffer not made");
  // Kept as the capacity of decodeBuffer_: PushCompressed compares each frame with it before the
  // decoder may write.
  decodeFrames_ = *samples;
  if (ErrInfo e = _initDecoder(format); !e.IsOk()) return e;
  // Closes the loop: what the renderer gets in OnPopPacket comes back here when it is ready for
  // decoding and is pushed at once. The answer is the number of frames pushed, 0 for a null
  // packet.
  if (ErrInfo e = renderer_->Init([this](std::unique_ptr<Packet> packet) -> media::SampleCounter {
        return packet ? PushToBuffers(*packet) : 0;
      });
      !e.IsOk())
    return e;
  return err;
}

ErrInfo RtpStretchReceiver::_initStretchBuffer(const RtpStretchReceiverInfo& info) {
  ErrInfo err("RtpStretchReceiver::_initStretchBuffer", __FILE__, __LINE__);
  StretchBufferContext context = info;
  // Writes through the references that the two calls return. The delays have to be the ones from
  // which Init derived pieceFrames_ and bufferFrames_, or the piece size and the length check
  // would not fit this buffer.
  std::tie(context.TargetDelayMs(), context.BufferSizeMs()) = DelaysOf(info);
  context.LogEnabled = logOn_;
  context.LogExtraEnabled = stateOn_;
  context.LogIoRatioEnabled = traceOn_;
  const auto scheme = static_cast<unsigned>(info.syncScheme);
  // Schemes 0 and 1 do not measure, 2 and 3 do. From 4 on the bit of value 4 decides: 4 to 7 do
  // not measure, 8 would.
  context.MeasureIoRate = scheme > 1 && (scheme & 4u) == 0;
  // RecvAudioChan asks for the async interface, so a stream whose channels are pulled one by one
  // has to be set up with the type Channels.
  if (info.Type == StretchBufferType::Channels)
    stretch_ = Media::StretchBufferFactory::CreateAndInitAsyncStretchBuffer(registry_, context);
  else
    stretch_ = Media::StretchBufferFactory::CreateAndInitSyncStretchBuffer(registry_, context);
  if (!stretch_)
    return err.StrError(
        L"Can't create stretch buffer. CreateAndInitSyncStretchBuffer returned null");
  stretchMetrics_.reset();
  // Made after the buffer, since it gets a plain pointer to it. If this throws, stretchMetrics_
  // stays empty and audio still runs, which is why its users test it first.
  try {
    stretchMetrics_ = std::make_unique<RtpStretchBufferMetrics>(
        registry_, metrics::Labels{metrics::MakeLabelDeviceId(info.Name)},
        text::UTF16_UTF8(name_ + L".StretchBuffer"), context, stretch_.get());
  } catch (const std::exception& e) {
    if (log_)
      log_->LogRecord(
          wstring_format(L"RtpStretchReceiver exception: %ls", text::UTF8_UTF16(e.what()).c_str()),
          0);
  }
  // Held weakly, so the buffer's callback neither keeps the log alive nor writes to one that is
  // gone.
  std::weak_ptr<IDebugLog> log = log_;
  stretch_->SetBufferLogCallback([log](const std::wstring& text) {
    if (auto l = log.lock()) l->LogRecord(std::wstring_view(text), 0);
  });
  return err;
}

// Opens either the pipe or the sockets, never both; Init calls it last because packets may arrive
// before it returns.
ErrInfo RtpStretchReceiver::_initTransport(const RtpStretchReceiverInfo& info) {
  ErrInfo err("RtpStretchReceiver::_initTransport", __FILE__, __LINE__);
  const RtpTransportInfo& transport = info.transport;
  if (transport.viaPacketPipe) {
    // A pipe without a manager or a name is no error: Init succeeds, and no packets come in.
    if (transport.pipeManager == nullptr || transport.pipeName.empty()) return err;
    // The object's address serves as its key at the pipe. ClosePipe has to release with the same
    // value.
    const auto user = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    pipe_ = transport.pipeManager->GetPipe(transport.pipeName, user);
    if (pipe_) pipe_->AddReceiver(user, this);
    return err;
  }
  ClosePipe();
  unsigned opened = 0;
  INetManager* manager = &netManager_;
  for (unsigned index = 0; index < 2; ++index) {
    if (sockets_[index]) {
      sockets_[index]->Close();
      sockets_[index].reset();
    }
    // Index 0 is the main address, index 1 the redundant one. An unset address is skipped, so a
    // stream may run on either of them alone.
    const SockAddr& address = index == 0 ? transport.addr : transport.addr2;
    if (!address.IsSet()) continue;
    if (log_)
      log_->LogRecord(
          wstring_format(L"%ls: Init: RTP %ls input #%u at %ls, delay=%d, delay_max=%d",
                         name_.c_str(),
                         media::AudioCodecTypeToName(info.audioFormat.GetCodecType()).c_str(),
                         index, address.ToString().c_str(), int(transport.recvDelayMs),
                         int(transport.recvDelayMaxMs)),
          2);
    sockets_[index] = info.selfReopening ? CreateUdpSockAuto(*manager) : CreateUdpSock(*manager);
    if (sockets_[index]) {
      UdpSockInfo socket;
      socket.RecvAddr = address;
      socket.MaxDatagramSize = kDatagramBytes;
      socket.LoadFactor = 1000;
      // A weak reference, so the socket does not keep the receiver alive. The receiver must
      // already be owned by a shared_ptr when Init runs, or this pointer is empty.
      socket.Receiver = weak_from_this();
      socket.SyncSend = true;
      socket.QueueSize = 100;
      socket.WaitWhenBlocked = true;
      socket.ReceiveBufferBytes = receiveBufferBytes_;
      // A failed open reports itself; a self-reopening socket keeps trying.
      (void)sockets_[index]->Open(socket);
      // The second socket is created with the manager the first one reports, not with the one
      // given to the constructor.
      manager = &sockets_[index]->GetNetManager();
    }
    // Counts the addresses that are set, whatever became of the open, so the error below is for a
    // stream without any address.
    ++opened;
  }
  if (opened == 0) {
    Deinit();
    return err.StrError(L"Can't initialize RTP receiver. None of sockets could be opened");
  }
  return err;
}

ErrInfo RtpStretchReceiver::_initDecoder(const media::AudioFormat& format) {
  ErrInfo err("RtpStretchReceiver::_initDecoder", __FILE__, __LINE__);
  const std::wstring& codec = media::AudioCodecTypeToName(format.GetCodecType());
  // Logs and returns the same text; `text` must hold exactly one %ls, which takes the codec name.
  const auto fail = [&](const wchar_t* text) {
    const std::wstring message = wstring_format(text, codec.c_str());
    if (log_)
      log_->LogRecord(
          wstring_format(L"RtpStretchReceiver \"%ls\": %ls", name_.c_str(), message.c_str()), 0);
    return err.StrError(message);
  };
  // Dropped first and again on each failure, so decoder_ is either set up or empty; when it is
  // empty, PushCompressed does nothing.
  decoder_.reset();
  try {
    decoder_ = media::CreateAudioStreamDecoderSync(format.GetCodecType());
    if (!decoder_) return fail(L"Init: Can't create Decoder %ls");
    if (!decoder_->Setup(format)) {
      decoder_.reset();
      return fail(L"Init: Decoder %ls setup failed");
    }
  } catch (const std::exception& e) {
    decoder_.reset();
    return err.StrError(text::UTF8_UTF16(e.what()));
  }
  return err;
}

void RtpStretchReceiver::ClosePipe() {
  // The key must match the one used in _initTransport. A second call finds no pipe and does
  // nothing.
  if (pipe_) pipe_->Release(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)));
  pipe_.reset();
}

// Closes the sources before the queue, so that no packet is pushed into a queue already shut down.
// The stretch buffer and its metrics stay until the next Init replaces them, so a pull after
// Deinit still finds them.
void RtpStretchReceiver::Deinit() {
  for (auto& socket : sockets_) {
    if (socket) socket->Close();
    socket.reset();
  }
  ClosePipe();
  queue_.Deinit();
  decodeBuffer_.reset();
  pullBuffer_.reset();
  if (decoder_) decoder_->Reset();
}

void RtpStretchReceiver::OnDatagramReceived(IUdpSock* sock, std::unique_ptr<Packet> packet,
                                            const SockAddr& /*from*/) {
  // Index 1 needs a clear match: a socket that matches neither, or both, counts as the main path.
  // The index only sorts the metrics, since packets of both paths go into the same queue.
  const bool redundant = sockets_[1] && sock == sockets_[1]->GetUdpSockPtr() &&
                         !(sockets_[0] && sock == sockets_[0]->GetUdpSockPtr());
  OnPacket(redundant ? 1 : 0, std::move(packet));
}

// Nothing is done per error: a path that stays silent shows up through the input timeout in
// CheckTimeout.
void RtpStretchReceiver::OnError(IUdpSock* /*sock*/, ErrInfo /*err*/) {}

void RtpStretchReceiver::OnDataReceived(std::unique_ptr<Packet>& packet) {
  // Pipe packets count as the main path. The packet is moved out, which leaves the caller's
  // pointer empty.
  OnPacket(0, std::move(packet));
}

void RtpStretchReceiver::OnPacket(unsigned int index, std::unique_ptr<Packet> packet) {
  if (!packet) return;
  OnMetricsPacketReceived(index, packet->GetDataSize());
  // The trim comes first because Accepts reads the second byte without checking the size. A
  // well-formed packet of another payload type is dropped without being counted as malformed.
  if (!TrimToRtpPayload(*packet, keepFragments_))
    OnMetricsMalformedPacket(index);
  else if (Accepts(*packet))
    queue_.PushPacket(std::move(packet));
  OnMetricsPacketReceivedCompleted(index);
}

bool RtpStretchReceiver::Accepts(const Packet& packet) const {
  // The second byte of an RTP header holds the marker bit above the 7 bits of payload type. The
  // mask removes the marker, so 0x60 and 0xE0 are both type 96.
  const std::uint8_t byte1 = packet.GetDataPtr()[1];
  // Here the configured number alone decides; expectedUsable_ and expectedType_ are not asked.
  if (config_.transportOption.has_value())
    return (byte1 & 0x7Fu) == (*config_.transportOption & 0x7Fu);
  return expectedUsable_ && static_cast<RtpPayloadType>(byte1 & 0x7Fu) == expectedType_;
}

// Prepares one packet of silence that PushSilence reuses for each gap, so filling a gap allocates
// no packet. Without a PCM frame size there is no such packet, and gaps are not counted.
void RtpStretchReceiver::MakeZeroPacket() {
  frameBytes_ = PcmFrameBytes(config_.audioFormat);
  if (frameBytes_ == 0) return;
  const std::uint32_t block = std::min(config_.GetMaxRtpBlockLengthBytes(), kMaxZeroPayloadBytes);
  // At least one frame, even if the block is smaller than that. A block of 1440 bytes with frames
  // of 6 gives 240; a buffer of 96 frames then brings it down to 96.
  zeroFrames_ = std::max(block / frameBytes_, 1u);
  // Silence is pushed as packets are: none longer than the buffer holds.
  if (bufferFrames_ != 0) zeroFrames_ = std::min(zeroFrames_, bufferFrames_);
  zeroPacket_ = std::make_unique<Packet>(RtpHeader::kSize + zeroFrames_ * frameBytes_);
  zeroPacket_->SetDataSize(RtpHeader::kSize + zeroFrames_ * frameBytes_);
  std::fill_n(zeroPacket_->GetDataPtr(), zeroPacket_->GetDataSize(), std::uint8_t{0});
  RtpHeader& header = RtpHeader::Over(zeroPacket_->GetDataPtr());
  header.Clear(2);
  header.SetPayloadType(expectedType_);
}

// Called by the queue for each place in the sequence, with null where a packet is missing. A null
// touches neither lastPacketUs_ nor the state, so gaps alone cannot keep a dead stream marked as
// running.
void RtpStretchReceiver::OnPopPacket(std::unique_ptr<Packet>& packet) {
  if (packet) {
    lastPacketUs_.store(Now());
    SetInputState(Ok);
    if (renderer_) {
      (void)renderer_->Process(std::move(packet));
    } else {
      // The silence has to go in before the packet, because the stretch buffer takes audio in
      // playing order.
      if (missing_ != 0) FillGapBefore(*packet);
      const media::SampleCounter n = PushToBuffers(*packet);
      // A refused packet gives 0 and leaves nextTimestamp_ at the end of the last packet pushed,
      // so the next distance is measured from there. The sum wraps at 32 bits just as RTP
      // timestamps do.
      if (n > 0) {
        lastFrames_ = static_cast<std::uint32_t>(n);
        nextTimestamp_ = RtpHeader::Over(packet->GetDataPtr()).Timestamp() + lastFrames_;
      }
      packet.reset();
    }
    return;
  }
  if (renderer_)
    (void)renderer_->Process(nullptr);
  else if (zeroPacket_)
    ++missing_;  // filled when the next packet shows how long the gap is
}

void RtpStretchReceiver::FillGapBefore(const Packet& next) {
  // The queue hands over the packet after a gap in the same call as the
  // gap, so the silence is in place as soon as it would have been.
  const std::uint64_t missing = std::exchange(missing_, 0);
  std::uint64_t frames = 0;
  if (nextTimestamp_) {
    // Unsigned subtraction stays right across the wrap: from 0xFFFFFFF0 to 0x20 is 48. A timestamp
    // that lies behind gives a huge distance, which the limit below turns down.
    const std::uint32_t distance = RtpHeader::Over(next.GetDataPtr()).Timestamp() - *nextTimestamp_;
    // The last packet's length counts too, so a sender with longer packets than configured still
    // has its distance believed.
    const std::uint32_t largest = packetFrames_ != 0 ? std::max(packetFrames_, lastFrames_)
                                                     : std::max(zeroFrames_, lastFrames_);
    // The distance is used only if the missing packets could have spanned it: with two missing and
    // packets of 48 frames, 96 is taken, while 97 falls back to the packet length.
    if (distance != 0 && distance <= missing * largest) frames = distance;
  }
  // Timestamps that do not count frames leave the stream's packet length.
  if (frames == 0) frames = missing * (packetFrames_ != 0 ? packetFrames_ : lastFrames_);
  // Spreads the frames over the missing packets without losing one to rounding: 100 frames over 3
  // packets become 33, 33 and 34. OnPopPacket calls this method only with a count above 0, so the
  // divisor is not zero.
  for (std::uint64_t k = 0; k < missing; ++k)
    PushSilence(frames * (k + 1) / missing - frames * k / missing);
}

void RtpStretchReceiver::PushSilence(std::uint64_t frames) {
  // Goes in portions of zeroFrames_: 500 frames with a limit of 240 become 240, 240 and 20. The
  // count drops whatever the push returns, so the loop ends even when nothing is taken.
  while (frames != 0 && zeroPacket_ && zeroFrames_ != 0) {
    const auto now = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, zeroFrames_));
    // The data size alone sets the length of this silence; the bytes behind it stay zero for the
    // next, longer one.
    zeroPacket_->SetDataSize(RtpHeader::kSize + now * frameBytes_);
    PushToBuffers(*zeroPacket_);
    frames -= now;
  }
}

bool RtpStretchReceiver::MayWaitForGap() const {
  // Waiting costs nothing while the buffer still holds the mixer's next
  // pull; once it does not, that pull would find it dry, and a packet still
  // missing then comes too late to be played.
  if (!stretch_) return false;
  // A relaxed read is enough: the number is only compared here and guards no other data.
  return stretch_->GetNumElems() >=
         media::SampleCounter(pullFrames_.load(std::memory_order_relaxed));
}

void RtpStretchReceiver::OnQueueEvent(RtpInQueueEvent event) {
  if (queueObserver_) queueObserver_(event);
  switch (event) {
    case RtpInQueueEvent::FarBehind:
    case RtpInQueueEvent::FarAhead:
      // After a jump the old timeline is void. A gap count or timestamp kept from before it would
      // put silence between packets that do not belong together, and the renderer is reset for the
      // same reason.
      position_.store(0);
      missing_ = 0;
      nextTimestamp_.reset();
      if (renderer_) renderer_->Reset();
      OnMetricsStreamReset();
      if (stretch_) stretch_->OnSyncError();
      break;
    // Only counted here; the silence for the missing packet is handled through OnPopPacket.
    case RtpInQueueEvent::EmptyDelivered:
      if (stretchMetrics_) stretchMetrics_->OnMetricsDropPacket();
      OnMetricsDropPacket();
      break;
    default:
      break;
  }
}

// The one way into the stretch buffer for packets, decoded frames and silence alike, so that
// position_ and the decoding metrics cover them all.
media::SampleCounter RtpStretchReceiver::PushToBuffers(Packet& packet) {
  const int rate = int(config_.audioFormat.GetSampleFrequency());
  // Called before position_ moves, so a target learns the position of the packet's first frame.
  for (ISyncTarget* target : targets_)
    target->OnSync(this, static_cast<long long>(position_.load()), rate);
  OnMetricsDecodingStarted();
  const media::SampleCounter n = PushSamples(packet);
  // A refused packet returns 0 and leaves the position where it was.
  position_.fetch_add(static_cast<std::uint32_t>(n));
  // Reported as the microseconds of audio pushed: 48 frames at 48000 Hz are 1000. A rate of 0
  // reports 0 instead of dividing by it.
  OnMetricsDecodingCompleted(
      rate > 0 ? static_cast<unsigned>(static_cast<long long>(n) * 1000000 / rate) : 0);
  return n;
}

// Spares the clock read when there are no buffer metrics. The 0 is not used then, since the
// callers test stretchMetrics_ again before they report.
long long RtpStretchReceiver::MetricsNow() const { return stretchMetrics_ ? Now() : 0; }

media::SampleCounter RtpStretchReceiver::PushSamples(Packet& packet) {
  if (!stretch_) return 0;
  const RtpPacketView view(packet);
  switch (kind_) {
    case Kind::Pcm:
      return PushPcm(view);
    case Kind::Compressed:
      return PushCompressed(view);
    // Kind::None ends here: no audio, and no refusal is counted either.
    default:
      return 0;
  }
}

media::SampleCounter RtpStretchReceiver::PushPcm(const RtpPacketView& view) {
  const long long start = MetricsNow();
  RtpAudioDepacketizerPcm depacketizer(view, config_, payloadFormat_);
  const media::SampleCounter n = depacketizer.GetNumOfSamples();
  // Both refusals come before the push, so a refused packet leaves the stretch buffer untouched.
  if (n <= 0) {
    RefusePacket(view, Refusal::NoWholeFrame, n);
    return 0;
  }
  if (LongerThanTheBuffer(n)) {
    RefusePacket(view, Refusal::LongerThanTheBuffer, n);
    return 0;
  }
  // The writer's signature has no place for the packet, so it is lent to WritePcm through
  // pushing_. The depacketizer lives on this stack, so the pointer must be cleared before the
  // return, and PushData has to be done with the writer when it comes back.
  pushing_ = &depacketizer;
  const bool ok = PushInPieces(writer_, n);
  pushing_ = nullptr;
  if (stretchMetrics_) stretchMetrics_->OnMetricsPush(start, ok);
  // The length is returned even if the buffer did not take it all, so position_ and nextTimestamp_
  // follow the stream and not the state of the buffer.
  return n;
}

bool RtpStretchReceiver::PushInPieces(const Media::StretchBufferProducer& writer,
                                      media::SampleCounter frames) {
  // The plain FIFO admits no push beyond its target delay: a longer block
  // goes in piece by piece, as every kind then takes it.
  const media::SampleCounter piece = pieceFrames_ != 0 ? pieceFrames_ : frames;
  bool ok = true;
  // The counter is a member because the writers add it to their offset to find the current piece.
  // 500 frames in pieces of 192 go as 192, 192 and 116. PushData stands before `&& ok`, so a
  // failed piece does not stop the ones after it.
  for (pushedBefore_ = 0; pushedBefore_ < frames; pushedBefore_ += piece)
    ok = stretch_->PushData(writer, std::min(piece, frames - pushedBefore_)) && ok;
  pushedBefore_ = 0;
  return ok;
}

bool RtpStretchReceiver::LongerThanTheBuffer(media::SampleCounter frames) const {
  // A size of 0 means the limit is unknown, and then no packet is too long.
  return bufferFrames_ != 0 && frames > media::SampleCounter(bufferFrames_);
}

// Where PushPcm and PushCompressed turn a packet down: it counts the loss in both metrics and
// books the packet's time as missing, so the audio after it does not move forward.
void RtpStretchReceiver::RefusePacket(const RtpPacketView& view, Refusal why,
                                      media::SampleCounter frames) {
  if (stretchMetrics_) stretchMetrics_->OnMetricsDropPacket();
  OnMetricsDropPacket();
  // Its time is kept as a lost packet's: silence once the next one shows
  // how long (no more than the window of early packets spans).
  if (zeroPacket_ && missing_ < queue_.GetInfo().slotCount) ++missing_;
  // One record per Init; further refusals only raise the counters, which keeps a steadily wrong
  // stream from flooding the log.
  if (refusalLogged_ || !log_) return;
  refusalLogged_ = true;
  const media::AudioFormat& format = config_.audioFormat;
  const std::wstring& codec = media::AudioCodecTypeToName(format.GetCodecType());
  std::wstring what;
  switch (why) {
    case Refusal::NoWholeFrame:
      what = wstring_format(L"not readable whole as %ls frames of %u channels", codec.c_str(),
                            format.GetNumberOfChannels());
      break;
    case Refusal::NotAFrame:
      what =
          wstring_format(L"no frame of the stream's %ls (%lld frames read, a frame holds 1 to %u)",
                         codec.c_str(), static_cast<long long>(frames), decodeFrames_);
      break;
    case Refusal::LongerThanTheBuffer:
      what = wstring_format(L"%lld frames, longer than the receive buffer holds (%u)",
                            static_cast<long long>(frames), bufferFrames_);
      break;
  }
  log_->LogRecord(wstring_format(L"%ls: RTP packet of %u payload bytes dropped: %ls; every such "
                                 L"packet of the stream is counted in \"dropped_packets\"",
                                 name_.c_str(), view.PayloadSize(), what.c_str()),
                  0);
}

// Called back from within PushData to fill the buffer's own memory straight from the packet. If
// the packet's channel count differs from the stream's, it writes nothing.
void RtpStretchReceiver::WritePcm(float* destination, const media::SampleCounter& frames,
                                  const media::SampleCounter& offset,
                                  dsp::AudioChannelPlacement placement,
                                  std::optional<unsigned int> channel) {
  RtpAudioDepacketizerPcm* packet = pushing_;
  const unsigned channels = config_.audioFormat.GetNumberOfChannels();
  if (packet == nullptr || destination == nullptr || frames <= 0 ||
      packet->GetNumOfChannels() != channels)
    return;
  // `offset` counts within the current piece, so the pieces already pushed are added: after 192
  // frames an offset of 10 means frame 202 of the packet.
  const media::SampleCounter from = pushedBefore_ + offset;
  // With one channel both layouts are the same, so mono takes the simpler way whatever the
  // placement.
  if (placement == dsp::AudioChannelPlacement::Interleaved || channels == 1) {
    media::AudioBufferPtr target = AttachDestination(destination, frames, placement);
    if (target) packet->GetFrameFromRtpPacket(*target, frames, from, 0);
    return;
  }
  if (!channel || *channel >= channels) return;
  // Planar memory is filled one channel per call. Only the wanted slot is set, the others remain
  // null, and it is cleared afterwards because the pointer is good for this call only.
  channelPointers_[*channel] = destination;
  packet->GetFrameFromRtpPacket(channelPointers_.data(), channels, frames, from, 0);
  channelPointers_[*channel] = nullptr;
}

// Puts a buffer object around memory that belongs to the stretch buffer, so the result must not be
// kept beyond the writer's call.
media::AudioBufferPtr RtpStretchReceiver::AttachDestination(
    float* destination, const media::SampleCounter& frames,
    dsp::AudioChannelPlacement placement) const {
  const bool interleaved = placement == dsp::AudioChannelPlacement::Interleaved;
  // The size covers all channels: 48 frames of 2 channels are 48 * 2 * 4 = 384 bytes.
  const auto bytes =
      static_cast<unsigned int>(frames * config_.audioFormat.GetNumberOfChannels() * sizeof(float));
  return media::AudioBuffer::AllocateAndAttachMemory(interleaved ? interleavedFloat_ : planarFloat_,
                                                     static_cast<void*>(destination), bytes, 0u);
}

media::SampleCounter RtpStretchReceiver::PushCompressed(const RtpPacketView& view) {
  if (!decoder_ || !decodeBuffer_) return 0;
  const long long start = MetricsNow();
  RtpAudioDepacketizerCompressed depacketizer(view, config_, decoder_);
  // The checks below rely on their order: the length must fit, then the buffer is set to it, and
  // only then may the decoder write. It has to deliver exactly n frames, or the packet is not
  // pushed.
  const media::SampleCounter n = depacketizer.GetNumOfSamples();
  if (LongerThanTheBuffer(n)) {
    RefusePacket(view, Refusal::LongerThanTheBuffer, n);
    return 0;
  }
  // A frame longer than one packet of the stream would overrun the decode
  // buffer: such a frame is not this stream's.
  if (n <= 0 || n > media::SampleCounter(decodeFrames_) ||
      !decodeBuffer_->SetPcmSampleSize(n, false) ||
      depacketizer.GetFrameFromRtpPacket(*decodeBuffer_, n, 0, 0) != n) {
    // A header alone stands for a frame lost on the way (which Opus
    // conceals, the others cannot): that loss is counted where it happened.
    if (view.PayloadSize() != 0) RefusePacket(view, Refusal::NotAFrame, n);
    return 0;
  }
  // A frame within the target delay goes in whole; a longer one is cut by PushInPieces and read
  // back through WriteDecoded. A pieceFrames_ of 0 sets no limit.
  const bool ok = n <= media::SampleCounter(pieceFrames_) || pieceFrames_ == 0
                      ? stretch_->PushData(*decodeBuffer_)
                      : PushInPieces(decodedWriter_, n);
  if (stretchMetrics_) stretchMetrics_->OnMetricsPush(start, ok);
  return n;
}

// Does for decoded audio what WritePcm does for packets, with decodeBuffer_ as the source. That
// buffer must stay unchanged until the last piece is pushed.
void RtpStretchReceiver::WriteDecoded(float* destination, const media::SampleCounter& frames,
                                      const media::SampleCounter& offset,
                                      dsp::AudioChannelPlacement placement,
                                      std::optional<unsigned int> channel) {
  const unsigned channels = config_.audioFormat.GetNumberOfChannels();
  if (!decodeBuffer_ || destination == nullptr || frames <= 0) return;
  const media::SampleCounter from = pushedBefore_ + offset;
  if (placement == dsp::AudioChannelPlacement::Interleaved || channels == 1) {
    media::AudioBufferPtr target = AttachDestination(destination, frames, placement);
    if (target) target->CopyAudio(*decodeBuffer_, 0, from, frames);
    return;
  }
  if (!channel || *channel >= channels) return;
  channelPointers_[*channel] = destination;
  decodeBuffer_->ScatterAudioFromBuffer(reinterpret_cast<void* const*>(channelPointers_.data()), 32,
                                        true, 0, frames, from);
  channelPointers_[*channel] = nullptr;
}

void RtpStretchReceiver::RecvAudio(media::AudioBuffer& buffer) {
  if (!buffer.IsValidAudioBuffer() || !buffer.IsPcmAudioBuffer()) return;
  // Noted before the pull, because MayWaitForGap weighs the buffer's content against the size of a
  // pull.
  NotePull(buffer.GetNumPcmSamples());
  if (stretch_) {
    const long long start = MetricsNow();
    const bool ok = stretch_->PullData(buffer);
    if (stretchMetrics_) stretchMetrics_->OnMetricsPull(start, ok);
  }
  // Runs even without a stretch buffer, so a pulling mixer also notices a stream that has gone
  // silent.
  CheckTimeout();
}

void RtpStretchReceiver::RecvAudio(const std::vector<float*>& channels,
                                   const media::SampleCounter& frames) {
  if (frames <= 0) return;
  NotePull(frames);
  if (stretch_) {
    // Allocated at the first pull and reused, so later pulls do not allocate. Its size sets the
    // frames per pull until Deinit frees it.
    if (!pullBuffer_) pullBuffer_ = media::AudioBuffer::Allocate(planarFloat_, frames);
    if (pullBuffer_ && pullBuffer_->GetNumPcmSamples() == frames) {
      const long long start = MetricsNow();
      const bool ok = stretch_->PullData(*pullBuffer_);
      if (stretchMetrics_) stretchMetrics_->OnMetricsPull(start, ok);
      // Planar memory holds the channels one after the other: with 48 frames, channel 1 starts at
      // float 48. The loop stops at the smaller of the two channel counts, and a null entry skips
      // its channel.
      const auto* planes = reinterpret_cast<const float*>(pullBuffer_->GetMemoryPtr());
      const std::size_t held = pullBuffer_->GetNumChannels();
      for (std::size_t c = 0; c < held && c < channels.size(); ++c)
        if (channels[c] != nullptr)
          std::copy_n(planes + c * std::size_t(frames), std::size_t(frames), channels[c]);
    }
  }
  CheckTimeout();
}

void RtpStretchReceiver::RecvAudioChan(float* samples, const media::SampleCounter& frames,
                                       unsigned int channel) {
  if (samples == nullptr || frames <= 0) return;
  NotePull(frames);
  // Only the async interface can give out a single channel. Without it, `samples` stays as the
  // caller passed it.
  if (auto* async = dynamic_cast<Media::IAsyncStretchBuffer*>(stretch_.get())) {
    const long long start = MetricsNow();
    const bool ok = async->PullChannelData(channel, samples, frames);
    if (stretchMetrics_) stretchMetrics_->OnMetricsPull(start, ok);
  }
  CheckTimeout();
}

bool RtpStretchReceiver::_GetInputStreamState() {
  // Checked first, so the answer is current even when nobody pulls audio. Before the first packet
  // the state is Undetermined, which also answers false.
  CheckTimeout();
  return state_.load() == Ok;
}

double RtpStretchReceiver::GetIoRatio() const { return stretch_ ? stretch_->GetIoRatio() : 1.0; }

void RtpStretchReceiver::SetIoRatio(double ratio) {
  // Not remembered: a ratio set before Init has made the buffer has no effect on it.
  if (stretch_) stretch_->SetIoRatio(ratio);
}

// Resets the buffer on request from outside. Unlike the jump events in OnQueueEvent, it keeps
// position_, the gap count and the expected timestamp.
void RtpStretchReceiver::OnSyncError() {
  OnMetricsStreamReset();
  if (stretch_) stretch_->OnSyncError();
}

void RtpStretchReceiver::AddTarget(ISyncTarget* target) {
  // Not owned: a target must be taken out with DelTarget before it is destroyed, since
  // PushToBuffers calls the ones in the set at each push.
  if (target != nullptr) targets_.insert(target);
}

ErrInfo RtpStretchReceiver::DelTarget(ISyncTarget* target) {
  ErrInfo err("RtpStretchReceiver::DelTarget", __FILE__, __LINE__);
  if (targets_.erase(target) == 0) return err.StrError(L"Sync target not found");
  return err;
}

void RtpStretchReceiver::CheckTimeout() {
  // lastPacketUs_ is set when a packet leaves the queue, so packets that are received but not
  // accepted do not hold off the timeout. Exactly kInputTimeoutUs without one already counts as
  // lost.
  if (Now() >= lastPacketUs_.load() + kInputTimeoutUs) SetInputState(Error);
}

void RtpStretchReceiver::SetInputState(EInputStreamState state) {
  // Exchange and test are one step, so when two threads report the same change only one of them
  // writes the note and raises the event.
  if (state_.exchange(state) == state) return;
  // Made at Init: the mixer's thread sees the stream time out, and there
  // the record is a realtime note.
  if (streamLogOn_)
    os::WriteNote(log_.get(), 2, state == Ok ? streamOkText_ : streamErrorText_, {});
  if (eventHandler_)
    eventHandler_(state == Ok ? RtpStretchReceiverEvent::StreamOk
                              : RtpStretchReceiverEvent::StreamLost);
}

bool RtpStretchReceiver::CollectStatistics(std::wostringstream& out) {
  // The return value speaks for the receiver's own metrics alone; the buffer's lines are added to
  // the text without changing it.
  const bool reported = RtpAudioReceiverMetrics::CollectStatistics(out);
  if (stretchMetrics_ && stateOn_) {
    stretchMetrics_->CollectStatistics(out);
    // Logs what has been gathered so far, before the stretch buffer adds its own part below.
    if (log_) log_->LogRecord(out.str());
  }
  if (stretch_) stretch_->CollectStatistics(out);
  return reported;
}

}  // namespace Network
