/*
 * Creates libopus coders and hands them out as owning pointers. Each create function passes the
 * raw pointer and libopus's error code through Checked, so callers get either a usable object or
 * an exception and need no null test.
 */
#include "codecs/opus/opus_coders.h"

namespace opus {

namespace {

template <class T>
Owned<T> Checked(T* coder, int error) {
  // Ownership is taken before the error is looked at, so a coder that came with an error is freed
  // when the throw unwinds.
  Owned<T> owned(coder);
  if (error != OPUS_OK) throw ErrorException(error);
  if (!owned) throw ErrorException(OPUS_ALLOC_FAIL);
  return owned;
}

}  // namespace

Owned<OpusDecoder> CreateDecoder(int rate, int channels) {
  int error = OPUS_OK;
  OpusDecoder* coder = opus_decoder_create(rate, channels, &error);
  return Checked(coder, error);
}

Owned<OpusMSDecoder> CreateMultistreamDecoder(int rate, int channels, int streams, int coupled,
                                              const unsigned char* mapping) {
  int error = OPUS_OK;
  OpusMSDecoder* coder =
      opus_multistream_decoder_create(rate, channels, streams, coupled, mapping, &error);
  return Checked(coder, error);
}

Owned<OpusEncoder> CreateEncoder(int rate, int channels, int application) {
  int error = OPUS_OK;
  OpusEncoder* coder = opus_encoder_create(rate, channels, application, &error);
  return Checked(coder, error);
}

Owned<OpusMSEncoder> CreateMultistreamEncoder(int rate, int channels, int streams, int coupled,
                                              const unsigned char* mapping, int application) {
  int error = OPUS_OK;
  OpusMSEncoder* coder = opus_multistream_encoder_create(rate, channels, streams, coupled, mapping,
                                                         application, &error);
  return Checked(coder, error);
}

Owned<OpusRepacketizer> CreateRepacketizer() {
  // This libopus call reports no error code, so null is the only failure and surfaces as
  // OPUS_ALLOC_FAIL.
  return Checked(opus_repacketizer_create(), OPUS_OK);
}

}  // namespace opus
