#pragma once
// Thread-safety annotations. Under clang they expand to its thread-safety
// attributes, which `-Wthread-safety` checks (scripts/test.sh runs that
// pass); under g++ they expand to nothing.
//
//   class Queue {
//     os::Mutex mutex_;
//     std::deque<Job> jobs_ GUARDED_BY(mutex_);
//     void PopLocked() REQUIRES(mutex_);
//   };

#if defined(__clang__)
#define NODE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define NODE_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) NODE_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY NODE_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) NODE_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) NODE_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) NODE_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) NODE_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) NODE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) NODE_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) NODE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) NODE_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) NODE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) NODE_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) NODE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) NODE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) NODE_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) NODE_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS NODE_THREAD_ANNOTATION(no_thread_safety_analysis)
