#pragma once
// Puts the packets of one received RTP stream back into sequence order
// before they become samples. A small window holds packets that arrived
// early; packets leave strictly in order through the pop callback, and every
// position given up as lost leaves as an empty pointer, so that the consumer
// can fill one packet length of silence or let a renderer conceal it. Late
// and repeated packets are dropped, a jump of the sequence numbers
// resynchronises the queue, and every decision is reported as an event.
//
//   queue.Init({2, 200});
//   queue.SetPopPacketCallback([&](std::unique_ptr<Packet>& p) { ... });
//   queue.PushPacket(std::move(datagram));      // on the packet thread
//
// Sequence numbers are compared as signed 16-bit differences from the
// expected position, so 65535 -> 0 is a step of one; a jump of more than
// 32767 either way looks like a jump the other way.
//
// The first packet after Init starts the stream silently: the queue expects
// that packet's number and delivers it, so a new stream's first packets are
// never taken for late ones of the previous stream.
//
// A missing packet is waited for while packets behind it fill the window,
// or, with a gap check set, only while that check allows: asked after each
// push that leaves packets waiting behind a missing one, a false answer
// gives up the missing positions up to the next packet held (an empty
// delivery each, event 6) and lets the packets behind them out.
//
// Thread contract: no lock; every call on the thread that delivers the
// stream's packets (Init and Deinit while none are pushed). The pop callback
// and the subscribers run inside PushPacket. No allocation per packet.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/core/component_info.h"
#include "base/stats/error_state.h"
#include "base/time/wall_clock.h"
#include "net/sockets/packet.h"

class IDebugLog;

namespace Network {

struct RtpInQueueInfo {
  // Window of early packets; the device's receiver uses 2.
  std::uint32_t slotCount = 4;
  // How far behind the expected position a packet still counts as late
  // rather than as a jump backwards.
  std::uint32_t lateLimit = 200;
};

enum class RtpInQueueEvent : std::uint32_t {
  LateDropped = 0,      // 2 to lateLimit positions behind: dropped
  FarBehind = 1,        // more than lateLimit behind: resynchronised on it
  JumpAhead = 2,        // beyond the window, within twice its size
  FarAhead = 3,         // more than twice the window ahead: resynchronised
  StoredDiscarded = 4,  // a resynchronisation threw stored packets away
  StoredDelivered = 5,  // stored packets followed the expected one out
  EmptyDelivered = 6,   // a lost position left as an empty pointer
};

class RtpInQueue {
 public:
  // Takes the packet (it may move it out); whatever it leaves is deleted.
  using PopCallback = std::function<void(std::unique_ptr<Packet>&)>;
  using EventCallback = std::function<void(RtpInQueueEvent)>;
  // Whether a missing packet may still be waited for.
  using GapCheck = std::function<bool()>;

  explicit RtpInQueue(const ComponentInfo& info, cmn::WallClock clock = {});
  ~RtpInQueue();
  RtpInQueue(const RtpInQueue&) = delete;
  RtpInQueue& operator=(const RtpInQueue&) = delete;

  // Stores the settings, makes the window (an earlier one is released) and
  // lets the next packet start the stream.
  void Init(const RtpInQueueInfo& info);
  // Deletes the stored packets and the window; the expected position stays.
  void Deinit();
  const RtpInQueueInfo& GetInfo() const { return info_; }

  void SetPopPacketCallback(PopCallback callback) { pop_ = std::move(callback); }
  void SubscribeEvents(EventCallback callback) { subscribers_.push_back(std::move(callback)); }
  void SetGapCheck(GapCheck check) { gapCheck_ = std::move(check); }

  // Delivers, stores or drops one received packet, which must hold at least
  // the fixed header (the receiver reads the header before it pushes); an
  // empty pointer is ignored.
  void PushPacket(std::unique_ptr<Packet> packet);
  // Hands the packet to the pop callback (deletes it without one).
  void PopPacket(std::unique_ptr<Packet> packet);
  // Deletes the stored packets, without an event.
  void ResetQueue();
  void FireEvent(RtpInQueueEvent event);

  // The extended sequence number of the next packet to deliver.
  std::int64_t GetExpectedPosition() const { return expected_; }
  int GetStoredCount() const { return stored_; }

 private:
  // Delivers the stored packets that now follow in order and moves the
  // window on.
  void FlushFront();
  // Starts again at the packet's own number: stored packets are thrown
  // away (event 4), the packet is delivered.
  void ResetAll(bool log, std::int64_t& position, std::uint16_t seq,
                std::unique_ptr<Packet> packet);
  void DeliverNothing();
  void JumpTo(std::int64_t position, std::uint16_t seq, std::int64_t distance,
              std::unique_ptr<Packet> packet);
  void DiscardStored();
  // Gives up missing positions while the gap check says no.
  void GiveUpOverdueGaps();
  void ReportZeroPackets();

  RtpInQueueInfo info_;
  const std::wstring name_;
  const std::shared_ptr<IDebugLog> log_;
  std::int64_t expected_ = 0;
  std::vector<std::unique_ptr<Packet>> slots_;
  int stored_ = 0;
  bool started_ = false;
  std::vector<EventCallback> subscribers_;
  PopCallback pop_;
  GapCheck gapCheck_;
  std::uint32_t zeroPackets_ = 0;
  MinuteDetector minute_;
};

}  // namespace Network
