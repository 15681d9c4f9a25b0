/*
 * Keeps a table of live JSON connections keyed by their sockets, filled by outgoing connects and
 * by accepts, and ends them on a stop or when the idle check finds them silent or closed. A
 * connection leaves the table singly through EraseConnect, which parks it on a timed list that
 * later idle passes empty, or together with the others through EndAll. Connections are ended and
 * the listener is closed with none of the manager's mutexes held. Accepts are turned away until
 * Start, and the idle check runs only when the owner calls IdleBackground.
 */
#include "net/json/json_tcp_manager.h"

#include <chrono>

#include "base/core/environment.h"
#include "base/time/hrt.h"
#include "net/internal/timed_lock.h"
#include "net/json/json_base_msgs.h"
#include "net/json/json_tcp_connect.h"
#include "net/sockets/net_manager_interfaces.h"
#include "net/sockets/tcp_sock_interfaces.h"

namespace Network {

namespace {

constexpr wchar_t kConnectsMutex[] = L"JsonTcpManager::ConnectsMutex";
constexpr wchar_t kDestroyedMutex[] = L"JsonTcpManager::DestroyedConnectsMutex";

// Steady time, so that a change of the wall clock cannot shorten or stretch the release delay.
// Only the release list uses it; the idle check counts in hrt ticks, and the two must not be
// mixed.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool StreamEnabled(std::shared_ptr<IDebugLog> const& log, wchar_t const* stream) {
  return log && log->IsLogEnabled(stream);
}

}  // namespace

std::shared_ptr<IJsonTcpManager> JsonTcpFactory::CreateJsonTcpManager(
    ComponentInfo const& component, unsigned int index, INetManager& netManager,
    INetworkEncoder* encoder) {
  return JsonTcpManager::Create(component, index, netManager, encoder);
}

// Held by a shared_ptr from the start: weak_from_this, handed to connections and to the listener,
// yields an empty pointer without one.
std::shared_ptr<JsonTcpManager> JsonTcpManager::Create(ComponentInfo const& component,
                                                       unsigned int index, INetManager& netManager,
                                                       INetworkEncoder* encoder) {
  return std::shared_ptr<JsonTcpManager>(new JsonTcpManager(component, index, netManager, encoder));
}

JsonTcpManager::JsonTcpManager(ComponentInfo const& component, unsigned int index,
                               INetManager& netManager, INetworkEncoder* encoder)
    : log_(ProcessDebugLog()),
      logPrefix_(L"JsonTcpManager: " + component.name + L": "),
      verbose_(StreamEnabled(log_, L"JsonTcpManager")),
      name_(component.name.empty() ? std::wstring(L"JsonTcpManager") : component.name),
      index_(index),
      netManager_(netManager),
      encoder_(encoder) {}

JsonTcpManager::~JsonTcpManager() {
  // Whoever owned the receiver is going or gone: nobody is told any more.
  reports_.Close();
  receiver_.store(nullptr);
  started_.store(false);
  StopListen();
  EndAll(false);
}

ErrInfo JsonTcpManager::Init(JsonTcpManagerInfo const& info) {
  ErrInfo err("Init", __FILE__, __LINE__);
  // The period is cut to half the timeout when it is longer than that or equal: a timeout of 10000
  // with a period of 6000 gives 12000 >= 10000, so the period becomes 5000, while a period of 1000
  // stays. A zero in either means "never" and is left alone.
  JsonTcpKeepAliveSettings settings = info.keepAlive;
  // A peer gets at least two keep-alive messages within its idle timeout.
  if (settings.idleTimeoutMs != 0 && settings.keepAlivePeriodMs != 0 &&
      2 * settings.keepAlivePeriodMs >= settings.idleTimeoutMs)
    settings.keepAlivePeriodMs = settings.idleTimeoutMs / 2;
  {
    os::MutexLock lock(infoMutex_);
    keepAlive_ = settings;
  }
  // Kept as a plain pointer without ownership, so the receiver has to outlive its use here.
  receiver_.store(info.receiver);
  msgFactory_.store(info.msgFactory);
  return err;
}

