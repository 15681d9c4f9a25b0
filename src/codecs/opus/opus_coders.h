#pragma once
// Owners of libopus's coder states: single-stream and multistream decoders
// and encoders and the repacketizer, each freed by its own destroy function.
// The create functions raise opus::ErrorException when libopus reports an
// error or gives no object, so a half-built coder never escapes.
// Thread contract: owner thread (libopus states are not shared).

#include <memory>

#include <opus.h>
#include <opus_multistream.h>

#include "media/format/opus_types.h"

namespace opus {

struct CoderDeleter {
  void operator()(OpusDecoder* p) const { opus_decoder_destroy(p); }
  void operator()(OpusMSDecoder* p) const { opus_multistream_decoder_destroy(p); }
  void operator()(OpusEncoder* p) const { opus_encoder_destroy(p); }
  void operator()(OpusMSEncoder* p) const { opus_multistream_encoder_destroy(p); }
  void operator()(OpusRepacketizer* p) const { opus_repacketizer_destroy(p); }
};
template <class T>
using Owned = std::unique_ptr<T, CoderDeleter>;

Owned<OpusDecoder> CreateDecoder(int rate, int channels);
Owned<OpusMSDecoder> CreateMultistreamDecoder(int rate, int channels, int streams, int coupled,
                                              const unsigned char* mapping);
Owned<OpusEncoder> CreateEncoder(int rate, int channels, int application);
Owned<OpusMSEncoder> CreateMultistreamEncoder(int rate, int channels, int streams, int coupled,
                                              const unsigned char* mapping, int application);
Owned<OpusRepacketizer> CreateRepacketizer();

}  // namespace opus
