#pragma once
// The general RTP channel manager (see rtp_manager_interfaces.h). The
// receive side keeps one read position, one highest sequence number and one
// stream time for all receive channels: the first packet locks them (read
// position = its sequence - initial delay) and tells the sync targets with
// time -1; a packet that falls behind the read position once the consumer
// has passed the highest sequence, or lands a whole queue ahead, loses the
// lock and locks anew on itself. A packet is placed in the ring of the
// channel it arrived on, at its distance from the read position. Sequence
// numbers and timestamps are extended over their wrap by signed 16- and
// 32-bit differences. Every new stream time is passed to the targets.
// Only sequence number and timestamp are read from a received header and
// written into a sent one; datagrams shorter than a header are dropped.
//
// Thread contract: as IRtpManager. The receive lock guards the rings and
// the sync state; the targets' OnSync with time -1 runs under it, the
// regular OnSync after it (so a target must not call RecvPackets). Sockets
// are closed outside the lock (a delivery in progress holds its socket's
// lock and then takes this one).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/core/component_info.h"
#include "base/stats/error_state.h"
#include "base/stats/histogram.h"
#include "base/thread/lock_guard.h"
#include "rtp/channels/rtp_manager_interfaces.h"
#include "rtp/channels/rtp_recv_chan.h"
#include "rtp/channels/rtp_send_chan.h"

class IDebugLog;

namespace Network {

class INetManager;

class RtpManager : public IRtpManager, public IRtpReceiver {
 public:
  // "RtpManager" when the component's name is empty.
  RtpManager(const ComponentInfo& component, INetManager& net);
  ~RtpManager() override;
  RtpManager(const RtpManager&) = delete;
  RtpManager& operator=(const RtpManager&) = delete;

  void AddTarget(ISyncTarget* target) override;
  ErrInfo DelTarget(ISyncTarget* target) override;
  ErrInfo Init(const RtpManagerInfo& info) override;
  ErrInfo Start() override;
  void Stop() override;
  bool IsStarted() const override { return started_.load(); }
  unsigned int RecvChannelsCount() const override { return unsigned(recvChans_.size()); }
  unsigned int SendChannelsCount() const override { return unsigned(sendChans_.size()); }
  ErrInfo SetSendChanAddr(unsigned int index, const SockAddr& destination,
                          const SockAddr& local) override;
  ErrInfo SetSendChanAddr2(unsigned int index, const SockAddr& destination,
                           const SockAddr& local) override;
  ErrInfo SetPayloadType(unsigned int index, RtpPayloadType type) override;
  void RecvPackets(std::vector<std::shared_ptr<Packet>>& packets) override;
  void SendPackets(const std::vector<std::shared_ptr<Packet>>& packets) override;
  void SetIoProcessor(IRtpIoProcessor* processor) override { processor_ = processor; }
  bool IsStreamOk(unsigned int index) const override;
  void OnRtpPacketReceived(RtpRecvChan& channel, std::unique_ptr<Packet> packet,
                           const SockAddr& from) override;

  // Every target's OnSync(this, time, sample rate).
  void CallSync(std::int64_t time);
  // Audio channels an RTP channel carries by its payload type; a receive
  // channel without one counts 2.
  unsigned int RecvChanChannelsCount(unsigned int index) const;
  unsigned int SendChanChannelsCount(unsigned int index) const;
  unsigned int RecvMonoChannelsCount() const;
  unsigned int SendMonoChannelsCount() const;
  RtpPayloadType SendChanPayloadType(unsigned int index) const;
  RtpPayloadType RecvChanPayloadType(unsigned int index) const;
  const std::wstring& GetName() const { return name_; }
  // Receive channel `index` (null past the last); its datagrams may also be
  // handed in through its OnDatagramReceived.
  std::shared_ptr<RtpRecvChan> GetRecvChan(unsigned int index) const {
    return index < recvChans_.size() ? recvChans_[index] : nullptr;
  }

 private:
  using Guard = LockGuard<DebugMutex<std::mutex>>;

  ErrInfo SetSendChanSocket(unsigned int index, unsigned int socket, const SockAddr& destination,
                            const SockAddr& local);
  // Takes the channels out under the lock and closes them outside it.
  void DropChannels();
  // Sync bookkeeping of one packet under the lock; the packet's extended
  // sequence number, and whether the stream time moved.
  std::int64_t Track(std::uint16_t seq, std::uint32_t ts, bool& notify);
  void Lock(std::uint16_t seq, std::uint32_t ts);
  void Log(const std::wstring& text, int level) const;

  const std::wstring name_;
  INetManager& net_;
  const std::shared_ptr<IDebugLog> log_;
  std::uint32_t sampleFreq_ = 0;
  std::uint32_t packetSmplSize_ = 0;
  std::uint32_t queueSize_ = 9;
  std::uint32_t initDelay_ = 5;
  std::vector<RtpRecvChanInfo> recvInfos_;
  std::vector<RtpSendChanInfo> sendInfos_;
  bool selfReopening_ = false;

  mutable DebugMutex<std::mutex> recvLock_{L"RtpManager::RecvChansLock"};
  // Replaced under the receive lock; read without it on the configuring
  // and the traffic threads, which never overlap a replacement.
  std::vector<std::shared_ptr<RtpRecvChan>> recvChans_;
  std::vector<std::shared_ptr<RtpSendChan>> sendChans_;
  IRtpIoProcessor* processor_ = nullptr;
  std::set<ISyncTarget*> targets_;

  // Receive sync state, under the receive lock.
  bool locked_ = false;
  std::int64_t lossTime_ = 0;    // 100 ns units
  std::int64_t readPos_ = 0;     // extended sequence of the next packet out
  std::int64_t highSeq_ = 0;     // highest extended sequence
  std::int64_t streamTime_ = 0;  // extended timestamp of the newest packet
  Histogram recvHistogram_;
  MinuteDetector minute_{1};

  // Send state, on the producer thread.
  std::uint64_t sendSeq_ = 0;
  std::uint64_t sendTs_ = 0;
  Histogram sendHistogram_;

  std::atomic<bool> started_{false};
};

}  // namespace Network