JsonTcpKeepAliveSettings JsonTcpManager::KeepAlive() const {
  os::MutexLock lock(infoMutex_);
  return keepAlive_;
}

ErrInfo JsonTcpManager::Start() {
  // Opened before started_ is set, so that an accept which sees the manager started finds
  // reporting open.
  reports_.Open();
  started_.store(true);
  return ErrInfo("Start", __FILE__, __LINE__);
}

void JsonTcpManager::Stop() {
  // The order matters: new accepts are refused first, then the listener goes, then the connections
  // end while reports are still open, so that the receiver hears of each end. Closing the reports
  // earlier would lose those calls.
  started_.store(false);
  StopListen();
  EndAll(true);
  reports_.Close();
}

void JsonTcpManager::EndAll(bool report) {
  std::map<ITcpSock*, std::shared_ptr<JsonTcpConnect>> taken;
  {
    internal::TimedMutexLock lock(connectsMutex_, kConnectsMutex, L"Stop");
    // The whole table is taken in one step and the connections are ended after the lock, because
    // End reports to the receiver, whose code may call back into the manager. A later EraseConnect
    // for one of these sockets finds nothing and returns null, so they skip the release list.
    taken.swap(connects_);
  }
  for (auto& entry : taken)
    (void)entry.second->End(report ? JsonTcpConnect::EndReport::Disconnect
                                   : JsonTcpConnect::EndReport::None);
}

ErrInfo JsonTcpManager::CreateClientConnect(std::shared_ptr<IJsonTcpConnect>& connect,
                                            SockAddr const& local, SockAddr const& remote,
                                            std::wstring const& id, bool secure) {
  ErrInfo err("CreateClientConnect", __FILE__, __LINE__);
  std::shared_ptr<ITcpSock> const sock =
      secure ? netManager_.CreateTcpSecureSock() : netManager_.CreateTcpSock();
  if (!sock)
    return err.StrError(secure ? "Can not create TCP secure socket" : "Can not create TCP socket");
  std::shared_ptr<JsonTcpConnect> const created =
      JsonTcpConnect::Create(weak_from_this(), sock, encoder_, true);
  created->SetId(id);
  // Marked before it enters the table, so that the idle check never takes
  // it for a closed connection while its socket is still being opened.
  created->SetOpening(true);
  connect = created;
  {
    internal::TimedMutexLock lock(connectsMutex_, kConnectsMutex, L"CreateClientConnect");
    // Entered before the socket is opened, as its events may be served before Open returns.
    connects_[sock.get()] = created;
  }
  TcpSockInfo info;
  if (local.IsSet()) info.LocalAddr = local;
  info.PeerAddr = remote;
  info.SockManager = created;
  info.IsSecure = secure;
  ErrInfo opened = sock->Open(info);
  // The times restart before the opening mark is cleared; the other way round, an idle pass in
  // between could count the time spent in Open as silence.
  created->ResetTimeStamps();
  created->SetOpening(false);
  if (opened.IsOk()) {
    // Once the socket is watched its events may be served before Open
    // returns: a peer that closed at once, or a refused connection, has
    // ended it already and its receiver has heard so. The caller gets the
    // connection as it is; an error here would tell of that end twice.
    if (created->IsConnected() || IsStarted()) return err;
    // Ended meanwhile by the manager's stop: its End closed no descriptor
    // yet, so the one just opened goes here.
    sock->Close();
    (void)EraseConnect(sock.get());
    connect.reset();
    return err.StrError("The connection was ended while its socket was opened");
  }
  // The caller gets the error; no connection was ever reported.
  (void)created->End(JsonTcpConnect::EndReport::None);
  (void)EraseConnect(sock.get());
  connect.reset();
  return opened;
}

