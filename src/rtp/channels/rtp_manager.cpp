/*
 * Keeps a group of RTP channels on one shared timeline. Init builds the channels; their datagrams
 * enter through OnRtpPacketReceived, where Track extends the sequence number and the packet goes
 * into its channel's ring by distance from readPos_. RecvPackets takes one slot from every ring
 * and advances readPos_ in the same locked step, which keeps that distance valid for all rings.
 * SendPackets stamps one sequence number and timestamp on all packets of a call.
 */
#include "rtp/channels/rtp_manager.h"

#include <utility>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/time/hrt.h"
#include "rtp/packet/rtp_header.h"

namespace Network {

namespace {

constexpr std::uint32_t kLockReportMs = 5;

std::wstring ManagerName(const ComponentInfo& component) {
  return component.name.empty() ? std::wstring(L"RtpManager") : component.name;
}

void SetUpHistogram(Histogram& histogram, const wchar_t* format, const std::wstring& name) {
  histogram.SetTitle(wstring_format(format, name.c_str()));
  histogram.Setup(HistogramMode::Full, 1, static_cast<std::int64_t>(hrt::GetClockFreq()), 1000, 0,
                  50);
}

}  // namespace

RtpManager::RtpManager(const ComponentInfo& component, INetManager& net)
    : name_(ManagerName(component)),
      net_(net),
      log_(ProcessDebugLog()),
      recvHistogram_(L""),
      sendHistogram_(L"") {
  SetUpHistogram(sendHistogram_, L"%ls.Send", name_);
  SetUpHistogram(recvHistogram_, L"%ls.Recv", name_);
  Log(wstring_format(L"RtpManager \"%ls\": Created", name_.c_str()), 1);
}

RtpManager::~RtpManager() {
  // The channels hold this object as a plain receiver pointer, so their sockets must close before
  // any member is destroyed.
  DropChannels();
  Log(wstring_format(L"RtpManager \"%ls\": Destroyed", name_.c_str()), 1);
}

void RtpManager::Log(const std::wstring& text, int level) const {
  if (log_) log_->LogRecord(std::wstring_view(text), level);
}

void RtpManager::AddTarget(ISyncTarget* target) { targets_.insert(target); }

ErrInfo RtpManager::DelTarget(ISyncTarget* target) {
  ErrInfo err("RtpManager::DelTarget", __FILE__, __LINE__);
  if (targets_.erase(target) == 0) err.StrError("Sync target not found");
  return err;
}

void RtpManager::CallSync(std::int64_t time) {
  for (ISyncTarget* target : targets_) target->OnSync(this, time, static_cast<int>(sampleFreq_));
}

void RtpManager::DropChannels() {
  std::vector<std::shared_ptr<RtpRecvChan>> recv;
  {
    Guard lock(recvLock_, kLockReportMs, L"DropChannels");
    // The local list keeps the channels alive for a delivery still running. Such a delivery may
    // yet store a packet, but into a ring that RecvPackets no longer reads.
    recv.swap(recvChans_);
  }
  for (auto& channel : recv) channel->Stop();
  recv.clear();
  sendChans_.clear();
}

ErrInfo RtpManager::Init(const RtpManagerInfo& info) {
  ErrInfo err = info.IsValid();
  // Invalid settings return before anything is changed, so the existing channels keep working.
  if (!err.IsOk()) return err;
  sampleFreq_ = info.sampleFreq;
  packetSmplSize_ = info.packetSmplSize;
  queueSize_ = info.queueSize;
  initDelay_ = info.initDelay;
  recvInfos_ = info.recvChans;
  sendInfos_ = info.sendChans;
  selfReopening_ = info.selfReopening;
  Log(wstring_format(L"RtpManager \"%ls\": Init: FS = %u Packet samples = %u", name_.c_str(),
                     sampleFreq_, packetSmplSize_),
      1);
  // The old sockets close before the new ones bind the same addresses.
  DropChannels();
  std::vector<std::shared_ptr<RtpRecvChan>> recv;
  for (std::size_t i = 0; i < recvInfos_.size(); ++i) {
    RtpRecvChanInfoEx channel;
    static_cast<RtpRecvChanInfo&>(channel) = recvInfos_[i];
    channel.receiver = this;
    // Ring and acceptance window have the same size, so every distance OnRtpPacketReceived lets
    // through has a slot.
    channel.ringSize = queueSize_;
    recv.push_back(RtpRecvChan::Create(wstring_format(L"%ls.Recv[%d]", name_.c_str(), int(i)),
                                       channel, net_, selfReopening_));
    // Datagrams may arrive from here on, before the list is published below. They still reach the
    // right ring, because a delivery passes its channel by reference and not by index.
    recv.back()->InitSockets();
  }
  {
    Guard lock(recvLock_, kLockReportMs, L"Init");
    recvChans_ = std::move(recv);
  }
  for (std::size_t i = 0; i < sendInfos_.size(); ++i) {
    // Send and receive channels pair up by index. With 2 receive and 3 send channels, the third
    // send channel gets a default-constructed partner.
    const RtpRecvChanInfo paired = i < recvInfos_.size() ? recvInfos_[i] : RtpRecvChanInfo();
    sendChans_.push_back(
        std::make_shared<RtpSendChan>(wstring_format(L"%ls.Send[%d]", name_.c_str(), int(i)),
                                      sendInfos_[i], paired, net_, selfReopening_));
  }
  return err;
}

ErrInfo RtpManager::Start() {
  // This only feeds IsStarted: Init has already opened the receive sockets, and RecvPackets and
  // SendPackets do not test the flag.
  started_.store(true);
  Log(wstring_format(L"RtpManager \"%ls\": Started", name_.c_str()), 1);
  return ErrInfo("RtpManager::Start", __FILE__, __LINE__);
}

void RtpManager::Stop() {
  started_.store(false);
  DropChannels();
  Log(wstring_format(L"RtpManager \"%ls\": Stopped", name_.c_str()), 1);
  sendHistogram_.PrintReset();
  // Track feeds the receive histogram under this lock, so printing it needs the lock too. The send
  // histogram belongs to the producer thread.
  Guard lock(recvLock_, kLockReportMs, L"Stop");
  recvHistogram_.PrintReset();
}

ErrInfo RtpManager::SetSendChanAddr(unsigned int index, const SockAddr& destination,
                                    const SockAddr& local) {
  return SetSendChanSocket(index, 0, destination, local);
}

ErrInfo RtpManager::SetSendChanAddr2(unsigned int index, const SockAddr& destination,
                                     const SockAddr& local) {
  return SetSendChanSocket(index, 1, destination, local);
}

ErrInfo RtpManager::SetSendChanSocket(unsigned int index, unsigned int socket,
                                      const SockAddr& destination, const SockAddr& local) {
  if (index >= sendChans_.size()) {
    ErrInfo err("RtpManager::SetSendChanAddr", __FILE__, __LINE__);
    return err.StrError("Incorrect channel index");
  }
  return sendChans_[index]->SetSendAddr(socket, destination, local);
}

ErrInfo RtpManager::SetPayloadType(unsigned int index, RtpPayloadType type) {
  ErrInfo err("RtpManager::SetPayloadType", __FILE__, __LINE__);
  if (index >= sendChans_.size()) return err.StrError("Incorrect channel index");
  sendChans_[index]->SetPayloadType(type);
  return err;
}

bool RtpManager::IsStreamOk(unsigned int index) const {
  // RecvPackets updates the stream state under the same lock.
  Guard lock(recvLock_, kLockReportMs, L"IsStreamOk");
  return index < recvChans_.size() && recvChans_[index]->StreamOk();
}

RtpPayloadType RtpManager::RecvChanPayloadType(unsigned int index) const {
  return index < recvChans_.size() ? recvChans_[index]->GetInfo().payloadType
                                   : RtpPayloadType::None;
}

RtpPayloadType RtpManager::SendChanPayloadType(unsigned int index) const {
  return index < sendChans_.size() ? sendChans_[index]->GetSendChanInfo().payloadType
                                   : RtpPayloadType::None;
}

unsigned int RtpManager::RecvChanChannelsCount(unsigned int index) const {
  const RtpPayloadType type = RecvChanPayloadType(index);
  if (type == RtpPayloadType::None) return 2;
  const int channels = RtpHeader::AudioNumChannelsFromPayloadType(type);
  // Clamping keeps a negative count from turning into a huge unsigned one, which would spoil the
  // sums below.
  return channels > 0 ? unsigned(channels) : 0;
}

unsigned int RtpManager::SendChanChannelsCount(unsigned int index) const {
  const int channels = RtpHeader::AudioNumChannelsFromPayloadType(SendChanPayloadType(index));
  return channels > 0 ? unsigned(channels) : 0;
}

unsigned int RtpManager::RecvMonoChannelsCount() const {
  unsigned int sum = 0;
  for (unsigned int i = 0; i < RecvChannelsCount(); ++i) sum += RecvChanChannelsCount(i);
  return sum;
}

unsigned int RtpManager::SendMonoChannelsCount() const {
  unsigned int sum = 0;
  for (unsigned int i = 0; i < SendChannelsCount(); ++i) sum += SendChanChannelsCount(i);
  return sum;
}

void RtpManager::Lock(std::uint16_t seq, std::uint32_t ts) {
  CallSync(-1);
  highSeq_ = seq;
  streamTime_ = ts;
  // With sequence 100 and a delay of 5 the position becomes 95, so five calls of RecvPackets pass
  // before this packet comes out. Near the wrap the result may be negative (sequence 2 gives -3),
  // which is why positions are signed.
  readPos_ = std::int64_t(seq) - std::int64_t(initDelay_);
  locked_ = true;
  Log(wstring_format(L"%ls: RTP sync LOCK: SeqNumPos=%llu, SeqNum=%llu, PosInBuf=%llu",
                     name_.c_str(), static_cast<unsigned long long>(readPos_),
                     static_cast<unsigned long long>(highSeq_),
                     static_cast<unsigned long long>(highSeq_ - readPos_)),
      0);
}

std::int64_t RtpManager::Track(std::uint16_t seq, std::uint32_t ts, bool& notify) {
  if (!locked_) {
    // The first packet also counts as a new stream time, so a regular tick follows the -1 one
    // after the lock is released.
    notify = true;
    Lock(seq, ts);
    return seq;
  }
  // The 16-bit difference, read as signed, picks the nearest extended number. With highSeq_ 65534,
  // sequence 1 differs by 3 and becomes 65537, while a late 65533 differs by -1 and stays 65533.
  const std::int64_t ext =
      highSeq_ +
      static_cast<std::int16_t>(static_cast<std::uint16_t>(seq - std::uint16_t(highSeq_)));
  const std::int64_t extTs =
      streamTime_ +
      static_cast<std::int32_t>(static_cast<std::uint32_t>(ts - std::uint32_t(streamTime_)));
  const std::int64_t oldHigh = highSeq_;
  // Parallel channels bring the same sequence number, so only the first arrival of a new highest
  // one is timed. Repeats and late packets leave the histogram alone.
  if (ext > highSeq_) {
    highSeq_ = ext;
    recvHistogram_.BeginTime(static_cast<std::int64_t>(hrt::GetClock()));
    if (minute_.CheckMinue()) {
      Log(wstring_format(L"STATISTICS: %ls: SeqNumPos=%lld, SeqNum=%lld, PosInBuf=%lld",
                         name_.c_str(), static_cast<long long>(readPos_),
                         static_cast<long long>(highSeq_), static_cast<long long>(ext - readPos_)),
          3);
    }
  }
  // Packets of other channels with the same timestamp do not pass this test, so one stream time
  // gives one tick.
  if (streamTime_ < extTs) {
    streamTime_ = extTs;
    notify = true;
  }
  // With readPos_ 95 and a queue of 9, numbers up to 103 fit and 104 loses the lock. A late 94
  // keeps it while highSeq_ is 95 or more, and the caller then drops that packet. Once readPos_
  // has passed highSeq_, a packet that does not catch up loses the lock as well.
  if (highSeq_ >= readPos_ && ext < readPos_ + std::int64_t(queueSize_)) return ext;
  locked_ = false;
  Log(wstring_format(L"%ls: RTP sync LOST: SeqNumPos=%lld, SeqNum=%lld, seq_num=%lld, "
                     L"old_seq_num=%lld, PosInBuf=%lld",
                     name_.c_str(), static_cast<long long>(readPos_),
                     static_cast<long long>(highSeq_), static_cast<long long>(ext),
                     static_cast<long long>(oldHigh), static_cast<long long>(ext - readPos_)),
      0);
  lossTime_ = HRT_GetNs100();
  Lock(seq, ts);
  // Lock has restarted the numbering from the raw 16-bit value, so the old extended number no
  // longer fits readPos_. If 65537 lost the lock, the packet is now 1, with readPos_ at -4 for a
  // delay of 5.
  return seq;
}

void RtpManager::OnRtpPacketReceived(RtpRecvChan& channel, std::unique_ptr<Packet> packet,
                                     const SockAddr&) {
  // A datagram without a whole header has no sequence number.
  if (!packet || packet->GetDataSize() < RtpHeader::kSize) return;
  const RtpHeader& header = RtpHeader::Over(packet->GetDataPtr());
  // Both values are copied now because the header lies inside the packet, which is moved into the
  // ring below.
  const std::uint16_t seq = header.SeqNum();
  const std::uint32_t ts = header.Timestamp();
  bool notify = false;
  std::int64_t time = 0;
  {
    Guard lock(recvLock_, kLockReportMs, L"OnRtpPacketReceived");
    const std::int64_t ext = Track(seq, ts, notify);
    // The lower bound matters for the cast: a late packet's negative distance would become a huge
    // unsigned position.
    if (ext >= readPos_ && ext < readPos_ + std::int64_t(queueSize_))
      channel.AddPacket(std::shared_ptr<Packet>(std::move(packet)),
                        static_cast<std::uint32_t>(ext - readPos_));
    time = streamTime_;
  }
  if (notify) CallSync(time);
}

void RtpManager::RecvPackets(std::vector<std::shared_ptr<Packet>>& packets) {
  Guard lock(recvLock_, kLockReportMs, L"RecvPackets");
  packets.resize(recvChans_.size());
  for (std::size_t i = 0; i < recvChans_.size(); ++i) {
    packets[i] = recvChans_[i]->GetPacket();
    recvChans_[i]->SetStreamState(packets[i] != nullptr);
  }
  // This must happen once per call, together with the step each ring's head made in GetPacket, or
  // later packets would land at the wrong distance. It also advances when packets are missing, so
  // a stalled stream is eventually overtaken.
  ++readPos_;
}

void RtpManager::SendPackets(const std::vector<std::shared_ptr<Packet>>& packets) {
  sendHistogram_.BeginTime(static_cast<std::int64_t>(hrt::GetClock()));
  for (std::size_t j = 0; j < sendChans_.size(); ++j) {
    const std::shared_ptr<Packet> packet = j < packets.size() ? packets[j] : nullptr;
    if (!packet || packet->GetDataSize() < RtpHeader::kSize) continue;
    RtpHeader& header = RtpHeader::Over(packet->GetDataPtr());
    // The stamp is cut to the field's width, so counter value 65536 goes out as 0. It is written
    // before the processor runs, which therefore sees the final numbers.
    header.SetSeqNum(static_cast<std::uint16_t>(sendSeq_));
    header.SetTimestamp(static_cast<std::uint32_t>(sendTs_));
    if (processor_ != nullptr) {
      RtpPacket view(packet);
      std::vector<RtpPacket> out;
      // A result of 0 with an empty list sends nothing on this channel.
      if (processor_->ProcessPacket(view, out) == 0) {
        // A failed send logs itself.
        for (RtpPacket& replaced : out) (void)sendChans_[j]->Send(replaced.GetPacket());
        continue;
      }
    }
    if (sendChans_[j]->HasDestination()) (void)sendChans_[j]->Send(packet);
  }
  // Both counters advance once per call, even if a channel had no packet, so the channels stay
  // aligned and a receiver sees the gap. With 48 samples per packet the timestamps run 0, 48, 96.
  // Init does not reset them, so numbering continues across a rebuild.
  ++sendSeq_;
  sendTs_ += packetSmplSize_;
}

}  // namespace Network
