#pragma once
// The socket manager: one epoll instance and one service thread serving
// every socket created through it. The thread waits for readiness (at most
// 1000 ms, less when a socket timer is due), turns it into handler event
// bits, calls each socket's HandleSocketEvents, watches writability only
// while a socket has a blocked send, runs the sends other threads queued
// (they wake it through a pipe) and fires the socket timers. So every
// callback a socket makes to its user runs on this thread, unless the
// manager was made with asynchronous post-processing: then a second thread
// runs the users' receive callbacks from a ring of callback jobs.
//
//   auto manager = Network::NetFactory::CreateNetManager(L"TCP-JSON-Client", true, 0, false);
//   auto sock = manager->CreateTcpSock();
//   ...
//   manager->Stop();  // every socket is closed
//
// The epoll data of a registration is the socket's slot number with a
// registration number beside it, so an event read before its socket was
// closed (or closed and opened again) in the same pass never reaches the
// socket that now has the slot or the descriptor.
//
// Lock order: a socket's lock, then the table mutex; the statistics mutex
// before the table mutex. Under the table mutex only IsReadyToSend and
// GetLoadFactor are called on sockets.
//
// Thread contract: any thread; Start and Stop from a controlling thread (Stop refuses the
// manager's own threads); sockets' handlers and users' callbacks run on the service thread.

#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/core/err_info.h"
#include "base/core/thread_annotations.h"
#include "base/stats/error_state.h"
#include "base/text/string_format.h"
#include "base/thread/annotated_mutex.h"
#include "net/manager/callback_ring.h"
#include "net/manager/net_statistics.h"
#include "net/manager/socket_table.h"
#include "net/sockets/base_sock.h"
#include "net/sockets/net_manager_interfaces.h"

class IDebugLog;

namespace Network {

// Always true: nothing to set up for sockets on this platform.
bool InitWinSocks();
// ":EPOLLIN:EPOLLOUT..." in a fixed order; empty for 0.
std::wstring EpollMaskToStr(unsigned int mask);
// The epoll events a socket's handler mask asks for.
std::uint32_t EpollMaskForHandlerMask(unsigned handlerMask, bool writeWatched);
// The handler bits of epoll events for a socket of the type.
unsigned HandlerBitsForEpollEvents(std::uint32_t events, int sockType);

class NetManager final : public INetManagerImpl {
 public:
  static constexpr int kMaxEvents = 512;
  static constexpr int kMaxWaitMs = 1000;
  // Below the post-processing thread, which runs at the class maximum.
  static constexpr int kServicePriorityOffset = -10;
  // The epoll data of the wake-up descriptor; socket entries carry indexes.
  static constexpr std::uint64_t kWakeMarker = ~std::uint64_t{0};
  static constexpr wchar_t kTableMutexName[] = L"NetManager::ServicedSocketsMutex";

  NetManager(wchar_t const* name, bool start, bool asyncPostProcessing);
  ~NetManager() override;
  NetManager(NetManager const&) = delete;
  NetManager& operator=(NetManager const&) = delete;

  // INetManager.
  bool Start() override;
  void Stop() override;
  bool IsStarted() override { return started_.load(); }
  std::shared_ptr<IUdpSock> CreateUdpSock() override;
  std::shared_ptr<ITcpSock> CreateTcpSock() override;
  std::shared_ptr<ITcpSock> CreateTcpSecureSock() override;
  std::shared_ptr<ITcpListenSock> CreateTcpListenSock() override;
  bool IsLogOn() override { return logOn_; }
  unsigned GetNumSockets() override EXCLUDES(tableMutex_);
  std::uint64_t GetLoadFactor() override EXCLUDES(tableMutex_);

  // INetManagerImpl.
  std::wstring const& Name() const override { return name_; }
  bool LogIsOn() override { return logOn_; }
  void AddSocketToService(std::shared_ptr<BaseSock> sock) override EXCLUDES(tableMutex_);
  bool NotifySocketOpened(BaseSock& sock) override;
  void NotifySocketClosed(BaseSock& sock) override;
  void NotifySocketConnected(BaseSock&) override {}
  void NotifyPacketsReadyToSend(BaseSock& sock) override;
  void NotifySendBlock(BaseSock& sock) override;
  void SetParentMultiManager(INetManagerMulti* parent) override { parent_.store(parent); }
  INetManagerMulti* GetParentMultiManager() override { return parent_.load(); }
  void KickOutOfWaiting() override;
  void NotifyStatistics(NetStats index, std::uint64_t start, std::uint64_t end) override;
  void NotifyStatCounter(NetStatCounters index, std::uint64_t value) override;
  void NotifyPacketReceived(std::shared_ptr<ICallbackJob> job) override;
  bool IsAsyncPostProcessing() override { return async_; }
  void NotifyHandshakeCompleted(BaseSock& sock) override { (void)ClearTimerEvent(sock); }
  void NotifyEventMaskChanged(BaseSock& sock) override;

