#include "net/json/json_tcp_connect.h"

#include <chrono>

#include "base/core/environment.h"
#include "base/json/json_value.h"
#include "base/text/string_format.h"
#include "base/thread/realtime_notes.h"
#include "base/time/hrt.h"
#include "net/json/json_base_msgs.h"
#include "net/json/json_msg.h"
#include "net/json/json_tcp_manager.h"
#include "net/manager/net_manager.h"
#include "net/sockets/packet.h"

namespace Network {

std::wstring IJsonTcpConnect::GetRemoteAddr() const {
  std::shared_ptr<ITcpSock> const sock = GetTcpSocket();
  return sock ? sock->GetTcpSockInfo().PeerAddr.ToString() : std::wstring();
}

std::shared_ptr<JsonTcpConnect> JsonTcpConnect::Create(std::weak_ptr<JsonTcpManager> manager,
                                                       std::shared_ptr<ITcpSock> sock,
                                                       INetworkEncoder* encoder, bool outgoing) {
  return std::shared_ptr<JsonTcpConnect>(
      new JsonTcpConnect(std::move(manager), std::move(sock), encoder, outgoing));
}

namespace {

std::shared_ptr<IDebugLog> LogOf(std::weak_ptr<JsonTcpManager> const& manager) {
  auto const owner = manager.lock();
  return owner ? owner->Log() : ProcessDebugLog();
}

}  // namespace

JsonTcpConnect::JsonTcpConnect(std::weak_ptr<JsonTcpManager> manager,
                               std::shared_ptr<ITcpSock> sock, INetworkEncoder* encoder,
                               bool outgoing)
    : demux_(encoder),
      sock_(std::move(sock)),
      errorState_(L""),
      outgoing_(outgoing),
      manager_(std::move(manager)),
      encoder_(encoder),
      lastRecvTime_(static_cast<std::int64_t>(hrt::GetClock())),
      lastSendTime_(static_cast<std::int64_t>(hrt::GetClock())),
      log_(LogOf(manager_)),
      logPrefix_(manager_.lock() ? manager_.lock()->LogPrefix()
                                 : std::wstring(L"JsonTcpConnect: ")),
      verbose_(manager_.lock() && manager_.lock()->Verbose()) {
  if (auto const owner = manager_.lock()) {
    os::MutexLock lock(keepAliveMutex_);
    keepAlive_ = owner->KeepAlive();
  }
}

JsonTcpConnect::~JsonTcpConnect() {
  ClearBinPipes();
  // The manager may be in its own destruction: nobody is left to tell.
  End(EndReport::None);
}

bool JsonTcpConnect::LogsAbove(int level) const {
  return verbose_ && log_ && log_->GetLogLevel() > level;
}

std::wstring JsonTcpConnect::DbgLogStr() const {
  if (!sock_) return logPrefix_ + L": ";
  return wstring_format(L"%ls(addr=%ls): ", logPrefix_.c_str(), GetRemoteAddr().c_str());
}

void JsonTcpConnect::SetId(std::wstring const& id) {
  {
    os::MutexLock lock(infoMutex_);
    id_ = id;
  }
  os::MutexLock lock(errorStateMutex_);
  errorState_.SetInfoStr(id);
}

std::wstring JsonTcpConnect::GetId() const {
  os::MutexLock lock(infoMutex_);
  return id_;
}

unsigned int JsonTcpConnect::GetIndex() const {
  auto const owner = manager_.lock();
  return owner ? owner->GetIndex() : 0;
}

// An ended connection is not connected, also while its end is being
// reported and its socket not yet closed: a receiver that counts the live
// connections on hearing of the end must not count this one.
int JsonTcpConnect::GetConnectState() const {
  return sock_ && connected_.load() ? sock_->GetConnectState() : 0;
}

void JsonTcpConnect::SetKeepAliveSettings(JsonTcpKeepAliveSettings const& settings) {
  os::MutexLock lock(keepAliveMutex_);
  ResetTimeStamps();
  keepAlive_ = settings;
}

JsonTcpKeepAliveSettings JsonTcpConnect::GetKeepAliveSettings() const {
  os::MutexLock lock(keepAliveMutex_);
  return keepAlive_;
}

void JsonTcpConnect::ResetTimeStamps() {
  auto const now = static_cast<std::int64_t>(hrt::GetClock());
  lastRecvTime_.store(now);
  lastSendTime_.store(now);
}

void JsonTcpConnect::SetPreprocessingFilter(Filter const& filter) {
  os::MutexLock lock(infoMutex_);
  filter_ = filter;
}

void JsonTcpConnect::RemovePreprocessingFilter() {
  os::MutexLock lock(infoMutex_);
  filter_ = nullptr;
}

bool JsonTcpConnect::DoPreprocessingFilter(std::shared_ptr<JsonMsg> const& msg) {
  Filter filter;
  {
    os::MutexLock lock(infoMutex_);
    filter = filter_;
  }
  return filter && filter(msg);
}

// ---- ending -------------------------------------------------------------

bool JsonTcpConnect::End(EndReport report, ErrInfo const* error) {
  if (!connected_.exchange(false)) return false;
  std::shared_ptr<JsonTcpManager> const owner = manager_.lock();
  // Inside the destructor there is no shared owner left to report.
  std::shared_ptr<JsonTcpConnect> const self = weak_from_this().lock();
  if (owner && self && report != EndReport::None) {
    owner->Report([&](IJsonTcpReceiver& receiver) {
      if (report == EndReport::Error && error != nullptr) {
        receiver.OnError(self, *error);
      } else {
        receiver.OnDisconnect(self);
      }
    });
  }
  if (owner) (void)owner->EraseConnect(sock_.get());
  if (LogsAbove(1)) log_->LogRecord(DbgLogStr() + L"Peer disconnected.");
  if (sock_) sock_->Close();
  // A request still waiting learns at once that no reply can come.
  os::MutexLock lock(requestsMutex_);
  for (auto& entry : requests_) entry.second->replied.notify_all();
  return true;
}

void JsonTcpConnect::Disconnect() { (void)End(EndReport::Disconnect); }

void JsonTcpConnect::EndForViolation(ErrInfo const& error) {
  if (!connected_.load()) return;
  // A record of its own: the error handed in is silent (the receiver gets
  // it as well), and a copy of it would stay silent.
  ErrInfo logged("EndForViolation", __FILE__, __LINE__);
  logged.StrError(DbgLogStr() + GetId() + L": connection closed: " + error.GetErrorStr());
  (void)End(EndReport::Error, &error);
}

// ---- socket callbacks ---------------------------------------------------

void JsonTcpConnect::OnConnect(ITcpSock* sock) {
  if (sock == nullptr || sock != sock_.get()) return;
  if (LogsAbove(1)) log_->LogRecord(DbgLogStr() + L"Connect peer. TCP notification OnConnect");
  ResetTimeStamps();
  auto const owner = manager_.lock();
  if (owner && connected_.load())
    owner->Report([&](IJsonTcpReceiver& receiver) { receiver.OnConnect(shared_from_this()); });
}

void JsonTcpConnect::OnError(ITcpSock* sock, ErrInfo const& error) {
  if (sock == nullptr || sock != sock_.get() || !connected_.load()) return;
  if (LogsAbove(1))
    log_->LogRecord(DbgLogStr() + L"Disconnect peer. TCP notification OnError " +
                    error.GetErrorTextShort());
  (void)End(EndReport::Error, &error);
}

void JsonTcpConnect::OnClose(ITcpSock* sock, ErrInfo const&) {
  if (sock == nullptr || sock != sock_.get() || !connected_.load()) return;
  if (LogsAbove(1)) log_->LogRecord(DbgLogStr() + L"Disconnect peer. TCP notification OnClose");
  (void)End(EndReport::Disconnect);
}

void JsonTcpConnect::OnDataReceived(ITcpSock* sock, std::shared_ptr<Packet> const& packet) {
  if (sock == nullptr || sock != sock_.get() || !packet) return;
  lastRecvTime_.store(static_cast<std::int64_t>(hrt::GetClock()));
  if (!connected_.load()) return;
  ErrInfo error("OnDataReceived", __FILE__, __LINE__);
  if (!demux_.Feed(packet->GetDataPtr(), packet->GetDataSize(), *this, error) && !error.IsOk()) {
    error.Silent();
    EndForViolation(error);
  }
}

bool JsonTcpConnect::OnUnitDropped(ErrInfo const& error) {
  ErrInfo logged("OnDataReceived", __FILE__, __LINE__);
  logged.StrError(GetId() + L": JSON parse error: " + error.GetErrorStr());
  return connected_.load();
}

bool JsonTcpConnect::OnJsonUnit(JSON::Value const& value, std::vector<char>& attachment) {
  std::shared_ptr<JsonTcpManager> const owner = manager_.lock();
  if (!owner) return connected_.load();  // nobody to take it: dropped
  SockAddr const sender = sock_->GetTcpSockInfo().PeerAddr;
  std::shared_ptr<JsonMsg> const msg(JsonMsg::Create(value, owner->MsgFactory(), &sender));
  if (!msg) {
    ErrInfo logged("OnDataReceived", __FILE__, __LINE__);
    logged.StrError(GetId() + L": Can not create JsonMsg");
    return connected_.load();
  }
  msg->attData.assign(attachment.begin(), attachment.end());
  if (msg->ackMsgId != 0) {
    os::MutexLock lock(requestsMutex_);
    auto const found = requests_.find(msg->ackMsgId);
    if (found != requests_.end()) {
      found->second->reply = msg;
      found->second->replied.notify_all();
      return connected_.load();
    }
  }
  if (msg->name != JsonMsgIdle::NameString) {
    owner->Report([&](IJsonTcpReceiver& receiver) {
      if (LogsAbove(3)) log_->LogRecord(DbgLogStr() + L"<== recv: " + msg->ToString());
      std::shared_ptr<IJsonTcpConnect> self = shared_from_this();
      receiver.OnMsgReceived(self, msg);
    });
  }
  return connected_.load();
}

// ---- JSON sends ---------------------------------------------------------

ErrInfo JsonTcpConnect::SendUnit(std::shared_ptr<Packet> packet, char const* method,
                                 char const* noSocketText) {
  ErrInfo err(method, __FILE__, __LINE__);
  if (!sock_) return err.StrError(noSocketText);
  std::uint64_t const size = packet->GetDataSize();
  bool overCap = false;
  {
    os::MutexLock lock(queuedMutex_);
    // Units the socket has written are held only here now.
    while (!queuedUnits_.empty() && queuedUnits_.front().use_count() == 1) {
      queuedBytes_ -= queuedUnits_.front()->GetDataSize();
      queuedUnits_.pop_front();
    }
    std::uint64_t const cap = maxQueuedJsonBytes_.load();
    if (queuedBytes_ + size > cap) {
      overCap = true;
      err.StrError(wstring_format(
          L"JSON send queue of %llu bytes would pass the limit of %llu bytes: the peer does not "
          L"read",
          static_cast<unsigned long long>(queuedBytes_ + size),
          static_cast<unsigned long long>(cap)));
    } else {
      queuedUnits_.push_back(packet);
      queuedBytes_ += size;
    }
  }
  if (overCap) {
    ErrInfo reported = err;
    reported.Silent();
    EndForViolation(reported);
    return err;
  }
  ErrInfo sent = sock_->Send(std::move(packet));
  if (!sent.IsOk()) return sent;
  return err;
}

ErrInfo JsonTcpConnect::Post(JsonMsg const& msg) {
  bool const idle = msg.name == JsonMsgIdle::NameString;
  if (!idle && LogsAbove(3)) log_->LogRecord(DbgLogStr() + L"==> post: " + msg.ToString());
  auto packet = std::make_shared<Packet>();
  ErrInfo err = msg.ToPacket(*packet, false, 0);
  if (!err.IsOk()) return err;
  err = SendUnit(std::move(packet), "Post", "Can not send to closed socket");
  if (err.IsOk()) {
    lastSendTime_.store(static_cast<std::int64_t>(hrt::GetClock()));
    // After the unit is queued: a keep-alive the idle check sends from
    // now on goes behind it.
    if (!idle) spoken_.store(true);
  } else if (verbose_ && log_) {
    log_->LogRecord(DbgLogStr() + L"==> post error: " + err.GetErrorText(), 0);
  }
  return err;
}

bool JsonTcpConnect::OnServiceThread() const {
  if (!sock_) return false;
  auto const* manager = dynamic_cast<NetManager const*>(&sock_->GetNetManager());
  return manager != nullptr && manager->IsMyThread();
}

ErrInfo JsonTcpConnect::Send(JsonMsg const& msg, std::shared_ptr<JsonMsg>& reply) {
  if (OnServiceThread()) {
    // The reply could only be read by this very thread, which would wait
    // out the whole reply time with every connection of its manager.
    ErrInfo refused("Send", __FILE__, __LINE__);
    return refused.StrError(
        "JsonTcpConnect::Send: called on the connection's service thread, which reads the reply");
  }
  if (LogsAbove(3)) log_->LogRecord(DbgLogStr() + L"==> send: " + msg.ToString());
  auto packet = std::make_shared<Packet>();
  ErrInfo err = msg.ToPacket(*packet, true, 0);
  if (!err.IsOk()) return err;
  auto const request = std::make_shared<JsonTcpRequest>(msg.msgId);
  {
    os::MutexLock lock(requestsMutex_);
    requests_[msg.msgId] = request;
  }
  err = SendUnit(std::move(packet), "Send", "JsonTcpConnect::Send: Can not send to closed socket");
  if (!err.IsOk()) {
    if (verbose_ && log_)
      log_->LogRecord(DbgLogStr() + L"==> send error: " + err.GetErrorText(), 0);
    os::MutexLock lock(requestsMutex_);
    auto const found = requests_.find(msg.msgId);
    if (found != requests_.end() && found->second == request) requests_.erase(found);
    return err;
  }
  lastSendTime_.store(static_cast<std::int64_t>(hrt::GetClock()));
  spoken_.store(true);
  auto const deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(kReplyTimeoutSeconds);
  std::shared_ptr<JsonMsg> answer;
  {
    os::MutexLock lock(requestsMutex_);
    (void)lock.WaitUntil(request->replied, deadline, [&]() NO_THREAD_SAFETY_ANALYSIS {
      return request->reply || !connected_.load();
    });
    answer = request->reply;
    auto const found = requests_.find(msg.msgId);
    if (found != requests_.end() && found->second == request) requests_.erase(found);
  }
  ErrInfo result("Send", __FILE__, __LINE__);
  if (!answer) return result.StrError(connected_.load() ? "Reply timeout" : "Not connected");
  reply = answer;
  if (answer->name != JsonMsgError::NameString) return result;
  auto const* error = dynamic_cast<JsonMsgError const*>(answer.get());
  return result.StrError(error != nullptr ? std::wstring(error->txt)
                                          : std::wstring(L"Undefined error"));
}

// ---- binary packets -----------------------------------------------------

ErrInfo JsonTcpConnect::RecordBinResult(char const* method, char const* refusal) {
  ErrInfo err(method, __FILE__, __LINE__);
  if (os::ThreadRealtimeNotes() != nullptr) {
    NoteBinResult(err, refusal);
    return err;
  }
  if (refusal != nullptr) err.StrError(refusal);
  if (err.IsOk() && errorState_.IsOk()) return err;  // nothing changes: no lock on the usual path
  os::MutexLock lock(errorStateMutex_);
  (void)errorState_.SetState(err);
  return err;
}

// The realtime thread counts the result; the notes' writer makes the record
// that SetState would have made, when the count calls for one (a repeated
// refusal is silent). numbers: [0] the error state's change, [1] the line of
// the record; narrow: its method and the refusal; text: the state's info.
void JsonTcpConnect::NoteBinResult(ErrInfo const& err, char const* refusal) {
  ErrorState::Change const change = errorState_.Count(refusal == nullptr);
  if (change.kind == ErrorState::Change::Kind::kNone) return;
  os::RealtimeNote note;
  note.format = &WriteBinNote;
  note.narrow[0] = err.GetMethod();
  note.narrow[1] = refusal;
  note.numbers[0] = change.Packed();
  note.numbers[1] = err.GetLine();
  // The info only changes at a login; a realtime thread does not wait for
  // that change and leaves the info out.
  if (errorStateMutex_.TryLock()) {
    note.SetText(errorState_.Info());
    errorStateMutex_.Unlock();
  }
  (void)os::ThreadRealtimeNotes()->Post(note);
}

void JsonTcpConnect::WriteBinNote(os::RealtimeNote const& note, std::wstring&) {
  ErrInfo err(note.narrow[0], __FILE__, static_cast<int>(note.numbers[1]));
  if (note.narrow[1] != nullptr) err.StrError(note.narrow[1]);
  ErrorState::Describe(ErrorState::Change::Unpacked(note.numbers[0]), note.text, err);
  // The record writes itself as it ends here, as it did where the sender
  // dropped it.
}

char const* JsonTcpConnect::BinPacketRefusal(Packet const& packet) const {
  if (!connected_.load()) return "Not connected";
  if (packet.GetDataSize() > kMaxBinaryPacket) return "Binary packet is too big";
  if (!sock_) return "Can not send to closed socket";
  return nullptr;
}

ErrInfo JsonTcpConnect::Post(std::unique_ptr<Packet>& packet) {
  if (!packet || !sendPipeEnabled_.load()) return ErrInfo("Post", __FILE__, __LINE__);
  if (char const* refusal = BinPacketRefusal(*packet))
    return RecordBinResult("CheckCanTakeBinPacket", refusal);
  std::shared_ptr<Packet> shared(std::move(packet));
  return DoSendBinPacket(std::move(shared), *sock_);
}

ErrInfo JsonTcpConnect::Post(std::shared_ptr<Packet> const& packet) {
  if (!packet) return ErrInfo("Post", __FILE__, __LINE__);
  if (char const* refusal = BinPacketRefusal(*packet))
    return RecordBinResult("CheckCanTakeBinPacket", refusal);
  return DoSendBinPacket(packet, *sock_);
}

ErrInfo JsonTcpConnect::DoSendBinPacket(std::shared_ptr<Packet> const& packet, ITcpSock& sock,
                                        SharedOffer* offer) {
  // A socket that cannot send (its connect or its TLS handshake still
  // unanswered, or closed) refuses the frame before the drain rule, which
  // is about the queue of a socket that sends.
  if (sock.GetConnectState() != kConnected) return RefuseNotConnected(sock, offer);
  if (offer != nullptr) *offer = SharedOffer::kLost;
  unsigned const waiting = sock.GetQueueSize();
  if (draining_.load()) {
    if (waiting > kQueueDrainEnd)
      return RecordBinResult("DoSendBinPacket", "Can not send: queue draining in progress");
    draining_.store(false);
  } else if (waiting > kQueueDrainStart) {
    draining_.store(true);
    return RecordBinResult("DoSendBinPacket",
                           "Can not send: queue size is too big, starting to drain");
  }
  // The sender's thread may be the realtime one, which neither waits for
  // room in the socket's queue nor makes any: with every header queued, or
  // no room left, the socket drops the frame and counts it. Nor does that
  // thread (one with realtime notes) make a header: those of the send
  // pipe's frames are made when the connection joins the pipe.
  bool const mayAllocate = os::ThreadRealtimeNotes() == nullptr;
  switch (sock.SendFrame(frameHeaders_.Take(packet->GetDataSize(), mayAllocate), packet)) {
    case ITcpSock::FrameSend::kQueued:
      if (offer != nullptr) *offer = SharedOffer::kTaken;
      break;
    case ITcpSock::FrameSend::kDropped:
      break;
    case ITcpSock::FrameSend::kNotConnected:  // closed meanwhile
      return RefuseNotConnected(sock, offer);
  }
  return RecordBinResult("DoSendBinPacket", nullptr);
}

ErrInfo JsonTcpConnect::RefuseNotConnected(ITcpSock const& sock, SharedOffer* offer) {
  if (offer != nullptr) *offer = SharedOffer::kDeclined;
  return RecordBinResult("DoSendBinPacket", sock.IsHandleValid()
                                                ? "TCP send failure : Socket is not connected yet"
                                                : "TCP send failure : Socket is not open");
}

bool JsonTcpConnect::OnBinaryPacket(std::unique_ptr<Packet> packet) {
  std::shared_ptr<PacketPipe> pipe;
  if (recvPipeEnabled_.load()) {
    os::MutexLock lock(pipesMutex_);
    pipe = recvPipe_;
  }
  if (pipe) pipe->Send(std::move(packet));
  return connected_.load();
}

void JsonTcpConnect::OnDataReceived(std::unique_ptr<Packet>& packet) { (void)Post(packet); }

SharedOffer JsonTcpConnect::OnSharedDataReceived(std::shared_ptr<Packet> const& packet) {
  if (!packet || !sendPipeEnabled_.load()) return SharedOffer::kDeclined;
  if (char const* refusal = BinPacketRefusal(*packet)) {
    (void)RecordBinResult("CheckCanTakeBinPacket", refusal);
    return SharedOffer::kDeclined;  // left to the pipe, as a unique one
  }
  // A frame the queue's drain rule refuses, or that finds no room, is lost
  // on this link: the sender counts it among its dropped packets. One the
  // socket cannot send yet (still connecting) goes on to the pipe's next
  // link, as from a connection that is down.
  SharedOffer offer = SharedOffer::kDeclined;
  (void)DoSendBinPacket(packet, *sock_, &offer);
  return offer;
}

void JsonTcpConnect::OnDataReceived(std::shared_ptr<Packet> const& packet) { (void)Post(packet); }

void JsonTcpConnect::SetBinPipesEnabled(bool send, bool recv) {
  sendPipeEnabled_.store(send);
  recvPipeEnabled_.store(recv);
}

void JsonTcpConnect::JoinPipe(bool send, std::shared_ptr<PacketPipe> pipe) {
  std::shared_ptr<PacketPipe> old;
  {
    os::MutexLock lock(pipesMutex_);
    std::shared_ptr<PacketPipe>& slot = send ? sendPipe_ : recvPipe_;
    old.swap(slot);
    slot = std::move(pipe);
  }
  // Outside the connection's lock: the release waits for a send running in
  // the pipe, which may be calling this connection.
  if (old) old->Release(PipeUserId());
}

void JsonTcpConnect::ReleasePipe(bool send) { JoinPipe(send, nullptr); }

void JsonTcpConnect::SetSendBinPipe(PacketPipeManager& manager, std::wstring const& name) {
  ReleasePipe(true);
  if (name.empty()) return;
  // The frames of the pipe may come from the realtime audio thread, which
  // makes no header of its own.
  frameHeaders_.MakeAll();
  std::shared_ptr<PacketPipe> pipe = manager.GetPipe(name, PipeUserId());
  pipe->AddReceiver(PipeUserId(), this);
  pipe->AddSubscriber(PipeUserId(), this);
  JoinPipe(true, std::move(pipe));
}

void JsonTcpConnect::SetRecvBinPipe(PacketPipeManager& manager, std::wstring const& name) {
  ReleasePipe(false);
  if (name.empty()) return;
  JoinPipe(false, manager.GetPipe(name, PipeUserId()));
}

void JsonTcpConnect::ClearSendBinPipe() { ReleasePipe(true); }

void JsonTcpConnect::ClearRecvBinPipe() { ReleasePipe(false); }

void JsonTcpConnect::ClearBinPipes() {
  ClearSendBinPipe();
  ClearRecvBinPipe();
}

}  // namespace Network
