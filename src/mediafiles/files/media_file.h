#pragma once
// The common base of the library's file classes: the open sequence, one
// channel per stream, streaming set-up with a processing chain per stream,
// a time-ordered queue that interleaves the streams' output, positioning,
// raw byte access and logging. A format class supplies only the steps that
// depend on its format, through the protected hooks.
//
// A file object is built over a file that a format probe opened; it reads
// through it while it opens, and owns it only once the probe found it
// opened (OpenFileObject): an object that did not open never closes the
// file, which stays the caller's for the next probe.
//
// Nothing is delivered until streaming is set up for a stream; then each
// GetMediaData returns the buffer with the earliest position among all
// streaming streams. Failures are answered (false, empty pointers, invalid
// positions, empty buffers), never thrown.
//
// Log streams: "MediaFile" (open, set-up, positioning and delivery lines)
// and "MediaFile-Stat" (the duration statistic of GetMediaData), read once
// when the object is made.
//
// Thread contract: owner thread (one thread at a time uses a file object;
// Lock and Unlock of the reader do nothing).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/process/usage_counter.h"
#include "base/stats/dur_statistic.h"
#include "media/format/library_init_term.h"
#include "media/graph/media_file_iface.h"
#include "mediafiles/files/media_file_channels.h"
#include "mediafiles/processors/buffer_pts_checker.h"

class IDebugLog;

namespace fs {
class IFile;
}

namespace media {

// Reads exactly `length` bytes at `offset` of the file being probed.
using ProbeFileReader = std::function<bool(std::uint64_t offset, void* buffer, unsigned length)>;

class MediaFile : private impl::LibraryInitTerm, public IMediaFile, public IAbstractFileReader {
 public:
  // The default number of frames per read buffer.
  static constexpr unsigned kDefaultBufferFrames = 4096;
  // The answer of GetMediaDuration for a file without a stream.
  static constexpr double kNoDuration = -9999.0;

  ~MediaFile() override;
  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  // Builds a file object of class File over `file` (the arguments follow
  // the file); the object takes `file` only when it opened. Any other
  // outcome, an exception included, gives an empty pointer and leaves
  // `file` with the caller, neither closed nor moved.
  template <class File, class... Args>
  static IMediaFilePtr OpenFileObject(std::unique_ptr<fs::IFile>& file, Args&&... args);

  // Whether `path` ends in a dot and `ext`, given in upper case, in any
  // letter case ("WAV" matches ".wav" and ".Wav").
  static bool IsFileExtEqual(const wchar_t* ext, const std::wstring& path);

  // IMediaSource.
  MediaBuffer GetMediaData() override;
  // The coding delivered for the audio stream whose id has this text.
  AudioCodecType SuggestAudioFormat(AudioCodecType codec, const MediaStreamID& stream) override;
  VideoCodecType SuggestVideoFormat(VideoCodecType codec, const MediaStreamID& stream) override;
  // Passed to the stream's chain; the answer becomes the stream's read
  // buffer size (the default when the answer is below 1).
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter frames,
                                             const MediaStreamID& stream) override;

  // IMediaFile.
  const std::wstring& GetFilePath() const override { return path_; }
  std::uint64_t GetFileByteSize() const override { return fileByteSize_; }
  FileTimeVal GetFileLastWriteTimestamp() const override { return lastWriteTime_; }
  std::shared_ptr<IMediaMetadata> GetFileMetadata() const override { return metadata_; }
  unsigned GetNumberOfStreams(MediaType type) const override;
  std::shared_ptr<const AudioFormat> GetOriginAudioFormat(unsigned stream) const override;
  std::shared_ptr<const VideoFormat> GetOriginVideoFormat(unsigned stream) const override;
  bool SetupAudioStreaming(unsigned stream, std::shared_ptr<const AudioFormat> target,
                           const std::wstring& streamId) override;
  bool SetupVideoStreaming(unsigned stream, std::shared_ptr<const VideoFormat> target,
                           const std::wstring& streamId) override;
  std::shared_ptr<const AudioFormat> GetStreamAudioFormat(unsigned stream) const override;
  std::shared_ptr<const VideoFormat> GetStreamVideoFormat(unsigned stream) const override;
  AudioPosition GetOriginAudioDuration(unsigned stream) const override;
  VideoPosition GetOriginVideoDuration(unsigned stream) const override;
  AudioPosition GetStreamAudioDuration(unsigned stream) const override;
  VideoPosition GetStreamVideoDuration(unsigned stream) const override;
  AudioPosition GetStreamAudioPosition(unsigned stream) const override;
  VideoPosition GetStreamVideoPosition(unsigned stream) const override;
  double GetStreamingPosition() const override { return streamingPosition_; }
  // 0 means the default of 4096 frames.
  void SetDefaultBufferSize(unsigned frames) override { defaultBufferSize_ = frames; }

