/*
 * Opens a media file, decodes its streams through one processing chain per channel and hands out
 * the buffers merged by time. Opening fills `audio_` and `video_`; a set-up call per stream then
 * builds that channel's chain for a target format. GetMediaData pulls the channels into
 * `mediaQueue_`, keyed by microseconds, while a channel lags behind the earliest entry, within a
 * limit of passes, and takes that entry. SetMediaPosition moves the reading point and, on success,
 * empties the queue, resets the chains and starts a preroll up to the wanted time.
 */
#include "mediafiles/files/media_file.h"

#include <algorithm>
#include <iterator>

#include "base/core/environment.h"
#include "base/fs/file_system.h"
#include "base/text/string_format.h"
#include "base/time/hrt.h"
#include "mediafiles/elements/media_metadata.h"

namespace media {
namespace {

// All bits set, a value that stands for "no position" in SetFilePointer and GetFilePointer.
constexpr std::uint64_t kNoFilePointer = ~std::uint64_t{0};
// Filling passes per GetMediaData at most.
constexpr int kMaxFillPasses = 10;
// What a refused position logs as its seconds.
constexpr double kRefusedPositionSeconds = -99999.0;

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Without a log both switches read as off, so the constructor needs no check of its own.
bool ReadLogSwitch(const std::shared_ptr<IDebugLog>& log, const wchar_t* id) {
  return log && log->IsLogEnabled(id);
}

template <class Format>
std::wstring Description(const std::shared_ptr<const Format>& format) {
  return format ? format->GetCodecDecriptionString() : std::wstring(L"<null>");
}

}  // namespace

MediaFile::MediaFile(fs::IFile* file, const std::wstring& path, std::uint64_t fileSize)
    : debugLog_(ProcessDebugLog()),
      logEnabled_(ReadLogSwitch(debugLog_, L"MediaFile")),
      statisticsEnabled_(ReadLogSwitch(debugLog_, L"MediaFile-Stat")),
      getDataStatistic_(L"Statistic (microsec) MediaFile::GetMediaData(): " + path),
      file_(file),
      path_(path),
      fileByteSize_(fileSize),
      ptsChecker_(std::wstring(L"MediaFile"), path) {
  // The factor turns clock ticks into microseconds: at 10,000,000 ticks a second, one tick counts
  // as 0.1.
  if (statisticsEnabled_)
    getDataStatistic_.Init(1, 1000000.0 / static_cast<double>(hrt::GetClockFreq()));
  Log(L"MediaFile: constructed: " + Quoted(path_), 1);
}

MediaFile::~MediaFile() {
  // The file goes first and `file_` is emptied right after, because it may point to the object
  // just destroyed. The clean-up below must therefore not count on an open file.
  fs::Destroy(ownedFile_);
  file_ = nullptr;
  _ClearChannelsQueueMeta();
  if (statisticsEnabled_) getDataStatistic_.Log();
  Log(L"MediaFile: destructed: " + Quoted(path_), 1);
}

// `file_` is a plain pointer that the constructor took without ownership. This call adds the
// ownership, and only for that same object; a different file is destroyed with the argument and
// `file_` stays as it was.
void MediaFile::AdoptFile(std::unique_ptr<fs::IFile> file) {
  if (file.get() == file_) ownedFile_ = std::move(file);
}

void MediaFile::Log(const std::wstring& text, int level) const {
  if (logEnabled_ && debugLog_) debugLog_->LogRecord(std::wstring_view(text), level);
}

// `ext` must be in upper case and without the dot, since only the path's letters a to z are raised
// before the comparison. With "WAV" and "a.wav", `start` is 2, the dot is found at 1, and the
// letters match; "wav" as `ext` would match nothing.
bool MediaFile::IsFileExtEqual(const wchar_t* ext, const std::wstring& path) {
  if (ext == nullptr) return false;
  const std::wstring_view wanted(ext);
  // A path longer than the extension keeps `start` at 1 or more, so reading the character before
  // it stays inside the text.
  if (wanted.empty() || wanted.size() >= path.size()) return false;
  const std::size_t start = path.size() - wanted.size();
  if (path[start - 1] != L'.') return false;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    wchar_t c = path[start + i];
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    if (c != wanted[i]) return false;
  }
  return true;
}

// --- Opening and streams -----------------------------------------------------

