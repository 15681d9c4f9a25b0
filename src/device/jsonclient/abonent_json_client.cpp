/*
 * Keeps one outgoing JSON connection for each configured server entry. The owner hands over a list
 * and starts the client thread; that thread builds the entries, connects those that are down and
 * drops their connections on a new list, a reconnect request or a stop. Messages from the servers
 * arrive on the socket thread, lose idle messages and second copies there, and go on as
 * asynchronous events. Outgoing messages are posted from the caller's thread to every entry that
 * is connected and greeted, so SendLogin has to come first on each new connection. Stop must come
 * before Deinit, and a stopped client can be started again.
 */
#include "device/jsonclient/abonent_json_client.h"

#include <chrono>
#include <utility>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/time/hrt.h"
#include "core/events/event_interfaces.h"
#include "device/jsonclient/server_tcp_events.h"
#include "messages/connection/icom_connection_msgs.h"
#include "messages/connection/intercom_gui_action.h"
#include "messages/connection/off_partner_msgs.h"
#include "messages/core/link_state_msgs.h"
#include "messages/dect/dect_device_msgs.h"
#include "messages/dect/dect_unit_presence.h"
#include "messages/factory/json_msg_factory.h"
#include "messages/panel/panel_msgs.h"
#include "messages/partner/conversation_msgs.h"
#include "messages/partner/partner_msgs.h"
#include "messages/service/user_authorization.h"
#include "messages/settings/device_messages.h"
#include "messages/sip/sip_msgs.h"
#include "net/json/json_base_msgs.h"
#include "net/json/json_tcp_interfaces.h"
#include "net/sockets/net_manager_interfaces.h"

