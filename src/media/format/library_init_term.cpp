#include "media/format/library_init_term.h"

#include <atomic>
#include <exception>
#include <iterator>

#include "base/core/sync.h"
#include "media/format/library_modules.h"
#include "media/internal/modules.h"

namespace media::impl {

// The one once-guard of all users. Its count, its initialised flag and the
// module functions change only under its lock, so a user that registers
// while the last one terminates waits and then initialises afresh; it never
// sees tables half torn down.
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

void LibraryInitTerm::LibraryInit() { singlecall_proxy.CallOnceFirstTime(InitModules); }

void LibraryInitTerm::LibraryTerm() noexcept { singlecall_proxy.CallOnceLastTime(TermModules); }

bool LibraryInitTerm::IsLibraryInitialised() noexcept { return singlecall_proxy.IsInitialised(); }

void SetModuleTrace(ModuleTrace trace) { moduleTrace.store(trace, std::memory_order_release); }

// Modules of the video types and the video buffer pool: nothing to build
// yet. The audio buffer pool is the buffer area's.
void init_module_color_space() {}
void term_module_color_space() {}
void init_module_video_codec_type() {}
void term_module_video_codec_type() {}
void init_module_raster_image_layout() {}
void term_module_raster_image_layout() {}
void init_module_video_format() {}
void term_module_video_format() {}
void init_module_video_buffer() {}
void term_module_video_buffer() {}

}  // namespace media::impl