void MediaFile::_OpenMediaFile() {
  opened_ = false;
  // Clearing also zeroes the size and the write time, so both are read from the file afterwards.
  // The size given to the constructor does not survive this step.
  _ClearChannelsQueueMeta();
  metadata_ = CreateMediaMetadataObject();
  if (file_ == nullptr) return;
  std::uint64_t position = 0;
  if (!file_->SetPointer(0, fs::kFileBegin, position)) return;
  lastWriteTime_ = file_->GetLastWriteTime64();
  // An empty file counts as one that cannot be opened. The new metadata object stays in place on
  // this way out, while a failed stream set-up below drops it again.
  if (!file_->GetSize(fileByteSize_) || fileByteSize_ == 0) return;
  // The streams are set up before the metadata and the final step, and a failure removes channels
  // that were already added. `opened_` turns true after these steps, so an early return leaves it
  // false.
  if (!_SetupStreams()) {
    _ClearChannelsQueueMeta();
    return;
  }
  _SetupMetadata();
  _FinalSetupAtOpenFile();
  opened_ = true;
  for (unsigned i = 0; i < video_.size(); ++i)
    _LogVideoFormat(i, L"origin", video_[i]->origin.format);
  for (unsigned i = 0; i < audio_.size(); ++i)
    _LogAudioFormat(i, L"origin", audio_[i]->origin.format);
  Log(L"MediaFile: Opened OK", 1);
}

std::shared_ptr<_MediaFile_AudioChannel_Impl> MediaFile::_CreateAudioChannelInfo(unsigned index) {
  return std::make_shared<_MediaFile_AudioChannel_Impl>(this, index);
}

std::shared_ptr<_MediaFile_VideoChannel_Impl> MediaFile::_CreateVideoChannelInfo(unsigned index) {
  return std::make_shared<_MediaFile_VideoChannel_Impl>(this, index);
}

// Answers the new stream's number, which is also its place in `audio_`, or -1 for a null format.
// Existing numbers stay valid because channels are appended and removed only all together.
int MediaFile::_AddAudioStream(std::shared_ptr<AudioFormat> format) {
  if (!format) return -1;
  const auto index = static_cast<unsigned>(audio_.size());
  std::shared_ptr<_MediaFile_AudioChannel_Impl> channel = _CreateAudioChannelInfo(index);
  channel->ClearAll();
  const AudioPosition start(0, format->GetSampleFrequency());
  // The source format starts out equal to the origin format, and the positions start at 0 in units
  // of the stream's own sample rate.
  channel->origin = {format, start, start, format};
  audio_.push_back(std::move(channel));
  return static_cast<int>(index);
}

int MediaFile::_AddVideoStream(std::shared_ptr<VideoFormat> format) {
  if (!format) return -1;
  const auto index = static_cast<unsigned>(video_.size());
  std::shared_ptr<_MediaFile_VideoChannel_Impl> channel = _CreateVideoChannelInfo(index);
  channel->ClearAll();
  const VideoPosition start(0, format->GetFrameRate());
  channel->origin = {format, start, start, format};
  video_.push_back(std::move(channel));
  return static_cast<int>(index);
}

// Resets what belongs to one opened file. Opening, a failed stream set-up and the destructor share
// it, so a new member with the life of an opened file belongs here too.
void MediaFile::_ClearChannelsQueueMeta() {
  fileByteSize_ = 0;
  lastWriteTime_ = FileTimeVal{};
  _ClearAudioChannels();
  _ClearVideoChannels();
  mediaQueue_.clear();
  metadata_.reset();
}

void MediaFile::_ClearAudioChannels() {
  // The channels are shared pointers, and SetupProcChain is handed one of them, so emptying the
  // vector alone need not end a channel. ClearAll is therefore called on it first.
  for (const auto& channel : audio_) channel->ClearAll();
  audio_.clear();
}

void MediaFile::_ClearVideoChannels() {
  for (const auto& channel : video_) channel->ClearAll();
  video_.clear();
}

_MediaFile_AudioChannel_Impl* MediaFile::AudioChannel(unsigned index) const {
  return index < audio_.size() ? audio_[index].get() : nullptr;
}

// The channel's own size wins, then the file-wide default, then the constant; a size below one
// frame counts as not set. With a channel size of 0 and a default of 1024, the answer is 1024.
SampleCounter MediaFile::ReadBufferFrames(const _MediaFile_AudioChannel_Impl& channel) const {
  if (channel.bufferSize >= 1) return channel.bufferSize;
  return defaultBufferSize_ >= 1 ? defaultBufferSize_ : kDefaultBufferFrames;
}

