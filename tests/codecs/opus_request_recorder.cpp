#include "opus_request_recorder.h"

#include <opus.h>
#include <opus_multistream.h>

#include <cstdarg>
#include <cstdint>
#include <mutex>

namespace codecs_test {

namespace {

std::mutex recordMutex;
std::vector<int> record;
int refusedRequest = 0;
// Requests are recorded only while a recorder is alive: libopus's own
// calls come through here too in a statically linked program, and a
// record growing under a test that keeps no recorder (an allocation
// count, say) would be the test's doing.
int recorders = 0;

// Requests of the encoder's own calls only: the multistream request
// function hands each request on to the stream encoders through
// opus_encoder_ctl, which in a statically linked program comes through the
// recorder too.
thread_local int depth = 0;

struct Nested {
  Nested() { ++depth; }
  ~Nested() { --depth; }
};

void Note(int request) {
  if (depth > 1) return;
  std::lock_guard<std::mutex> lock(recordMutex);
  if (recorders != 0) record.push_back(request);
}

bool Refused(int request) {
  if (depth > 1) return false;
  std::lock_guard<std::mutex> lock(recordMutex);
  return refusedRequest != 0 && refusedRequest == request;
}

}  // namespace

OpusRequestRecorder::OpusRequestRecorder(int refused) {
  std::lock_guard<std::mutex> lock(recordMutex);
  record.clear();
  refusedRequest = refused;
  ++recorders;
}

OpusRequestRecorder::~OpusRequestRecorder() {
  std::lock_guard<std::mutex> lock(recordMutex);
  refusedRequest = 0;
  --recorders;
}

std::vector<int> OpusRequestRecorder::Requests() const {
  std::lock_guard<std::mutex> lock(recordMutex);
  return record;
}

}  // namespace codecs_test

// libopus's request functions take one argument after the request: none for
// OPUS_RESET_STATE, a pointer for the get requests (odd codes), a 32-bit
// integer for the set requests (even codes).
extern "C" {

int __real_opus_encoder_ctl(OpusEncoder* st, int request, ...);
int __real_opus_multistream_encoder_ctl(OpusMSEncoder* st, int request, ...);

#define CODECS_TEST_FORWARD_REQUEST(real, st, request)            \
  do {                                                            \
    const codecs_test::Nested nested;                             \
    codecs_test::Note(request);                                   \
    if (codecs_test::Refused(request)) return OPUS_UNIMPLEMENTED; \
    if ((request) == OPUS_RESET_STATE) return real(st, request);  \
    va_list ap;                                                   \
    va_start(ap, request);                                        \
    int result;                                                   \
    if ((request) % 2 == 1)                                       \
      result = real(st, request, va_arg(ap, void*));              \
    else                                                          \
      result = real(st, request, va_arg(ap, opus_int32));         \
    va_end(ap);                                                   \
    return result;                                                \
  } while (false)

int __wrap_opus_encoder_ctl(OpusEncoder* st, int request, ...) {
  CODECS_TEST_FORWARD_REQUEST(__real_opus_encoder_ctl, st, request);
}

int __wrap_opus_multistream_encoder_ctl(OpusMSEncoder* st, int request, ...) {
  CODECS_TEST_FORWARD_REQUEST(__real_opus_multistream_encoder_ctl, st, request);
}

// In a statically linked program (the armhf build) libopus's encoders and
// their creation reach the request functions through the wrappers as well:
// a multistream encode sets each stream's bit rate on every frame. Their
// requests are libopus's own, not the encoder's, so they count as nested.
OpusEncoder* __real_opus_encoder_create(opus_int32 fs, int channels, int application, int* error);
OpusMSEncoder* __real_opus_multistream_encoder_create(opus_int32 fs, int channels, int streams,
                                                      int coupledStreams,
                                                      const unsigned char* mapping,
                                                      int application, int* error);
opus_int32 __real_opus_encode(OpusEncoder* st, const opus_int16* pcm, int frameSize,
                              unsigned char* data, opus_int32 maxBytes);
opus_int32 __real_opus_encode_float(OpusEncoder* st, const float* pcm, int frameSize,
                                    unsigned char* data, opus_int32 maxBytes);
int __real_opus_multistream_encode(OpusMSEncoder* st, const opus_int16* pcm, int frameSize,
                                   unsigned char* data, opus_int32 maxBytes);
int __real_opus_multistream_encode_float(OpusMSEncoder* st, const float* pcm, int frameSize,
                                         unsigned char* data, opus_int32 maxBytes);

OpusEncoder* __wrap_opus_encoder_create(opus_int32 fs, int channels, int application, int* error) {
  const codecs_test::Nested nested;
  return __real_opus_encoder_create(fs, channels, application, error);
}

OpusMSEncoder* __wrap_opus_multistream_encoder_create(opus_int32 fs, int channels, int streams,
                                                      int coupledStreams,
                                                      const unsigned char* mapping,
                                                      int application, int* error) {
  const codecs_test::Nested nested;
  return __real_opus_multistream_encoder_create(fs, channels, streams, coupledStreams, mapping,
                                                application, error);
}

opus_int32 __wrap_opus_encode(OpusEncoder* st, const opus_int16* pcm, int frameSize,
                              unsigned char* data, opus_int32 maxBytes) {
  const codecs_test::Nested nested;
  return __real_opus_encode(st, pcm, frameSize, data, maxBytes);
}

opus_int32 __wrap_opus_encode_float(OpusEncoder* st, const float* pcm, int frameSize,
                                    unsigned char* data, opus_int32 maxBytes) {
  const codecs_test::Nested nested;
  return __real_opus_encode_float(st, pcm, frameSize, data, maxBytes);
}

int __wrap_opus_multistream_encode(OpusMSEncoder* st, const opus_int16* pcm, int frameSize,
                                   unsigned char* data, opus_int32 maxBytes) {
  const codecs_test::Nested nested;
  return __real_opus_multistream_encode(st, pcm, frameSize, data, maxBytes);
}

int __wrap_opus_multistream_encode_float(OpusMSEncoder* st, const float* pcm, int frameSize,
                                         unsigned char* data, opus_int32 maxBytes) {
  const codecs_test::Nested nested;
  return __real_opus_multistream_encode_float(st, pcm, frameSize, data, maxBytes);
}

}  // extern "C"
