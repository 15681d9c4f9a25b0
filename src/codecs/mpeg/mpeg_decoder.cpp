#include "codecs/mpeg/mpeg_decoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "base/core/sync.h"
#include "codecs/mpeg/mpeg_frame_header.h"

namespace MPEG {
namespace {

// The library builds its synthesis and layer tables when the first decoder
// state of the process is made, without a lock: the first engine makes one
// state under this guard before any other engine can.
constinit Sync::SingleInitAndSingleTerm g_decoderTables;

void QuietDecoderReport(const char*, va_list) {}

hip_t NewLibraryState() {
  hip_t state = hip_decode_init();
  if (state != nullptr) {
    hip_set_errorf(state, QuietDecoderReport);
    hip_set_debugf(state, QuietDecoderReport);
    hip_set_msgf(state, QuietDecoderReport);
  }
  return state;
}

constexpr unsigned kMaxFrameFrames = 1152;
// The library writes up to this many samples per channel in one step.
constexpr unsigned kLibraryChannelSamples = 4096;
// Main-data sizes of earlier layer III frames kept for the look-back: the
// 511-byte reservoir spans at most this many of the smallest frames.
constexpr unsigned kHistoryFrames = 16;

enum class Variant : unsigned { None, S16, S32, F32, F64, S16Two, S32Two, F32Two, F64Two };

template <class T>
Variant VariantOf(bool two) {
  if constexpr (std::is_same_v<T, short>) return two ? Variant::S16Two : Variant::S16;
  if constexpr (std::is_same_v<T, int>) return two ? Variant::S32Two : Variant::S32;
  if constexpr (std::is_same_v<T, float>) return two ? Variant::F32Two : Variant::F32;
  return two ? Variant::F64Two : Variant::F64;
}

template <class T>
T FromLibrarySample(short s) {
  if constexpr (std::is_same_v<T, short>) return s;
  if constexpr (std::is_same_v<T, int>) return static_cast<int>(s) * 65536;
  if constexpr (std::is_same_v<T, float>) return static_cast<float>(s) * (1.0f / 32768.0f);
  return static_cast<double>(s) * (1.0 / 32768.0);
}

bool AtLimit(short s) { return s == 32767 || s == -32768; }

// Writes `frames` frames of the library's channel arrays interleaved into
// `out` with `outChannels` channels; answers the samples at the 16-bit
// limits.
template <class T>
unsigned ConvertFrames(T* out, unsigned frames, unsigned inChannels, unsigned outChannels,
                       const short* left, const short* right) {
  unsigned clipped = 0;
  if (outChannels == 1) {
    for (unsigned i = 0; i < frames; ++i) {
      out[i] = FromLibrarySample<T>(left[i]);
      clipped += AtLimit(left[i]) ? 1 : 0;
    }
  } else {
    const short* second = inChannels == 2 ? right : left;
    for (unsigned i = 0; i < frames; ++i) {
      out[2 * i] = FromLibrarySample<T>(left[i]);
      out[2 * i + 1] = FromLibrarySample<T>(second[i]);
      clipped += (AtLimit(left[i]) ? 1 : 0) + (AtLimit(second[i]) ? 1 : 0);
    }
  }
  if constexpr (std::is_floating_point_v<T>) return 0;
  return clipped;
}

// Marks the engine as inside an operation for its duration.
class CallMark {
 public:
  explicit CallMark(bool& busy) : busy_(busy), entered_(!busy) { busy_ = true; }
  ~CallMark() {
    if (entered_) busy_ = false;
  }
  CallMark(const CallMark&) = delete;
  CallMark& operator=(const CallMark&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  bool& busy_;
  bool entered_;
};

class implDecoder final : public Decoder {
 public:
  explicit implDecoder(const StreamInfo* info);
  ~implDecoder() override;
  implDecoder(const implDecoder&) = delete;
  implDecoder& operator=(const implDecoder&) = delete;

  bool Valid() const { return library_ != nullptr; }