// --- Queries -------------------------------------------------------------------

unsigned MediaFile::GetNumberOfStreams(MediaType type) const {
  if (type == MediaType::Audio) return static_cast<unsigned>(audio_.size());
  if (type == MediaType::Video) return static_cast<unsigned>(video_.size());
  return 0;
}

std::shared_ptr<const AudioFormat> MediaFile::GetOriginAudioFormat(unsigned stream) const {
  return stream < audio_.size() ? audio_[stream]->origin.format : nullptr;
}

std::shared_ptr<const VideoFormat> MediaFile::GetOriginVideoFormat(unsigned stream) const {
  return stream < video_.size() ? video_[stream]->origin.format : nullptr;
}

std::shared_ptr<const AudioFormat> MediaFile::GetStreamAudioFormat(unsigned stream) const {
  return stream < audio_.size() ? audio_[stream]->StreamingFormat() : nullptr;
}

std::shared_ptr<const VideoFormat> MediaFile::GetStreamVideoFormat(unsigned stream) const {
  return stream < video_.size() ? video_[stream]->StreamingFormat() : nullptr;
}

AudioPosition MediaFile::GetOriginAudioDuration(unsigned stream) const {
  return stream < audio_.size() ? audio_[stream]->origin.duration : AudioPosition();
}

VideoPosition MediaFile::GetOriginVideoDuration(unsigned stream) const {
  return stream < video_.size() ? video_[stream]->origin.duration : VideoPosition();
}

AudioPosition MediaFile::GetStreamAudioDuration(unsigned stream) const {
  return stream < audio_.size() ? audio_[stream]->streamDuration : AudioPosition();
}

VideoPosition MediaFile::GetStreamVideoDuration(unsigned stream) const {
  return stream < video_.size() ? video_[stream]->streamDuration : VideoPosition();
}

AudioPosition MediaFile::GetStreamAudioPosition(unsigned stream) const {
  return stream < audio_.size() ? audio_[stream]->streamPosition : AudioPosition();
}

VideoPosition MediaFile::GetStreamVideoPosition(unsigned stream) const {
  return stream < video_.size() ? video_[stream]->streamPosition : VideoPosition();
}

// The longest valid duration over both kinds of stream, in seconds: a video of 10.0 and an audio
// of 10.02 give 10.02. `any` keeps the kNoDuration value out of the comparison, so it comes back
// just when no stream has a valid duration.
double MediaFile::GetMediaDuration() const {
  double longest = kNoDuration;
  bool any = false;
  const auto take = [&](double seconds) {
    longest = any ? std::max(longest, seconds) : seconds;
    any = true;
  };
  for (const auto& channel : video_)
    if (channel->origin.duration.IsValid()) take(channel->origin.duration.GetSeconds());
  for (const auto& channel : audio_)
    if (channel->origin.duration.IsValid()) take(channel->origin.duration.GetSeconds());
  return longest;
}

// --- Streaming set-up ----------------------------------------------------------

bool MediaFile::SetupAudioStreaming(unsigned stream, std::shared_ptr<const AudioFormat> target,
                                    const std::wstring& streamId) {
  const bool ok = _SetupAudioStreaming(stream, std::move(target), streamId);
  Log(wstring_format(L"MediaFile: setup audio#%u streaming %ls; id=%ls: %ls", stream,
                     ok ? L"OK" : L"Failure", Quoted(streamId).c_str(), Quoted(path_).c_str()),
      2);
  return ok;
}

bool MediaFile::SetupVideoStreaming(unsigned stream, std::shared_ptr<const VideoFormat> target,
                                    const std::wstring& streamId) {
  const bool ok = _SetupVideoStreaming(stream, std::move(target), streamId);
  Log(wstring_format(L"MediaFile: setup video#%u streaming %ls; id=%ls: %ls", stream,
                     ok ? L"OK" : L"Failure", Quoted(streamId).c_str(), Quoted(path_).c_str()),
      2);
  return ok;
}

namespace {

template <class Elem>
bool IsOfStream(const Elem& elem, unsigned index, MediaType type) {
  // Audio and video are numbered separately, so stream 0 can exist in both and the index alone
  // does not identify one. A buffer without audio counts as video.
  const bool isAudio = static_cast<bool>(elem.buffer.audio);
  return elem.index == index && (type == MediaType::Audio ? isAudio : !isAudio);
}

}  // namespace