  // IPositionable.
  bool SetMediaPosition(double seconds) override;
  bool SetMediaPosition(const AudioPosition& position) override;
  bool SetMediaPosition(const VideoPosition& position) override;
  // The longest stream's length in seconds; kNoDuration without one.
  double GetMediaDuration() const override;

  // IAbstractFileReader.
  void Lock() override {}
  void Unlock() override {}
  bool IsFileOpened() const override { return file_ != nullptr; }
  bool SetFilePointer(std::uint64_t offset, int method, std::uint64_t& newPosition) override;
  std::uint64_t GetFilePointer() const override;
  bool ReadRawFileBytes(void* buffer, unsigned length, unsigned& read) override;

 protected:
  // One element of the media queue: what a stream's chain made.
  struct MediaQueueElem {
    unsigned index = 0;  // the stream's number within its media type
    MediaBuffer buffer;
    cmn::UsageCounter<MediaQueueElem> usageCounter{"MediaQueueElem"};
  };

  // Reads through `file` (not owned) until the object is given it; the
  // format class's constructor runs _OpenMediaFile as its last step.
  MediaFile(fs::IFile* file, const std::wstring& path, std::uint64_t fileSize);

  // --- Hooks of the format classes. ---------------------------------------
  // Adds the file's streams (_AddAudioStream, _AddVideoStream) and sets
  // their origin durations; false when the file is unusable.
  virtual bool _SetupStreams() = 0;
  virtual std::shared_ptr<_MediaFile_AudioChannel_Impl> _CreateAudioChannelInfo(unsigned index);
  virtual std::shared_ptr<_MediaFile_VideoChannel_Impl> _CreateVideoChannelInfo(unsigned index);
  virtual void _SetupMetadata() = 0;
  virtual void _FinalSetupAtOpenFile() = 0;
  virtual bool _SetupAudioStreamingReader(unsigned) { return true; }
  // Starts reading the stream from its beginning once its chain is built.
  virtual bool _SetupAudioStreamingStart(unsigned index) = 0;
  virtual bool _SetupVideoStreamingReader(unsigned) { return true; }
  virtual bool _SetupVideoStreamingStart(unsigned index) = 0;
  // The stream's next buffer at the origin format, stamped with its start;
  // empty at the end of the stream and whenever the media queue holds
  // anything.
  virtual AudioBufferPtr _TryReadFileAudioData(unsigned index) = 0;
  virtual VideoBufferPtr _TryReadFileVideoData(unsigned index) = 0;
  virtual bool _SetMediaPosition(double seconds) { return _SetMediaPositionInternal(seconds); }
  virtual bool _SetMediaPosition(const AudioPosition& position) {
    return _SetMediaPositionInternal(position.GetSeconds());
  }
  virtual bool _SetMediaPosition(const VideoPosition& position) {
    return _SetMediaPositionInternal(position.GetSeconds());
  }
  virtual bool _SetMediaPositionInternal(double seconds) = 0;
  // How much earlier reading must start for correct samples at `seconds`.
  virtual double _GetPrerollValue(double) { return 0.0; }
  // The position the format can start reading at for the wanted one.
  virtual double _AlignMediaPosition(double seconds) { return seconds; }
  virtual AudioPosition _AlignMediaPosition(const AudioPosition& position) { return position; }
  virtual VideoPosition _AlignMediaPosition(const VideoPosition& position) { return position; }

  // --- For the format classes. --------------------------------------------
  void _OpenMediaFile();
  // The new stream's index, or -1 for an empty format.
  int _AddAudioStream(std::shared_ptr<AudioFormat> format);
  int _AddVideoStream(std::shared_ptr<VideoFormat> format);
  void _ClearChannelsQueueMeta();
  void _ClearAudioChannels();
  void _ClearVideoChannels();
  void _DropQueuedMediaBuffers() { mediaQueue_.clear(); }
  void _SetupMetadataViaTempLavxFileObject() {}
  bool IsMediaQueueEmpty() const { return mediaQueue_.empty(); }
  // Whether the queue holds a buffer of one stream: a format of several
  // streams reads a stream while it has none queued, so that every stream
  // keeps one buffer in the race for the earliest position.
  bool IsStreamQueued(unsigned index, MediaType type) const;
  unsigned NumAudioChannels() const { return static_cast<unsigned>(audio_.size()); }
  // Null for an index out of range.
  _MediaFile_AudioChannel_Impl* AudioChannel(unsigned index) const;
  // Frames per read buffer of a stream: its own size, else the default,
  // else 4096, whichever is first at least 1.
  SampleCounter ReadBufferFrames(const _MediaFile_AudioChannel_Impl& channel) const;
  bool IsOpened() const { return opened_; }