ErrInfo JsonTcpManager::StartListen(SockAddr const& addr, bool secure) {
  ErrInfo err("StartListen", __FILE__, __LINE__);
  // The old listener goes first, so that the same address can be opened again. If the new open
  // fails, the manager is left with no listener.
  StopListen();
  std::shared_ptr<ITcpListenSock> const listener = netManager_.CreateTcpListenSock();
  if (!listener) return err.StrError("Can not create listen sock");
  TcpListenSockInfo info;
  info.LocalAddr = addr;
  info.IsSecure = secure;
  info.ListenManager = weak_from_this();
  ErrInfo opened = listener->Open(info);
  if (!opened.IsOk()) {
    listener->Close();
    return opened;
  }
  os::MutexLock lock(listenMutex_);
  listenSock_ = listener;
  return err;
}

void JsonTcpManager::StopListen() {
  std::shared_ptr<ITcpListenSock> listener;
  {
    os::MutexLock lock(listenMutex_);
    // Swapped out under the lock and closed after it; a second or concurrent call finds null and
    // does nothing.
    listener.swap(listenSock_);
  }
  if (listener) listener->Close();
}

std::weak_ptr<ITcpSockManager> JsonTcpManager::OnAccept(ITcpListenSock*,
                                                        std::shared_ptr<ITcpSock> const& sock) {
  if (!started_.load() || !sock) return {};
  std::shared_ptr<JsonTcpConnect> const created =
      JsonTcpConnect::Create(weak_from_this(), sock, encoder_, false);
  {
    internal::TimedMutexLock lock(connectsMutex_, kConnectsMutex, L"OnAccept");
    // This entry keeps the connection alive: the socket side gets only a weak pointer, which would
    // expire on return if nobody else held the connection.
    connects_[sock.get()] = created;
  }
  Report([&](IJsonTcpReceiver& receiver) { receiver.OnAccept(created); });
  return created;
}

void JsonTcpManager::OnError(ITcpListenSock*, ErrInfo const&) {}

// Returns null when the socket is not in the table, so a connection is parked only once however
// many callers try. The two mutexes are taken one after the other, never nested.
std::shared_ptr<JsonTcpConnect> JsonTcpManager::EraseConnect(ITcpSock* sock) {
  std::shared_ptr<JsonTcpConnect> erased;
  {
    internal::TimedMutexLock lock(connectsMutex_, kConnectsMutex, L"EraseConnect");
    auto const found = connects_.find(sock);
    if (found == connects_.end()) return nullptr;
    erased = std::move(found->second);
    connects_.erase(found);
  }
  internal::TimedMutexLock lock(destroyedMutex_, kDestroyedMutex, L"EraseConnect");
  // The time is read under the lock, which keeps the list ordered by age; ReleaseOld relies on
  // that to stop at the first entry still too young.
  destroyed_.emplace_back(NowMs(), erased);
  return erased;
}

std::shared_ptr<JsonTcpConnect> JsonTcpManager::FindConnect(ITcpSock* sock) {
  internal::TimedMutexLock lock(connectsMutex_, kConnectsMutex, L"FindConnect");
  auto const found = connects_.find(sock);
  return found == connects_.end() ? nullptr : found->second;
}

std::size_t JsonTcpManager::ConnectCount() {
  internal::TimedMutexLock lock(connectsMutex_, kConnectsMutex, L"ConnectCount");
  return connects_.size();
}

std::size_t JsonTcpManager::ReleaseListSize() {
  internal::TimedMutexLock lock(destroyedMutex_, kDestroyedMutex, L"ReleaseListSize");
  return destroyed_.size();
}

std::vector<std::shared_ptr<JsonTcpConnect>> JsonTcpManager::Snapshot() {
  std::vector<std::shared_ptr<JsonTcpConnect>> all;
  internal::TimedMutexLock lock(connectsMutex_, kConnectsMutex, L"IdleBackground");
  all.reserve(connects_.size());
  // The copies share ownership, so a connection erased meanwhile stays valid for the scan, though
  // it may already have ended.
  for (auto const& entry : connects_) all.push_back(entry.second);
  return all;
}