bool MediaFile::IsStreamQueued(unsigned index, MediaType type) const {
  return std::any_of(mediaQueue_.begin(), mediaQueue_.end(),
                     [&](const auto& entry) { return IsOfStream(entry.second, index, type); });
}

void MediaFile::DropQueuedBuffersOf(unsigned index, MediaType type) {
  std::erase_if(mediaQueue_,
                [&](const auto& entry) { return IsOfStream(entry.second, index, type); });
}

template <class Channel>
bool MediaFile::SetupChannelStreaming(const std::shared_ptr<Channel>& channel, unsigned index,
                                      typename Channel::FormatPtr target,
                                      const std::wstring& streamId,
                                      bool (MediaFile::*reader)(unsigned),
                                      bool (MediaFile::*start)(unsigned)) {
  using Kind = typename Channel::ChannelKind;
  // This is the one refusal that leaves the channel as it was. From here on the old set-up is
  // given up, and a later failure ends with no streaming rather than with the former one.
  if (!channel->origin.format) return false;
  // What the stream's old chain made belongs to the old set-up.
  DropQueuedBuffersOf(index, Kind::kType);
  channel->SetStreamId(streamId);
  // The channel gets its own copy of the format, so later changes to the caller's object do not
  // reach it.
  channel->SetStreamingFormat(target->Clone());
  LogFormat(index, L"streaming", channel->StreamingFormat());
  const auto refuse = [&channel] {
    channel->ClearStreaming();
    return false;
  };
  // The reader step runs before the chain is built because it can settle the source format, which
  // must be present for the chain to have an input.
  if (!(this->*reader)(index) || !channel->origin.sourceFormat) return refuse();
  LogFormat(index, L"source", channel->origin.sourceFormat);
  if (!channel->SetupProcChain(channel)) return refuse();
  channel->streamPosition = Kind::Start(*target);
  channel->streamDuration = Kind::Start(*target);
  // The duration begins in the target's units and then takes over the origin's value. If that
  // cannot be done, it is marked invalid, so the zero it started with is not mistaken for a real
  // length.
  if (!channel->streamDuration.Set(channel->origin.duration)) channel->streamDuration.SetInvalid();
  channel->origin.readPosition = Kind::Start(*channel->origin.format);
  // An invalid end counts as lagging in _CheckMediaQueuePosition, so the next GetMediaData tries
  // to fill the queue for this stream even if other streams have buffers waiting.
  channel->lastDecodedEnd.SetInvalid();
  return (this->*start)(index) || refuse();
}

bool MediaFile::_SetupAudioStreaming(unsigned index, std::shared_ptr<const AudioFormat> target,
                                     const std::wstring& streamId) {
  // The index is checked before the channel is looked up, and a target that is not PCM is refused
  // here, before the existing streaming of the channel is touched.
  if (index >= audio_.size() || !target || !target->IsPcmAudioFormat()) return false;
  return SetupChannelStreaming(audio_[index], index, std::move(target), streamId,
                               &MediaFile::_SetupAudioStreamingReader,
                               &MediaFile::_SetupAudioStreamingStart);
}

bool MediaFile::_SetupVideoStreaming(unsigned index, std::shared_ptr<const VideoFormat> target,
                                     const std::wstring& streamId) {
  if (index >= video_.size() || !target || !target->IsRasterVideoFormat()) return false;
  return SetupChannelStreaming(video_[index], index, std::move(target), streamId,
                               &MediaFile::_SetupVideoStreamingReader,
                               &MediaFile::_SetupVideoStreamingStart);
}

// --- Delivery --------------------------------------------------------------------

MediaBuffer MediaFile::GetMediaData() {
  if (statisticsEnabled_) getDataStatistic_.Begin(static_cast<std::int64_t>(hrt::GetClock()));
  MediaBuffer result = _GetMediaData();
  // The order check needs two buffers with content. It affects the log alone: a buffer that is out
  // of order is still delivered. An empty result is remembered too, so the delivery after it is
  // not compared.
  if (!lastDelivered_.IsEmpty() && !result.IsEmpty())
    static_cast<void>(ptsChecker_.CheckThatPts1LessThanPts2(lastDelivered_, result));  // logs
  lastDelivered_ = result;
  if (logEnabled_) {
    const wchar_t* kind = result.video ? L"video" : result.audio ? L"audio" : L"empty";
    Log(wstring_format(L"MediaFile: GetMediaData returns %ls pos = %f : %ls", kind,
                       streamingPosition_, Quoted(path_).c_str()),
        4);
  }
  if (statisticsEnabled_) getDataStatistic_.End(static_cast<std::int64_t>(hrt::GetClock()));
  return result;
}

