#pragma once
// Lets one remote tool attach to the serial link of the front panel over
// TCP: every request frame the panel sends is copied to the tool, and every
// frame the tool sends is queued on the panel link as if the device had
// sent it (without waiting for an acknowledgement). Frames travel in units
// of 0xBB, a 16-bit big-endian length and the frame (forwarder_framing.h).
// One tool at a time: a new connection closes and replaces the previous one.
// A unit from the tool that pauses for more than 1000 ms is dropped.
//
//   auto forwarder = VelClient::FrontPanelForwarder::Create(*link, L"0.0.0.0:5000");
//   ErrInfo err = forwarder->Start();   // listens
//   ...
//   forwarder->Stop();                  // listener and tool closed; may start again
//
// It must be held by a shared pointer while it listens: the listening and
// the tool's socket reach it through a weak reference. It stays one of the
// link's listeners for its whole life and removes itself when destroyed.
//
// Thread contract: Start, Stop and destruction on the owner thread; the
// listener calls on the link's port thread; the socket callbacks on the
// forwarder's own socket-manager thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "net/sockets/net_manager_interfaces.h"
#include "net/sockets/tcp_listen_sock_interfaces.h"
#include "net/sockets/tcp_sock_interfaces.h"
#include "panel/link/front_panel_proto.h"
#include "panel/manager/forwarder_framing.h"

class IDebugLog;

namespace VelClient {

class FrontPanelForwarder : public DotMatrix::IFrontPanelListener,
                            public Network::ITcpSockManager,
                            public Network::ITcpListenSockManager,
                            public std::enable_shared_from_this<FrontPanelForwarder> {
 public:
  // A pause longer than this inside a unit from the tool drops the unit.
  static constexpr std::int64_t kUnitPauseMs = 1000;

  static std::shared_ptr<FrontPanelForwarder> Create(DotMatrix::IFrontPanelProto& link,
                                                     std::wstring listenAddress);
  // Makes the socket manager (its thread starts) and registers with the link.
  FrontPanelForwarder(DotMatrix::IFrontPanelProto& link, std::wstring listenAddress);
  ~FrontPanelForwarder() override;
  FrontPanelForwarder(FrontPanelForwarder const&) = delete;
  FrontPanelForwarder& operator=(FrontPanelForwarder const&) = delete;

  void Connected() override {}
  void Disconnected() override {}
  void Received(DotMatrix::Message const& message, unsigned length) override EXCLUDES(mutex_);

  ErrInfo Start() EXCLUDES(mutex_);
  void Stop() EXCLUDES(mutex_, parserMutex_);

  std::weak_ptr<Network::ITcpSockManager> OnAccept(
      Network::ITcpListenSock* listener, std::shared_ptr<Network::ITcpSock> const& socket) override
      EXCLUDES(mutex_, parserMutex_);
  void OnError(Network::ITcpListenSock* listener, ErrInfo const& error) override
      EXCLUDES(parserMutex_);
  void OnConnect(Network::ITcpSock*) override {}
  void OnDataReceived(Network::ITcpSock* socket,
                      std::shared_ptr<Network::Packet> const& packet) override
      EXCLUDES(parserMutex_);
  void OnError(Network::ITcpSock* socket, ErrInfo const& error) override EXCLUDES(parserMutex_);
  void OnClose(Network::ITcpSock* socket, ErrInfo const& error) override EXCLUDES(parserMutex_);

 private:
  void Reset() EXCLUDES(parserMutex_);
  // Remembers the socket manager's thread, where a callback may drop the
  // last reference to the forwarder.
  void NoteServiceThread() { serviceThread_.store(std::this_thread::get_id()); }
  void Log(std::wstring&& text, int level) const;

  DotMatrix::IFrontPanelProto& link_;
  std::wstring const listenAddress_;
  std::shared_ptr<IDebugLog> const log_;
  std::unique_ptr<Network::INetManager> netManager_;
  std::atomic<std::thread::id> serviceThread_{};
  // Guards the two sockets only; no socket is called while it is held,
  // since socket callbacks come holding their socket's lock.
  os::Mutex mutex_;
  std::shared_ptr<Network::ITcpSock> peer_ GUARDED_BY(mutex_);
  std::shared_ptr<Network::ITcpListenSock> listener_ GUARDED_BY(mutex_);
  // The tool's stream.
  os::Mutex parserMutex_;
  DotMatrix::ForwarderFrameReader reader_ GUARDED_BY(parserMutex_);
  std::int64_t lastDataMs_ GUARDED_BY(parserMutex_) = 0;
};

}  // namespace VelClient