  // --- The steps of the public operations. --------------------------------
  MediaBuffer _GetMediaData();
  bool _CheckMediaQueuePosition() const;
  void _TryFillMediaQueue();
  void _TryGetAudioChannels(bool untilEmpty);
  void _TryGetVideoChannels(bool untilEmpty);
  void _ResetCodecsAllChannels();
  void _ResetPrerollAllChannels(double seconds);
  void _ResetPrerollAllChannels(const AudioPosition& position);
  void _ResetPrerollAllChannels(const VideoPosition& position);
  bool _SetupAudioStreaming(unsigned index, std::shared_ptr<const AudioFormat> target,
                            const std::wstring& streamId);
  bool _SetupVideoStreaming(unsigned index, std::shared_ptr<const VideoFormat> target,
                            const std::wstring& streamId);
  void _LogAudioFormat(unsigned index, const wchar_t* kind,
                       const std::shared_ptr<const AudioFormat>& format) const;
  void _LogVideoFormat(unsigned index, const wchar_t* kind,
                       const std::shared_ptr<const VideoFormat>& format) const;
  void _LogSetPosition(double seconds, const wchar_t* by, bool ok) const;

 private:
  friend class _MediaFile_AudioChannel_Impl;
  friend class _MediaFile_VideoChannel_Impl;

  void AdoptFile(std::unique_ptr<fs::IFile> file);
  // The streaming set-up of one channel, past the checks of its target.
  template <class Channel>
  bool SetupChannelStreaming(const std::shared_ptr<Channel>& channel, unsigned index,
                             typename Channel::FormatPtr target, const std::wstring& streamId,
                             bool (MediaFile::*reader)(unsigned),
                             bool (MediaFile::*start)(unsigned));
  void LogFormat(unsigned index, const wchar_t* kind,
                 const std::shared_ptr<const AudioFormat>& format) const {
    _LogAudioFormat(index, kind, format);
  }
  void LogFormat(unsigned index, const wchar_t* kind,
                 const std::shared_ptr<const VideoFormat>& format) const {
    _LogVideoFormat(index, kind, format);
  }
  void Log(const std::wstring& text, int level) const;
  // Drops the queued buffers of one stream (set up anew: they are stale).
  void DropQueuedBuffersOf(unsigned index, MediaType type);
  // The shared part of the three SetMediaPosition forms, run once `ok` is
  // known.
  template <class Target>
  void AfterPositioning(bool ok, const Target& aligned);

  cmn::UsageCounter<MediaFile> usageCounter_{"MediaFile"};
  std::shared_ptr<IDebugLog> debugLog_;
  bool logEnabled_ = false;
  bool statisticsEnabled_ = false;
  DurStatistic getDataStatistic_;
  fs::IFile* file_;
  std::unique_ptr<fs::IFile> ownedFile_;
  std::wstring path_;
  std::uint64_t fileByteSize_;
  FileTimeVal lastWriteTime_{};
  std::vector<std::shared_ptr<_MediaFile_AudioChannel_Impl>> audio_;
  std::vector<std::shared_ptr<_MediaFile_VideoChannel_Impl>> video_;
  std::shared_ptr<IMediaMetadata> metadata_;
  std::multimap<std::int64_t, MediaQueueElem> mediaQueue_;
  double streamingPosition_ = 0.0;
  BufferPtsChecker ptsChecker_;
  MediaBuffer lastDelivered_;
  unsigned defaultBufferSize_ = kDefaultBufferFrames;
  bool opened_ = false;
};

template <class File, class... Args>
IMediaFilePtr MediaFile::OpenFileObject(std::unique_ptr<fs::IFile>& file, Args&&... args) {
  try {
    auto object = std::make_shared<File>(file.get(), std::forward<Args>(args)...);
    if (!object->IsOpened()) return {};
    object->AdoptFile(std::move(file));
    return object;
  } catch (...) {
    // A refusal like any other; the file was never the object's.
    return {};
  }
}

}  // namespace media
