#pragma once
// The common half of the PCM and compressed RTP senders: it keeps the
// stream description, opens the transport (a UDP socket per configured
// destination, main and redundant, or the named packet pipe of the server
// link), owns the header counters and stamps every outgoing packet with
// sequence number, timestamp and SSRC before handing the very same bytes to
// each destination.
//
// On the wire: sequence numbers and timestamps start at 0 at every Init;
// the sequence steps by one per packet (every fragment is a packet), the
// timestamp counts sample frames and is advanced by the subclass once a
// block's packets are out; the SSRC is the main destination's UDP port (0
// over the pipe). Main and redundant copies are identical.
//
// Thread contract: Init, Deinit and destruction while no send runs (the
// owner's lock). Sends run on the caller's thread; a subclass serialises
// its packet building under its own mutex and then _sendPacket takes the
// send mutex (lock order: subclass mutex, then send mutex). With the
// synchronous-send flag (the device's setting) a steady UDP stream
// allocates nothing per packet: packets come from a pool and the sockets
// write on the calling thread without waiting on a full buffer. Over the
// packet pipe the pooled packet itself goes to the link (SendShared), which
// queues it on its socket; the pool reuses it once the socket has written
// it, so a stream over the server link allocates nothing either, whatever
// the link does. The pool holds a second of the stream, more than a new
// connection queues while its window opens. While the link still holds
// every packet of the pool (a server that does not read), or refuses one
// (a link that fell so far behind that it drains its queue first), a
// packet is built, numbered and dropped, as one lost on the network, and
// counted (the metrics' "dropped_packets"): what the server misses.
// For the per-channel stretch type ("Channels") the sender owns a renderer
// that takes SendAudioChan and sends on its own clock's thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/core/component_info.h"
#include "base/core/environment.h"
#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "net/sockets/packet_pipe.h"
#include "net/sockets/udp_sock_interfaces.h"
#include "rtp/send/rtp_audio_channels_renderer.h"
#include "rtp/send/rtp_audio_sender.h"
#include "rtp/send/rtp_packet_pool.h"
#include "stretch/rtp_audio_sender_metrics.h"

namespace Network {

class INetManager;

class RtpAudioSenderBase : public IRtpAudioSender, public RtpAudioSenderMetrics {
 public:
  RtpAudioSenderBase(metrics::Registry& registry, const metrics::Labels& labels,
                     const ComponentInfo& component, INetManager& netManager);
  ~RtpAudioSenderBase() override;
  RtpAudioSenderBase(const RtpAudioSenderBase&) = delete;
  RtpAudioSenderBase& operator=(const RtpAudioSenderBase&) = delete;

  bool CollectStatistics(std::wostringstream& out) override;
  ErrInfo Init(const RtpAudioSenderInfo& info) override;
  void Deinit() override;
  void SendAudio(const media::AudioBuffer& buffer) override;
  void SendAudio(const std::vector<float*>& channels, const media::SampleCounter& frames) override;
  void SendAudioChan(const float* samples, const media::SampleCounter& frames,
                     unsigned int channel) override;

  const std::wstring& GetName() const { return name_; }
  const RtpAudioSenderInfo& GetInfo() const { return info_; }
  std::uint32_t GetSsrc() const { return ssrc_; }

 protected:
  // A packet of `size` zero bytes whose first 12 are a fresh header with
  // the stream's payload type.
  virtual std::shared_ptr<Packet> _prepareZeroPacket(unsigned int size) = 0;
  // The send of one block; each measures itself once (the send-audio
  // metrics hooks), the public SendAudio does not.
  virtual void _sendAudio(const media::AudioBuffer& buffer) = 0;
  virtual void _sendAudio(const std::vector<float*>& channels,
                          const media::SampleCounter& frames) = 0;

  // Stamps and sends one finished packet; null does nothing. The packet
  // TakeZeroPacket gave for want of a free one is stamped and dropped.
  void _sendPacket(std::shared_ptr<Packet> packet) EXCLUDES(sendMutex_);
  // The same, begun at `startedAt` (a reading of the metrics' clock);
  // returns the reading at its end, `startedAt` when nothing was sent.
  long long _sendPacketAt(std::shared_ptr<Packet> packet, long long startedAt) EXCLUDES(sendMutex_);
  // A zeroed packet of `size` bytes with a version-2 header; from the pool
  // when the sockets send on the calling thread, and when the pool has none
  // free, the sender's own packet that the send drops. Called under the
  // subclass's mutex.
  std::shared_ptr<Packet> TakeZeroPacket(unsigned int size);
  // Makes the pooled packets hold `bytes` (an encoder's largest packet),
  // where they are smaller and the stream goes over the link. From the
  // subclass's Init, while no send runs.
  void MakeRoomForPackets(std::uint32_t bytes);
  // Moves the timestamp on by the frames a block's packets carried. Called
  // under the subclass's mutex.
  void AdvanceTimestamp(media::SampleCounter frames) { timestamp_ += std::uint64_t(frames); }
  // The block's length in microseconds at the stream's rate.
  unsigned int BlockMicroseconds(media::SampleCounter frames) const;
  // For the per-channel stretch type: makes the renderer and starts its
  // clock, whose first tick sends at once; so a subclass calls it last in
  // its Init, once all it sends with is set up. OK for other types.
  ErrInfo StartChannelsRenderer();
  // Stops and drops the per-channel renderer, whose clock thread calls
  // back into the subclass: Init calls it first, a subclass destructor
  // too, and so does a Deinit that releases what the send path uses.
  void DropChannelsRenderer();

  const std::shared_ptr<IDebugLog> log_;
  RtpAudioSenderInfo info_;

 private:
  void OpenSocket(unsigned int index, unsigned int& opened);
  // The pool's packets, and the one it drops, with `room` bytes each.
  void ReservePackets(std::uint32_t room);
  void ReleasePipe();
  // False when the link did not take the packet; a socket's own drops are
  // counted by the socket.
  bool SendToTransport(const std::shared_ptr<Packet>& packet) REQUIRES(sendMutex_);

  const std::wstring name_;
  metrics::Registry& registry_;
  const metrics::Labels labels_;
  INetManager& netManager_;
  const bool logOn_;
  os::Mutex sendMutex_;
  std::uint64_t packets_ GUARDED_BY(sendMutex_) = 0;
  // Advanced under the subclass's mutex, read under the send mutex: the
  // subclass takes the send mutex inside its own.
  std::uint64_t timestamp_ = 0;
  std::uint32_t ssrc_ = 0;
  std::shared_ptr<IUdpSock> sockets_[2];
  std::shared_ptr<PacketPipe> pipe_;
  bool pooled_ = false;
  RtpPacketPool pool_;
  // Filled in place of a pooled packet when the pool has none free, and
  // never sent; made with the pool.
  std::shared_ptr<Packet> unsent_;
  std::vector<std::unique_ptr<Packet>> transformed_ GUARDED_BY(sendMutex_);
  // Present for the per-channel stretch type only; it calls SendAudio from
  // its clock thread.
  std::unique_ptr<IRtpAudioChannelsRenderer> renderer_;
};

}  // namespace Network