  // ITLSTimerManager: the manager's timer table (TlsTimerManagerImpl unless
  // a test installed another).
  bool SetTimerEvent(BaseSock& sock, unsigned int milliseconds) override;
  bool ClearTimerEvent(BaseSock& sock) override;

  std::shared_ptr<BaseSock> GetServicedSocket(unsigned int index) EXCLUDES(tableMutex_);
  void GetAllServicedSockets(std::vector<std::shared_ptr<BaseSock>>& out) EXCLUDES(tableMutex_);
  bool IsMyThread() const;
  bool IsOsSetupOk() const { return epoll_ >= 0; }

  // The table of socket timers (the TLS handshake bounds); set while the
  // manager is not started.
  void SetTlsTimerTable(std::unique_ptr<ITlsTimerTable> table);
  // Writes the statistics record now (the service loop does it once a
  // minute).
  void LogStatistics() EXCLUDES(tableMutex_);

  // Observation points for tests and diagnostics.
  std::uint64_t GetPassCount() const { return passes_.load(); }
  std::uint64_t GetLastWaitMs() const { return lastWaitMs_.load(); }
  int GetEpollHandle() const { return epoll_; }
  int GetWakeReadHandle() const { return wakeRead_; }
  int GetWakeWriteHandle() const { return wakeWrite_; }
  std::size_t GetTableSize() EXCLUDES(tableMutex_);
  std::size_t GetFreeSlots() EXCLUDES(tableMutex_);
  std::uint64_t GetStatCounter(NetStatCounters index) const { return stats_.Counter(index); }
  CallbackRing* GetCallbackRing() { return ring_.get(); }

 private:
  template <class Sock, class Interface>
  std::shared_ptr<Interface> MakeServiced(wchar_t const* createText);

  // Operating system set-up (net_manager_os.cpp).
  void SetUpOs();
  void TearDownOs();
  bool MakeNonBlocking(int fd);
  // One epoll_ctl for the socket with its registration as data; logged.
  bool Control(BaseSock& sock, int op, std::uint32_t mask);
  void StopWriteWatching(BaseSock& sock);
  void DrainWakePipe();
  void RemoveFromService(BaseSock& sock) EXCLUDES(tableMutex_);

  // The service loop (net_manager_loop.cpp).
  void ServiceLoop();
  void PostProcessingLoop();
  int RunTimers();
  void OnWaitFailure(int code, int timeoutMs);
  void HandleEvents(int count) EXCLUDES(tableMutex_);
  void HandleEvent(unsigned position, epoll_event const& event, BaseSock* sock, bool& readRun);
  void RunQueuedSends() EXCLUDES(tableMutex_);
  void ClearAll() EXCLUDES(tableMutex_);

  void Log(int level, std::wstring&& text) const;
  // Built only with logging on; %ls arguments are wide C strings.
  template <class... Args>
  void LogIfOn(int level, wchar_t const* format, Args... args) const {
    if (logOn_) Log(level, wstring_format(format, args...));
  }

  std::shared_ptr<IDebugLog> log_;
  bool statsOn_ = true;
  bool logOn_ = false;
  bool const async_;
  std::thread serviceThread_;
  std::thread postThread_;
  std::unique_ptr<CallbackRing> ring_;
  std::wstring const name_;
  std::atomic<bool> started_{false};
  std::atomic<bool> threadRunning_{false};
  NetStatistics stats_;
  MinuteDetector minute_{1};
  std::atomic<std::int32_t> readyToSend_{0};
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::atomic<std::int32_t> kicks_{0};
  // The service thread is between two waits (set by it, read by kickers).
  std::atomic<bool> serviceAwake_{false};
  int epoll_ = -1;
  std::atomic<std::uint32_t> serviceTid_{0};
  // The service thread as the thread library knows it: asking for the
  // caller's needs no system call, so every queued send can afford it.
  std::atomic<std::thread::id> serviceThreadId_{};
  std::atomic<std::uint32_t> postTid_{0};
  os::Mutex tableMutex_;
  SocketTable table_ GUARDED_BY(tableMutex_);
  std::atomic<INetManagerMulti*> parent_{nullptr};
  std::unique_ptr<ITlsTimerTable> timers_;
  std::atomic<std::uint32_t> nextRegistration_{0};
  os::Mutex lifecycleMutex_;  // Start and Stop

  // Service thread only.
  std::vector<epoll_event> events_;
  std::vector<std::shared_ptr<BaseSock>> batch_;
  std::vector<std::shared_ptr<BaseSock>> sendList_;
  std::vector<std::shared_ptr<BaseSock>> serviced_;  // RunQueuedSends' copy of the table
  bool waitFailing_ = false;
  std::unique_ptr<ErrorState> waitState_;
  std::atomic<std::uint64_t> passes_{0};
  std::atomic<std::uint64_t> lastWaitMs_{0};
};

}  // namespace Network