MediaBuffer MediaFile::_GetMediaData() {
  // The limit on passes is needed because a stream that has run out may stay behind the others for
  // good. After it, the earliest buffer at hand is delivered, and an empty queue gives an empty
  // buffer.
  for (int pass = 0; pass < kMaxFillPasses && _CheckMediaQueuePosition(); ++pass)
    _TryFillMediaQueue();
  if (mediaQueue_.empty()) return {};
  auto first = mediaQueue_.begin();
  // Index and buffer are taken out before the erase, which destroys the entry they live in.
  const unsigned index = first->second.index;
  MediaBuffer result = std::move(first->second.buffer);
  mediaQueue_.erase(first);
  if (result.audio && index < audio_.size()) {
    // The stream position becomes the end of the delivered buffer, not its start, so it tells
    // where the next one is expected. `streamingPosition_` follows whichever stream was delivered
    // last.
    audio_[index]->streamPosition = result.audio->GetEndingAudioPosition();
    streamingPosition_ = audio_[index]->streamPosition.GetSeconds();
  } else if (result.video && index < video_.size()) {
    video_[index]->streamPosition = result.video->GetEndingVideoPosition();
    streamingPosition_ = video_[index]->streamPosition.GetSeconds();
  }
  return result;
}

// True while a channel with a chain might still produce something earlier than the queue's first
// entry. With the first entry at 40000 microseconds and an audio channel decoded up to 21333, the
// next audio could belong before it, so filling goes on. An end of exactly 40000 is enough.
// Channels without a chain do not hold up delivery.
bool MediaFile::_CheckMediaQueuePosition() const {
  if (mediaQueue_.empty()) return true;
  const std::int64_t earliest = mediaQueue_.begin()->first;
  const auto behind = [earliest](const auto& end) {
    return !end.IsValid() || end.GetMicrosecs() < earliest;
  };
  for (const auto& channel : video_)
    if (channel->ChainHead() && behind(channel->lastDecodedEnd)) return true;
  for (const auto& channel : audio_)
    if (channel->ChainHead() && behind(channel->lastDecodedEnd)) return true;
  return false;
}

void MediaFile::_TryFillMediaQueue() {
  // The first round takes at most one buffer per channel, so no stream runs far ahead before the
  // others had a turn. The second drains what the chains can still give. Video goes first in both
  // rounds, and entries with equal times keep the order in which they were added.
  _TryGetVideoChannels(false);
  _TryGetAudioChannels(false);
  _TryGetVideoChannels(true);
  _TryGetAudioChannels(true);
}

namespace {

template <class Channels, class Queue>
void PullChannels(const Channels& channels, Queue& queue, bool untilEmpty) {
  for (unsigned index = 0; index < channels.size(); ++index) {
    do {
      MediaBuffer made = channels[index]->ExecDecodingProc();
      // An empty buffer ends the work on this channel alone; the loop goes on with the next.
      // Without `untilEmpty` the body runs once.
      if (made.IsEmpty()) break;
      // The time is read before the buffer is moved into the queue. Several entries may share a
      // key, so a buffer at the same time as another does not replace it.
      const std::int64_t key = made.GetPosMicroseconds();
      auto& elem = queue.emplace(key, typename Queue::mapped_type())->second;
      elem.index = index;
      elem.buffer = std::move(made);
    } while (untilEmpty);
  }
}

}  // namespace

void MediaFile::_TryGetAudioChannels(bool untilEmpty) {
  PullChannels(audio_, mediaQueue_, untilEmpty);
}

void MediaFile::_TryGetVideoChannels(bool untilEmpty) {
  PullChannels(video_, mediaQueue_, untilEmpty);
}