  unsigned Append(const void* data, unsigned size) override;
  unsigned Decode(const void* data, unsigned size, short* out, unsigned capacity,
                  unsigned& produced, unsigned& clipped) override {
    return Samples(data, size, out, capacity, false, produced, clipped);
  }
  unsigned Decode(const void* data, unsigned size, int* out, unsigned capacity, unsigned& produced,
                  unsigned& clipped) override {
    return Samples(data, size, out, capacity, false, produced, clipped);
  }
  unsigned Decode(const void* data, unsigned size, float* out, unsigned capacity,
                  unsigned& produced) override {
    unsigned clipped = 0;
    return Samples(data, size, out, capacity, false, produced, clipped);
  }
  unsigned Decode(const void* data, unsigned size, double* out, unsigned capacity,
                  unsigned& produced) override {
    unsigned clipped = 0;
    return Samples(data, size, out, capacity, false, produced, clipped);
  }
  unsigned Decode2(const void* data, unsigned size, short* out, unsigned capacity,
                   unsigned& produced, unsigned& clipped) override {
    return Samples(data, size, out, capacity, true, produced, clipped);
  }
  unsigned Decode2(const void* data, unsigned size, int* out, unsigned capacity, unsigned& produced,
                   unsigned& clipped) override {
    return Samples(data, size, out, capacity, true, produced, clipped);
  }
  unsigned Decode2(const void* data, unsigned size, float* out, unsigned capacity,
                   unsigned& produced) override {
    unsigned clipped = 0;
    return Samples(data, size, out, capacity, true, produced, clipped);
  }
  unsigned Decode2(const void* data, unsigned size, double* out, unsigned capacity,
                   unsigned& produced) override {
    unsigned clipped = 0;
    return Samples(data, size, out, capacity, true, produced, clipped);
  }
  unsigned SkipFrame(const void* data, unsigned size) override;
  unsigned DetectFrame(const void* data, unsigned size, unsigned& offset, unsigned count) override;
  unsigned AudioPrecedesFrames() override { return info_.layer == 3 ? precedes_ : 0; }
  void ResetDecoder(bool keepFormat) override;
  const StreamInfo* GetInfo() const override { return &info_; }
  const VbrTagData* GetVbrTagData() const override { return &vbr_; }

 private:
  enum class Find { Frame, Partial, None };
  // A run of input bytes read front to back.
  struct Window {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t read;
  };

  template <class T>
  unsigned Samples(const void* data, unsigned size, T* out, unsigned capacity, bool two,
                   unsigned& produced, unsigned& clipped);
  template <class T>
  unsigned Step(T* out, std::uint64_t capacity, bool two, std::uint64_t& bytes, unsigned& clipped);
  // The next frame of the stream in `bytes`: `skip` bytes before its header.
  Find Locate(const unsigned char* bytes, std::size_t size, std::size_t& skip,
              FrameHeader& header) const;
  // Passes over the next frame of the window.
  unsigned SkipIn(Window& window);
  // Takes a whole frame found at `position` as the stream's latest.
  void AcceptFrame(const unsigned char* frame, const FrameHeader& header, std::int64_t position);
  // The library's next decoded frame into its channel arrays.
  unsigned NextDecodedFrame(unsigned& frames, unsigned& channels);
  int LibraryStep(const unsigned char* data, std::size_t size, unsigned& channels);
  bool RestartLibrary();
  bool Queue(const void* data, unsigned size);
  Window Queued() const { return {queue_.data() + read_, queue_.size() - read_, 0}; }
  void DropQueued(std::size_t bytes);
  void ClearState(bool keepFormat);
  void PresetFormat(const StreamInfo& info);

  hip_t library_ = nullptr;
  StreamInfo info_{};
  VbrTagData vbr_{};
  Variant variant_ = Variant::None;
  // One decoded frame of the widest type, two channels.
  std::vector<double> spill_ = std::vector<double>(kMaxFrameFrames * 2);
  std::size_t spillStart_ = 0;
  std::size_t spillBytes_ = 0;
  bool busy_ = false;

  // Input not yet handed to the library; read_ is its first byte, whose
  // position in the input since the last reset is consumed_.
  std::vector<unsigned char> queue_;
  std::size_t read_ = 0;
  std::int64_t consumed_ = 0;
  // The stream's frame format: later frames must share version, layer and
  // rate, as a decoder that has synchronised on a stream demands.
  FrameHeader format_;
  bool haveFormat_ = false;
  bool firstSeen_ = false;
  // The library holds no whole frame it has not answered for.
  bool libraryNeedsInput_ = true;
  unsigned emptyAnswers_ = 0;
  std::array<short, kLibraryChannelSamples> left_{};
  std::array<short, kLibraryChannelSamples> right_{};

