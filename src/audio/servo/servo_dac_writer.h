#pragma once
// Writes the clock servo's trim-DAC codes from a thread of its own. The
// servo's step runs on the DMA thread and only hands its code over
// (QuartzServoController::WritePendingCode takes it): the write takes the
// extension bus's lock, which the board's modules hold for whole
// transactions, and opens, writes and closes the bus.
//
//   VelClient::ServoDacWriter writer(servo);
//   writer.Start();      // with the DMA thread
//   ...
//   writer.Stop();       // after it: the last code handed over is written
//
// The worker looks for a new code every kPollPeriod; the DMA thread never
// wakes it, since a wake-up is a system call. A code thus reaches the DAC
// within about 10 ms of its step, against a servo period of a second.
//
// Thread contract: Start, Stop and destruction on the owner's thread (Start
// again only after Stop); the worker is the only caller of the servo's
// WritePendingCode while it runs, the owner's Stop after it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace VelClient {

class QuartzServoController;

class ServoDacWriter {
 public:
  static constexpr std::chrono::milliseconds kPollPeriod{10};

  // The servo outlives the writer.
  explicit ServoDacWriter(QuartzServoController& servo) : servo_(servo) {}
  ~ServoDacWriter() { Stop(); }
  ServoDacWriter(ServoDacWriter const&) = delete;
  ServoDacWriter& operator=(ServoDacWriter const&) = delete;

  void Start();
  // Joins the worker, then writes a code handed over since its last look.
  void Stop();

 private:
  void Run();

  QuartzServoController& servo_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;  // guarded by mutex_
  std::thread worker_;
};

}  // namespace VelClient