// The suggested codec is ignored: the answer is what the stream was set up for. A cleared
// identifier matches no channel, so streams that are not set up cannot be found by it, and the
// first channel with an equal identifier decides.
AudioCodecType MediaFile::SuggestAudioFormat(AudioCodecType, const MediaStreamID& stream) {
  if (stream.IsCleared()) return AudioCodecType::Undefined;
  for (const auto& channel : audio_) {
    if (channel->StreamId().IsCleared() ||
        channel->StreamId().GetStreamId() != stream.GetStreamId())
      continue;
    const auto& format = channel->StreamingFormat();
    return format ? format->GetCodecType() : AudioCodecType::Undefined;
  }
  return AudioCodecType::Undefined;
}

VideoCodecType MediaFile::SuggestVideoFormat(VideoCodecType, const MediaStreamID& stream) {
  if (stream.IsCleared()) return VideoCodecType{};
  for (const auto& channel : video_) {
    if (channel->StreamId().IsCleared() ||
        channel->StreamId().GetStreamId() != stream.GetStreamId())
      continue;
    const auto& format = channel->StreamingFormat();
    return format ? format->GetCodecType() : VideoCodecType{};
  }
  return VideoCodecType{};
}

// Answers the size this stream will read with, or 0 when no channel has the identifier. The head
// of the chain is asked when there is one, since it may need a size of its own; the result is
// stored in the channel, where ReadBufferFrames finds it.
SampleCounter MediaFile::SuggestAudioBufferSampleSize(SampleCounter frames,
                                                      const MediaStreamID& stream) {
  if (stream.IsCleared()) return 0;
  for (const auto& channel : audio_) {
    if (!channel || channel->StreamId().IsCleared() ||
        channel->StreamId().GetStreamId() != stream.GetStreamId())
      continue;
    const IMediaSourcePtr head = channel->ChainHead();
    if (head)
      channel->bufferSize = head->SuggestAudioBufferSampleSize(frames, stream);
    else
      channel->SuggestAudioBufferSampleSize(frames, stream);
    // A size below one frame reads with the default.
    if (channel->bufferSize < 1) channel->bufferSize = ReadBufferFrames(*channel);
    return channel->bufferSize;
  }
  return 0;
}

// --- Positioning ---------------------------------------------------------------

template <class Target>
void MediaFile::AfterPositioning(bool ok, const Target& aligned) {
  // A failed move leaves queue and chains as they were. After a successful one the queued buffers
  // belong to the old place and would be delivered first if they stayed. The preroll is given the
  // aligned target, not the earlier point where reading starts.
  if (!ok) return;
  mediaQueue_.clear();
  _ResetCodecsAllChannels();
  _ResetPrerollAllChannels(aligned);
}

bool MediaFile::SetMediaPosition(double seconds) {
  const double aligned = _AlignMediaPosition(seconds);
  const double preroll = _GetPrerollValue(aligned);
  // Reading starts early by the preroll, but not before the beginning: a target of 5.0 with a
  // preroll of 0.5 starts at 4.5, a target of 0.2 starts at 0.0.
  const double start = aligned > preroll ? aligned - preroll : 0.0;
  const bool ok = _SetMediaPosition(start);
  AfterPositioning(ok, aligned);
  if (logEnabled_) _LogSetPosition(seconds, L"time", ok);
  return ok;
}

bool MediaFile::SetMediaPosition(const AudioPosition& position) {
  // A rate of 0 gives the position no time, so it is refused before alignment, and queue and
  // chains stay untouched.
  if (position.GetSampleRate() == 0) {
    if (logEnabled_) _LogSetPosition(kRefusedPositionSeconds, L"audiopos", false);
    return false;
  }
  const AudioPosition aligned = _AlignMediaPosition(position);
  const double preroll = _GetPrerollValue(aligned.GetSeconds());
  // The start is built at the aligned position's rate and then set in seconds, so the reader
  // receives it in sample units.
  AudioPosition start(0, aligned.GetSampleRate());
  start.SetSeconds(std::max(aligned.GetSeconds() - preroll, 0.0));
  const bool ok = _SetMediaPosition(start);
  AfterPositioning(ok, aligned);
  if (logEnabled_) _LogSetPosition(position.GetSeconds(), L"audiopos", ok);
  return ok;
}

bool MediaFile::SetMediaPosition(const VideoPosition& position) {
  // An invalid position is refused before its seconds are used; the log then shows the fixed
  // replacement value.
  if (!position.IsValid()) {
    if (logEnabled_) _LogSetPosition(kRefusedPositionSeconds, L"videopos", false);
    return false;
  }
  const VideoPosition aligned = _AlignMediaPosition(position);
  const double preroll = _GetPrerollValue(aligned.GetSeconds());
  VideoPosition start(0, position.GetFrameRate());
  start.SetSeconds(std::max(aligned.GetSeconds() - preroll, 0.0));
  const bool ok = _SetMediaPosition(start);
  AfterPositioning(ok, aligned);
  if (logEnabled_) _LogSetPosition(position.GetSeconds(), L"videopos", ok);
  return ok;
}

