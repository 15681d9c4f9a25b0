#include "panel/manager/front_panel_forwarder.h"

#include <utility>
#include <vector>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/time/hrt.h"
#include "net/manager/net_factory.h"
#include "net/sockets/packet.h"

namespace VelClient {

namespace {

constexpr wchar_t kForwarderLogPrefix[] = L"FrontPanelForwarder: ";

}  // namespace

std::shared_ptr<FrontPanelForwarder> FrontPanelForwarder::Create(DotMatrix::IFrontPanelProto& link,
                                                                 std::wstring listenAddress) {
  return std::make_shared<FrontPanelForwarder>(link, std::move(listenAddress));
}

FrontPanelForwarder::FrontPanelForwarder(DotMatrix::IFrontPanelProto& link,
                                         std::wstring listenAddress)
    : link_(link),
      listenAddress_(std::move(listenAddress)),
      log_(Environment()->DebugLog()),
      netManager_(
          Network::NetFactory::CreateNetManager(L"FrontPanelForwarderNetMan", true, 0, false)) {
  // A link that cannot take the listener leaves the forwarder deaf to the
  // panel; its record logs itself.
  static_cast<void>(link_.AddListener(this));
}

FrontPanelForwarder::~FrontPanelForwarder() {
  // Once this returns no port-thread call is running or will come.
  static_cast<void>(link_.RemoveListener(this));
  Stop();
  if (!netManager_) return;
  if (serviceThread_.load() != std::this_thread::get_id()) {
    netManager_->Stop();
    return;
  }
  // The last reference went with a socket callback: the manager cannot
  // join its own thread, so another thread ends it once that returns.
  std::thread([manager = std::move(netManager_)] { manager->Stop(); }).detach();
}

ErrInfo FrontPanelForwarder::Start() {
  ErrInfo err("Start", __FILE__, __LINE__);
  {
    os::MutexLock lock(mutex_);
    if (listener_) return err.StrError("Already started");
  }
  // The sockets are made, opened and closed outside the lock: their
  // callbacks come holding the socket's own lock and then take this one.
  std::shared_ptr<Network::ITcpListenSock> const listener =
      netManager_ ? netManager_->CreateTcpListenSock() : nullptr;
  if (!listener) return err.StrError("Couldn't create TCP listen socket");
  {
    // Kept also when it does not open: a second Start says so.
    os::MutexLock lock(mutex_);
    listener_ = listener;
  }
  Network::TcpListenSockInfo info;
  info.LocalAddr.Set(listenAddress_);
  info.SendPacketSize = 8192;
  info.RecvBufferSize = 8192;
  info.LoadFactor = 1000;
  info.IsSecure = false;
  info.ListenManager = weak_from_this();
  return listener->Open(info);
}

void FrontPanelForwarder::Stop() {
  std::shared_ptr<Network::ITcpListenSock> listener;
  std::shared_ptr<Network::ITcpSock> peer;
  {
    os::MutexLock lock(mutex_);
    listener.swap(listener_);
    peer.swap(peer_);
  }
  if (listener) listener->Close();
  if (peer) peer->Close();
  Reset();
}

void FrontPanelForwarder::Received(DotMatrix::Message const& message, unsigned length) {
  if (message.IsAck()) return;
  if (length < 2 || length > DotMatrix::Message::kMaxLength) {
    Log(wstring_format(L"wrong message size: %u", length), 0);
    return;
  }
  std::shared_ptr<Network::ITcpSock> peer;
  {
    os::MutexLock lock(mutex_);
    peer = peer_;
  }
  if (!peer) return;
  std::vector<std::uint8_t> unit;
  unit.reserve(length + DotMatrix::ForwarderFrameReader::kHeaderSize);
  DotMatrix::AppendForwarderUnit(message, length, unit);
  auto packet = std::make_shared<Network::Packet>(static_cast<std::uint32_t>(unit.size()));
  packet->Append(unit.data(), static_cast<std::uint32_t>(unit.size()));
  // A failure logs itself; a closed tool is not retried.
  static_cast<void>(peer->Send(std::move(packet)));
}

std::weak_ptr<Network::ITcpSockManager> FrontPanelForwarder::OnAccept(
    Network::ITcpListenSock*, std::shared_ptr<Network::ITcpSock> const& socket) {
  NoteServiceThread();
  std::shared_ptr<Network::ITcpSock> previous;
  {
    os::MutexLock lock(mutex_);
    // Stopped meanwhile: the connection is refused and closed.
    if (!listener_) return {};
    // The newest tool wins.
    previous = std::exchange(peer_, socket);
  }
  if (previous) previous->Close();
  Reset();
  return weak_from_this();
}

void FrontPanelForwarder::OnError(Network::ITcpListenSock*, ErrInfo const&) {
  NoteServiceThread();
  Reset();
}

void FrontPanelForwarder::OnDataReceived(Network::ITcpSock*,
                                         std::shared_ptr<Network::Packet> const& packet) {
  NoteServiceThread();
  if (!packet || packet->GetDataSize() == 0) return;
  std::uint8_t const* bytes = packet->GetDataPtr();
  std::uint32_t const size = packet->GetDataSize();
  os::MutexLock lock(parserMutex_);
  std::int64_t const now = HRT_GetMillisec();
  if (now - lastDataMs_ > kUnitPauseMs) reader_.Reset();
  lastDataMs_ = now;
  for (std::uint32_t i = 0; i < size; ++i) {
    switch (reader_.ParseByte(bytes[i])) {
      case DotMatrix::ForwarderFrameReader::Result::Frame:
        link_.AddMessage(reader_.GetFrame(), reader_.GetLength(), false);
        break;
      case DotMatrix::ForwarderFrameReader::Result::BadLength:
        Log(wstring_format(L"wrong received message size: %d",
                           static_cast<int>(reader_.GetBadLength())),
            0);
        break;
      case DotMatrix::ForwarderFrameReader::Result::None:
        break;
    }
  }
}

void FrontPanelForwarder::OnError(Network::ITcpSock*, ErrInfo const&) {
  NoteServiceThread();
  Reset();
}

void FrontPanelForwarder::OnClose(Network::ITcpSock*, ErrInfo const&) {
  NoteServiceThread();
  Reset();
}

void FrontPanelForwarder::Reset() {
  os::MutexLock lock(parserMutex_);
  reader_.Reset();
}

void FrontPanelForwarder::Log(std::wstring&& text, int level) const {
  if (log_ != nullptr) log_->LogRecord(kForwarderLogPrefix + text, level);
}

}  // namespace VelClient