  std::array<unsigned, kHistoryFrames> history_{};
  unsigned historyCount_ = 0;
  unsigned historyNext_ = 0;
  unsigned precedes_ = 0;
};

implDecoder::implDecoder(const StreamInfo* info) {
  g_decoderTables.CallOnceFirstTime([] {
    hip_t first = NewLibraryState();
    if (first != nullptr) hip_decode_exit(first);
  });
  library_ = NewLibraryState();
  if (info != nullptr) info_ = *info;
}

implDecoder::~implDecoder() {
  if (library_ != nullptr) hip_decode_exit(library_);
  g_decoderTables.CallOnceLastTime([] {});
}

bool implDecoder::Queue(const void* data, unsigned size) {
  if (data == nullptr || size == 0) return true;
  if (read_ == queue_.size()) {
    queue_.clear();
    read_ = 0;
  } else if (read_ > 65536 && read_ > queue_.size() / 2) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(read_));
    read_ = 0;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  queue_.insert(queue_.end(), bytes, bytes + size);
  return true;
}

void implDecoder::DropQueued(std::size_t bytes) {
  read_ += bytes;
  consumed_ += static_cast<std::int64_t>(bytes);
}

unsigned implDecoder::Append(const void* data, unsigned size) {
  CallMark mark(busy_);
  if (!mark) return kFailure;
  try {
    return Queue(data, size) ? kDone : kFailure;
  } catch (...) {
    return kFailure;
  }
}

implDecoder::Find implDecoder::Locate(const unsigned char* bytes, std::size_t size,
                                      std::size_t& skip, FrameHeader& header) const {
  std::size_t at = 0;
  while (size >= 4 && at <= size - 4) {
    const void* sync = std::memchr(bytes + at, 0xFF, size - 3 - at);
    if (sync == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const unsigned char*>(sync) - bytes);
    FrameHeader candidate;
    if (ParseFrameHeader(bytes + at, candidate) &&
        (!haveFormat_ || candidate.SameStreamAs(format_))) {
      skip = at;
      header = candidate;
      return candidate.frameBytes <= size - at ? Find::Frame : Find::Partial;
    }
    ++at;
  }
  // Up to three bytes may be the start of a header still to come.
  skip = size > 3 ? size - 3 : 0;
  return Find::None;
}

void implDecoder::AcceptFrame(const unsigned char* frame, const FrameHeader& header,
                              std::int64_t position) {
  DescribeFrame(header, position, info_);
  if (!firstSeen_) {
    firstSeen_ = true;
    info_.firstFramePosition = position;
    VbrTagData tag{};
    if (ReadVbrTag(frame, header, tag)) {
      vbr_ = tag;
      if (tag.flags & 1) info_.totalFrames = tag.frames;
      if (tag.encoderDelay >= 0) info_.encoderDelay = static_cast<std::uint32_t>(tag.encoderDelay);
      if (tag.encoderPadding >= 0)
        info_.encoderPadding = static_cast<std::uint32_t>(tag.encoderPadding);
    }
  }
  format_ = header;
  haveFormat_ = true;
  precedes_ = 0;
  if (header.layer == 3) {
    unsigned reach = MainDataBegin(frame, header);
    for (unsigned i = 0; i < historyCount_ && reach > 0; ++i) {
      const unsigned earlier = history_[(historyNext_ + kHistoryFrames - 1 - i) % kHistoryFrames];
      reach = reach > earlier ? reach - earlier : 0;
      ++precedes_;
    }
  }
  history_[historyNext_] = header.MainDataBytes();
  historyNext_ = (historyNext_ + 1) % kHistoryFrames;
  historyCount_ = std::min(historyCount_ + 1, kHistoryFrames);
}

unsigned implDecoder::SkipIn(Window& window) {
  std::size_t skip = 0;
  FrameHeader header;
  const Find found = Locate(window.bytes + window.read, window.size - window.read, skip, header);
  window.read += skip;
  if (found != Find::Frame) return kNeedMore;
  AcceptFrame(window.bytes + window.read, header, static_cast<std::int64_t>(window.read));
  window.read += header.frameBytes;
  return kDone;
}

unsigned implDecoder::SkipFrame(const void* data, unsigned size) {
  CallMark mark(busy_);
  if (!mark) return kFailure;
  try {
    if (!Queue(data, size)) return kFailure;
    Window window = Queued();
    const std::int64_t origin = consumed_;
    std::size_t skip = 0;
    FrameHeader header;
    const Find found = Locate(window.bytes, window.size, skip, header);
    DropQueued(skip);
    if (found != Find::Frame) return kNeedMore;
    AcceptFrame(window.bytes + skip, header, origin + static_cast<std::int64_t>(skip));
    DropQueued(header.frameBytes);
    return kDone;
  } catch (...) {
    return kFailure;
  }
}

unsigned implDecoder::DetectFrame(const void* data, unsigned size, unsigned& offset,
                                  unsigned count) {
  CallMark mark(busy_);
  if (!mark) return kFailure;
  offset = 0;
  ClearState(false);
  if (size == 0 || data == nullptr) return kNeedMore;
  if (count < 2) count = 3;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t start = 0;
  for (;;) {
    // The frames are searched in the input from `start`, which the reset
    // makes position 0.
    const std::size_t remaining = size - start;
    Window window{bytes + start, remaining, 0};
    unsigned found = 1;
    std::int64_t first = 0;
    std::int64_t run = 0;
    std::int64_t firstSize = 0;
    std::size_t resync = 0;
    for (;;) {
      const unsigned code = SkipIn(window);
      if (code == kNeedMore) {
        const std::int64_t next = first + run;
        const auto last = static_cast<std::int64_t>(remaining) - 1;
        if (next == 0 || next >= last || next + firstSize >= last) {
          ClearState(false);
          return kNeedMore;
        }
        resync = start + static_cast<std::size_t>(first) + 1;
        break;
      }
      if (info_.sampleRate == 0 || info_.bitRate == 0 || info_.frameSize == 0) {
        resync = start + 1;
        break;
      }
      if (found == 1) {
        first = info_.framePosition;
        firstSize = run = info_.frameSize;
      } else if (first + run != info_.framePosition) {
        if (first >= static_cast<std::int64_t>(remaining) - 1) {
          ClearState(false);
          return kNeedMore;
        }
        resync = start + static_cast<std::size_t>(first) + 1;
        break;
      } else if (found == count) {
        offset = static_cast<unsigned>(start + static_cast<std::size_t>(first));
        ClearState(false);
        return kDone;
      } else {
        run += info_.frameSize;
      }
      ++found;
    }
    ClearState(false);
    if (resync >= size) return kNeedMore;
    start = resync;
  }
}

bool implDecoder::RestartLibrary() {
  if (library_ != nullptr) hip_decode_exit(library_);
  library_ = NewLibraryState();
  libraryNeedsInput_ = true;
  emptyAnswers_ = 0;
  return library_ != nullptr;
}

int implDecoder::LibraryStep(const unsigned char* data, std::size_t size, unsigned& channels) {
  mp3data_struct header{};
  int delay = -1;
  int padding = -1;
  const int frames = hip_decode1_headersB(library_, const_cast<unsigned char*>(data), size,
                                          left_.data(), right_.data(), &header, &delay, &padding);
  channels = header.stereo == 2 ? 2 : 1;
  return frames;
}

unsigned implDecoder::NextDecodedFrame(unsigned& frames, unsigned& channels) {
  for (;;) {
    const unsigned char* feed = nullptr;
    std::size_t feedSize = 0;
    if (libraryNeedsInput_) {
      const Window window = Queued();
      std::size_t skip = 0;
      FrameHeader header;
      const Find found = Locate(window.bytes, window.size, skip, header);
      const std::int64_t position = consumed_ + static_cast<std::int64_t>(skip);
      DropQueued(skip);
      if (found != Find::Frame) return kNeedMore;
      feed = window.bytes + skip;
      feedSize = header.frameBytes;
      AcceptFrame(feed, header, position);
      libraryNeedsInput_ = false;
      emptyAnswers_ = 0;
    }
    // The library copies what it is given.
    const int decoded = LibraryStep(feed, feedSize, channels);
    if (feed != nullptr) DropQueued(feedSize);
    if (decoded > 0) {
      // One more call may still find a frame the library held back.
      emptyAnswers_ = 1;
      frames = std::min(static_cast<unsigned>(decoded), kMaxFrameFrames);
      return kDone;
    }
    if (decoded < 0) {
      // A frame the library cannot decode is passed over with its state.
      if (!RestartLibrary()) return kFailure;
      continue;
    }
    // The library pauses once after the stream's first header: a second
    // empty answer means that it needs the next frame.
    if (++emptyAnswers_ >= 2) libraryNeedsInput_ = true;
  }
}

template <class T>
unsigned implDecoder::Samples(const void* data, unsigned size, T* out, unsigned capacity, bool two,
                              unsigned& produced, unsigned& clipped) {
  produced = 0;
  clipped = 0;
  CallMark mark(busy_);
  if (!mark) return kFailure;
  const std::uint64_t unit = sizeof(T) * (two ? 2u : 1u);
  std::uint64_t bytes = 0;
  unsigned code = kFailure;
  try {
    const Variant variant = VariantOf<T>(two);
    if (variant_ == Variant::None) variant_ = variant;
    if (variant_ != variant) return kFailure;
    if (!Queue(data, size)) return kFailure;
    code = Step(out, out != nullptr ? capacity * unit : 0, two, bytes, clipped);
  } catch (...) {
    code = kFailure;
  }
  produced = static_cast<unsigned>(bytes / unit);
  return code;
}

template <class T>
unsigned implDecoder::Step(T* out, std::uint64_t capacity, bool two, std::uint64_t& bytes,
                           unsigned& clipped) {
  auto* target = reinterpret_cast<unsigned char*>(out);
  auto* spill = reinterpret_cast<unsigned char*>(spill_.data());
  if (spillBytes_ > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(spillBytes_, capacity));
    std::memcpy(target, spill + spillStart_, n);
    spillStart_ += n;
    spillBytes_ -= n;
    bytes += n;
    capacity -= n;
  }
  if (capacity == 0) return kDone;
  for (;;) {
    unsigned frames = 0;
    unsigned channels = 0;
    const unsigned code = NextDecodedFrame(frames, channels);
    if (code == kSyncLost || code == kNeedMore) return bytes > 0 ? kDone : code;
    if (code != kDone) return kFailure;
    const unsigned outChannels = two ? 2 : channels;
    const std::uint64_t n = std::uint64_t{frames} * outChannels * sizeof(T);
    if (n <= capacity) {
      clipped += ConvertFrames(reinterpret_cast<T*>(target + bytes), frames, channels, outChannels,
                               left_.data(), right_.data());
      bytes += n;
      capacity -= n;
    } else {
      // The part that does not fit waits for the next call.
      clipped += ConvertFrames(reinterpret_cast<T*>(spill), frames, channels, outChannels,
                               left_.data(), right_.data());
      const auto fits = static_cast<std::size_t>(capacity);
      std::memcpy(target + bytes, spill, fits);
      spillStart_ = fits;
      spillBytes_ = static_cast<std::size_t>(n) - fits;
      bytes += fits;
      capacity = 0;
    }
    if (capacity == 0) return kDone;
  }
}

void implDecoder::PresetFormat(const StreamInfo& info) {
  haveFormat_ = false;
  if (info.version < 1 || info.version > 3 || info.layer < 1 || info.layer > 3 ||
      info.sampleRateIndex > 8)
    return;
  format_ = FrameHeader();
  format_.version = info.version;
  format_.layer = info.layer;
  format_.rateIndex = info.sampleRateIndex % 3;
  haveFormat_ = true;
}

void implDecoder::ClearState(bool keepFormat) {
  RestartLibrary();
  if (keepFormat) {
    PresetFormat(info_);
  } else {
    info_ = StreamInfo{};
    vbr_ = VbrTagData{};
    haveFormat_ = false;
  }
  queue_.clear();
  read_ = 0;
  consumed_ = 0;
  firstSeen_ = false;
  variant_ = Variant::None;
  spillStart_ = 0;
  spillBytes_ = 0;
  historyCount_ = 0;
  historyNext_ = 0;
  precedes_ = 0;
}

void implDecoder::ResetDecoder(bool keepFormat) {
  CallMark mark(busy_);
  if (!mark) return;
  ClearState(keepFormat);
}

}  // namespace

std::unique_ptr<Decoder> Decoder::Create(const StreamInfo* info) {
  auto decoder = std::make_unique<implDecoder>(info);
  if (!decoder->Valid()) return nullptr;
  return decoder;
}

}  // namespace MPEG
