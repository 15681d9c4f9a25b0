#pragma once
// A media file as the pull graph sees it: a positionable source that
// describes the streams it holds and delivers, after streaming was set up
// for a stream, that stream's buffers at the format asked for; and the byte
// access to the file behind such an object, which stream parsers read
// through.
//
// Thread contract: owner thread (one thread at a time uses a file object).

#include <cstdint>
#include <memory>
#include <string>

#include "base/time/hrt.h"
#include "media/format/audio_format.h"
#include "media/graph/media_processor.h"
#include "media/video/video_format.h"

namespace media {

class IMediaMetadata;

class IMediaFile : public IPositionableMediaSource {
 public:
  operator IMediaFile*() override { return this; }

  virtual const std::wstring& GetFilePath() const = 0;
  // Size in bytes and last write time, as found when the file was opened.
  virtual std::uint64_t GetFileByteSize() const = 0;
  virtual FileTimeVal GetFileLastWriteTimestamp() const = 0;
  virtual std::shared_ptr<IMediaMetadata> GetFileMetadata() const = 0;
  // Audio (1) or video (2) streams; 0 for any other type.
  virtual unsigned GetNumberOfStreams(MediaType type) const = 0;
  // A stream's format as stored; empty for an index out of range.
  virtual std::shared_ptr<const AudioFormat> GetOriginAudioFormat(unsigned stream) const = 0;
  virtual std::shared_ptr<const VideoFormat> GetOriginVideoFormat(unsigned stream) const = 0;
  // Builds the stream's chain to deliver `target` with buffers stamped with
  // `streamId`; false leaves the stream without streaming.
  virtual bool SetupAudioStreaming(unsigned stream, std::shared_ptr<const AudioFormat> target,
                                   const std::wstring& streamId) = 0;
  virtual bool SetupVideoStreaming(unsigned stream, std::shared_ptr<const VideoFormat> target,
                                   const std::wstring& streamId) = 0;
  // The delivered format; empty when out of range or not streaming.
  virtual std::shared_ptr<const AudioFormat> GetStreamAudioFormat(unsigned stream) const = 0;
  virtual std::shared_ptr<const VideoFormat> GetStreamVideoFormat(unsigned stream) const = 0;
  // Lengths at the stored and at the delivered rate, and the end of the
  // stream's last delivered buffer; invalid positions when out of range.
  virtual AudioPosition GetOriginAudioDuration(unsigned stream) const = 0;
  virtual VideoPosition GetOriginVideoDuration(unsigned stream) const = 0;
  virtual AudioPosition GetStreamAudioDuration(unsigned stream) const = 0;
  virtual VideoPosition GetStreamVideoDuration(unsigned stream) const = 0;
  virtual AudioPosition GetStreamAudioPosition(unsigned stream) const = 0;
  virtual VideoPosition GetStreamVideoPosition(unsigned stream) const = 0;
  // Seconds of the end of the last delivered buffer.
  virtual double GetStreamingPosition() const = 0;
  // Frames per read buffer of a stream that has no size of its own.
  virtual void SetDefaultBufferSize(unsigned frames) = 0;
};

using IMediaFilePtr = std::shared_ptr<IMediaFile>;

// Byte access to the file behind a file object.
class IAbstractFileReader {
 public:
  virtual ~IAbstractFileReader() = default;
  // Brackets a seek and the read that follows it.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual bool IsFileOpened() const = 0;
  // Method 0 from the beginning, 1 from the current pointer, 2 from the end.
  virtual bool SetFilePointer(std::uint64_t offset, int method, std::uint64_t& newPosition) = 0;
  // All bits set when no file is behind the reader.
  virtual std::uint64_t GetFilePointer() const = 0;
  // Up to `length` bytes at the file pointer; `read` says how many came.
  virtual bool ReadRawFileBytes(void* buffer, unsigned length, unsigned& read) = 0;
};

}  // namespace media
