#pragma once
// The receive side of the device's RTP stream set. It listens on the
// stream's main and redundant UDP sockets (or on a packet pipe of the
// server link), keeps only packets of the stream's payload type, puts them
// in order with its input queue, turns each into samples (PCM straight
// from the packet, compressed frames through the renderer and decoder) and
// pushes them into a stretch buffer, out of which the mixer pulls one block
// per cycle. It watches the input: no packet in order for one second makes
// the stream lost (reported when somebody pulls), the next one makes it OK
// again. It is also a media clock whose position is the frames pushed.
//
// Datagrams are read as any conformant sender writes them (contributing
// sources, header extensions and padding are skipped); one that is no RTP
// packet of version 2, or whose lengths do not fit, is dropped and counted.
// A packet's payload is played whole or not at all: one that holds no whole
// frame of the stream, that its decoder cannot read, or that is longer than
// the maximum receive delay (which no stretch buffer holds whole), is
// dropped, counted with the dropped packets and said in the log once per
// stream; a longer one than the receive delay (or a decoded frame) goes into
// the buffer in pieces of that delay.
// The queue's window of early packets spans the receive delay, and a
// missing packet is waited for while the stretch buffer still holds the
// mixer's next pull; it then leaves silence as long as the gap in the
// timestamps (or the stream's packet length). The UDP sockets' receive
// buffers hold twice the maximum delay of datagrams, so that a burst after
// a stall reaches the queue whole.
//
//   auto rx = std::make_shared<RtpStretchReceiver>(registry, labels, {L"Rtp"}, net);
//   rx->SetEventHandler([](RtpStretchReceiverEvent e) { ... });
//   ErrInfo err = rx->Init(info);        // sockets open, packets flow
//   rx->RecvAudio(block);                // each cycle, on the mixer's thread
//   rx->Deinit();
//
// Thread contract: Init, Deinit, the handler setters and destruction on the
// owner's thread while no pull runs (the owner's lock). Packets arrive on
// the socket manager's service thread (both sockets live on one manager) or
// on the server link's thread; the pulls, _GetInputStreamState and
// GetIoRatio run on the mixer's thread. The two sides share the stretch
// buffer (its own lock), the input state, the last packet time and the
// last pull's length (atomics); the event handler may run on either. Init
// opens the transport last and Deinit closes it first, so no packet meets a
// receiver half built or half torn down.
// A steady stream allocates nothing per packet; the pull path allocates
// only on the first channel-pointer pull.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/core/component_info.h"
#include "base/core/environment.h"
#include "codecs/sync/audio_stream_decoder_sync.h"
#include "core/timers/sync_source.h"
#include "media/buffer/audio_buffer.h"
#include "net/sockets/packet_pipe.h"
#include "net/sockets/udp_sock_interfaces.h"
#include "rtp/packet/rtp_packet.h"
#include "rtp/receive/rtp_audio_packet_renderer.h"
#include "rtp/receive/rtp_audio_receiver.h"
#include "rtp/receive/rtp_in_queue.h"
#include "stretch/rtp_audio_receiver_metrics.h"
#include "stretch/rtp_stretch_buffer_metrics.h"
#include "stretch/stretch_buffer.h"

