// The element-model steps of the library start-up, run through the
// functions their subsystem installs.

#include "base/thread/annotated_mutex.h"
#include "media/format/library_modules.h"
#include "media/internal/modules.h"

namespace media::impl {
namespace {

// Subtracting this turns a step into its slot index: GainType 10 becomes 0, BufferPreloader 15
// becomes 5. kSteps must grow with the enumeration.
constexpr unsigned kFirstStep = static_cast<unsigned>(ElementModelModule::GainType);
constexpr unsigned kSteps = 6;

struct Slot {
  ModuleFunctions functions;
  // The library passed this step's initialiser and not yet its terminator.
  bool up = false;
};

// Held while installed functions run, so replacing a step's functions cannot overlap its init or
// term.
constinit os::Mutex slotsMutex;
constinit Slot slots[kSteps] GUARDED_BY(slotsMutex);

void RunInit(ElementModelModule step) {
  os::MutexLock lock(slotsMutex);
  Slot& slot = slots[static_cast<unsigned>(step) - kFirstStep];
  // Set even when no functions are installed yet, so that a later InstallElementModelModule knows
  // it must run the new initialiser itself.
  slot.up = true;
  if (slot.functions.init != nullptr) slot.functions.init();
}

void RunTerm(ElementModelModule step) {
  os::MutexLock lock(slotsMutex);
  Slot& slot = slots[static_cast<unsigned>(step) - kFirstStep];
  if (slot.up && slot.functions.term != nullptr) slot.functions.term();
  slot.up = false;
}

}  // namespace

void InstallElementModelModule(ElementModelModule step, ModuleFunctions functions) {
  // A value below 10 wraps round to a huge unsigned number, so the single comparison that follows
  // rejects both ends of the range.
  const unsigned index = static_cast<unsigned>(step) - kFirstStep;
  if (index >= kSteps) return;
  os::MutexLock lock(slotsMutex);
  Slot& slot = slots[index];
  // The old terminator must run before its pointer is overwritten. When the step is not up, the
  // functions are only stored, and RunInit calls them later.
  if (slot.up && slot.functions.term != nullptr) slot.functions.term();
  slot.functions = functions;
  if (slot.up && slot.functions.init != nullptr) slot.functions.init();
}

// Plain void() wrappers, so that the start-up table can hold each step as a function pointer.
void init_module_gain_type() { RunInit(ElementModelModule::GainType); }
void term_module_gain_type() { RunTerm(ElementModelModule::GainType); }
void init_module_media_metadata() { RunInit(ElementModelModule::MediaMetadata); }
void term_module_media_metadata() { RunTerm(ElementModelModule::MediaMetadata); }
void init_module_media_elem() { RunInit(ElementModelModule::MediaElem); }
void term_module_media_elem() { RunTerm(ElementModelModule::MediaElem); }
void init_module_media_elem_block() { RunInit(ElementModelModule::MediaElemBlock); }
void term_module_media_elem_block() { RunTerm(ElementModelModule::MediaElemBlock); }
void init_module_media_file_factory() { RunInit(ElementModelModule::MediaFileFactory); }
void term_module_media_file_factory() { RunTerm(ElementModelModule::MediaFileFactory); }
void init_module_buffer_preloader() { RunInit(ElementModelModule::BufferPreloader); }
void term_module_buffer_preloader() { RunTerm(ElementModelModule::BufferPreloader); }

}  // namespace media::impl
