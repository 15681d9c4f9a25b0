#pragma once
// The MPEG audio encoder engines: layer II over TwoLAME, layer III over
// LAME. An engine is made from a job's settings with its library stream
// open, and encodes interleaved or two-array input of 16-bit and 32-bit
// integers, floats and doubles at their full scale (integers to their
// limits, floating point to +-1.0). Input types a library lacks are
// converted in blocks on the way in.
//
// Result codes: kEncodeDone (`written` holds the bytes), kEncodeNoSpace,
// kEncodeFailed (also a refused InitStream), kEncodeNoMemory. `written` is
// 0 unless the call is done. Nothing is ever logged.
//
// Thread contract: owner thread; engines may be made and destroyed on
// several threads at once.

#include <memory>

#include "codecs/mpeg/mpeg_encoder_settings.h"

namespace MPEG {

enum : unsigned {
  kEncodeNoMemory = 0,
  kEncodeFailed = 1,
  kEncodeNoSpace = 2,
  kEncodeDone = 3,
};

class Encoder {
 public:
  // An engine with its stream open; null when the settings are refused.
  static std::unique_ptr<Encoder> Create(const EncoderSettings& settings);
  virtual ~Encoder() = default;

  // Opens the library stream anew (closing an open one): kEncodeDone or
  // kEncodeFailed.
  virtual unsigned InitStream() = 0;
  virtual void CloseStream() = 0;
  // Output bytes that suffice for encoding `frames` input frames.
  virtual unsigned GetOutputBufferSize(unsigned int frames) const = 0;
  virtual unsigned Encode(const short* samples, unsigned frames, unsigned char* out, unsigned size,
                          unsigned& written) = 0;
  virtual unsigned Encode(const int* samples, unsigned frames, unsigned char* out, unsigned size,
                          unsigned& written) = 0;
  virtual unsigned Encode(const float* samples, unsigned frames, unsigned char* out, unsigned size,
                          unsigned& written) = 0;
  virtual unsigned Encode(const double* samples, unsigned frames, unsigned char* out, unsigned size,
                          unsigned& written) = 0;
  virtual unsigned Encode2(const short* left, const short* right, unsigned frames,
                           unsigned char* out, unsigned size, unsigned& written) = 0;
  virtual unsigned Encode2(const int* left, const int* right, unsigned frames, unsigned char* out,
                           unsigned size, unsigned& written) = 0;
  virtual unsigned Encode2(const float* left, const float* right, unsigned frames,
                           unsigned char* out, unsigned size, unsigned& written) = 0;
  virtual unsigned Encode2(const double* left, const double* right, unsigned frames,
                           unsigned char* out, unsigned size, unsigned& written) = 0;
  // Writes what the library still holds.
  virtual unsigned Flush(unsigned char* out, unsigned size, unsigned& written) = 0;

  // The settings the stream was opened with (adjusted by InitStream).
  virtual const EncoderSettings& Settings() const = 0;
  // Input channels the engine reads per frame.
  virtual unsigned InputChannels() const = 0;
};

}  // namespace MPEG