namespace Network {

class RtpAudioDepacketizerPcm;
class RtpPacketView;

// The receiver's own view of its input: 0 lost, 1 OK.
enum class RtpStretchReceiverEvent : std::uint32_t { StreamLost = 0, StreamOk = 1 };

class RtpStretchReceiver : public IRtpAudioReceiver,
                           public RtpAudioReceiverMetrics,
                           public IUdpReceiver,
                           public ISyncSource,
                           public IPacketPipeReceiver,
                           public std::enable_shared_from_this<RtpStretchReceiver> {
 public:
  enum EInputStreamState : std::uint32_t { Undetermined = 0, Error = 1, Ok = 2 };
  using EventHandler = std::function<void(RtpStretchReceiverEvent)>;
  using QueueEventObserver = std::function<void(RtpInQueueEvent)>;
  // Microseconds on a monotonic clock.
  using Clock = std::int64_t (*)();
  static constexpr std::int64_t kInputTimeoutUs = 1000000;
  static constexpr std::uint32_t kDatagramBytes = 1472;
  // Bounds of what the configured delays size.
  static constexpr std::uint32_t kMaxReorderWindow = 512;
  static constexpr std::uint64_t kMaxReceiveBufferBytes = 16u << 20;
  // The room asked per datagram in the socket's receive buffer: what the
  // kernel charges for a full one held in a network driver's page buffer.
  static constexpr std::uint64_t kBytesPerDatagram = 4096;
  // The silence that stands in for a lost packet is pushed in blocks of at
  // most this payload: what a packet of the server link carries.
  static constexpr std::uint32_t kMaxZeroPayloadBytes =
      RtpPacket::kMaxLinkPacketBytes - RtpHeader::kSize;

  RtpStretchReceiver(metrics::Registry& registry, const metrics::Labels& labels,
                     const ComponentInfo& component, INetManager& netManager,
                     Clock clock = nullptr);
  ~RtpStretchReceiver() override;
  RtpStretchReceiver(const RtpStretchReceiver&) = delete;
  RtpStretchReceiver& operator=(const RtpStretchReceiver&) = delete;

  // IRtpAudioReceiver
  bool CollectStatistics(std::wostringstream& out) override;
  ErrInfo Init(const RtpStretchReceiverInfo& info) override;
  void Deinit() override;
  bool _GetInputStreamState() override;
  void RecvAudio(const std::vector<float*>& channels, const media::SampleCounter& frames) override;
  void RecvAudio(media::AudioBuffer& buffer) override;
  void RecvAudioChan(float* samples, const media::SampleCounter& frames,
                     unsigned int channel) override;

  // IUdpReceiver
  void OnDatagramReceived(IUdpSock* sock, std::unique_ptr<Packet> packet,
                          const SockAddr& from) override;
  void OnError(IUdpSock* sock, ErrInfo err) override;
  // IPacketPipeReceiver
  void OnDataReceived(std::unique_ptr<Packet>& packet) override;
  // ISyncSource
  void AddTarget(ISyncTarget* target) override;
  ErrInfo DelTarget(ISyncTarget* target) override;

  // The stretch buffer's measured rate ratio; 1.0 without a buffer.
  double GetIoRatio() const;
  void SetIoRatio(double ratio);
  void OnSyncError();

  void SetEventHandler(EventHandler handler) { eventHandler_ = std::move(handler); }
  void SetQueueEventObserver(QueueEventObserver observer) { queueObserver_ = std::move(observer); }

  const std::wstring& GetName() const { return name_; }
  const RtpStretchReceiverInfo& GetInfo() const { return config_; }
  EInputStreamState GetInputState() const { return state_.load(); }
  // The media clock: frames pushed since Init or the last stream reset.
  std::uint32_t GetSamplePosition() const { return position_.load(); }
  const std::shared_ptr<Media::ISyncStretchBuffer>& GetStretchBuffer() const { return stretch_; }
  // The receive queue's window of early packets, sized at Init.
  std::uint32_t GetReorderWindow() const { return queue_.GetInfo().slotCount; }
  // What the UDP sockets ask for their receive buffers (bytes).
  std::uint32_t GetReceiveBufferBytes() const { return receiveBufferBytes_; }

 protected:
  virtual ErrInfo _initStretchBuffer(const RtpStretchReceiverInfo& info);

 private:
  ErrInfo _initTransport(const RtpStretchReceiverInfo& info);
  ErrInfo _initDecoder(const media::AudioFormat& format);
  ErrInfo InitCompressed(const RtpStretchReceiverInfo& info);
  void ClosePipe();

  void OnPacket(unsigned int index, std::unique_ptr<Packet> packet);
  bool Accepts(const Packet& packet) const;
  void MakeZeroPacket();
  void OnPopPacket(std::unique_ptr<Packet>& packet);
  // Silence for the positions given up before `next`.
  void FillGapBefore(const Packet& next);
  void PushSilence(std::uint64_t frames);
  // Whether the queue may still wait for a missing packet.
  bool MayWaitForGap() const;
  void NotePull(media::SampleCounter frames) {
    pullFrames_.store(static_cast<std::uint32_t>(frames), std::memory_order_relaxed);
  }
  void OnQueueEvent(RtpInQueueEvent event);
  media::SampleCounter PushToBuffers(Packet& packet);
  media::SampleCounter PushSamples(Packet& packet);
  media::SampleCounter PushPcm(const RtpPacketView& view);
  media::SampleCounter PushCompressed(const RtpPacketView& view);
  // A packet whose payload cannot be taken whole is not played, never a
  // part of it: counted as a dropped packet, its time left to silence as a
  // lost packet's, and said in the log once per stream. `frames` as read.
  enum class Refusal { NoWholeFrame, NotAFrame, LongerThanTheBuffer };
  void RefusePacket(const RtpPacketView& view, Refusal why, media::SampleCounter frames);
  bool LongerThanTheBuffer(media::SampleCounter frames) const;
  // Pushes `frames` frames through `writer` in pieces of at most the
  // receive delay; whether every piece was served.
  bool PushInPieces(const Media::StretchBufferProducer& writer, media::SampleCounter frames);
  // The stretch buffer's writers for the PCM packet being pushed and for
  // the frame decoded into the decode buffer.
  void WriteDecoded(float* destination, const media::SampleCounter& frames,
                    const media::SampleCounter& offset, dsp::AudioChannelPlacement placement,
                    std::optional<unsigned int> channel);
  void WritePcm(float* destination, const media::SampleCounter& frames,
                const media::SampleCounter& offset, dsp::AudioChannelPlacement placement,
                std::optional<unsigned int> channel);
  // A writer's destination as a buffer of `frames` float frames, for a
  // writer that fills all channels at once; null where it cannot be.
  media::AudioBufferPtr AttachDestination(float* destination, const media::SampleCounter& frames,
                                          dsp::AudioChannelPlacement placement) const;

  void CheckTimeout();
  void SetInputState(EInputStreamState state);
  std::int64_t Now() const { return clock_(); }
  long long MetricsNow() const;

  const std::wstring name_;
  const std::shared_ptr<IDebugLog> log_;
  bool logOn_ = false;
  bool stateOn_ = false;
  bool traceOn_ = false;
  bool rtpIoOn_ = false;
  bool streamLogOn_ = true;
  // The stream state's records, made at Init.
  std::wstring streamOkText_;
  std::wstring streamErrorText_;
  metrics::Registry& registry_;
  const Clock clock_;
  std::unique_ptr<RtpStretchBufferMetrics> stretchMetrics_;
  RtpStretchReceiverInfo config_;
  INetManager& netManager_;
  std::shared_ptr<IUdpSock> sockets_[2];
  std::shared_ptr<PacketPipe> pipe_;
  RtpInQueue queue_;
  std::set<ISyncTarget*> targets_;
  std::unique_ptr<IRtpAudioPacketRenderer> renderer_;
  std::shared_ptr<Media::ISyncStretchBuffer> stretch_;
  EventHandler eventHandler_;
  QueueEventObserver queueObserver_;
  std::shared_ptr<media::IAudioStreamDecoderSync> decoder_;
  std::atomic<std::int64_t> lastPacketUs_{0};
  std::atomic<EInputStreamState> state_{Undetermined};
  // Silence for lost PCM packets: a packet of zeroFrames_ frames of
  // frameBytes_ bytes, cut to each push.
  std::unique_ptr<Packet> zeroPacket_;
  std::uint32_t zeroFrames_ = 0;
  std::uint32_t frameBytes_ = 0;
  // Packet thread: positions given up since the last packet, and where the
  // next packet's audio starts by the timestamps of the last one.
  std::uint32_t missing_ = 0;
  std::optional<std::uint32_t> nextTimestamp_;
  bool refusalLogged_ = false;
  std::uint32_t lastFrames_ = 0;
  // Frames of one packet as configured (0: not configured).
  std::uint32_t packetFrames_ = 0;
  std::uint32_t receiveBufferBytes_ = 0;
  // Frames of the last pull (mixer's thread), read on the packet thread.
  std::atomic<std::uint32_t> pullFrames_{0};
  // Written on the packet thread; read anywhere.
  std::atomic<std::uint32_t> position_{0};
  media::AudioBufferPtr decodeBuffer_;
  media::AudioBufferPtr pullBuffer_;
  // Made once per Init so that a packet's way in allocates nothing.
  RtpPayloadType expectedType_ = RtpPayloadType(0);
  media::AudioBuffer::FormatPtr payloadFormat_;
  media::AudioBuffer::FormatPtr interleavedFloat_;
  media::AudioBuffer::FormatPtr planarFloat_;
  std::vector<float*> channelPointers_;
  Media::StretchBufferProducer writer_;
  Media::StretchBufferProducer decodedWriter_;
  // How an accepted packet becomes samples.
  enum class Kind { None, Pcm, Compressed };
  Kind kind_ = Kind::None;
  bool expectedUsable_ = false;
  bool keepFragments_ = false;
  std::uint32_t decodeFrames_ = 0;
  // The PCM packet the writer reads while the stretch buffer pushes, and
  // the frames of it pushed before the piece being pushed.
  RtpAudioDepacketizerPcm* pushing_ = nullptr;
  media::SampleCounter pushedBefore_ = 0;
  // The receive delay and the maximum one in frames (0: not bounded).
  std::uint32_t pieceFrames_ = 0;
  std::uint32_t bufferFrames_ = 0;
};

}  // namespace Network
