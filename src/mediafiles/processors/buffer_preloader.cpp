#include "mediafiles/processors/buffer_preloader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#include "base/core/environment.h"
#include "base/core/err_info.h"
#include "base/process/usage_counter.h"
#include "base/text/string_format.h"
#include "base/thread/my_thread.h"
#include "media/format/library_modules.h"

namespace media {
namespace {

std::atomic<os::BackgroundWorker*> preloadersWorker{nullptr};
// Guards the start and stop of the shared worker's threads.
os::Mutex preloadersWorkerStart;
// Counts the stops of the shared worker's threads: a stopping worker drops
// the jobs it is given, so a consumer that asked for a refill before a
// stop asks again.
std::atomic<std::uint64_t> sharedWorkerStops{0};

class BufferPreloader;

// The preloaders that refill on the shared worker, whose consumers a stop
// of its threads wakes. Made once and never destroyed: preloaders may go
// during the process's exit.
class SharedWorkerUsers {
 public:
  static SharedWorkerUsers& Get() {
    static SharedWorkerUsers* const users = new SharedWorkerUsers;
    return *users;
  }
  void Add(BufferPreloader* preloader) {
    const os::MutexLock lock(mutex_);
    users_.push_back(preloader);
  }
  void Remove(BufferPreloader* preloader) {
    const os::MutexLock lock(mutex_);
    users_.erase(std::remove(users_.begin(), users_.end(), preloader), users_.end());
  }
  // Wakes every consumer that waits for a refill (lock order: this list,
  // then each preloader's queue mutex).
  void WakeConsumers();

 private:
  os::Mutex mutex_;
  std::vector<BufferPreloader*> users_ GUARDED_BY(mutex_);
};

void InitPreloaders() {
  os::BackgroundWorker* none = nullptr;
  auto* worker = new os::BackgroundWorker(L"PreloadersStaticBackgroundWorker");
  if (!preloadersWorker.compare_exchange_strong(none, worker)) delete worker;
}

void TermPreloaders() {
  const os::MutexLock lock(preloadersWorkerStart);
  delete preloadersWorker.exchange(nullptr);  // stops its threads
}

// This unit is linked with every program that makes preloaders: it hands
// the library start-up the shared worker's module.
[[maybe_unused]] const bool preloaderModuleInstalled =
    (impl::InstallElementModelModule(impl::ElementModelModule::BufferPreloader,
                                     {InitPreloaders, TermPreloaders}),
     true);

// Every preloader refills in a flow of its own.
std::atomic<std::uint32_t> nextFlow{1};

std::uint64_t Microseconds(double seconds) {
  return seconds > 0.0 ? static_cast<std::uint64_t>(seconds * 1000000.0) : 0;
}

enum class RefillState { Filling = 0, Dry = 1, Ended = 2 };

class BufferPreloader final : public IBufferPreloader {
 public:
  explicit BufferPreloader(const BufferPreloaderInfo& info);
  ~BufferPreloader() override;
  BufferPreloader(const BufferPreloader&) = delete;
  BufferPreloader& operator=(const BufferPreloader&) = delete;

  MediaBuffer GetMediaData() override;
  AudioCodecType SuggestAudioFormat(AudioCodecType codec, const MediaStreamID& stream) override;
  VideoCodecType SuggestVideoFormat(VideoCodecType codec, const MediaStreamID& stream) override;
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter frames,
                                             const MediaStreamID& stream) override;
  void Reset() override;
  void ClearProcessingState() override {}
  void ConnectMediaSource(IMediaSourcePtr source) override;
  IMediaSourcePtr QueryMediaSource() const override;
  void SelectStreamToProcess(const MediaStreamID&, MediaType) override {}

  // A waiting consumer looks at the refill path again.
  void WakeConsumer() {
    const os::MutexLock lock(queueMutex_);
    queueChanged_.notify_all();
  }

 private:
  struct QueueItem {
    MediaBuffer buffer;
    std::uint64_t duration = 0;  // microseconds
    cmn::UsageCounter<QueueItem> usageCounter{"QueueItem"};
  };

