#pragma once
// The Opus encoder's requests as libopus receives them: the test program
// is linked so that every opus_encoder_ctl and opus_multistream_encoder_ctl
// call passes through the recorder, which notes the request codes in order
// and can answer one request with an error instead of libopus.

#include <vector>

namespace codecs_test {

class OpusRequestRecorder {
 public:
  // Starts a fresh record; `refused` (0: none) is answered with
  // OPUS_UNIMPLEMENTED from now on.
  explicit OpusRequestRecorder(int refused = 0);
  ~OpusRequestRecorder();
  OpusRequestRecorder(const OpusRequestRecorder&) = delete;
  OpusRequestRecorder& operator=(const OpusRequestRecorder&) = delete;

  // The request codes received since the recorder was made.
  std::vector<int> Requests() const;
};

}  // namespace codecs_test
