#include "codecs/mpeg/mpeg_decoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "base/core/sync.h"
#include "codecs/mpeg/mpeg_frame_header.h"

// The library's decoding step on one state, beyond its published interface
// (which gives only 16-bit samples, limited at full scale): the archive
// holds it, and the project links the archive for it. It decodes the next
// frame of the queued input plus `in`; `done` counts the bytes written.
// The unclipped form writes a layer III frame as float samples at the
// library's 16-bit scale, not limited; layers I and II come out as 16-bit
// samples from either.
extern "C" {
int decodeMP3(hip_t state, unsigned char* in, int inSize, char* out, int outSize, int* done);
int decodeMP3_unclipped(hip_t state, unsigned char* in, int inSize, char* out, int outSize,
                        int* done);
}

namespace MPEG {
namespace {

// The library's step results.
constexpr int kLibraryOk = 0;
constexpr int kLibraryNeedMore = 1;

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
// The library's full scale: its synthesis window is made for 16-bit
// samples of at most 32767, where full scale is 1.0 (32768 for 16-bit
// samples) everywhere else.
constexpr double kLibraryFullScale = 32767.0;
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
constexpr double kOutputScale = std::is_same_v<T, short> ? 32768.0 / kLibraryFullScale
                                : std::is_same_v<T, int> ? 2147483648.0 / kLibraryFullScale
                                                         : 1.0 / kLibraryFullScale;

// One sample at the library's scale as `T`: floating point unlimited, the
// integers rounded to nearest and limited (`clipped` counts those).
template <class T>
T FromLibrarySample(float s, unsigned& clipped) {
  const double v = static_cast<double>(s) * kOutputScale<T>;
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    constexpr double kHigh = static_cast<double>(std::numeric_limits<T>::max());
    constexpr double kLow = static_cast<double>(std::numeric_limits<T>::min());
    const double rounded = std::nearbyint(v);
    if (rounded > kHigh || rounded < kLow) {
      ++clipped;
      return rounded > kHigh ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    }
    return static_cast<T>(rounded);
  }
}

// Writes `frames` frames of the decoded samples (interleaved, `inChannels`)
// into `out` with `outChannels` channels; answers the samples limited.
template <class T>
unsigned ConvertFrames(T* out, unsigned frames, unsigned inChannels, unsigned outChannels,
                       const float* decoded) {
  unsigned clipped = 0;
  if (outChannels == inChannels) {
    for (unsigned i = 0; i < frames * inChannels; ++i)
      out[i] = FromLibrarySample<T>(decoded[i], clipped);
  } else {
    // A single channel written to both.
    for (unsigned i = 0; i < frames; ++i) {
      unsigned limited = 0;
      out[2 * i] = out[2 * i + 1] = FromLibrarySample<T>(decoded[i], limited);
      clipped += 2 * limited;
    }
  }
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

  bool Valid() const { return valid_; }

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
  // Takes a whole frame found at `position` as the stream's latest; true
  // when it is the encoder's information frame at the stream's start.
  bool AcceptFrame(const unsigned char* frame, const FrameHeader& header, std::int64_t position);
  // The next whole frame of the queue decoded into decoded_.
  unsigned NextDecodedFrame(unsigned& frames, unsigned& channels);
  // Decodes one whole frame: always its samples per frame, silence where
  // the library gave none.
  void DecodeFrame(const unsigned char* frame, const FrameHeader& header);
  // One library step on `frame` (null: on what it holds) into decoded_,
  // the frames written in stepFrames_; the library's result.
  int LibraryStep(const unsigned char* frame, const FrameHeader& header);
  // A library state that has taken a silent frame of the stream's format.
  bool StartLibrary(const FrameHeader& header);
  void DropLibrary();
  bool Queue(const void* data, unsigned size);
  Window Queued() const { return {queue_.data() + read_, queue_.size() - read_, 0}; }
  void DropQueued(std::size_t bytes);
  void ClearState(bool keepFormat);
  void PresetFormat(const StreamInfo& info);

  // Made when a frame is to be decoded, dropped by a reset: frame search
  // and skipping do without it.
  hip_t library_ = nullptr;
  bool valid_ = false;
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
  // The last decoded frame, interleaved, at the library's scale.
  std::array<float, kMaxFrameFrames * 2> decoded_{};
  unsigned decodedFrames_ = 0;
  unsigned decodedChannels_ = 0;
  unsigned stepFrames_ = 0;
  std::array<short, kMaxFrameFrames * 2> librarySamples_{};
  std::vector<unsigned char> silentFrame_;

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
  // A state of the library can be made: the engine is usable.
  hip_t probe = NewLibraryState();
  valid_ = probe != nullptr;
  if (probe != nullptr) hip_decode_exit(probe);
  if (info != nullptr) info_ = *info;
}

implDecoder::~implDecoder() {
  DropLibrary();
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

bool implDecoder::AcceptFrame(const unsigned char* frame, const FrameHeader& header,
                              std::int64_t position) {
  DescribeFrame(header, position, info_);
  bool information = false;
  if (!firstSeen_) {
    firstSeen_ = true;
    info_.firstFramePosition = position;
    VbrTagData tag{};
    if (ReadVbrTag(frame, header, tag)) {
      information = true;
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
  return information;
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

void implDecoder::DropLibrary() {
  if (library_ != nullptr) hip_decode_exit(library_);
  library_ = nullptr;
}

bool implDecoder::StartLibrary(const FrameHeader& header) {
  DropLibrary();
  library_ = NewLibraryState();
  if (library_ == nullptr) return false;
  // The library reads its first frame whole before it decodes it only when
  // that frame is long, and a first frame whose data reaches into earlier
  // frames gives no samples at all. A silent frame of the stream's format
  // at its largest bit rate goes first: every frame of the stream then
  // comes out as it goes in, one reaching into data before a seek point
  // finds silence there, and the silence leaves the synthesis at rest.
  const unsigned versionBits = header.version == 1 ? 3 : header.version == 2 ? 2 : 0;
  unsigned char head[4] = {0xFF, 0, 0, 0};
  head[1] = static_cast<unsigned char>(0xE0 | (versionBits << 3) | ((4 - header.layer) << 1) |
                                       (header.protectedByCrc ? 0 : 1));
  head[2] = static_cast<unsigned char>((14u << 4) | (header.rateIndex << 2));
  head[3] = static_cast<unsigned char>((header.mode << 6) | (header.modeExtension << 4));
  FrameHeader silent;
  if (!ParseFrameHeader(head, silent)) return true;
  silentFrame_.assign(silent.frameBytes, 0);
  std::memcpy(silentFrame_.data(), head, sizeof head);
  // The library answers its very first frame only when asked once more.
  int result = LibraryStep(silentFrame_.data(), silent);
  if (result == kLibraryNeedMore) result = LibraryStep(nullptr, silent);
  if (result != kLibraryOk) DropLibrary();
  return library_ != nullptr;
}

int implDecoder::LibraryStep(const unsigned char* frame, const FrameHeader& header) {
  auto* in = const_cast<unsigned char*>(frame);
  const int size = frame != nullptr ? static_cast<int>(header.frameBytes) : 0;
  int done = 0;
  int result = 0;
  unsigned samples = 0;
  if (header.layer == 3) {
    result = decodeMP3_unclipped(library_, in, size, reinterpret_cast<char*>(decoded_.data()),
                                 static_cast<int>(sizeof decoded_), &done);
    samples = result == kLibraryOk && done > 0 ? static_cast<unsigned>(done) / sizeof(float) : 0;
  } else {
    result = decodeMP3(library_, in, size, reinterpret_cast<char*>(librarySamples_.data()),
                       static_cast<int>(sizeof librarySamples_), &done);
    samples = result == kLibraryOk && done > 0 ? static_cast<unsigned>(done) / sizeof(short) : 0;
    for (unsigned i = 0; i < samples; ++i) decoded_[i] = librarySamples_[i];
  }
  stepFrames_ = samples / header.channels;
  return result;
}

void implDecoder::DecodeFrame(const unsigned char* frame, const FrameHeader& header) {
  decodedChannels_ = header.channels;
  decodedFrames_ = std::min(header.samplesPerFrame, kMaxFrameFrames);
  unsigned written = 0;
  if (library_ != nullptr || StartLibrary(header)) {
    // A step that did not take the whole frame leaves bytes that the next
    // frame's would join: the state starts afresh.
    if (LibraryStep(frame, header) == kLibraryOk)
      written = std::min(stepFrames_, decodedFrames_);
    else
      DropLibrary();
  }
  // Every frame stands for its samples, so that what comes out keeps its
  // place in the stream.
  std::fill(decoded_.begin() + written * decodedChannels_,
            decoded_.begin() + decodedFrames_ * decodedChannels_, 0.0f);
}

unsigned implDecoder::NextDecodedFrame(unsigned& frames, unsigned& channels) {
  for (;;) {
    const Window window = Queued();
    std::size_t skip = 0;
    FrameHeader header;
    const Find found = Locate(window.bytes, window.size, skip, header);
    const std::int64_t position = consumed_ + static_cast<std::int64_t>(skip);
    DropQueued(skip);
    if (found != Find::Frame) return kNeedMore;
    const unsigned char* frame = window.bytes + skip;
    const bool information = AcceptFrame(frame, header, position);
    // The queue keeps the frame's bytes until the next Queue.
    DropQueued(header.frameBytes);
    // The encoder's information frame carries no audio.
    if (information) continue;
    if (!valid_) return kFailure;
    DecodeFrame(frame, header);
    frames = decodedFrames_;
    channels = decodedChannels_;
    return kDone;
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
                               decoded_.data());
      bytes += n;
      capacity -= n;
    } else {
      // The part that does not fit waits for the next call.
      clipped += ConvertFrames(reinterpret_cast<T*>(spill), frames, channels, outChannels,
                               decoded_.data());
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
  DropLibrary();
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