  // The refill path runs when a worker is running or the own thread is.
  bool RefillPathRuns() const { return ownThread_ || (worker_ && worker_->Started()); }
  // Moves when the refill path may have dropped a request: at every stop
  // of the shared worker's threads.
  std::uint64_t RefillPathStops() const { return sharesWorker_ ? sharedWorkerStops.load() : 0; }
  void _AddRefillJob();
  void _RefillJob();
  void _ThreadWorker(bool realtime, int offset);
  // Drops the source and says so to a refill that is reading and to a
  // waiting consumer.
  void Disconnect();
  // Refill jobs of this preloader: none pending, none running.
  void QuietenWorker();
  bool Enough() const REQUIRES(queueMutex_);
  void ReleaseRefillMutex() NO_THREAD_SAFETY_ANALYSIS {
    if (refillMutex_) refillMutex_->Unlock();
  }
  void TakeRefillMutex() NO_THREAD_SAFETY_ANALYSIS {
    if (refillMutex_) refillMutex_->Lock();
  }

  std::shared_ptr<IDebugLog> debugLog_;
  os::BackgroundWorker* worker_ = nullptr;
  bool sharesWorker_ = false;  // worker_ is the shared worker
  const std::uint32_t flow_;
  const bool ownThread_;
  std::thread thread_;
  os::Mutex threadMutex_;
  std::condition_variable threadWake_;
  bool threadRunning_ GUARDED_BY(threadMutex_) = false;
  bool refillRequested_ GUARDED_BY(threadMutex_) = false;
  const std::uint64_t audioThreshold_;
  const std::uint64_t videoThreshold_;
  const std::int32_t mode_;
  os::Mutex* const refillMutex_;

  mutable os::Mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<QueueItem> queue_ GUARDED_BY(queueMutex_);
  std::uint64_t audioQueued_ GUARDED_BY(queueMutex_) = 0;
  std::uint64_t videoQueued_ GUARDED_BY(queueMutex_) = 0;
  RefillState state_ GUARDED_BY(queueMutex_) = RefillState::Filling;
  // Counts connects and disconnects: a refill that read from a source
  // drops what it read when the count moved meanwhile. Changed with both
  // mutexes held.
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> connected_{false};

