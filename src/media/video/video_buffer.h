#pragma once
// One frame of video: its start position, a shared video format and shared
// memory (an AlignedMemoryBuffer) holding either a raster picture laid out
// plane after plane as the format's geometry says, or a block of coded
// data. Buffers are made by the static factories and held through
// VideoBufferPtr, whose deleter hands them back to the process-wide pool.
// Failures are false results and empty pointers; plane queries on a buffer
// without a raster format throw std::logic_error or std::out_of_range.
// Pixel writes never reach past the memory held: when the memory for a
// whole frame cannot be had, nothing is written.
// Every live buffer is counted as "VideoBuffer" by the usage counters.
// Thread contract: owner thread (one thread at a time). The factories may
// run on any thread.

#include <memory>

#include "base/process/usage_counter.h"
#include "media/buffer/object_pool.h"
#include "media/buffer/pool_shared_ptr.h"
#include "media/buffer/video_position.h"
#include "media/video/video_codec_type.h"

namespace media {

class AlignedMemoryBuffer;
class AudioPosition;
class VideoFormat;

class VideoBuffer;
using VideoBufferPtr = pool_shared_ptr<VideoBuffer>;

class VideoBuffer {
 public:
  using FormatPtr = std::shared_ptr<const VideoFormat>;

  // How an Allocate call sizes the buffer; other values act as Any.
  enum CreateType : unsigned {
    Any = 0,          // any valid format; no data
    Compressed = 1,   // compressed formats; no data
    RasterEmpty = 2,  // raster formats; no data
    RasterFrame = 3,  // raster formats; one whole frame of data
  };

  VideoBuffer();
  virtual ~VideoBuffer();

  // --- Factories: an empty pointer on every refusal. ---------------------
  [[nodiscard]] static VideoBufferPtr Allocate();
  // The other's position, sharing its format and memory.
  [[nodiscard]] static VideoBufferPtr Allocate(const VideoBuffer& other);
  // A valid format of the create type's class, set up and sized as it says.
  // The `const VideoFormat&` forms set the buffer up with a private copy.
  [[nodiscard]] static VideoBufferPtr Allocate(FormatPtr format, CreateType type);
  [[nodiscard]] static VideoBufferPtr Allocate(const VideoFormat& format, CreateType type);
  // A valid compressed format; data of `bytes` bytes.
  [[nodiscard]] static VideoBufferPtr Allocate(FormatPtr format, unsigned bytes);
  [[nodiscard]] static VideoBufferPtr Allocate(const VideoFormat& format, unsigned bytes);

  // --- Setting up and releasing. -----------------------------------------
  // A valid format: taken, memory kept with data size 0 or made, position
  // frame 0 at the format's frame rate. Otherwise false: format kept,
  // position invalid, data size 0.
  [[nodiscard]] bool _SetupVideoBuffer(FormatPtr format);
  // A valid raster format; RasterEmpty: no data, RasterFrame: one frame;
  // any other type throws std::invalid_argument after the set-up.
  [[nodiscard]] bool SetupVideoBuffer(FormatPtr format, CreateType type);
  // A valid compressed format; data of `bytes` bytes.
  [[nodiscard]] bool SetupVideoBuffer(FormatPtr format, unsigned bytes);
  // Makes the memory object when there is none and sets its data size.
  [[nodiscard]] bool SetDataBufferSize(unsigned bytes);
  // Data of the format's frame size; false without a format.
  [[nodiscard]] bool _SetupRasterBuffer();
  // Format dropped, position invalid, owned memory freed.
  void CleanupVideoBuffer();
  // Format dropped, position invalid, data size 0, memory kept.
  void ResetVideoBuffer();
  // Owned memory freed; format and position kept. False without memory.
  bool ReleaseDataBuffer();

