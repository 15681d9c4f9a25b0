#pragma once
// The process-wide re-opener of self-reopening UDP sockets: one thread that
// tries, once every 5 seconds (monotonic clock), to open each socket whose
// Open failed, until it opens, is closed or is dropped. It holds the sockets
// only weakly. It is made on first use through a handle and lives until the
// process exits (a static handle keeps it).
//
// Lock order: the re-opener's mutex (held for a whole pass), then a
// socket's own mutex (TryOpen, briefly); never the other way round. No
// socket is destroyed under the re-opener's mutex.
//
// Thread contract: any thread; TryOpen runs on the re-opener's thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"

namespace Network {

class UdpSockAuto;

class IUdpSockAutoOpener {
 public:
  virtual ~IUdpSockAutoOpener() = default;
  // Attempts for the socket begin with the next pass.
  virtual void TakeCareOfOpeningFor(std::shared_ptr<UdpSockAuto> sock) = 0;
};

class UdpSockAutoOpener final : public IUdpSockAutoOpener {
 public:
  static constexpr std::chrono::seconds kRetryPeriod{5};
  static constexpr std::size_t kReservedEntries = 500;

  // Starts the thread, which makes a first pass at once.
  UdpSockAutoOpener();
  // Stops and joins the thread.
  ~UdpSockAutoOpener() override;
  UdpSockAutoOpener(UdpSockAutoOpener const&) = delete;
  UdpSockAutoOpener& operator=(UdpSockAutoOpener const&) = delete;

  void TakeCareOfOpeningFor(std::shared_ptr<UdpSockAuto> sock) override EXCLUDES(mutex_);

  // Observation points for tests and diagnostics.
  std::size_t GetWaitingCount() EXCLUDES(mutex_);
  std::uint64_t GetPassCount() const { return passes_.load(); }

 private:
  void ThreadBody() EXCLUDES(mutex_);
  // Tries each socket; the sockets tried go into `held`, to be let go
  // without the mutex.
  void RunPass(std::vector<std::shared_ptr<UdpSockAuto>>& held) REQUIRES(mutex_);

  std::vector<std::weak_ptr<UdpSockAuto>> sockets_ GUARDED_BY(mutex_);
  os::Mutex mutex_;
  bool stop_ GUARDED_BY(mutex_) = false;
  std::condition_variable wakeUp_;
  std::atomic<std::uint64_t> passes_{0};
  std::thread thread_;
};

// A handle to the single re-opener; the first use creates it.
template <class T>
class IUdpSockAutoOpenerPtrBase {
 public:
  IUdpSockAutoOpenerPtrBase();
  IUdpSockAutoOpenerPtrBase(IUdpSockAutoOpenerPtrBase const&);
  IUdpSockAutoOpenerPtrBase& operator=(IUdpSockAutoOpenerPtrBase const&) { return *this; }
  ~IUdpSockAutoOpenerPtrBase() { Finalize(); }

  // Counts this handle out; the last one deletes the re-opener. Once only.
  void Finalize();
  T* operator->() const;

 private:
  bool finalized_ = false;
};

extern template class IUdpSockAutoOpenerPtrBase<IUdpSockAutoOpener>;

}  // namespace Network
