/*
 * Passes blocks from the pushing thread to the file writing through a ring. Push fills a slot and
 * then advances head_; Drain, run by the worker and once more by Stop, saves a slot and then
 * advances tail_. The mutex guards just the stop flag.
 */
#include "audio/test/audio_channels_recorder.h"

#include <chrono>
#include <cstring>
#include <utility>

namespace Test {

namespace {
// The worker looks at the ring this often; the audio thread never wakes it,
// since a wake-up is a system call.
constexpr std::chrono::milliseconds kDrainPeriod{10};
}  // namespace

AudioChannelsRecorder::AudioChannelsRecorder(std::unique_ptr<IAudioChannels> channels,
                                             unsigned blockBytes, unsigned capacity)
    : channels_(std::move(channels)),
      blockBytes_(blockBytes),
      capacity_(capacity == 0 ? 1 : capacity),
      blocks_(std::size_t(capacity_) * blockBytes_),
      blockChannel_(capacity_) {}

AudioChannelsRecorder::~AudioChannelsRecorder() { Stop(); }

void AudioChannelsRecorder::Start() {
  if (worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
  }
  worker_ = std::thread([this] { Run(); });
}

void AudioChannelsRecorder::Stop() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
  // Blocks pushed after the worker's last pass are still queued; after the join this thread is the
  // sole consumer.
  Drain();
}

bool AudioChannelsRecorder::Push(unsigned channel, void const* data) {
  std::uint64_t const head = head_.load(std::memory_order_relaxed);
  // The difference is the number of queued blocks: at capacity 512, head 515 and tail 3 mean full;
  // once tail is 4, slot 515 % 512 = 3 is free.
  if (head - tail_.load(std::memory_order_acquire) >= capacity_) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  std::size_t const slot = head % capacity_;
  std::memcpy(blocks_.data() + slot * blockBytes_, data, blockBytes_);
  blockChannel_[slot] = channel;
  // The release store comes after the copy, or the worker could save a half-filled slot.
  head_.store(head + 1, std::memory_order_release);
  return true;
}

void AudioChannelsRecorder::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    lock.unlock();
    Drain();
    lock.lock();
    wake_.wait_for(lock, kDrainPeriod, [this] { return stop_; });
  }
}

void AudioChannelsRecorder::Drain() {
  std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  // Head is read once, so a pass ends even while Push goes on.
  std::uint64_t const head = head_.load(std::memory_order_acquire);
  for (; tail != head; ++tail) {
    std::size_t const slot = tail % capacity_;
    if (channels_) channels_->SaveBuff(blockChannel_[slot], blocks_.data() + slot * blockBytes_);
    written_.fetch_add(1, std::memory_order_relaxed);
    // Each slot is given back only after its block is saved, since Push may overwrite it at once.
    tail_.store(tail + 1, std::memory_order_release);
  }
}

}  // namespace Test
