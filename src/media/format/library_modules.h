#pragma once
// The modules the library start-up runs. The first user runs the fifteen
// module initialisers in a fixed order and the last one their terminators in
// exactly the reverse order:
//    1 media format      2 audio format       3 MPEG-1 audio      4 colour space
//    5 video codec type  6 raster layout      7 video format      8 audio buffer
//    9 video buffer     10 gain type         11 media metadata   12 media element
//   13 element block    14 media file factory 15 buffer preloader
// Steps 10 to 15 belong to the media element model, which lives outside this
// library: they do nothing until that model installs its functions here.
// Thread contract: any thread.

#include <string_view>

namespace media::impl {

enum class ElementModelModule : unsigned {
  GainType = 10,
  MediaMetadata = 11,
  MediaElem = 12,
  MediaElemBlock = 13,
  MediaFileFactory = 14,
  BufferPreloader = 15,
};

struct ModuleFunctions {
  void (*init)() = nullptr;
  void (*term)() = nullptr;
};

// Installs the functions of one element-model step, replacing what it had.
// While the library is initialised the step's old terminator runs and the
// new initialiser runs at once, so a late installation is still balanced by
// the library's termination. The functions must not register library users.
void InstallElementModelModule(ElementModelModule step, ModuleFunctions functions);

// Test seam: called with each module's name ("media_format", ...,
// "buffer_preloader") before its initialiser (init true) or terminator runs.
// Null switches it off. Set it only while no user registers or leaves.
using ModuleTrace = void (*)(std::string_view module, bool init);
void SetModuleTrace(ModuleTrace trace);

}  // namespace media::impl
