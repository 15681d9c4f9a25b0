/*
 * Connects an application's handlers to one JSON-over-TCP manager. Init stores the handlers,
 * creates and starts the manager with this object as its receiver, and arms a timer that runs the
 * idle pass; servers and outgoing connections are refused before that. Events come back from the
 * manager through the receiver methods, which call the stored handler if it is set. Stop disarms
 * the timer before it stops the manager. Calls into the manager go through a shared_ptr copy, so
 * managerMutex_ is not held while they run.
 */
#include "net/json/json_message_xchange.h"

#include "base/core/component_info.h"
#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "net/json/json_message_xchange_impl.h"
#include "net/json/json_msg.h"
#include "net/json/json_tcp_manager.h"
#include "net/sockets/sock_addr.h"

namespace Network {

IJsonMessageXchange* CreateJsonMessageXchange(wchar_t const* id, unsigned int index) {
  return new JsonMessageXchange(id, index);
}

namespace {

bool StreamEnabled(std::shared_ptr<IDebugLog> const& log) {
  return log && log->IsLogEnabled(L"JsonMessageXchange");
}

}  // namespace

// Initialisers run in declaration order: logPrefix_ reads id_ and verbose_ reads log_, so those
// two must stay declared earlier. verbose_ is decided once here; switching the log stream on later
// has no effect on this object.
JsonMessageXchange::JsonMessageXchange(wchar_t const* id, unsigned int index)
    : log_(ProcessDebugLog()),
      index_(index),
      id_(id != nullptr ? id : L""),
      logPrefix_(L"JsonMessageXchange: " + id_ + L": "),
      verbose_(StreamEnabled(log_)),
      idleTimer_([this] { Tick(); }) {
  Lifecycle(L"Created");
}

JsonMessageXchange::~JsonMessageXchange() {
  // The timer callback captures this, so the timer goes first, while the members Tick uses still
  // exist.
  idleTimer_.SyncDestroy();
  Stop();
  Lifecycle(L"Destroyed");
}

void JsonMessageXchange::Lifecycle(std::wstring const& text) const {
  if (verbose_ && log_) log_->LogRecord(logPrefix_ + text, 1);
}

// Unlike verbose_, the level is asked on each call, so a change of level takes effect at once.
bool JsonMessageXchange::Detailed() const { return verbose_ && log_ && log_->GetLogLevel() > 1; }

std::wstring JsonMessageXchange::DbgLogStr(std::wstring const& id,
                                           std::wstring const& address) const {
  return wstring_format(L"%ls(id=%ls addr=%ls): ", logPrefix_.c_str(), id.c_str(), address.c_str());
}

std::wstring JsonMessageXchange::DbgLogStr(IJsonTcpConnect& connect) const {
  return DbgLogStr(connect.GetId(), connect.GetRemoteAddr());
}

std::shared_ptr<IJsonTcpManager> JsonMessageXchange::Manager() const {
  os::MutexLock lock(managerMutex_);
  return manager_;
}

void JsonMessageXchange::Arm() {
  os::MutexLock lock(tickMutex_);
  ticking_ = true;
  (void)idleTimer_.StartTimer(kIdlePeriodMs);
}

void JsonMessageXchange::Disarm() {
  os::MutexLock lock(tickMutex_);
  ticking_ = false;
  (void)idleTimer_.CancelTimer();
}

void JsonMessageXchange::Tick() {
  {
    os::MutexLock lock(tickMutex_);
    if (!ticking_) return;
  }
  // Runs without tickMutex_: the pass may drop connections and so reach a handler, and a handler
  // that calls Stop needs that mutex in Disarm.
  IdleBackground();
  os::MutexLock lock(tickMutex_);
  // The timer is started again only after the pass, so ticks do not overlap; a pass of 200 ms puts
  // them about 1200 ms apart. ticking_ is read again because Disarm may have run meanwhile.
  if (ticking_) (void)idleTimer_.StartTimer(kIdlePeriodMs);
}

ErrInfo JsonMessageXchange::Init(INetManager& netManager, JsonMessageXchangeInfo const& info) {
  Lifecycle(L"Init called");
  ErrInfo err("Init", __FILE__, __LINE__);
  // Set before the manager starts, since handlers_ has no lock and events may arrive as soon as
  // Start runs.
  handlers_ = info;
  std::shared_ptr<IJsonTcpManager> const manager =
      JsonTcpFactory::CreateJsonTcpManager(ComponentInfo{id_}, index_, netManager, nullptr);
  {
    os::MutexLock lock(managerMutex_);
    manager_ = manager;
  }
  JsonTcpManagerInfo managerInfo;
  managerInfo.keepAlive = info.keepAlive;
  // A plain pointer: the manager must be stopped before this object ends, which the destructor
  // does through Stop.
  managerInfo.receiver = this;
  managerInfo.msgFactory = info.msgFactory;
  ErrInfo result = manager->Init(managerInfo);
  if (result.IsOk()) {
    result = manager->Start();
    if (result.IsOk()) {
      Arm();
      Lifecycle(L"JsonTcpManager init & start OK");
      return err;
    }
  }
  // Also covers a timer left armed by an earlier Init. The manager is stopped but stays in
  // manager_, so later calls rely on IsStarted, not on the pointer, to refuse work.
  Disarm();
  manager->Stop();
  if (log_)
    log_->LogRecord(
        logPrefix_ + L"JsonTcpManager init & start ERROR: " + result.GetErrorTextShort(), 0);
  return result;
}

ErrInfo JsonMessageXchange::StartJsonServer(wchar_t const* address, unsigned int port,
                                            bool secure) {
  ErrInfo err("StartJsonServer", __FILE__, __LINE__);
  wchar_t const* const kind = secure ? L"Secure JSON server" : L"JSON server";
  if (Detailed()) log_->LogRecord(logPrefix_ + L"Start " + kind + L" called");
  // A repeated call returns OK without comparing its address, port or secure flag with those of
  // the first.
  if (serverStarted_) {
    if (Detailed()) log_->LogRecord(logPrefix_ + kind + L" already started");
    return err;
  }
  std::shared_ptr<IJsonTcpManager> const manager = Manager();
  if (!manager || !manager->IsStarted())
    return err.StrError(logPrefix_ + L"Wrong call to StartJsonServer() before Init()");
  SockAddr const addr(address, static_cast<int>(port));
  ErrInfo listened = manager->StartListen(addr, secure);
  if (listened.IsOk()) {
    serverStarted_ = true;
    if (Detailed())
      log_->LogRecord(logPrefix_ + L"JSON TCP-server started OK -- " + addr.ToString());
    return err;
  }
  if (log_)
    log_->LogRecord(logPrefix_ + L"Listen: " + addr.ToString() + L", Error: " +
                    listened.GetErrorTextShort());
  return listened;
}

ErrInfo JsonMessageXchange::ConnectToJsonServer(std::shared_ptr<IJsonTcpConnect>& connect,
                                                wchar_t const* serverAddress,
                                                unsigned int serverPort,
                                                std::wstring const& connectId, bool secure) {
  // With a null local address the local SockAddr stays as default-constructed, and localPort is
  // ignored.
  return ConnectToJsonServerFrom(connect, nullptr, 0, serverAddress, serverPort, connectId, secure);
}

ErrInfo JsonMessageXchange::ConnectToJsonServerFrom(std::shared_ptr<IJsonTcpConnect>& connect,
                                                    wchar_t const* localAddress,
                                                    unsigned int localPort,
                                                    wchar_t const* serverAddress,
                                                    unsigned int serverPort,
                                                    std::wstring const& connectId, bool secure) {
  ErrInfo err("ConnectToJsonServerFrom", __FILE__, __LINE__);
  SockAddr const server(serverAddress, static_cast<int>(serverPort));
  SockAddr local;
  if (localAddress != nullptr) (void)local.Set(localAddress, static_cast<int>(localPort));
  std::wstring const prefix = DbgLogStr(connectId, server.ToString());
  std::shared_ptr<IJsonTcpManager> const manager = Manager();
  if (!manager || !manager->IsStarted())
    return err.StrError(prefix + L"Wrong call to ConnectToJsonServer() before Init()");
  if (Detailed())
    log_->LogRecord(prefix +
                    (secure ? L"Outgoing secure TCP connect request to: "
                            : L"Outgoing TCP connect request to: ") +
                    server.ToString());
  ErrInfo made = manager->CreateClientConnect(connect, local, server, connectId, secure);
  // OK with an empty connect falls through and the OK result is returned, so callers must test the
  // pointer as well.
  if (made.IsOk() && connect) return err;
  connect.reset();
  if (!made.IsOk() && verbose_ && log_)
    log_->LogRecord(prefix +
                    (secure ? L"Outgoing Secure TCP connect request to: "
                            : L"Outgoing TCP connect request to: ") +
                    server.ToString() + L", Failed: " + made.GetErrorTextShort());
  return made;
}

void JsonMessageXchange::Stop() {
  Lifecycle(L"Stop called");
  // Comes first, so that a tick in progress does not arm the timer again while the manager stops.
  Disarm();
  std::shared_ptr<IJsonTcpManager> const manager = Manager();
  if (manager && manager->IsStarted()) {
    if (serverStarted_) manager->StopListen();
    manager->Stop();
  }
  Lifecycle(L"Stopped");
}

void JsonMessageXchange::IdleBackground() {
  if (std::shared_ptr<IJsonTcpManager> const manager = Manager()) manager->IdleBackground();
}

void JsonMessageXchange::DoOnTcpConnectionBegin(std::shared_ptr<IJsonTcpConnect>& connect,
                                                bool outgoing) {
  if (Detailed())
    log_->LogRecord(
        wstring_format(L"%lsTCP notification: %ls address: \"%ls\"", logPrefix_.c_str(),
                       outgoing ? L"outgoing TCP connected OK to" : L"Incoming TCP connection from",
                       connect ? connect->GetRemoteAddr().c_str() : L""));
  if (handlers_.connectHandler) handlers_.connectHandler(connect, index_);
}

void JsonMessageXchange::OnAccept(std::shared_ptr<IJsonTcpConnect> connect) {
  DoOnTcpConnectionBegin(connect, false);
}

void JsonMessageXchange::OnConnect(std::shared_ptr<IJsonTcpConnect> connect) {
  DoOnTcpConnectionBegin(connect, true);
}

void JsonMessageXchange::OnMsgReceived(std::shared_ptr<IJsonTcpConnect>& connect,
                                       std::shared_ptr<JsonMsg> const& msg) {
  if (!connect || !msg) return;
  // Without a login handler, messages of a connection without an id go on to the filter and
  // msgHandler. An empty peer leaves the id unset, so the next message tries the login again.
  if (connect->GetId().empty() && handlers_.loginHandler) {
    // Every message of a connection without an id goes to the login step;
    // none of them reaches the message handler.
    std::wstring const peer = handlers_.loginHandler(connect, msg, index_);
    if (!peer.empty()) {
      // loginHandler gets connect by reference and must leave it set when it returns an id, as it
      // is dereferenced here.
      connect->SetId(peer);
      if (Detailed()) log_->LogRecord(DbgLogStr(*connect) + L"login handler has assigned peer ID");
    }
    return;
  }
  // A true result ends the handling here, and msgHandler does not see the message.
  if (connect->DoPreprocessingFilter(msg)) return;
  if (handlers_.msgHandler) handlers_.msgHandler(connect, msg);
}

void JsonMessageXchange::OnDisconnect(std::shared_ptr<IJsonTcpConnect> connect) {
  if (Detailed() && connect)
    log_->LogRecord(DbgLogStr(*connect) + L"TCP notification: Disconnect ");
  if (handlers_.disconnectHandler) handlers_.disconnectHandler(connect, nullptr);
}

void JsonMessageXchange::OnError(std::shared_ptr<IJsonTcpConnect> connect, ErrInfo error) {
  // Taken before Silent() and kept in a local: the handler gets its address, so the pointer is
  // valid only during that call.
  std::wstring const text = error.GetErrorTextShort();
  error.Silent();  // reported through the handler and the record below
  if (Detailed() && connect)
    log_->LogRecord(DbgLogStr(*connect) + L"TCP notification: Error: " + text);
  if (handlers_.disconnectHandler) handlers_.disconnectHandler(connect, &text);
}

}  // namespace Network
