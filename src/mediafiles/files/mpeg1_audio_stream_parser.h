#pragma once
// The walker of an MPEG audio elementary stream (MPEG-1, -2 or -2.5, layers
// II and III) that lies in a stretch of a file read through an
// IAbstractFileReader: the data chunk of a WAVE file, or an MPEG audio file
// without its tags. After Setup it hands out one compressed frame at a time
// as an audio buffer stamped with its sample position, and repositions by
// sample count.
//
// At set-up the stream is analysed once: a constant-bit-rate stream from
// its first and about its last 100 frames (offsets are then computed and a
// seek searches for three frames in a row there, or the last frames that
// end the stream), a stream whose bit rate varies, whose end cannot be
// parsed, or that has junk among its frames, by an index of every frame.
// The stream begins where three frames follow one another (or fewer end
// the stretch: one or two exactly, or two before a cut frame or a short
// tail of other bytes), within its first 4 MiB: junk, a false sync or an
// encoder's information frame before it moves the data start past them.
// After junk among its frames it goes on where frames of its format follow
// one another again within 4 MiB, else it has ended with its last frame;
// its length is that of its frames, junk left out. Frames of another
// channel count are junk to it (every frame is decoded in the first one's
// channel count), and a frame cut short (the next begins before its end)
// is left out, the frames that begin inside it kept. The stream never
// reaches beyond the stretch given, and a stream of a single frame is one
// frame long. A stream counted from its length may hold frames of another
// channel count where the analysis did not look: they are handed out
// silent in its own, so that every later frame keeps its time.
//
// Thread contract: owner thread (the file object's); it owns no file.

#include <cstdint>
#include <memory>

#include "media/buffer/audio_buffer.h"
#include "media/format/audio_codec_type.h"
#include "media/format/codec_parameters.h"

namespace MPEG {
class Decoder;
}

namespace media {

class IAbstractFileReader;

// When the parser builds an index of every frame's offset.
enum class Mpeg1StreamIndexUsage : unsigned {
  NoIndex = 0,        // never; a stream whose bit rate varies is refused
  IndexIfNeeded = 1,  // when the bit rate varies or the end cannot be parsed
  AlwaysIndex = 2,
};

class IMpeg1AudioStreamParser {
 public:
  virtual bool Setup(Mpeg1StreamIndexUsage usage) = 0;
  virtual void Cleanup() = 0;
  virtual bool SetSamplePos(SampleCounter position) = 0;
  virtual SampleCounter GetCurrentSamplePos() const = 0;
  virtual std::uint64_t GetCurrentBytePos() const = 0;
  // The next frame; empty at the end of the stream or after an error.
  virtual AudioBufferPtr GetMpegAudioFrame() = 0;
  virtual AudioCodecType GetCodecType() const = 0;
  virtual SampleCounter GetNumSamples() const = 0;
  virtual unsigned GetNumChannels() const = 0;
  virtual unsigned GetSampleRate() const = 0;
  virtual unsigned GetBitRate() const = 0;
  virtual unsigned GetFrameSamples() const = 0;
  virtual unsigned GetPrerollSamples() const = 0;
  virtual std::shared_ptr<CodecParameters> GetCodecParameters() const = 0;
  virtual ~IMpeg1AudioStreamParser() = default;
};

// A parser of the `length` bytes from `offset` of the file behind `reader`,
// which must outlive it; null when no parser can be made. Nothing is read
// before Setup.
std::shared_ptr<IMpeg1AudioStreamParser> CreateMpeg1AudioStreamParser(IAbstractFileReader* reader,
                                                                      std::uint64_t offset,
                                                                      std::uint64_t length);
// The same over a decoder of the caller's (one that fails on demand, in the
// tests); a null decoder makes a parser that never sets up.
std::shared_ptr<IMpeg1AudioStreamParser> CreateMpeg1AudioStreamParser(
    IAbstractFileReader* reader, std::uint64_t offset, std::uint64_t length,
    std::unique_ptr<MPEG::Decoder> decoder);

}  // namespace media
