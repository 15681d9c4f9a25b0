/*
 * Declares the exchange as both the interface its owner calls and the receiver the manager reports
 * to. Owner calls, manager events and timer ticks can meet in it on different threads.
 * managerMutex_ covers the manager pointer and tickMutex_ the decision to re-arm; the other
 * members are either constant or rely on the order of calls, with Init before any other use of the
 * manager.
 */
#pragma once
// The JSON message exchange behind IJsonMessageXchange (made by
// CreateJsonMessageXchange); visible for its tests.
//
// Thread contract: as IJsonMessageXchange.

#include <cstdint>
#include <memory>
#include <string>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "core/timers/simple_timer.h"
#include "net/json/json_message_xchange.h"

class IDebugLog;

namespace Network {

class JsonMessageXchange : public IJsonMessageXchange, public IJsonTcpReceiver {
 public:
  static constexpr unsigned int kIdlePeriodMs = 1000;

  JsonMessageXchange(wchar_t const* id, unsigned int index);
  ~JsonMessageXchange() override;

  unsigned int GetIndex() const override { return index_; }
  std::wstring const& GetId() const override { return id_; }
  ErrInfo Init(INetManager& netManager, JsonMessageXchangeInfo const& info) override;
  ErrInfo StartJsonServer(wchar_t const* address, unsigned int port, bool secure) override;
  ErrInfo ConnectToJsonServer(std::shared_ptr<IJsonTcpConnect>& connect,
                              wchar_t const* serverAddress, unsigned int serverPort,
                              std::wstring const& connectId, bool secure) override;
  ErrInfo ConnectToJsonServerFrom(std::shared_ptr<IJsonTcpConnect>& connect,
                                  wchar_t const* localAddress, unsigned int localPort,
                                  wchar_t const* serverAddress, unsigned int serverPort,
                                  std::wstring const& connectId, bool secure) override;
  void Stop() override EXCLUDES(tickMutex_);
  void IdleBackground() override;

  // IJsonTcpReceiver
  void OnAccept(std::shared_ptr<IJsonTcpConnect> connect) override;
  void OnConnect(std::shared_ptr<IJsonTcpConnect> connect) override;
  void OnDisconnect(std::shared_ptr<IJsonTcpConnect> connect) override;
  void OnMsgReceived(std::shared_ptr<IJsonTcpConnect>& connect,
                     std::shared_ptr<JsonMsg> const& msg) override;
  void OnError(std::shared_ptr<IJsonTcpConnect> connect, ErrInfo error) override;

  // Returns a copy, so the manager stays alive for the caller even if Init replaces manager_.
  std::shared_ptr<IJsonTcpManager> Manager() const EXCLUDES(managerMutex_);
  // The idle timer's state (cmn::SimpleTimer::State).
  std::uint8_t IdleTimerState() const { return idleTimer_.TimerState(); }

 private:
  void DoOnTcpConnectionBegin(std::shared_ptr<IJsonTcpConnect>& connect, bool outgoing);
  // EXCLUDES here means that the method takes the mutex itself, so a caller must not hold it.
  void Tick() EXCLUDES(tickMutex_);
  void Arm() EXCLUDES(tickMutex_);
  void Disarm() EXCLUDES(tickMutex_);
  bool Detailed() const;
  void Lifecycle(std::wstring const& text) const;
  std::wstring DbgLogStr(std::wstring const& id, std::wstring const& address) const;
  std::wstring DbgLogStr(IJsonTcpConnect& connect) const;

  std::shared_ptr<IDebugLog> const log_;
  unsigned int const index_;
  std::wstring const id_;
  std::wstring const logPrefix_;
  bool const verbose_;
  // Written in Init and read by the event methods without a lock, so it must not change while a
  // manager is running.
  JsonMessageXchangeInfo handlers_;
  mutable os::Mutex managerMutex_;
  std::shared_ptr<IJsonTcpManager> manager_ GUARDED_BY(managerMutex_);
  // Not guarded: StartJsonServer and Stop both use it and must be called from one thread.
  bool serverStarted_ = false;
  // The idle tick re-arms itself only while ticking is set; Stop clears it
  // under the same mutex, so a tick running during Stop does not re-arm.
  os::Mutex tickMutex_;
  bool ticking_ GUARDED_BY(tickMutex_) = false;
  // Declared last, so it is destroyed first, before the mutex and the manager its callback uses.
  cmn::SimpleTimerCb idleTimer_;
};

}  // namespace Network
