#include "media/format/library_init_term.h"

#include <atomic>
#include <exception>
#include <iterator>
#include <mutex>

#include "base/core/sync.h"
#include "media/format/library_modules.h"
#include "media/internal/modules.h"

namespace media::impl {

// The one once-guard of the library. Its count, its initialised flag and
// the module functions change only under its lock, so a user that registers
// while the last one terminates waits and then initialises afresh; it never
// sees tables half torn down. All users together hold one user of the guard.
constinit Sync::SingleInitAndSingleTerm singlecall_proxy;

namespace {

struct Module {
  const char* name;
  void (*init)();
  void (*term)();
};

constexpr Module kModules[] = {
    {"media_format", init_module_media_format, term_module_media_format},
    {"audio_format", init_module_audio_format, term_module_audio_format},
    {"audio_format_mpeg1", init_module_audio_format_mpeg1, term_module_audio_format_mpeg1},
    {"color_space", init_module_color_space, term_module_color_space},
    {"video_codec_type", init_module_video_codec_type, term_module_video_codec_type},
    {"raster_image_layout", init_module_raster_image_layout, term_module_raster_image_layout},
    {"video_format", init_module_video_format, term_module_video_format},
    {"audio_buffer", init_module_audio_buffer, term_module_audio_buffer},
    {"video_buffer", init_module_video_buffer, term_module_video_buffer},
    {"gain_type", init_module_gain_type, term_module_gain_type},
    {"media_metadata", init_module_media_metadata, term_module_media_metadata},
    {"media_elem", init_module_media_elem, term_module_media_elem},
    {"media_elem_block", init_module_media_elem_block, term_module_media_elem_block},
    {"media_file_factory", init_module_media_file_factory, term_module_media_file_factory},
    {"buffer_preloader", init_module_buffer_preloader, term_module_buffer_preloader},
};

constinit std::atomic<ModuleTrace> moduleTrace{nullptr};

void Trace(const char* name, bool init) {
  if (ModuleTrace trace = moduleTrace.load(std::memory_order_acquire)) trace(name, init);
}

void InitModules() {
  for (const Module& module : kModules) {
    Trace(module.name, true);
    module.init();
  }
}

void TermModules() {
  for (auto it = std::rbegin(kModules); it != std::rend(kModules); ++it) {
    Trace(it->name, false);
    it->term();
  }
}

}  // namespace

namespace {

// Users of the library. While there is one, the once-guard holds one user
// for all of them and the tables are whole: a user arriving then, or a user
// leaving who is not the last, only moves this count (buffer pointers are
// copied on the audio threads, which must not wait for the guard's lock,
// whose waiters sleep a millisecond at a time). The first user and the last
// one take `transition`, under which the count changes between 0 and 1 only
// after the initialisers have run, and before the terminators run.
constinit std::atomic<long> users{0};
constinit std::mutex transition;

}  // namespace

void LibraryInitTerm::LibraryInit() {
  for (long count = users.load(std::memory_order_relaxed); count > 0;)
    if (users.compare_exchange_weak(count, count + 1, std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(transition);
  if (users.load(std::memory_order_relaxed) == 0) {
    singlecall_proxy.CallOnceFirstTime(InitModules);  // an exception leaves the count at 0
    users.store(1, std::memory_order_release);
  } else {
    users.fetch_add(1, std::memory_order_acq_rel);
  }
}

void LibraryInitTerm::LibraryTerm() noexcept {
  for (long count = users.load(std::memory_order_relaxed); count > 1;)
    if (users.compare_exchange_weak(count, count - 1, std::memory_order_release)) return;
  std::lock_guard<std::mutex> lock(transition);
  for (long count = users.load(std::memory_order_relaxed); count > 0;) {
    if (!users.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) continue;
    if (count == 1) singlecall_proxy.CallOnceLastTime(TermModules);
    return;
  }
}

bool LibraryInitTerm::IsLibraryInitialised() noexcept { return singlecall_proxy.IsInitialised(); }

void SetModuleTrace(ModuleTrace trace) { moduleTrace.store(trace, std::memory_order_release); }

}  // namespace media::impl
