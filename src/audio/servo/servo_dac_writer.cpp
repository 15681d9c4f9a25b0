/*
 * Polls the servo for handed-over codes on a worker thread until Stop sets the flag and joins it.
 */
#include "audio/servo/servo_dac_writer.h"

#include "audio/servo/quartz_servo_controller.h"

namespace VelClient {

void ServoDacWriter::Start() {
  if (worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
  }
  worker_ = std::thread([this] { Run(); });
}

void ServoDacWriter::Stop() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
  servo_.WritePendingCode();
}

void ServoDacWriter::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // The mutex is released during the write, so Stop can set the flag without waiting for the
    // bus.
    lock.unlock();
    servo_.WritePendingCode();
    lock.lock();
    wake_.wait_for(lock, kPollPeriod, [this] { return stop_; });
  }
}

}  // namespace VelClient
