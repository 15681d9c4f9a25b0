#include "rtp/receive/rtp_in_queue.h"

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "rtp/packet/rtp_header.h"

namespace Network {

RtpInQueue::RtpInQueue(const ComponentInfo& info, cmn::WallClock clock)
    : name_(info.name), log_(ProcessDebugLog()), minute_(1, std::move(clock)) {}

RtpInQueue::~RtpInQueue() = default;

void RtpInQueue::Init(const RtpInQueueInfo& info) {
  info_ = info;
  slots_.clear();
  slots_.resize(info_.slotCount);
  stored_ = 0;
  started_ = false;
}

void RtpInQueue::Deinit() {
  slots_.clear();
  slots_.shrink_to_fit();
}

void RtpInQueue::PopPacket(std::unique_ptr<Packet> packet) {
  if (pop_) pop_(packet);
}

void RtpInQueue::DeliverNothing() {
  if (!pop_) return;
  std::unique_ptr<Packet> none;
  pop_(none);
}

void RtpInQueue::ResetQueue() {
  if (stored_ == 0) return;
  for (auto& slot : slots_) slot.reset();
  stored_ = 0;
}

void RtpInQueue::FireEvent(RtpInQueueEvent event) {
  if (event == RtpInQueueEvent::EmptyDelivered) ++zeroPackets_;
  for (const EventCallback& subscriber : subscribers_) subscriber(event);
}

void RtpInQueue::DiscardStored() {
  for (auto& slot : slots_) slot.reset();
  stored_ = 0;
}

void RtpInQueue::PushPacket(std::unique_ptr<Packet> packet) {
  if (!packet) return;
  const std::uint16_t seq = RtpHeader::Over(packet->GetDataPtr()).SeqNum();
  const auto d = std::int16_t(std::uint16_t(seq - std::uint16_t(expected_ & 0xFFFF)));
  std::int64_t position = expected_ + d;
  const auto slots = std::int64_t(slots_.size());
  const auto late = std::int64_t(info_.lateLimit);
  if (!started_) {
    // A new stream: whatever the previous one expected, this packet is its
    // first, not a late one.
    started_ = true;
    expected_ = seq;
    PopPacket(std::move(packet));
    ++expected_;
  } else if (d == 0) {
    PopPacket(std::move(packet));
    ++expected_;
    FlushFront();
  } else if (d == -1) {
    // The copy of the packet delivered last (the other path's, mostly).
  } else if (d < 0 && -d <= late) {
    FireEvent(RtpInQueueEvent::LateDropped);
  } else if (d < 0) {
    FireEvent(RtpInQueueEvent::FarBehind);
    ResetAll(true, position, seq, std::move(packet));
  } else if (d <= slots) {
    std::unique_ptr<Packet>& slot = slots_[std::size_t(d - 1)];
    if (!slot) ++stored_;
    slot = std::move(packet);  // the newer copy wins
  } else if (d <= 2 * slots) {
    FireEvent(RtpInQueueEvent::JumpAhead);
    JumpTo(position, seq, d, std::move(packet));
  } else {
    FireEvent(RtpInQueueEvent::FarAhead);
    ResetAll(true, position, seq, std::move(packet));
  }
  if (stored_ != 0 && gapCheck_) GiveUpOverdueGaps();
  if (zeroPackets_ != 0) ReportZeroPackets();
}

void RtpInQueue::GiveUpOverdueGaps() {
  // The expected position is missing whenever packets are stored. After a
  // position given up without a packet behind it the next one is missing
  // too, and as overdue: the check is asked again only after a run of
  // packets went out.
  bool ask = true;
  while (stored_ != 0 && !slots_.empty()) {
    if (ask && gapCheck_()) return;
    ask = slots_[0] != nullptr;
    DeliverNothing();
    FireEvent(RtpInQueueEvent::EmptyDelivered);
    ++expected_;
    FlushFront();
  }
}

void RtpInQueue::JumpTo(std::int64_t position, std::uint16_t seq, std::int64_t distance,
                        std::unique_ptr<Packet> packet) {
  // Every position before the packet leaves now: the expected one is
  // missing, the window's are stored or missing, the rest are missing.
  DeliverNothing();
  FireEvent(RtpInQueueEvent::EmptyDelivered);
  for (auto& slot : slots_) {
    if (slot) {
      PopPacket(std::move(slot));
    } else {
      DeliverNothing();
      FireEvent(RtpInQueueEvent::EmptyDelivered);
    }
  }
  for (std::int64_t k = 1 + std::int64_t(slots_.size()); k < distance; ++k) {
    DeliverNothing();
    FireEvent(RtpInQueueEvent::EmptyDelivered);
  }
  if (stored_ != 0) DiscardStored();
  ResetAll(false, position, seq, std::move(packet));
}

void RtpInQueue::FlushFront() {
  if (stored_ == 0 || slots_.empty()) return;
  std::size_t shift = 1;
  if (slots_[0]) {
    std::size_t k = 0;
    for (; k < slots_.size() && slots_[k]; ++k) {
      PopPacket(std::move(slots_[k]));
      ++expected_;
      --stored_;
    }
    FireEvent(RtpInQueueEvent::StoredDelivered);
    shift = k + 1;
  }
  // Slot i again holds position expected + 1 + i.
  for (std::size_t j = shift; j < slots_.size(); ++j) slots_[j - shift] = std::move(slots_[j]);
}

void RtpInQueue::ResetAll(bool log, std::int64_t& position, std::uint16_t seq,
                          std::unique_ptr<Packet> packet) {
  if (log && log_) {
    log_->LogRecord(
        wstring_format(L"%ls: RTP stream sync RESET: ExpectedSeqNum=%lld, seq_num=%lld, "
                       L"seq_num_hdr=%d, PacketQueueNonEmptyCount=%d",
                       name_.c_str(), (long long)expected_, (long long)position, int(seq), stored_),
        0);
  }
  if (stored_ != 0) {
    DiscardStored();
    FireEvent(RtpInQueueEvent::StoredDiscarded);
  }
  expected_ = seq;
  position = seq;
  PopPacket(std::move(packet));
  ++expected_;
}

void RtpInQueue::ReportZeroPackets() {
  if (!minute_.CheckMinue()) return;
  if (log_)
    log_->LogRecord(
        wstring_format(L"%ls: RTP stream zero packets count: %u", name_.c_str(), zeroPackets_), 0);
  zeroPackets_ = 0;
}

}  // namespace Network