void MediaFile::_ResetCodecsAllChannels() {
  for (const auto& channel : video_) channel->ResetProcChain();
  for (const auto& channel : audio_) channel->ResetProcChain();
}

void MediaFile::_ResetPrerollAllChannels(double seconds) {
  for (const auto& channel : video_) channel->StartPreroll(seconds);
  for (const auto& channel : audio_) channel->StartPreroll(seconds);
}

void MediaFile::_ResetPrerollAllChannels(const AudioPosition& position) {
  // Channels of the other kind get the time in seconds, while audio channels get the position
  // itself and need no conversion through seconds. The overload for video positions mirrors this.
  for (const auto& channel : video_) channel->StartPreroll(position.GetSeconds());
  for (const auto& channel : audio_) channel->StartPreroll(position);
}

void MediaFile::_ResetPrerollAllChannels(const VideoPosition& position) {
  for (const auto& channel : video_) channel->StartPreroll(position);
  for (const auto& channel : audio_) channel->StartPreroll(position.GetSeconds());
}

// --- Raw access and logs ---------------------------------------------------------

bool MediaFile::SetFilePointer(std::uint64_t offset, int method, std::uint64_t& newPosition) {
  // The output is set before the checks, so a refused call does not leave the caller's old value
  // there. A negative method is turned away because the cast below would make it a large positive
  // number.
  newPosition = kNoFilePointer;
  if (file_ == nullptr || method < 0) return false;
  // The offset is reinterpreted as signed, which lets a caller express a backward move: 2^64 - 10
  // arrives as -10.
  return file_->SetPointer(static_cast<std::int64_t>(offset), static_cast<std::uint32_t>(method),
                           newPosition);
}

std::uint64_t MediaFile::GetFilePointer() const {
  std::uint64_t position = kNoFilePointer;
  if (file_ == nullptr || !file_->GetPointer(position)) return kNoFilePointer;
  return position;
}

bool MediaFile::ReadRawFileBytes(void* buffer, unsigned length, unsigned& read) {
  read = 0;
  // A length of zero succeeds even without a file or a buffer. On success `read` can be smaller
  // than `length`, so callers that need the full amount must compare the two.
  if (length == 0) return true;
  if (file_ == nullptr || buffer == nullptr) return false;
  std::uint64_t remembered = 0;
  // The position is taken before the read, because a failed read may already have moved the
  // pointer. If it cannot be learned, nothing is read.
  if (!file_->GetPointer(remembered)) return false;
  std::uint32_t count = 0;
  if (file_->Read(buffer, length, count)) {
    read = count;
    return true;
  }
  // Back to where the failed read began; the failure is what is reported.
  static_cast<void>(file_->SetPointer(static_cast<std::int64_t>(remembered), fs::kFileBegin));
  return false;
}

void MediaFile::_LogAudioFormat(unsigned index, const wchar_t* kind,
                                const std::shared_ptr<const AudioFormat>& format) const {
  // Checked here as well as in Log, which saves building the description when logging is off.
  if (!logEnabled_) return;
  Log(wstring_format(L"MediaFile: Audio[%u]: %ls format: %ls", index, kind,
                     Description(format).c_str()),
      2);
}

void MediaFile::_LogVideoFormat(unsigned index, const wchar_t* kind,
                                const std::shared_ptr<const VideoFormat>& format) const {
  if (!logEnabled_) return;
  Log(wstring_format(L"MediaFile: Video[%u]: %ls format: %ls", index, kind,
                     Description(format).c_str()),
      2);
}

void MediaFile::_LogSetPosition(double seconds, const wchar_t* by, bool ok) const {
  // This checks for the log but not for the switch, so the callers test `logEnabled_` themselves,
  // and a new caller has to do the same.
  if (!debugLog_) return;
  debugLog_->LogRecord(wstring_format(L"MediaFile: Set position by %ls to %f seconds %ls : %ls", by,
                                      seconds, ok ? L"OK" : L"Failed", Quoted(path_).c_str()),
                       2);
}

}  // namespace media