  mutable os::Mutex sourceMutex_;
  IMediaSourcePtr source_ GUARDED_BY(sourceMutex_);
};

BufferPreloader::BufferPreloader(const BufferPreloaderInfo& info)
    : debugLog_(ProcessDebugLog()),
      flow_(nextFlow.fetch_add(1, std::memory_order_relaxed)),
      ownThread_(info.UseOwnThread != 0),
      audioThreshold_(Microseconds(info.AudioQueueDuration)),
      videoThreshold_(Microseconds(info.VideoQueueDuration)),
      mode_(info.PreloadMode),
      refillMutex_(info.RefillMutex) {
  if (debugLog_) {
    debugLog_->LogRecord(
        string_format("BufferPreloader: Audio Queue Threshold = %llu, Video Queue Threshold = %llu",
                      static_cast<unsigned long long>(audioThreshold_),
                      static_cast<unsigned long long>(videoThreshold_)));
  }
  if (ownThread_) {
    {
      const os::MutexLock lock(threadMutex_);
      threadRunning_ = true;
    }
    thread_ =
        std::thread([this, realtime = info.OwnThreadRealtime,
                     offset = info.OwnThreadPriorityOffset] { _ThreadWorker(realtime, offset); });
  } else if (info.Worker != nullptr) {
    worker_ = info.Worker;
  } else {
    worker_ = GetPreloadersBackgroundWorkerPtr();
    sharesWorker_ = worker_ != nullptr;
    if (sharesWorker_) SharedWorkerUsers::Get().Add(this);
  }
}

BufferPreloader::~BufferPreloader() {
  if (sharesWorker_) SharedWorkerUsers::Get().Remove(this);
  Disconnect();
  QuietenWorker();
  worker_ = nullptr;
  if (ownThread_) {
    {
      const os::MutexLock lock(threadMutex_);
      threadRunning_ = false;
    }
    threadWake_.notify_one();
    thread_.join();
  }
}

void BufferPreloader::QuietenWorker() {
  if (worker_ == nullptr) return;
  worker_->ClearPending(flow_);
  worker_->Wait(flow_, true);
}

void BufferPreloader::_AddRefillJob() {
  if (worker_ != nullptr) {
    worker_->AddJob(flow_, [this] { _RefillJob(); });
    return;
  }
  if (!ownThread_) return;
  // Remembered: a request made while the thread refills is run after it.
  const os::MutexLock lock(threadMutex_);
  refillRequested_ = true;
  threadWake_.notify_one();
}

void BufferPreloader::_ThreadWorker(bool realtime, int offset) {
  if (realtime) {
    const int code = os::MyThread::MakeCurrentThreadRealtime(os::DispatchClass::Fifo, offset);
    if (code != 0) {
      ErrInfo err("_ThreadWorker", __FILE__, __LINE__);
      err.ApiError(static_cast<std::uint32_t>(code),
                   "BufferPreloader. Can not set realtime priority");
    }
  }
  os::MutexLock lock(threadMutex_);
  for (;;) {
    lock.Wait(threadWake_,
              [this]() REQUIRES(threadMutex_) { return refillRequested_ || !threadRunning_; });
    if (!threadRunning_) return;
    refillRequested_ = false;
    lock.Unlock();
    _RefillJob();
    lock.Lock();
  }
}

bool BufferPreloader::Enough() const {
  // An empty queue always wants a read: a consumer may be waiting for it.
  return !queue_.empty() && audioQueued_ >= audioThreshold_ && videoQueued_ >= videoThreshold_;
}

void BufferPreloader::_RefillJob() {
  TakeRefillMutex();
  os::MutexLock queue(queueMutex_);
  for (;;) {
    if (state_ == RefillState::Ended) break;
    if (mode_ != 1 && Enough()) break;
    queue.Unlock();
    MediaBuffer buffer;
    bool noSource = false;
    std::uint64_t generation = 0;
    {
      const os::MutexLock source(sourceMutex_);
      generation = generation_.load();
      noSource = !source_;
      if (!noSource) buffer = source_->GetMediaData();
    }
    queue.Lock();
    if (generation != generation_.load()) {
      // The source went or changed while it was read: not its buffer.
      queueChanged_.notify_one();
      continue;
    }
    if (noSource) break;
    if (buffer.IsEmpty()) {
      state_ = mode_ == 0 ? RefillState::Ended : RefillState::Dry;
      break;
    }
    state_ = RefillState::Filling;
    const auto duration =
        static_cast<std::uint64_t>(std::max<std::int64_t>(buffer.GetDurationMicrosecs(), 0));
    if (mode_ == 1 && (audioQueued_ > audioThreshold_ || videoQueued_ > videoThreshold_)) {
      queueChanged_.notify_one();  // overflow: the consumer is late, the buffer is dropped
      continue;
    }
    if (buffer.audio) audioQueued_ += duration;
    if (buffer.video) videoQueued_ += duration;
    QueueItem& item = queue_.emplace_back();
    item.buffer = std::move(buffer);
    item.duration = duration;
    queueChanged_.notify_one();
  }
  // Whatever ended the run, a waiting consumer looks again.
  queueChanged_.notify_all();
  queue.Unlock();
  ReleaseRefillMutex();
}

MediaBuffer BufferPreloader::GetMediaData() {
  os::MutexLock lock(queueMutex_);
  if (!connected_.load()) return {};
  if (queue_.empty()) {
    if (state_ == RefillState::Ended) return {};
    const auto answered = [this]() REQUIRES(queueMutex_) {
      return !queue_.empty() || state_ != RefillState::Filling || !connected_.load();
    };
    for (;;) {
      // Read before the request: a stop of the shared worker after it
      // shows as a change.
      const std::uint64_t stops = RefillPathStops();
      if (RefillPathRuns()) {
        _AddRefillJob();
      } else {
        // Nothing would ever refill: the consumer reads for itself.
        lock.Unlock();
        _RefillJob();
        lock.Lock();
      }
      if (state_ != RefillState::Filling) break;
      lock.Wait(queueChanged_, [&]() REQUIRES(queueMutex_) {
        return answered() || RefillPathStops() != stops;
      });
      if (answered()) break;
      // The shared worker stopped meanwhile and may have dropped the
      // request: asked again, or read here while it does not run.
    }
    if (queue_.empty() || !connected_.load()) return {};
  }
  QueueItem& item = queue_.front();
  MediaBuffer out;
  out.audio = item.buffer.audio;
  out.video = item.buffer.video;
  out.stream = std::move(item.buffer.stream);
  if (out.audio) audioQueued_ -= std::min(audioQueued_, item.duration);
  if (out.video) videoQueued_ -= std::min(videoQueued_, item.duration);
  queue_.pop_front();
  if (RefillPathRuns()) _AddRefillJob();
  return out;
}

AudioCodecType BufferPreloader::SuggestAudioFormat(AudioCodecType codec,
                                                   const MediaStreamID& stream) {
  const IMediaSourcePtr source = QueryMediaSource();
  return source ? source->SuggestAudioFormat(codec, stream) : AudioCodecType::Undefined;
}

VideoCodecType BufferPreloader::SuggestVideoFormat(VideoCodecType codec,
                                                   const MediaStreamID& stream) {
  const IMediaSourcePtr source = QueryMediaSource();
  return source ? source->SuggestVideoFormat(codec, stream) : VideoCodecType{};
}

SampleCounter BufferPreloader::SuggestAudioBufferSampleSize(SampleCounter frames,
                                                            const MediaStreamID& stream) {
  const IMediaSourcePtr source = QueryMediaSource();
  return source ? source->SuggestAudioBufferSampleSize(frames, stream) : 0;
}

void BufferPreloader::ConnectMediaSource(IMediaSourcePtr source) {
  IMediaSourcePtr former;
  {
    const os::MutexLock queue(queueMutex_);
    {
      const os::MutexLock lock(sourceMutex_);
      former = std::exchange(source_, std::move(source));
      connected_ = source_ != nullptr;
      ++generation_;
    }
    state_ = RefillState::Filling;
    queueChanged_.notify_all();
  }
  former.reset();  // outside the locks: a source may take a while to go
  if (RefillPathRuns()) _AddRefillJob();
}

IMediaSourcePtr BufferPreloader::QueryMediaSource() const {
  const os::MutexLock lock(sourceMutex_);
  return source_;
}

void BufferPreloader::Disconnect() {
  IMediaSourcePtr former;
  {
    const os::MutexLock queue(queueMutex_);
    {
      // Waits for a read in progress; the refill then drops what it read.
      const os::MutexLock lock(sourceMutex_);
      former = std::move(source_);
      source_.reset();
      connected_ = false;
      ++generation_;
    }
    state_ = RefillState::Filling;
    queueChanged_.notify_all();
  }
}

void BufferPreloader::Reset() {
  // The source goes first, so that a live source's refill run ends.
  Disconnect();
  QuietenWorker();
  std::deque<QueueItem> dropped;
  {
    const os::MutexLock queue(queueMutex_);
    dropped.swap(queue_);
    audioQueued_ = videoQueued_ = 0;
    state_ = RefillState::Filling;
  }
}

void SharedWorkerUsers::WakeConsumers() {
  const os::MutexLock lock(mutex_);
  for (BufferPreloader* preloader : users_) preloader->WakeConsumer();
}

}  // namespace

std::shared_ptr<IBufferPreloader> CreateBufferPreloader(const BufferPreloaderInfo& info) {
  return std::make_shared<BufferPreloader>(info);
}

os::BackgroundWorker* GetPreloadersBackgroundWorkerPtr() {
  const os::MutexLock lock(preloadersWorkerStart);
  os::BackgroundWorker* worker = preloadersWorker.load();
  if (worker != nullptr && !worker->Started())
    worker->StartRealtimeThreads(2, os::DispatchClass::Fifo, -10);
  return worker;
}

void StopBufferPreloaderCommonThreads() {
  const os::MutexLock lock(preloadersWorkerStart);
  os::BackgroundWorker* worker = preloadersWorker.load();
  if (worker == nullptr || !worker->Started()) return;
  worker->StopThreads();
  // The refills asked for while it stopped were dropped, and those still
  // pending wait for a start: their consumers ask again or read themselves.
  ++sharedWorkerStops;
  SharedWorkerUsers::Get().WakeConsumers();
}

}  // namespace media