namespace VelClient {

namespace {

constexpr wchar_t kClientLogPrefix[] = L"AbonentJsonClient: ";
constexpr wchar_t kClientLogStream[] = L"AbonentJsonClient";
// An entry counts as connected, and takes messages, only at this state. ConnectClients opens a
// connection only at state 0, so every other value leaves the entry alone.
constexpr int kClientConnected = 2;

// Asked once, in the constructor: switching the stream on later does not make an existing client
// talk. A process without a log gives false.
bool ClientStreamEnabled(const std::shared_ptr<IDebugLog>& log) {
  return log && log->IsLogEnabled(kClientLogStream);
}

}  // namespace

std::shared_ptr<IAbonentJsonClient> CreateAbonentJsonClient(
    Sync::IEventSender& events, std::shared_ptr<Network::INetManager> netManager,
    Network::PacketPipeManager* pipes) {
  return std::make_shared<AbonentJsonClient>(events, std::move(netManager), pipes);
}

// Only prepares the exchange. The handlers reach it with Init in the first Start, so no event is
// fired before that. verbose_ is computed from log_, which therefore has to stay declared ahead of
// it.
AbonentJsonClient::AbonentJsonClient(Sync::IEventSender& events,
                                     std::shared_ptr<Network::INetManager> netManager,
                                     Network::PacketPipeManager* pipes)
    : events_(events),
      netManager_(std::move(netManager)),
      log_(ProcessDebugLog()),
      verbose_(ClientStreamEnabled(log_)),
      pipes_(pipes),
      exchange_(Network::CreateJsonMessageXchange(kExchangeName, 0)) {
  exchangeInfo_.msgFactory = &Network::Velmora::_globalJsonMsgFactory;
  // The three handlers hold a plain pointer to this object, so the exchange must be stopped before
  // any member they use is gone; the destructor sees to that.
  exchangeInfo_.connectHandler = [this](std::shared_ptr<Network::IJsonTcpConnect>& connect,
                                        unsigned int) { HandleConnect(connect); };
  exchangeInfo_.msgHandler = [this](std::shared_ptr<Network::IJsonTcpConnect>& connect,
                                    const std::shared_ptr<Network::JsonMsg>& msg) {
    HandleMessage(connect, msg);
  };
  exchangeInfo_.disconnectHandler = [this](std::shared_ptr<Network::IJsonTcpConnect>& connect,
                                           const std::wstring* reason) {
    HandleDisconnect(connect, reason);
  };
  exchangeInfo_.keepAlive.idleTimeoutMs = kReceiveTimeoutMs;
  exchangeInfo_.keepAlive.keepAlivePeriodMs = kKeepAlivePeriodMs;
}

AbonentJsonClient::~AbonentJsonClient() {
  if (running_.load()) {
    ErrInfo stopped = Stop();
    stopped.Silent();  // stopping a running client cannot fail
  }
  // The thread goes before the exchange, because while it runs it may still ask the exchange for
  // new connections.
  StopThread(1);
  // Ends what the exchange still holds while the handlers' targets live.
  exchange_->Stop();
}

// The text is already built when the switch is tested here, so callers that format a message ask
// Verbose() first to spare that work.
void AbonentJsonClient::Log(const std::wstring& text, int level) const {
  if (verbose_ && log_) log_->LogRecord(kClientLogPrefix + text, level);
}

// ---- owner's operations ---------------------------------------------------

void AbonentJsonClient::SetConnectParams(const std::vector<ConnectInfo>& params) {
  {
    // Only stores the list; the client thread applies it on its next pass. Of several lists set
    // between two passes the last one wins, and a list equal to the one in use changes nothing.
    os::MutexLock lock(paramsMutex_);
    pendingParams_ = params;
  }
  // Woken after the lock is released, so that the thread does not wake only to wait for this
  // caller.
  wakeUp_.NotifyOne();
}

void AbonentJsonClient::Reconnect() {
  {
    // Requests made between two passes melt into one. The entries stay as they are and only their
    // connections are renewed.
    os::MutexLock lock(paramsMutex_);
    reconnect_ = true;
  }
  wakeUp_.NotifyOne();
}

// May follow a Stop: the exchange is then already initialised and only the thread is started anew.
// A failed Init leaves exchangeReady_ false, so the next Start tries it again.
ErrInfo AbonentJsonClient::Start() {
  ErrInfo err("Start", __FILE__, __LINE__);
  if (running_.load()) return err.StrError("AbonentJsonClient: already started.");
  if (!netManager_) return err.StrError("AbonentJsonClient: no socket manager.");
  if (!exchangeReady_) {
    ErrInfo init = exchange_->Init(*netManager_, exchangeInfo_);
    if (!init.IsOk()) return init;
    exchangeReady_ = true;
  }
  Log(L"Starting processing thread", 1);
  // Set before the thread exists, since ThreadBody tests it first and would otherwise return at
  // once.
  running_.store(true);
  if (!StartThread(1)) {
    // Left running without a thread, the client would refuse every later
    // Start and never connect.
    running_.store(false);
    return err.StrError("AbonentJsonClient: the processing thread could not be created.");
  }
  return err;
}

ErrInfo AbonentJsonClient::Stop() {
  ErrInfo err("Stop", __FILE__, __LINE__);
  if (!running_.load()) return err.StrError("AbonentJsonClient: already stopped.");
  Log(L"Stopping processing thread", 1);
  // Cleared before the wake-up, so that the woken thread finds it false and leaves its loop. The
  // thread drops the connections on its way out; the entries stay in the list until Deinit or a
  // new list.
  running_.store(false);
  wakeUp_.NotifyOne();
  StopThread(1);
  return err;
}

// Refused while running, because the client thread works on these entries.
ErrInfo AbonentJsonClient::Deinit() {
  ErrInfo err("Deinit", __FILE__, __LINE__);
  if (running_.load()) return err.StrError("AbonentJsonClient: not stopped yet.");
  std::vector<std::shared_ptr<JsonClient>> dropped;
  {
    os::MutexLock lock(clientsMutex_);
    // Swapped out under the lock and released at the end of the function, so that the entries are
    // not destroyed while the lock is held.
    dropped.swap(clients_);
  }
  return err;
}

// The list receives every entry whatever its state, while the result counts only the connected
// ones: states 2, 0 and 2 give three rows and a result of 2. A null list asks for the count alone.
std::uint32_t AbonentJsonClient::GetActiveConnectionsInfo(std::vector<ConnectStateInfo>* list) {
  os::MutexLock lock(clientsMutex_);
  if (list != nullptr) list->clear();
  std::uint32_t connected = 0;
  for (const std::shared_ptr<JsonClient>& client : clients_) {
    const int state = client->GetConnectState();
    if (state == kClientConnected) ++connected;
    if (list != nullptr) list->push_back({client->GetAddr(), client->GetPort(), state});
  }
  return connected;
}

// ---- sends ------------------------------------------------------------------

std::uint32_t AbonentJsonClient::SendJsonMessage(const Network::JsonMsg& msg) {
  // Held over all the posts, which keeps a message from slipping between a login and its greeting
  // in SendLogin. The id comes back even when no entry took the message, so it is no proof of
  // sending.
  os::MutexLock lock(clientsMutex_);
  for (const std::shared_ptr<JsonClient>& client : clients_) {
    const std::shared_ptr<Network::IJsonTcpConnect> peer = client->GetGreetedPeer();
    if (!peer || peer->GetConnectState() != kClientConnected) continue;
    // Not retried: a failure logs itself when the record is dropped here.
    ErrInfo posted = peer->Post(msg);
  }
  return msg.msgId;
}

// The entry is found by the connection itself, so a login meant for a connection that has since
// been replaced is refused with an error. If the post fails the entry stays ungreeted and
// SendJsonMessage goes on skipping it.
ErrInfo AbonentJsonClient::SendLogin(const std::shared_ptr<Network::IJsonTcpConnect>& connection,
                                     const Network::Velmora::JsonMsgLogin& login) {
  ErrInfo err("SendLogin", __FILE__, __LINE__);
  // Under the list lock, as every send to all servers: none of them can
  // reach the connection between its login and its greeting.
  os::MutexLock lock(clientsMutex_);
  for (const std::shared_ptr<JsonClient>& client : clients_) {
    // Null is ruled out first, because it would compare equal to the peer of an entry that has no
    // connection yet.
    if (!connection || client->GetPeer() != connection) continue;
    ErrInfo posted = connection->Post(login);
    if (!posted.IsOk()) return posted;
    client->Greet(connection);
    return err;
  }
  return err.StrError("AbonentJsonClient: the connection to log in on is no longer kept.");
}

// The acknowledgement goes to all greeted servers, not just to the one whose message it answers.
// The result is the id of the acknowledgement itself, not ackMsgId.
std::uint32_t AbonentJsonClient::SendOk(std::uint32_t ackMsgId) {
  Network::JsonMsgOk ok;
  ok.ackMsgId = ackMsgId;
  return SendJsonMessage(ok);
}

std::uint32_t AbonentJsonClient::SendError(std::uint32_t code, const wchar_t* text,
                                           std::uint32_t ackMsgId) {
  Network::JsonMsgError error;
  error.code = code;
  // A std::wstring must not be assigned a null pointer, so a missing text is sent as an empty one.
  error.txt = text != nullptr ? text : L"";
  error.ackMsgId = ackMsgId;
  return SendJsonMessage(error);
}

// Like the other sends that take a finished message, this one only forwards to SendJsonMessage, so
// the same delivery rule holds for them and the result is the id the message already carries.
std::uint32_t AbonentJsonClient::SendIntercomGuiAction(
    const Network::Velmora::JsonMsgIntercomGuiAction& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendIntercomGuiActions(
    const Network::Velmora::JsonMsgIntercomGuiActions& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendTurnOffSpeakingForAllPartners(
    const Network::Velmora::JsonMsgTurnOffSpeakingForAllPartners& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendReqConversationsList(
    const Network::Velmora::JsonMsgReqConversationsList& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendReqMakeSipCall(
    const Network::Velmora::JsonMsgReqMakeSipCall& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendSetup(const Network::Velmora::JsonMsgSetup& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendConnectionsStateMessage(
    const Network::Velmora::Core::JsonMsgConnectState& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendDeleteAllRegistrations(
    const Network::Velmora::JsonMsgDeleteAllRegistrations& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendDeleteRegistrationById(
    const Network::Velmora::JsonMsgDeleteRegistrationById& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendButtonEvent(const Network::Velmora::JsonMsgButtonEvent& msg) {
  return SendJsonMessage(msg);
}

// Defined on the interface, so it reaches the client through the virtual overload that takes a
// message. Negative arguments wrap around in the unsigned fields: -1 is sent as 4294967295.
std::uint32_t IAbonentJsonClient::SendButtonEvent(std::int32_t buttonId, std::int32_t directionId,
                                                  std::int32_t action) {
  Network::Velmora::JsonMsgButtonEvent msg;
  msg.btnId = static_cast<std::uint32_t>(buttonId);
  msg.directionId = static_cast<std::uint32_t>(directionId);
  msg.action = static_cast<std::uint32_t>(action);
  return SendButtonEvent(msg);
}

std::uint32_t AbonentJsonClient::SendReqAggrPartnerInfoList(
    const Network::Velmora::JsonMsgReqAggrPartnerInfoList& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendSipAriConnectionState(
    const Network::Velmora::JsonMsgSipAriConnectionState& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendSipAssistantCall(
    const Network::Velmora::JsonMsgSipAssistantCall& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendSipStatusList(
    const Network::Velmora::JsonMsgSipStatusList& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendSipSessionInfoList(
    const Network::Velmora::JsonMsgSipSessionInfoList& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendAbonentSipError(const Network::Velmora::JsonMsgSipError& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendReqAbonentSipSessionInfo(
    const Network::Velmora::JsonMsgReqAbonentSipSessionInfo& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendReqSipAbonentHangup(
    const Network::Velmora::JsonMsgReqSipAbonentHangup& msg) {
  return SendJsonMessage(msg);
}

// The whole list travels in one message, and an empty list is sent too.
std::uint32_t AbonentJsonClient::SendDectUnitPresenceState(
    const std::vector<Network::Velmora::DectUnitPresenceInfo>& presences) {
  Network::Velmora::JsonMsgDectUnitPresence msg;
  msg.presences = presences;
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendDectRegistrationMode(
    VelmoraCommon::DectRegistrationModeType mode, std::uint32_t dectNumber) {
  Network::Velmora::JsonMsgDectRegistrationMode msg;
  msg.registrationMode = mode;
  msg.dectNumber = dectNumber;
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendDectUnitButtonEvent(const std::wstring& unitId,
                                                         std::uint32_t buttonNumber,
                                                         std::uint32_t action) {
  Network::Velmora::JsonMsgDectUnitButtonEvent msg;
  msg.unitId = unitId;
  msg.buttonNumber = buttonNumber;
  msg.action = action;
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendMetrics(const Network::JsonMsgMetrics& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendOffPartner(
    const Network::Velmora::JsonMsgOffPartnerRequest& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendOffPartners(
    const Network::Velmora::JsonMsgOffPartnersRequest& msg) {
  return SendJsonMessage(msg);
}

std::uint32_t AbonentJsonClient::SendUserAuthorization(
    const Network::Velmora::JsonMsgUserAuthorization& msg) {
  return SendJsonMessage(msg);
}

// ---- client thread ----------------------------------------------------------

int AbonentJsonClient::ThreadBody() {
  // Starts empty on each run, so after a Stop and a Start a non-empty list counts as new again and
  // its entries are rebuilt.
  std::vector<ConnectInfo> current;
  while (running_.load()) {
    (void)wakeUp_.WaitFor(std::chrono::seconds(1));  // a time-out is a pass like a wake-up
    // Tested again after the wait, since Stop may have ended it; another pass would open
    // connections only to close them below.
    if (!running_.load()) break;
    bool newList = false;
    bool reconnect = false;
    {
      os::MutexLock lock(paramsMutex_);
      // A new list takes precedence and also clears a waiting reconnect request, because it renews
      // every connection anyway. Without this the next pass would drop the fresh connections
      // again.
      if (pendingParams_ != current) {
        current = pendingParams_;
        reconnect_ = false;
        newList = true;
      } else if (reconnect_) {
        reconnect_ = false;
        reconnect = true;
      }
    }
    if (newList) {
      Log(L"Received new configuration parameters. Restarting JSON clients now.", 1);
      // Has to come before InitClients: once the list is swapped, the old entries can no longer be
      // reached through Clients() to be disconnected.
      DisconnectClients();
      InitClients(current);
    } else if (reconnect) {
      Log(L"Received reconnect request. Reconnecting JSON clients now.", 1);
      // Also sets the last attempt of each entry to zero, so ConnectClients below need not wait
      // out the reconnect period.
      DisconnectClients();
    }
    ConnectClients();
  }
  // Runs on the client thread after its last pass, so no later pass can reopen what is closed
  // here.
  DisconnectClients();
  return 0;
}

// The copied pointers keep the entries alive while the lock is free. ConnectClient needs it free,
// since it takes the same lock for each entry.
std::vector<std::shared_ptr<JsonClient>> AbonentJsonClient::Clients() const {
  os::MutexLock lock(clientsMutex_);
  return clients_;
}

// The new entries are built outside the lock and swapped in at once, so a sender sees either the
// old list or the new one, never a part. The old entries leave with the local vector after the
// lock is released.
void AbonentJsonClient::InitClients(const std::vector<ConnectInfo>& params) {
  if (Verbose())
    Log(wstring_format(L"Initializing %u JSON clients connections.",
                       static_cast<unsigned>(params.size())),
        1);
  std::vector<std::shared_ptr<JsonClient>> made;
  for (std::size_t position = 0; position < params.size(); ++position) {
    made.push_back(std::make_shared<JsonClient>(params[position], position));
    const JsonClient& client = *made.back();
    if (Verbose())
      Log(wstring_format(L"Initialized new JSON client connection: \"%ls\", %ls:%u",
                         client.GetId().c_str(), client.GetAddr().c_str(),
                         static_cast<unsigned>(client.GetPort())),
          1);
  }
  {
    os::MutexLock lock(clientsMutex_);
    clients_.swap(made);
  }
  // One connection has no second copy to drop.
  filter_.Enable(params.size() >= 2);
}

void AbonentJsonClient::ConnectClients() {
  // Read once, so all entries tried in this pass carry the same time.
  const auto now = static_cast<std::uint64_t>(HRT_GetMillisec());
  unsigned attempts = 0;
  for (const std::shared_ptr<JsonClient>& client : Clients()) {
    const std::uint64_t last = client->GetLastAttempt();
    // Zero means never tried or just disconnected, and is due at once. Otherwise 5000 ms must have
    // passed: with a last attempt at 10000, a pass at 14999 still skips the entry (10000 + 4999 >=
    // 14999) and one at 15000 tries it.
    if (last != 0 && last + (kReconnectPeriodMs - 1) >= now) continue;
    if (client->GetConnectState() != 0) continue;
    ConnectClient(*client, now);
    ++attempts;
  }
  if (attempts != 0 && Verbose()) Log(wstring_format(L"%u attempts to connect done.", attempts), 2);
}

void AbonentJsonClient::ConnectClient(JsonClient& client, std::uint64_t now) {
  if (Verbose())
    Log(wstring_format(L"Attempt to connect JSON client \"%ls\" with self addr %ls:%u to %ls:%u.",
                       client.GetId().c_str(), client.GetSelfAddr().c_str(),
                       static_cast<unsigned>(client.GetSelfPort()), client.GetAddr().c_str(),
                       static_cast<unsigned>(client.GetPort())),
        2);
  // Stamped before the attempt, so that a failed one also counts and the next waits its full
  // period.
  client.SetLastAttempt(now);
  std::shared_ptr<Network::IJsonTcpConnect> connect;
  const wchar_t* const selfAddr =
      client.GetSelfAddr().empty() ? nullptr : client.GetSelfAddr().c_str();
  ErrInfo result;
  {
    // Held from the connect to the store: whoever counts the connections on
    // hearing that this one came up finds it in its entry.
    os::MutexLock lock(clientsMutex_);
    result = exchange_->ConnectToJsonServerFrom(connect, selfAddr, client.GetSelfPort(),
                                                client.GetAddr().c_str(), client.GetPort(),
                                                client.GetId(), client.IsSecure());
    // Called whatever the result, so the entry is handed null when the exchange gave no
    // connection.
    client.SetPeer(connect);
  }
  // Records a success as well as a failure, so the entry reflects its latest attempt.
  client.GetErrState().SetState(result);
  // Pipes need both a manager and a connection. Each direction is attached on its own, and an
  // empty pipe id leaves that direction without one.
  if (connect && pipes_ != nullptr) {
    if (!client.GetSendPipeId().empty()) connect->SetSendBinPipe(*pipes_, client.GetSendPipeId());
    if (!client.GetRecvPipeId().empty()) connect->SetRecvBinPipe(*pipes_, client.GetRecvPipeId());
  }
  if (!result.IsOk() && Verbose())
    Log(wstring_format(L"Error connecting JSON client \"%ls\" to %ls:%u: %ls",
                       client.GetId().c_str(), client.GetAddr().c_str(),
                       static_cast<unsigned>(client.GetPort()), result.GetErrorTextShort().c_str()),
        2);
}

// Drops the connections but keeps the entries in the list. It walks a copy, so the list lock is
// not held while a connection is being closed.
void AbonentJsonClient::DisconnectClients() {
  Log(L"Disconnecting JSON clients...", 2);
  for (const std::shared_ptr<JsonClient>& client : Clients()) {
    filter_.UnregisterClient(client->GetId());
    client->Disconnect();
    // Makes the entry due at once in the next ConnectClients instead of up to 5000 ms later.
    client->SetLastAttempt(0);
    if (Verbose())
      Log(wstring_format(L"JSON client \"%ls\" disconnected.", client->GetId().c_str()), 2);
  }
}

// ---- socket thread ----------------------------------------------------------

std::wstring AbonentJsonClient::DuplicateTag(std::wstring connectionId, std::uint32_t msgId) {
  // Made for every received message: written over the id's own storage,
  // digits and all, rather than through a new string and the library's
  // formatted output.
  wchar_t digits[10];
  // Ten places hold the largest 32-bit id, 4294967295. They are filled from the back, because the
  // remainder yields the lowest digit first.
  wchar_t* const end = digits + 10;
  wchar_t* first = end;
  // The test comes last so that id 0 still yields the digit "0".
  do {
    *--first = static_cast<wchar_t>(L'0' + msgId % 10);
    msgId /= 10;
  } while (msgId != 0);
  // Cutting at the "#" gives connections to the same server the same tag: "A#1" and "A#2" with
  // message 305 both become "A-305", so the second copy can be recognised.
  const std::size_t hash = connectionId.find(L'#');
  if (hash == std::wstring::npos) {
    connectionId.clear();
  } else {
    connectionId.resize(hash);
    connectionId.push_back(L'-');
  }
  connectionId.append(first, end);
  return connectionId;
}

// Can run while ConnectClient holds the list lock, so it must not take that lock. The event
// carries the connection, which is what SendLogin needs to find the entry.
void AbonentJsonClient::HandleConnect(std::shared_ptr<Network::IJsonTcpConnect>& connect) {
  if (!connect) return;
  events_.FireAsyncEvent(std::make_shared<ServerTcpConnectEvent>(connect));
  if (Verbose())
    Log(wstring_format(L"Connected JSON client \"%ls\" to %ls", connect->GetId().c_str(),
                       connect->GetRemoteAddr().c_str()),
        2);
}

void AbonentJsonClient::HandleMessage(std::shared_ptr<Network::IJsonTcpConnect>& connect,
                                      const std::shared_ptr<Network::JsonMsg>& msg) {
  // Idle messages end here, before the filter, and never become events.
  if (!connect || !msg || msg->name == Network::JsonMsgIdle::NameString) return;
  // The tag is built only with the filter on, that is with two or more entries.
  if (filter_.IsEnabled() && filter_.MessageExists(DuplicateTag(connect->GetId(), msg->msgId)))
    return;
  // The event shares ownership of the connection and the message, so both outlast this handler.
  events_.FireAsyncEvent(std::make_shared<ServerTcpMessageEvent>(connect, msg));
}

// Fires its event even for a null connection, unlike HandleConnect. A missing reason is an empty
// text in the event but "OK" in the log.
void AbonentJsonClient::HandleDisconnect(std::shared_ptr<Network::IJsonTcpConnect>& connect,
                                         const std::wstring* reason) {
  events_.FireAsyncEvent(
      std::make_shared<ServerTcpDisconnectEvent>(connect, reason != nullptr ? *reason : L""));
  // Starts a pass at once, though the entry still has to be due: a connection made 60 seconds ago
  // can be retried now, one made a second ago waits about four more.
  wakeUp_.NotifyOne();
  if (Verbose() && connect)
    Log(wstring_format(L"Disconnected JSON client \"%ls\" from %ls (%ls)", connect->GetId().c_str(),
                       connect->GetRemoteAddr().c_str(),
                       reason != nullptr ? reason->c_str() : L"OK"),
        2);
}

}  // namespace VelClient
