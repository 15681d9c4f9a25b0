// Stands in for libsoxr in a statically linked build that has no static
// libsoxr (Debian ships only the shared one): every converter creation fails
// with a text saying so, and the rest does nothing. Built only then (see
// src/dsp/CMakeLists.txt).

#include <soxr.h>

namespace {

const char kUnavailable[] = "libsoxr is not linked into this build";

}  // namespace

extern "C" {

soxr_io_spec_t soxr_io_spec(soxr_datatype_t itype, soxr_datatype_t otype) {
  soxr_io_spec_t io{};
  io.itype = itype;
  io.otype = otype;
  io.scale = 1.0;
  return io;
}

soxr_quality_spec_t soxr_quality_spec(unsigned long /*recipe*/, unsigned long flags) {
  soxr_quality_spec_t quality{};
  quality.flags = flags;
  return quality;
}

soxr_runtime_spec_t soxr_runtime_spec(unsigned numThreads) {
  soxr_runtime_spec_t runtime{};
  runtime.num_threads = numThreads;
  return runtime;
}

soxr_t soxr_create(double, double, unsigned, soxr_error_t* error, soxr_io_spec_t const*,
                   soxr_quality_spec_t const*, soxr_runtime_spec_t const*) {
  if (error != nullptr) *error = kUnavailable;
  return nullptr;
}

soxr_error_t soxr_process(soxr_t, soxr_in_t, size_t, size_t* idone, soxr_out_t, size_t,
                          size_t* odone) {
  if (idone != nullptr) *idone = 0;
  if (odone != nullptr) *odone = 0;
  return kUnavailable;
}

soxr_error_t soxr_set_io_ratio(soxr_t, double, size_t) { return kUnavailable; }
soxr_error_t soxr_clear(soxr_t) { return kUnavailable; }
double soxr_delay(soxr_t) { return 0.0; }
void soxr_delete(soxr_t) {}
char const* soxr_version(void) { return kUnavailable; }

}  // extern "C"
