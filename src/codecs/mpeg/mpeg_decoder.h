#pragma once
// The MPEG audio decoder engine (MPEG-1, -2 and -2.5, layers I to III) over
// LAME's decoder. Around the library's decoding step it adds what the media
// chain needs: four output sample types (16-bit and 32-bit integer, float
// and double at full scale +-1.0), the stream's own channels or always two,
// output into caller memory of any size (the part of a frame that does not
// fit waits in a spill buffer and comes first on the next call), frame
// detection that demands several consecutive frames, frame skipping
// without decoding, a description of the last frame header and a reset
// that can keep the stream's format for resuming after a seek.
//
// Frames are found by this engine itself (the library gets whole frames
// only), so garbage between frames is dropped and every position is known.
// Every frame decoded gives its samples per frame: a frame the library
// gives nothing for (a damaged one) comes out silent, so that what comes
// out keeps its place in the stream; after a reset, data a layer III frame
// takes from before the first frame given reads as silence.
// Layer III frames come out at the library's own precision (float): the
// floating-point outputs are not limited, the integer outputs are rounded
// to nearest and limited at full scale (`clipped` counts those). Layers I
// and II the library gives as 16-bit samples only, and the outputs carry
// those.
//
// Result codes of the operations: kFailure, kSyncLost, kNeedMore, kDone,
// kCallAgain, kMoreFollows (see below).
//
// Thread contract: owner thread, one operation at a time; an operation
// entered while another runs fails (kFailure, nothing done). Engines may be
// made and destroyed on several threads at once.

#include <memory>

#include "codecs/mpeg/mpeg_stream_info.h"

namespace MPEG {

enum : unsigned {
  kFailure = 0,
  kSyncLost = 1,     // no valid frame here
  kNeedMore = 2,     // more input is needed
  kDone = 3,         // a frame was handled, output produced or input accepted
  kCallAgain = 4,    // call again without new input
  kMoreFollows = 5,  // a frame was handled and more can follow without input
};

class Decoder {
 public:
  // `info`, when given, is the description ResetDecoder(true) keeps before
  // any frame was seen.
  static std::unique_ptr<Decoder> Create(const StreamInfo* info);
  virtual ~Decoder() = default;

  // Queues a copy of the bytes; kDone (also for nothing to queue) or
  // kFailure.
  virtual unsigned Append(const void* data, unsigned size) = 0;
  // Queue `data` (may be null) and decode into `out`; `capacity` and
  // `produced` count samples (frames x the stream's channels). The output
  // type is fixed by the first Decode after a reset: another type fails.
  virtual unsigned Decode(const void* data, unsigned size, short* out, unsigned capacity,
                          unsigned& produced, unsigned& clipped) = 0;
  virtual unsigned Decode(const void* data, unsigned size, int* out, unsigned capacity,
                          unsigned& produced, unsigned& clipped) = 0;
  virtual unsigned Decode(const void* data, unsigned size, float* out, unsigned capacity,
                          unsigned& produced) = 0;
  virtual unsigned Decode(const void* data, unsigned size, double* out, unsigned capacity,
                          unsigned& produced) = 0;
  // As Decode, two interleaved channels always (mono is written to both);
  // `capacity` and `produced` count frames.
  virtual unsigned Decode2(const void* data, unsigned size, short* out, unsigned capacity,
                           unsigned& produced, unsigned& clipped) = 0;
  virtual unsigned Decode2(const void* data, unsigned size, int* out, unsigned capacity,
                           unsigned& produced, unsigned& clipped) = 0;
  virtual unsigned Decode2(const void* data, unsigned size, float* out, unsigned capacity,
                           unsigned& produced) = 0;
  virtual unsigned Decode2(const void* data, unsigned size, double* out, unsigned capacity,
                           unsigned& produced) = 0;
  // Passes over the next whole frame (garbage before it is dropped) and
  // describes it: kDone, or kNeedMore. `data` may be null.
  virtual unsigned SkipFrame(const void* data, unsigned size) = 0;
  // Where `count` (below 2: 3) consecutive frames begin in `data`: kDone
  // with `offset`, kNeedMore when undecided, kFailure. Leaves the engine
  // reset without description.
  virtual unsigned DetectFrame(const void* data, unsigned size, unsigned& offset,
                               unsigned count) = 0;
  // Layer III: how many earlier frames the last frame's data reaches into.
  virtual unsigned AudioPrecedesFrames() = 0;
  // Forgets queued input, held samples and the output type; `keepFormat`
  // keeps the description (frames of another stream are then passed over),
  // else it is cleared.
  virtual void ResetDecoder(bool keepFormat) = 0;
  virtual const StreamInfo* GetInfo() const = 0;
  virtual const VbrTagData* GetVbrTagData() const = 0;
};

}  // namespace MPEG