  // --- Queries. ----------------------------------------------------------
  bool IsValidVideoBuffer() const;
  bool IsRasterVideoBuffer() const;
  bool IsCompressedVideoBuffer() const;
  VideoCodecType GetVideoCodecType() const;
  // The format's, for a valid buffer; else 0.
  unsigned GetPixelWidth() const;
  unsigned GetPixelHeight() const;
  // The format's; throw std::logic_error without a raster format.
  unsigned GetPlaneLineSize(unsigned plane) const;
  unsigned GetPlaneSize(unsigned plane) const;
  unsigned GetFormatBufferSize() const;
  // The plane's first byte; null without data or when the plane starts at
  // or beyond the data size. Throws std::logic_error without a raster
  // format and std::out_of_range past the plane count.
  unsigned char* GetPlaneMemoryPtr(unsigned plane) const;
  FormatPtr GetVideoFormatPtr() const { return format_; }
  std::shared_ptr<AlignedMemoryBuffer> GetBufferPtr() const { return memory_; }
  unsigned GetBufferSize() const;
  unsigned char* GetBufferMemoryPtr() const;
  // {0, 1} without a format.
  ratio::NaturalRatio32 GetFormatFrameRate() const;

  const VideoPosition& GetVideoPosition() const { return position_; }
  FrameCounter GetVideoPositionCounter() const { return position_.GetFrameCounter(); }
  double GetVideoPositionSeconds() const { return position_.GetSeconds(); }
  long long GetVideoPositionMillisecs() const { return position_.GetMillisecs(); }
  long long GetVideoPositionMicrosecs() const { return position_.GetMicrosecs(); }
  // The frame after this one; invalid for an invalid position.
  VideoPosition GetEndingVideoPosition() const;
  // One frame at the format's frame rate; invalid without a format or rate.
  VideoPosition GetBufferDuration() const;

  void SetVideoPositionCounter(const FrameCounter& counter) { position_.SetFrameCounter(counter); }
  void AddVideoPositionCounter(const FrameCounter& frames) { position_ = position_ + frames; }
  // Converted to the buffer's own frame rate.
  bool SetVideoPosition(const VideoPosition& position) { return position_.Set(position); }
  bool SetVideoPosition(const AudioPosition& position);
  bool SetVideoPosition(double seconds) { return position_.SetSeconds(seconds); }
  void AddVideoPosition(const VideoPosition& position) { position_ += position; }
  void AddVideoPosition(const AudioPosition& position);
  void AddVideoPosition(double seconds) { position_.AddSeconds(seconds); }

  // --- Pixels. -----------------------------------------------------------
  // The source's bytes, when both have the same codec type, width and
  // height; format and position stay.
  void CopyVideoPixelsFrom(const VideoBuffer& source);
  // Writes a width × height rectangle of caller pixels (one pointer and one
  // line size in bytes per plane of `type`, the buffer's own type) at pixel
  // (x, y), clipped to the frame; negative x or y skip the rectangle's
  // first columns or rows. The rectangle and its place must be whole sample
  // units (snap: the size is first cut down to them). The data becomes one
  // whole frame first; false, with nothing written, when it cannot.
  [[nodiscard]] bool PutVideoPixelsToBuffer(VideoCodecType type, const unsigned char* const* planes,
                                            const unsigned* lineSizes, unsigned width,
                                            unsigned height, int x, int y, bool snap);
  // Fills the frame with 0xAARRGGBB: RGB types by byte, Y'CbCr types with
  // the colour in the format's colour space (all bytes 0xFF for a space
  // without converter), the two semi-planar types with zero bytes.
  void MakeColor(unsigned colour);
  void MakeBlack() { MakeColor(0); }

 private:
  template <class>
  friend class ObjectPool;
  template <class>
  friend class pool_shared_ptr;

  explicit VideoBuffer(impl::PoolConstruct construct);
  // The raster format, or throws std::logic_error.
  const VideoFormat& RasterFormat() const;
  bool EnsureMemory() noexcept;
  void AdoptPoolMemory() noexcept;
  static void ReturnToPool(VideoBuffer* buffer) noexcept;

  VideoPosition position_;
  FormatPtr format_;
  std::shared_ptr<AlignedMemoryBuffer> memory_;
  cmn::UsageCounter<VideoBuffer> usageCounter_;
  impl::PoolLink poolLink_;
};

// The 32-bit value with its four bytes in reverse order.
unsigned swaby(unsigned value);

// The pool of every video buffer of the process: exists while the media
// library is initialised.
extern ObjectPool<VideoBuffer>* _VideoBufferPool;

}  // namespace media