void JsonTcpManager::ReleaseOld() {
  std::int64_t const now = NowMs();
  std::vector<std::shared_ptr<JsonTcpConnect>> released;
  {
    internal::TimedMutexLock lock(destroyedMutex_, kDestroyedMutex, L"IdleBackground");
    while (!destroyed_.empty() && destroyed_.front().first + kReleaseDelayMs < now) {
      released.push_back(std::move(destroyed_.front().second));
      destroyed_.pop_front();
    }
  }
  // The connections go here, after the lock.
}

// Returns the first connection to be dropped, or null once the whole table has been looked at.
// With a victim returned, `quiet` holds only the connections met before it.
std::shared_ptr<JsonTcpConnect> JsonTcpManager::Scan(
    std::vector<std::shared_ptr<JsonTcpConnect>>& quiet) {
  auto const now = static_cast<std::int64_t>(hrt::GetClock());
  // The table is copied and looked at after its lock: the sockets are not
  // asked anything while the table is locked.
  for (std::shared_ptr<JsonTcpConnect> const& connect : Snapshot()) {
    if (!connect->IsConnected()) continue;  // ending on another thread
    if (connect->IsOpening()) {
      connect->ResetTimeStamps();  // like a connect in progress
      continue;
    }
    JsonTcpKeepAliveSettings const settings = connect->GetKeepAliveSettings();
    // With both settings off the connection is passed over before its socket state is even asked.
    if (settings.idleTimeoutMs == 0 && settings.keepAlivePeriodMs == 0) continue;
    auto const timeout =
        static_cast<std::int64_t>(hrt::GetClockTicksByMillisecs(settings.idleTimeoutMs));
    auto const period =
        static_cast<std::int64_t>(hrt::GetClockTicksByMillisecs(settings.keepAlivePeriodMs));
    switch (connect->GetConnectState()) {
      case 2:
        // Silence is tested before the keep-alive, and strictly: with a timeout of 10 s and the
        // last chunk at second 5, the connection is dropped only after second 15.
        if (settings.idleTimeoutMs != 0 && connect->GetLastRecvTimeStamp() + timeout < now)
          return connect;
        // No keep-alive opens a conversation: the owner's first message
        // does, however late it comes.
        if (settings.keepAlivePeriodMs != 0 && connect->HasSpoken() &&
            connect->GetLastSendTimeStamp() + period < now)
          quiet.push_back(connect);
        break;
      // Closed, or without a socket, yet not ended: dropped at once, whatever its times say.
      // Connections still being opened were passed over above.
      case 0:
        return connect;
      case 1:
        // Connecting time is neither silence nor a quiet sender.
        connect->ResetTimeStamps();
        break;
      default:
        break;
    }
  }
  return nullptr;
}

void JsonTcpManager::IdleBackground() {
  ReleaseOld();
  std::vector<std::shared_ptr<JsonTcpConnect>> quiet;
  // Each round ends at most one victim, and the next scan skips it as no longer connected. With
  // two silent peers there are three scans: the first two return one each, the third returns null
  // and finishes the pass.
  for (;;) {
    // Without this, connections found quiet in an earlier round would be sent another "idle" in
    // this one.
    quiet.clear();
    std::shared_ptr<JsonTcpConnect> const victim = Scan(quiet);
    if (!quiet.empty()) {
      JsonMsgIdle const idle;
      for (auto const& connect : quiet) {
        ErrInfo posted = connect->Post(idle);
        posted.Silent();  // tried again at the next pass
      }
    }
    if (!victim) return;
    if (verbose_ && log_ && log_->GetLogLevel() > 1)
      log_->LogRecord(victim->GetRemoteAddr() + L" : Disconnect peer. Peer idle timeout");
    (void)victim->End(JsonTcpConnect::EndReport::Disconnect);
  }
}

}  // namespace Network
