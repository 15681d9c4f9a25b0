#pragma once
// Takes test recording off the realtime thread: the audio thread copies each
// block into a ring of blocks allocated up front and goes on; a worker thread
// of the recorder's own drains the ring into the test channels, where the
// file I/O happens. When the worker falls behind and the ring is full, the
// block is dropped and counted instead of waiting.
//
//   Test::AudioChannelsRecorder recorder(std::move(set), 48 * sizeof(float));
//   recorder.Start();
//   recorder.Push(3, samples);              // audio thread, every block
//   recorder.Stop();                        // drains what is queued
//
// Thread contract: Push from one thread at a time (the audio thread):
// realtime-safe, no lock, no allocation, no system call. Start, Stop and
// destruction on the owner thread; Stop (and the destructor) joins the
// worker after writing every queued block. Dropped and Written from any
// thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/test/audio_channels.h"

namespace Test {

class AudioChannelsRecorder {
 public:
  static constexpr unsigned kDefaultCapacity = 512;  // blocks: half a second at 1 ms

  AudioChannelsRecorder(std::unique_ptr<IAudioChannels> channels, unsigned blockBytes,
                        unsigned capacity = kDefaultCapacity);
  ~AudioChannelsRecorder();
  AudioChannelsRecorder(AudioChannelsRecorder const&) = delete;
  AudioChannelsRecorder& operator=(AudioChannelsRecorder const&) = delete;

  void Start();
  void Stop();

  // Queues one block of the channel; false (and counted) when the ring is full.
  bool Push(unsigned channel, void const* data);

  std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
  std::uint64_t Written() const { return written_.load(std::memory_order_relaxed); }

 private:
  void Run();
  // Writes every block queued now; the worker's only file I/O.
  void Drain();

  std::unique_ptr<IAudioChannels> channels_;
  unsigned const blockBytes_;
  unsigned const capacity_;
  std::vector<std::uint8_t> blocks_;  // capacity_ x blockBytes_
  std::vector<unsigned> blockChannel_;
  // Single producer, single consumer: the producer writes head_, the
  // consumer tail_; both only grow.
  std::atomic<std::uint64_t> head_{0};
  std::atomic<std::uint64_t> tail_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> written_{0};

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;  // guarded by mutex_
  std::thread worker_;
};

}  // namespace Test
