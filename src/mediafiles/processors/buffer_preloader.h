#pragma once
// A processor of the pull graph that reads ahead of its consumer: a refill
// path pulls buffers from the connected source into a queue bounded by an
// audio and a video duration, and GetMediaData answers from the queue, so
// that slow reads (files, decoders) happen off the consumer's thread.
//
// The refill path is a thread of the preloader's own, or jobs on a
// background worker: the caller's (already running) or the library's
// shared "PreloadersStaticBackgroundWorker" with two realtime threads,
// started by the first preloader that needs it. Mode 0 is a finite source
// (an empty read ends the stream until the next connect or reset), mode 1 a
// live one (reads go on and what the consumer does not take in time is
// dropped once the queue is over its thresholds); other modes treat an
// empty read as "nothing yet" and try again at the next request.
//
// Wake-ups are remembered requests and every change of the refill state is
// announced under the queue mutex: a consumer waiting on an empty queue is
// woken by a buffer, by the end of the stream or by a disconnect. A refill
// always reads while the queue is empty, whatever the thresholds, and the
// consumer refills on its own thread when no refill path runs, so a wait
// never outlasts one read of the source. Stopping the shared worker's
// threads wakes the consumers of its preloaders: a refill request the
// stopping worker dropped (or left pending) is asked again once it runs, or
// read on the consumer's thread while it does not. A caller's own worker
// must run while its preloaders are pulled.
//
// Thread contract: the processor operations from one consumer thread at a
// time (the suggestions only before pulling starts); the refill runs on
// the own thread or the worker, one run at a time per preloader. Reset and
// destruction disconnect the source first and then wait for a running
// refill.

#include <cstdint>
#include <memory>

#include "base/thread/annotated_mutex.h"
#include "base/thread/background_worker.h"
#include "media/graph/stream_processors.h"

namespace media {

struct BufferPreloaderInfo {
  double AudioQueueDuration = 0.0;  // seconds the queue is to hold
  double VideoQueueDuration = 0.0;
  std::int32_t PreloadMode = 0;  // 0 finite source, 1 live source
  // The refill worker (running; not owned); null: the shared worker.
  os::BackgroundWorker* Worker = nullptr;
  // Held for every refill run: preloaders given the same never refill at
  // once. Not owned; may be null.
  os::Mutex* RefillMutex = nullptr;
  std::uint32_t UseOwnThread = 0;  // non-zero: a refill thread of its own
  bool OwnThreadRealtime = false;
  std::int32_t OwnThreadPriorityOffset = 0;  // from the FIFO class maximum
};

std::shared_ptr<IBufferPreloader> CreateBufferPreloader(const BufferPreloaderInfo& info);

// The shared worker, started when it is not; null while the library is not
// initialised.
os::BackgroundWorker* GetPreloadersBackgroundWorkerPtr();
// Stops the shared worker's threads; the next preloader that needs it, or
// GetPreloadersBackgroundWorkerPtr, starts it again. A consumer waiting for
// a refill meanwhile asks again or reads for itself.
void StopBufferPreloaderCommonThreads();

}  // namespace media
