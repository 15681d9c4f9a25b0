#include "mediafiles/files/mpeg1_audio_stream_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "codecs/mpeg/mpeg_decoder.h"
#include "codecs/mpeg/mpeg_frame_header.h"
#include "media/format/audio_format.h"
#include "media/format/mpeg1_parameters.h"
#include "media/graph/media_file_iface.h"

namespace media {
namespace {

// Reads end at multiples of this many bytes of the file offset.
constexpr std::uint64_t kChunkBytes = 0x4000;
// A pass gives up after this many chunks in a row without a frame.
constexpr unsigned kChunksWithoutFrame = 50;
// A pass restarts at a header that does not begin a stream, one byte past
// it, and reads up to a chunk again: a stretch of such headers would cost a
// chunk for every few bytes. A pass gives up after one restart per this many
// bytes of the stream (and at least kLeastRestarts), which chance headers in
// junk (one in some thousands of bytes) never come near.
constexpr std::uint64_t kBytesPerRestart = 1024;
constexpr std::uint64_t kLeastRestarts = 256;
// The frames the estimate of a constant-bit-rate stream reads at its start
// and near its end.
constexpr std::uint64_t kSampleFrames = 100;
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
// The longest frame a header can describe (layer II, 160 kbit/s at 8 kHz).
constexpr unsigned kLargestFrameBytes = 2881;
// A stream is taken where this many frames follow one another (or fewer
// end it): a chance header in junk before it, or in a frame's data where
// a search lands, then never passes for its start.
constexpr unsigned kRunFrames = 3;
// The bytes past a header that tell whether it begins such a run.
constexpr unsigned kRunBytes = (kRunFrames - 1) * kLargestFrameBytes + 4;
// A stream must begin within this many bytes of where a pass starts
// looking: junk or an unknown tag in front of it is seldom longer, and a
// file of noise costs no more than reading this much once.
constexpr std::uint64_t kMostBytesBeforeStream = std::uint64_t{4} << 20;
// A stream goes on after junk between its frames where frames follow one
// another again within as many bytes of its last frame; else it has ended
// there, and what follows is a tag or junk.
constexpr std::uint64_t kMostBytesBetweenFrames = kMostBytesBeforeStream;
// Two frames in a row end a stream when at most this many bytes follow
// them to the end of the stretch (a tag that nothing else names, such as
// Lyrics3 version 1 of at most 5,120 bytes, or junk), or when the second is
// cut short by the end: all a stream of two frames can show.
constexpr std::uint64_t kMostTailBytes = kChunkBytes;
// The most frames decoded ahead of a position (a stream of frames that
// carry almost no data would otherwise ask for hundreds).
constexpr unsigned kMaxPrerollFrames = 64;

// Frame size modes.
constexpr unsigned kNotAnalysed = 0;
constexpr unsigned kLengthsDiffer = 1;
constexpr unsigned kOneLengthPadded = 2;
constexpr unsigned kOneLength = 3;
constexpr unsigned kBitRateVaries = 4;

class ReaderLock {
 public:
  explicit ReaderLock(IAbstractFileReader& reader) : reader_(reader) { reader_.Lock(); }
  ~ReaderLock() { reader_.Unlock(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  IAbstractFileReader& reader_;
};

// Positions called data positions count from the first frame of the stream
// (stream offset + data start in the file). The stream length counts from
// the stream offset, so every comparison of a data position with the end of
// the stream goes through DataLength().
class Mpeg1AudioStreamParser final : public IMpeg1AudioStreamParser {
 public:
  Mpeg1AudioStreamParser(IAbstractFileReader& reader, std::uint64_t offset, std::uint64_t length,
                         std::unique_ptr<MPEG::Decoder> decoder)
      : reader_(reader),
        streamOffset_(offset),
        streamLength_(length),
        decoder_(std::move(decoder)),
        readBuffer_(kChunkBytes),
        runWindow_(kChunkBytes + kRunBytes) {}
  ~Mpeg1AudioStreamParser() override { Cleanup(); }
  Mpeg1AudioStreamParser(const Mpeg1AudioStreamParser&) = delete;
  Mpeg1AudioStreamParser& operator=(const Mpeg1AudioStreamParser&) = delete;

  bool Setup(Mpeg1StreamIndexUsage usage) override;
  void Cleanup() override;
  bool SetSamplePos(SampleCounter position) override;
  SampleCounter GetCurrentSamplePos() const override {
    return static_cast<SampleCounter>(currentFrame_ * frameSamples_);
  }
  std::uint64_t GetCurrentBytePos() const override { return chunkStart_ + readPosition_; }
  AudioBufferPtr GetMpegAudioFrame() override;
  AudioCodecType GetCodecType() const override { return codecType_; }
  SampleCounter GetNumSamples() const override { return static_cast<SampleCounter>(samples_); }
  unsigned GetNumChannels() const override { return channels_; }
  unsigned GetSampleRate() const override { return sampleRate_; }
  unsigned GetBitRate() const override { return bitRate_; }
  unsigned GetFrameSamples() const override { return frameSamples_; }
  // Layers I and II: two frames. Layer III: as many as the frame that
  // holds the position needs for its bit reservoir and its synthesis.
  unsigned GetPrerollSamples() const override;
  std::shared_ptr<CodecParameters> GetCodecParameters() const override { return parameters_; }

  // What one analysis pass is to read.
  struct MpegStreamParseRequest {
    std::uint64_t offset = 0;  // data position
    std::uint64_t length = kNoLimit;
    std::uint64_t maxFrames = kNoLimit;
    bool buildIndex = false;
    bool resetStatistics = false;
  };
  // What the passes of one analysis saw; the statistics carry over from
  // pass to pass unless a pass resets them.
  struct MpegStreamParseResult {
    std::uint64_t skip = 0;  // bytes passed over to resynchronise
    std::uint64_t frames = 0;
    std::uint64_t smallest = 0;
    std::uint64_t largest = 0;
    std::uint64_t firstPosition = 0;  // from the pass's start + skip
    std::uint64_t firstLength = 0;
    std::uint64_t lastStart = 0;  // data positions
    std::uint64_t lastEnd = 0;
    std::uint64_t largestGap = 0;
    unsigned padding = 0;
    unsigned bitRate = 0;
    bool variableBitRate = false;
    // Where the frame before the last one counted stood, so that the last
    // one can be taken back when it turns out cut short (false once it
    // was, or when the last is the pass's first).
    bool lastRevocable = false;
    std::uint64_t previousStart = 0;
    std::uint64_t previousEnd = 0;
    unsigned previousPadding = 0;
    // The pass knows where the stream ends: it read to the end of what it
    // was asked for (it did not stop at its frame limit or at a change of
    // bit rate), or no frames follow the last one within
    // kMostBytesBetweenFrames.
    bool endFound = false;
  };

 private:
  // Resync: the frame stands after junk and begins no frames in a row,
  // so it is a chance header there, or it is of another channel count;
  // the stream goes on where its frames follow one another again.
  // Resume: the last frame counted was cut short and taken back; the
  // stream goes on where its frames begin inside it.
  enum class FrameVerdict { Counted, Ignored, Restart, Resync, Resume, Stop };
  // Bytes of the stretch already in memory, from data position `start` to
  // `end`.
  struct HeldBytes {
    const unsigned char* bytes = nullptr;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
  };

  std::uint64_t DataLength() const {
    return streamLength_ > dataStart_ ? streamLength_ - dataStart_ : 0;
  }
  bool IndexInUse() const { return !index_.empty() && index_.size() > frames_; }
  bool Described() const;
  unsigned LayerIIIPrerollFrames() const;
  // Reads the chunk that starts at data position `at` and ends at the next
  // chunk boundary of the file, at `limit` or at the stream's end.
  bool ReadChunk(std::uint64_t at, std::uint64_t limit, unsigned char* into, unsigned& got);
  // The next chunk after the read buffer's becomes the read buffer.
  bool LoadNextChunk();
  bool ParsePass(const MpegStreamParseRequest& request, MpegStreamParseResult& result);
  // Clears what a pass has counted, and the statistics when it resets them.
  void StartCounting(const MpegStreamParseRequest& request, MpegStreamParseResult& result);
  // Where frames of the stream follow one another again after the chance
  // header at `chance`, within kMostBytesBetweenFrames of the last frame;
  // false when nowhere (the stream has ended with its last frame).
  bool FindStreamAgain(std::uint64_t chance, const MpegStreamParseResult& result,
                       const HeldBytes& chunk, std::uint64_t& next);
  // `base`: the data position of the first byte the decoder was given
  // since its last reset; `chunk`: the bytes the pass gave it last;
  // `resumeAt`: where reading goes on after Resume.
  FrameVerdict TakeFrame(const MpegStreamParseRequest& request, MpegStreamParseResult& result,
                         std::uint64_t base, const HeldBytes& chunk, std::uint64_t& resumeAt);
  // Counts a frame of the stream (not the pass's first) at data position
  // `start`: Counted, or Stop where its bit rate ends a pass.
  FrameVerdict CountFrame(const MpegStreamParseRequest& request, MpegStreamParseResult& result,
                          std::uint64_t start, std::uint64_t length, unsigned bitRate,
                          unsigned padding);
  void Count(const MpegStreamParseRequest& request, MpegStreamParseResult& result,
             std::uint64_t start, std::uint64_t length, unsigned padding);
  // At junk before the frame at `next`: when frames of the stream begin
  // inside the last frame counted, that frame was cut short by the one
  // after it and is taken back. Counted: it was not; Resume (at
  // `resumeAt`) or Stop as TakeFrame; Ignored: it was, and the frames
  // from inside it lead to `next`, which is now the frame after the last.
  FrameVerdict TakeBackCutFrame(const MpegStreamParseRequest& request,
                                MpegStreamParseResult& result, std::uint64_t next,
                                const HeldBytes& chunk, std::uint64_t& resumeAt);
  // The header of the stream at data position `at`, from `inMemory` or
  // read; false when there is none of the stream's there.
  bool StreamHeaderAt(std::uint64_t at, const HeldBytes& inMemory, MPEG::FrameHeader& header);
  // The data position a pass's index entries count from: the first frame
  // it finds when that frame becomes the stream's first (the data start
  // moves there after the pass), else the data start itself.
  static std::uint64_t IndexOrigin(const MpegStreamParseRequest& request,
                                   const MpegStreamParseResult& result) {
    return request.resetStatistics ? request.offset + result.skip + result.firstPosition : 0;
  }
  bool SetupCodecParameters(const MPEG::StreamInfo& info);
  // Whose frames a search for frames in a row takes: any stream's; those
  // of the version, layer and rate of the stream analysed; or those that
  // have its channel count too.
  enum class RunOf { AnyStream, TheStreamsFormat, TheStream };
  // Whether the header at `header` (4 bytes) is one that `of` takes.
  bool OfTheStream(const unsigned char* header, RunOf of) const;
  bool OfTheStream(const MPEG::FrameHeader& header) const {
    return header.version == version_ && header.layer == layer_ &&
           header.sampleRate == sampleRate_ && header.channels == channels_;
  }
  bool Analyze();
  bool AnalyzeConstantBitRate(MpegStreamParseResult& result, bool indexBuilt);
  // Whether the count of a constant-bit-rate stream from its data length
  // holds: the last frames the pass saw stand where that count puts them.
  bool EndsWhereCounted(const MpegStreamParseResult& result) const;
  bool BuildIndex(MpegStreamParseResult& result);
  bool AnalyzeVaryingBitRate(MpegStreamParseResult& result, bool indexBuilt);
  bool FinishFromIndex();
  bool StartReading();
  bool CalculateStreamOffset(std::uint64_t frame, std::uint64_t& offset) const;
  bool FindFrameBoundary(std::uint64_t& offset);
  // The first data position from `from` on where frames in a row begin
  // (kRunFrames, or fewer that end the stream), looking at headers before
  // `from + span` only; false when there is none there or a read fails.
  // `of`: whose frames count. Looks at `inMemory` first where it holds
  // `from`, then reads through runWindow_; leaves the read state alone.
  bool FindFrameRun(std::uint64_t from, std::uint64_t span, std::uint64_t& found, RunOf of,
                    const HeldBytes& inMemory);
  bool FindFrameRun(std::uint64_t from, std::uint64_t span, std::uint64_t& found, RunOf of) {
    return FindFrameRun(from, span, found, of, HeldBytes{});
  }
  // Whether frames of the stream in a row begin at `from`.
  bool RunBeginsAt(std::uint64_t from, const HeldBytes& inMemory) {
    std::uint64_t found = 0;
    return FindFrameRun(from, 1, found, RunOf::TheStream, inMemory) && found == from;
  }
  void MoveTo(std::uint64_t frame, std::uint64_t offset);
  AudioBufferPtr GetMpegAudioFrameViaIndex();
  AudioBufferPtr GetMpegAudioFrameViaScanner();
  // Makes `frame` a silent one in the stream's channel count, of the same
  // length (its header's mode and CRC bit alone change).
  void Silence(AudioBuffer& frame) const;
  AudioBufferPtr ScannerError() {
    error_ = true;
    return {};
  }

  IAbstractFileReader& reader_;
  std::uint64_t streamOffset_;
  std::uint64_t streamLength_;
  Mpeg1StreamIndexUsage usage_ = Mpeg1StreamIndexUsage::IndexIfNeeded;
  std::unique_ptr<MPEG::Decoder> decoder_;
  unsigned version_ = 0;
  unsigned layer_ = 0;
  unsigned sampleRate_ = 0;
  unsigned frameSamples_ = 0;
  unsigned channels_ = 0;
  bool protected_ = false;  // frames carry a CRC
  unsigned frameSizeMode_ = kNotAnalysed;
  unsigned bitRate_ = 0;
  unsigned frameSize_ = 0;
  // The smallest frame length of the analysis, in bytes (also when the
  // bit rate varies).
  std::uint64_t smallestFrame_ = 0;
  std::uint64_t dataStart_ = 0;
  std::shared_ptr<CodecParameters> parameters_;
  AudioCodecType codecType_ = AudioCodecType::Undefined;
  std::shared_ptr<const AudioFormat> format_;
  std::uint64_t frames_ = 0;
  std::uint64_t samples_ = 0;
  std::uint64_t currentFrame_ = 0;
  std::uint64_t decoderBase_ = 0;
  std::uint64_t chunkStart_ = 0;
  std::uint64_t chunkEnd_ = 0;
  std::vector<unsigned char> readBuffer_;
  std::vector<unsigned char> runWindow_;
  unsigned readPosition_ = 0;
  const unsigned char* feed_ = nullptr;
  unsigned feedBytes_ = 0;
  bool error_ = false;
  std::vector<std::uint64_t> index_;
};

bool Mpeg1AudioStreamParser::Described() const {
  return reader_.IsFileOpened() && streamLength_ != 0 && decoder_ && frameSamples_ != 0 &&
         frameSize_ != 0 && sampleRate_ != 0 && channels_ != 0 && bitRate_ != 0 &&
         frameSizeMode_ != kNotAnalysed;
}

unsigned Mpeg1AudioStreamParser::GetPrerollSamples() const {
  if (error_ || layer_ == 0) return 0;
  return (layer_ == 3 ? LayerIIIPrerollFrames() : 2) * frameSamples_;
}

unsigned Mpeg1AudioStreamParser::LayerIIIPrerollFrames() const {
  // A frame comes out exact when the frames before it whose decoding it
  // continues did: one for MPEG-1 (two granules a frame), two for MPEG-2
  // and 2.5 (one granule). The first of those takes up to the reservoir's
  // size (511 and 255 bytes) of data from the frames before it, and each
  // of them holds at least the data of the stream's smallest frame.
  const bool mpeg1 = version_ == 1;
  const unsigned continued = mpeg1 ? 1 : 2;
  const unsigned reservoir = mpeg1 ? 511 : 255;
  const unsigned sideInfo = mpeg1 ? (channels_ == 1 ? 17 : 32) : (channels_ == 1 ? 9 : 17);
  const unsigned overhead = 4 + (protected_ ? 2 : 0) + sideInfo;
  if (smallestFrame_ <= overhead) return kMaxPrerollFrames;
  const std::uint64_t data = smallestFrame_ - overhead;
  const std::uint64_t frames = continued + (reservoir + data - 1) / data;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(frames, 3, kMaxPrerollFrames));
}

void Mpeg1AudioStreamParser::Cleanup() {
  version_ = layer_ = sampleRate_ = frameSamples_ = channels_ = 0;
  protected_ = false;
  frameSizeMode_ = kNotAnalysed;
  bitRate_ = frameSize_ = 0;
  smallestFrame_ = 0;
  dataStart_ = 0;
  parameters_.reset();
  codecType_ = AudioCodecType::Undefined;
  format_.reset();
  frames_ = samples_ = currentFrame_ = 0;
  decoderBase_ = chunkStart_ = chunkEnd_ = 0;
  readPosition_ = 0;
  feed_ = nullptr;
  feedBytes_ = 0;
  error_ = false;
}

bool Mpeg1AudioStreamParser::ReadChunk(std::uint64_t at, std::uint64_t limit, unsigned char* into,
                                       unsigned& got) {
  got = 0;
  limit = std::min(limit, DataLength());
  if (at >= limit) return false;
  const std::uint64_t file = streamOffset_ + dataStart_ + at;
  const std::uint64_t count = std::min(kChunkBytes - file % kChunkBytes, limit - at);
  const ReaderLock lock(reader_);
  std::uint64_t reached = 0;
  if (!reader_.SetFilePointer(file, 0, reached)) return false;
  return reader_.ReadRawFileBytes(into, static_cast<unsigned>(count), got) && got != 0;
}

bool Mpeg1AudioStreamParser::LoadNextChunk() {
  unsigned got = 0;
  const bool ok = ReadChunk(chunkEnd_, kNoLimit, readBuffer_.data(), got);
  chunkStart_ = chunkEnd_;
  chunkEnd_ = chunkStart_ + got;
  readPosition_ = 0;
  return ok;
}

bool Mpeg1AudioStreamParser::SetupCodecParameters(const MPEG::StreamInfo& info) {
  switch (info.layer) {
    case 2:
      codecType_ = AudioCodecType::MP2;
      break;
    case 3:
      codecType_ = AudioCodecType::MP3;
      break;
    default:
      codecType_ = AudioCodecType::Undefined;
      parameters_.reset();
      return false;
  }
  parameters_ = AudioFormat::CreateCodecParameters(codecType_);
  Mpeg1AudioCodecParameters* p = nullptr;
  if (parameters_ && codecType_ == AudioCodecType::MP2)
    p = static_cast<Mp2AudioCodecParameters*>(*parameters_);
  else if (parameters_)
    p = static_cast<Mp3AudioCodecParameters*>(*parameters_);
  if (p == nullptr) return false;
  p->Layer = info.layer == 2 ? Mpeg1AudioLayer::MP2 : Mpeg1AudioLayer::MP3;
  p->BitRate = info.bitRate;
  p->PaddingBytes = info.padding;
  p->Flags = static_cast<std::uint16_t>((info.flags & 7u) | (info.privateBit ? 8u : 0u));
  if (info.version < 1 || info.version > 3 || info.mode > 3 || info.emphasis > 3) return false;
  p->Version = static_cast<Mpeg1AudioVersion>(info.version);
  p->Mode = static_cast<Mpeg1AudioMode>(info.mode);
  p->Emphasis = static_cast<Mpeg1AudioEmphasis>(info.emphasis);
  return true;
}

bool Mpeg1AudioStreamParser::OfTheStream(const unsigned char* header, RunOf of) const {
  MPEG::FrameHeader h;
  if (of == RunOf::AnyStream) return true;
  if (!MPEG::ParseFrameHeader(header, h)) return false;
  return of == RunOf::TheStream
             ? OfTheStream(h)
             : h.version == version_ && h.layer == layer_ && h.sampleRate == sampleRate_;
}

bool Mpeg1AudioStreamParser::StreamHeaderAt(std::uint64_t at, const HeldBytes& inMemory,
                                            MPEG::FrameHeader& header) {
  unsigned char read[4];
  const unsigned char* bytes = read;
  if (inMemory.bytes != nullptr && at >= inMemory.start && at + 4 <= inMemory.end) {
    bytes = inMemory.bytes + (at - inMemory.start);
  } else {
    // A chunk boundary may split the header.
    for (unsigned held = 0, got = 0; held < 4; held += got)
      if (!ReadChunk(at + held, at + 4, read + held, got)) return false;
  }
  return MPEG::ParseFrameHeader(bytes, header) && OfTheStream(header);
}

// One frame the decoder passed over during an analysis pass.
Mpeg1AudioStreamParser::FrameVerdict Mpeg1AudioStreamParser::TakeFrame(
    const MpegStreamParseRequest& request, MpegStreamParseResult& result, std::uint64_t base,
    const HeldBytes& chunk, std::uint64_t& resumeAt) {
  const MPEG::StreamInfo& info = *decoder_->GetInfo();
  if (info.sampleRate == 0 || info.bitRate == 0 || info.frameSize == 0)
    return FrameVerdict::Ignored;
  // The encoder's information frame in front of the audio carries none.
  if (result.frames == 0 && info.framePosition == info.firstFramePosition &&
      decoder_->GetVbrTagData()->found)
    return FrameVerdict::Ignored;
  const auto p = static_cast<std::uint64_t>(info.framePosition);
  const std::uint64_t length = info.frameSize;
  const std::uint64_t start = base + p;
  if (result.frames != 0) {
    if (result.frames == 1 && request.offset == 0 && !request.buildIndex &&
        result.firstPosition + result.firstLength != p) {
      result.skip += result.firstPosition + 1;  // the first header was a false sync
      return FrameVerdict::Restart;
    }
    // The decoder takes frames of any channel count, but the frames are
    // decoded in the first one's: a frame of another is another stream's.
    if (info.channels != channels_) return FrameVerdict::Resync;
    if (start > result.lastEnd) {
      const FrameVerdict cut = TakeBackCutFrame(request, result, start, chunk, resumeAt);
      if (cut != FrameVerdict::Counted && cut != FrameVerdict::Ignored) return cut;
      // After junk (trailing bytes, a tag, or bytes between two streams)
      // the decoder takes any header of the stream's format.
      if (cut == FrameVerdict::Counted && !RunBeginsAt(start, chunk)) return FrameVerdict::Resync;
    }
    return CountFrame(request, result, start, length, info.bitRate, info.padding);
  }
  if (request.resetStatistics) {
    version_ = info.version;
    layer_ = info.layer;
    sampleRate_ = info.sampleRate;
    bitRate_ = info.bitRate;
    frameSamples_ = info.samplesPerFrame;
    channels_ = info.channels;
    protected_ = (info.flags & MPEG::kFlagProtected) != 0;
    result.bitRate = info.bitRate;
    static_cast<void>(SetupCodecParameters(info));
  } else if (!request.buildIndex && (info.layer != layer_ || info.sampleRate != sampleRate_ ||
                                     info.channels != channels_)) {
    // Past the header of another stream's frame, not just one byte on:
    // the restart would meet it again at every byte before it.
    result.skip += p + 1;
    return FrameVerdict::Restart;
  }
  result.firstPosition = p;
  result.firstLength = length;
  Count(request, result, start, length, info.padding);
  result.lastRevocable = false;
  return FrameVerdict::Counted;
}

Mpeg1AudioStreamParser::FrameVerdict Mpeg1AudioStreamParser::CountFrame(
    const MpegStreamParseRequest& request, MpegStreamParseResult& result, std::uint64_t start,
    std::uint64_t length, unsigned bitRate, unsigned padding) {
  if (result.frames == 1 && request.resetStatistics) {
    // The first frame is a checked one (an information frame never
    // counts): a short stream needs its length too.
    result.smallest = std::min(result.firstLength, length);
    result.largest = std::max(result.firstLength, length);
  } else {
    result.smallest = result.smallest == 0 ? length : std::min(result.smallest, length);
    result.largest = std::max(result.largest, length);
  }
  if (bitRate != result.bitRate) {
    result.variableBitRate = true;
    if (!request.buildIndex) return FrameVerdict::Stop;
  }
  if (start > result.lastEnd)
    result.largestGap = std::max(result.largestGap, start - result.lastEnd);
  Count(request, result, start, length, padding);
  return FrameVerdict::Counted;
}

void Mpeg1AudioStreamParser::Count(const MpegStreamParseRequest& request,
                                   MpegStreamParseResult& result, std::uint64_t start,
                                   std::uint64_t length, unsigned padding) {
  result.lastRevocable = true;
  result.previousStart = result.lastStart;
  result.previousEnd = result.lastEnd;
  result.previousPadding = result.padding;
  ++result.frames;
  result.padding = padding;
  result.lastStart = start;
  result.lastEnd = start + length;
  if (request.buildIndex) index_.push_back(start - IndexOrigin(request, result));
}

Mpeg1AudioStreamParser::FrameVerdict Mpeg1AudioStreamParser::TakeBackCutFrame(
    const MpegStreamParseRequest& request, MpegStreamParseResult& result, std::uint64_t next,
    const HeldBytes& chunk, std::uint64_t& resumeAt) {
  // A frame cut short claims the bytes of the frame after it, and the
  // decoder, looking for a frame past its claimed end, passes over that
  // one: what it finds is a frame or two on, or a chance header in the
  // data. A whole frame's data almost never holds frames in a row. The
  // second frame of a pass is kept: the first begins frames in a row.
  if (!result.lastRevocable || result.frames < 3 || result.lastEnd - result.lastStart < 2)
    return FrameVerdict::Counted;
  std::uint64_t inside = 0;
  if (!FindFrameRun(result.lastStart + 1, result.lastEnd - result.lastStart - 1, inside,
                    RunOf::TheStream, chunk))
    return FrameVerdict::Counted;
  const std::uint64_t cutEnd = result.lastEnd;
  --result.frames;
  result.lastRevocable = false;
  result.lastStart = result.previousStart;
  result.lastEnd = result.previousEnd;
  result.padding = result.previousPadding;
  if (request.buildIndex) index_.pop_back();
  // Usually the frames from inside the cut one lead to the frame found
  // (the first header past its claimed end): they are counted from their
  // headers and the decoder goes on. Else the pass reads on from inside
  // it, as after a resynchronisation.
  std::uint64_t at = inside;
  MPEG::FrameHeader header;
  while (at < next && at < cutEnd && StreamHeaderAt(at, chunk, header)) at += header.frameBytes;
  resumeAt = inside;
  if (at != next) return FrameVerdict::Resume;
  for (at = inside; at < next; at += header.frameBytes) {
    // Read again only where the bytes were not in memory: a failure ends
    // the pass there.
    if (!StreamHeaderAt(at, chunk, header)) return FrameVerdict::Stop;
    const unsigned padding = header.layer == 1 ? header.paddingBit * 4 : header.paddingBit;
    if (CountFrame(request, result, at, header.frameBytes, header.bitRate, padding) ==
        FrameVerdict::Stop)
      return FrameVerdict::Stop;
  }
  return FrameVerdict::Ignored;
}

void Mpeg1AudioStreamParser::StartCounting(const MpegStreamParseRequest& request,
                                           MpegStreamParseResult& result) {
  if (request.buildIndex) index_.clear();
  result.frames = result.firstPosition = result.firstLength = 0;
  result.lastStart = result.lastEnd = result.largestGap = 0;
  result.endFound = false;
  if (request.resetStatistics) {
    result.smallest = result.largest = 0;
    result.padding = result.bitRate = 0;
    result.variableBitRate = false;
  }
}

bool Mpeg1AudioStreamParser::FindStreamAgain(std::uint64_t chance,
                                             const MpegStreamParseResult& result,
                                             const HeldBytes& chunk, std::uint64_t& next) {
  const std::uint64_t from = chance + 1;
  const std::uint64_t reach = result.lastEnd + kMostBytesBetweenFrames;
  return from < reach && FindFrameRun(from, reach - from, next, RunOf::TheStream, chunk);
}

bool Mpeg1AudioStreamParser::ParsePass(const MpegStreamParseRequest& request,
                                       MpegStreamParseResult& result) {
  if (!decoder_) return false;
  if (request.buildIndex && (request.offset != 0 || request.length < DataLength())) return false;
  const auto fail = [this, &request] {
    if (request.buildIndex) index_.clear();
    return false;
  };
  result.skip = 0;
  // Restarts and resynchronisations after junk share one budget.
  const std::uint64_t maxRestarts = std::max(kLeastRestarts, DataLength() / kBytesPerRestart);
  std::uint64_t restarts = 0;
  const std::uint64_t end =
      request.length > kNoLimit - request.offset ? kNoLimit : request.offset + request.length;
  for (;; ++restarts) {  // one round per (re)start
    if (restarts > maxRestarts) return fail();
    // What a pass found is forgotten before it looks for the stream again:
    // a pass that finds none has counted nothing.
    StartCounting(request, result);
    // Reading starts where frames follow one another: the decoder keeps
    // to the format of the first header it takes.
    std::uint64_t begin = 0;
    if (result.skip >= kMostBytesBeforeStream ||
        !FindFrameRun(request.offset + result.skip, kMostBytesBeforeStream - result.skip, begin,
                      request.resetStatistics ? RunOf::AnyStream : RunOf::TheStream))
      return fail();
    result.skip = begin - request.offset;
    decoder_->ResetDecoder(false);
    std::uint64_t base = begin;  // where the decoder's positions count from
    std::uint64_t at = begin;
    unsigned chunksWithoutFrame = 0;
    bool restart = false;
    bool stop = false;
    unsigned got = 0;
    while (!restart && !stop) {
      if (!ReadChunk(at, end, readBuffer_.data(), got)) {
        result.endFound = at >= std::min(end, DataLength());
        break;
      }
      const HeldBytes chunk{readBuffer_.data(), at, at + got};
      at += got;
      unsigned code = decoder_->SkipFrame(readBuffer_.data(), got);
      for (;;) {
        if (code == MPEG::kFailure) return fail();
        if (code == MPEG::kNeedMore) {
          stop = !request.buildIndex && result.frames >= request.maxFrames;
          // Stopped with every byte read, the pass knows the end too.
          if (stop) {
            result.endFound = at >= std::min(end, DataLength());
          } else if (result.frames == 0) {
            if (++chunksWithoutFrame >= kChunksWithoutFrame) return fail();
          } else if (at - result.lastEnd > kMostBytesBetweenFrames) {
            stop = result.endFound = true;  // nothing but junk after the last frame
          }
          break;
        }
        chunksWithoutFrame = 0;
        if (code == MPEG::kDone) {
          std::uint64_t next = 0;
          const FrameVerdict verdict = TakeFrame(request, result, base, chunk, next);
          if (verdict == FrameVerdict::Restart) {
            restart = true;
            break;
          }
          if (verdict == FrameVerdict::Stop) {
            stop = true;
            break;
          }
          if (verdict == FrameVerdict::Resync || verdict == FrameVerdict::Resume) {
            if (++restarts > maxRestarts) return fail();
            const std::uint64_t chance =
                base + static_cast<std::uint64_t>(decoder_->GetInfo()->framePosition);
            if (verdict == FrameVerdict::Resync && !FindStreamAgain(chance, result, chunk, next)) {
              stop = result.endFound = true;
              break;
            }
            decoder_->ResetDecoder(false);
            base = next;
            if (next >= chunk.start && next < chunk.end) {  // the rest of the chunk is in memory
              code = decoder_->SkipFrame(chunk.bytes + (next - chunk.start),
                                         static_cast<unsigned>(chunk.end - next));
              continue;
            }
            at = next;
            break;
          }
        }
        code = decoder_->SkipFrame(nullptr, 0);
      }
    }
    if (restart) continue;
    if (result.frames == 0) return fail();
    if (request.buildIndex) index_.push_back(result.lastEnd - IndexOrigin(request, result));
    return true;
  }
}

bool Mpeg1AudioStreamParser::Setup(Mpeg1StreamIndexUsage usage) {
  usage_ = usage;
  Cleanup();
  index_.clear();  // an index of an earlier analysis would be taken for this one's
  if (!reader_.IsFileOpened() || streamLength_ == 0 || !decoder_) return false;
  {
    const ReaderLock lock(reader_);
    std::uint64_t reached = 0;
    if (!reader_.SetFilePointer(streamOffset_, 0, reached)) return false;
  }
  decoder_->ResetDecoder(false);
  if (Analyze() && StartReading()) return true;
  Cleanup();
  index_.clear();
  return false;
}

bool Mpeg1AudioStreamParser::Analyze() {
  const bool always = usage_ == Mpeg1StreamIndexUsage::AlwaysIndex;
  MpegStreamParseResult result;
  MpegStreamParseRequest first;
  first.maxFrames = always ? kNoLimit : kSampleFrames;
  first.buildIndex = always;
  first.resetStatistics = true;
  if (!ParsePass(first, result)) return false;
  dataStart_ = result.skip + result.firstPosition;
  if (dataStart_ >= streamLength_) return false;
  // The first pass counted from the stream's start.
  result.lastStart -= std::min(result.lastStart, dataStart_);
  result.lastEnd -= std::min(result.lastEnd, dataStart_);
  // A pass of one frame saw no second length to set the statistics.
  if (result.smallest == 0) result.smallest = result.largest = result.firstLength;
  if (result.variableBitRate) return AnalyzeVaryingBitRate(result, always);
  if (always) return AnalyzeConstantBitRate(result, true);

  // Junk between frames would count as frames in a count from the data
  // length: the stream is indexed instead.
  const bool indexable = usage_ != Mpeg1StreamIndexUsage::NoIndex;
  const bool junkAtStart = result.largestGap != 0;
  const std::uint64_t length = DataLength();
  const std::uint64_t estimate = 2 * length / (result.smallest + result.largest);
  if (estimate <= kSampleFrames) {
    if (junkAtStart && indexable) return BuildIndex(result);
    return AnalyzeConstantBitRate(result, false);
  }
  // The last pass starts 100 smallest lengths before the end. An offset
  // estimated from the frame count would stand there or before it, except
  // when most frames are the larger length (padded 44.1 kHz streams): the
  // count from the mean of the two lengths is then too high by about 0.1%,
  // which on a stream of 40 minutes or more puts the offset past the end;
  // the pass would read nothing and an index of every frame would follow.
  // (estimate > 100 means the stream holds more than 100 smallest lengths.)
  const std::uint64_t b = length - kSampleFrames * result.smallest;
  MpegStreamParseRequest last;
  last.offset = b;
  last.length = length > b ? length - b : 0;
  last.maxFrames = kSampleFrames;
  // A pass that starts among bytes after the stream (a tag, a padded data
  // chunk) finds no frames there: the end is found by indexing.
  if (!ParsePass(last, result)) {
    if (result.frames != 0 || !indexable) return false;
    return BuildIndex(result);
  }
  if (result.variableBitRate) return AnalyzeVaryingBitRate(result, false);
  if (indexable && (junkAtStart || result.largestGap != 0 || !EndsWhereCounted(result)))
    return BuildIndex(result);
  return AnalyzeConstantBitRate(result, false);
}

bool Mpeg1AudioStreamParser::BuildIndex(MpegStreamParseResult& result) {
  MpegStreamParseRequest whole;
  whole.length = DataLength();
  whole.buildIndex = true;
  if (!ParsePass(whole, result)) return false;
  if (result.variableBitRate) return AnalyzeVaryingBitRate(result, true);
  return AnalyzeConstantBitRate(result, true);
}

bool Mpeg1AudioStreamParser::EndsWhereCounted(const MpegStreamParseResult& result) const {
  // A pass that stopped short of the end tells nothing of it.
  if (!result.endFound) return true;
  if (result.smallest == result.largest) return result.lastEnd % result.smallest == 0;
  const std::uint64_t bytesPerFrameAt1000Hz = std::uint64_t{frameSamples_} * bitRate_ / 8;
  if (bytesPerFrameAt1000Hz == 0) return true;  // refused when counted
  const std::uint64_t frames = (result.lastEnd + 1) * sampleRate_ / (1000 * bytesPerFrameAt1000Hz);
  if (frames == 0) return false;
  // The padding keeps every frame's start within a byte of its share of
  // the bit rate.
  const std::uint64_t share = (frames - 1) * frameSamples_ * bitRate_ * 1000 / sampleRate_ / 8;
  return result.lastStart + 1 >= share && result.lastStart <= share + 1;
}

bool Mpeg1AudioStreamParser::AnalyzeConstantBitRate(MpegStreamParseResult& result,
                                                    bool indexBuilt) {
  // Only a pass that found the end knows where the last frame ends.
  if (result.endFound && result.lastEnd != 0 && result.lastEnd < DataLength())
    streamLength_ = dataStart_ + result.lastEnd;
  if (result.smallest < result.largest)
    frameSizeMode_ = kLengthsDiffer;
  else
    frameSizeMode_ = result.padding != 0 ? kOneLengthPadded : kOneLength;
  frameSize_ = static_cast<unsigned>(result.smallest);
  smallestFrame_ = result.smallest;
  if (indexBuilt) return FinishFromIndex();
  const std::uint64_t length = DataLength();
  if (frameSizeMode_ == kLengthsDiffer) {
    const std::uint64_t bytesPerFrameAt1000Hz = std::uint64_t{frameSamples_} * bitRate_ / 8;
    if (bytesPerFrameAt1000Hz == 0) return false;
    frames_ = (length + 1) * sampleRate_ / (1000 * bytesPerFrameAt1000Hz);
  } else {
    frames_ = length / frameSize_;
  }
  samples_ = frames_ * frameSamples_;
  return true;
}

bool Mpeg1AudioStreamParser::AnalyzeVaryingBitRate(MpegStreamParseResult& result, bool indexBuilt) {
  if (usage_ == Mpeg1StreamIndexUsage::NoIndex) return false;
  frameSizeMode_ = kBitRateVaries;
  bitRate_ = 1;
  frameSize_ = 1;
  if (!indexBuilt) {
    MpegStreamParseRequest whole;
    whole.length = DataLength();
    whole.buildIndex = true;
    if (!ParsePass(whole, result)) return false;
  }
  smallestFrame_ = result.smallest;
  return FinishFromIndex();
}

bool Mpeg1AudioStreamParser::FinishFromIndex() {
  if (index_.empty()) return false;
  frames_ = index_.size() - 1;
  samples_ = frames_ * frameSamples_;
  if (index_.back() < DataLength()) streamLength_ = dataStart_ + index_.back();
  return true;
}

bool Mpeg1AudioStreamParser::StartReading() {
  if (dataStart_ >= streamLength_ || !reader_.IsFileOpened()) return false;
  {
    const ReaderLock lock(reader_);
    std::uint64_t reached = 0;
    if (!reader_.SetFilePointer(streamOffset_ + dataStart_, 0, reached)) return false;
  }
  format_ = std::make_shared<AudioFormat>(codecType_, sampleRate_, channels_, parameters_);
  MoveTo(0, IndexInUse() ? index_.front() : 0);
  return true;
}

void Mpeg1AudioStreamParser::MoveTo(std::uint64_t frame, std::uint64_t offset) {
  currentFrame_ = frame;
  chunkStart_ = chunkEnd_ = decoderBase_ = offset;
  readPosition_ = 0;
  feed_ = nullptr;
  feedBytes_ = 0;
  error_ = false;
  decoder_->ResetDecoder(false);
}

bool Mpeg1AudioStreamParser::CalculateStreamOffset(std::uint64_t frame,
                                                   std::uint64_t& offset) const {
  if (IndexInUse()) {
    offset = index_[frame];
    return true;
  }
  switch (frameSizeMode_) {
    case kLengthsDiffer: {
      const std::uint64_t estimate = frame * frameSamples_ * bitRate_ * 1000 / sampleRate_ / 8;
      const std::uint64_t margin = std::min<std::uint64_t>(frameSize_ / 2, 100);
      offset = estimate > margin ? estimate - margin : 0;
      return true;
    }
    case kOneLengthPadded:
    case kOneLength:
      offset = frame * frameSize_;
      return true;
    default:
      return false;
  }
}

bool Mpeg1AudioStreamParser::FindFrameRun(std::uint64_t from, std::uint64_t span,
                                          std::uint64_t& found, RunOf of,
                                          const HeldBytes& inMemory) {
  const std::uint64_t length = DataLength();
  if (from >= length) return false;
  const std::uint64_t last = from + std::min(span, length - from);  // no header from here on
  const auto runAt = [&](const unsigned char* bytes, std::size_t size, std::uint64_t at) {
    const MPEG::FrameRun run =
        MPEG::FrameRunAt(bytes, size, length - at, kRunFrames, kMostTailBytes);
    if (run == MPEG::FrameRun::Begins && !OfTheStream(bytes, of)) return MPEG::FrameRun::DoesNot;
    return run;
  };
  // The candidates the bytes in memory decide about need no read.
  if (inMemory.bytes != nullptr && from >= inMemory.start && from < inMemory.end) {
    while (from < inMemory.end) {
      const unsigned char* bytes = inMemory.bytes + (from - inMemory.start);
      const void* sync = std::memchr(bytes, 0xFF, inMemory.end - from);
      from =
          sync == nullptr
              ? inMemory.end
              : from + static_cast<std::uint64_t>(static_cast<const unsigned char*>(sync) - bytes);
      if (from >= last) return false;
      if (from == inMemory.end) break;
      const unsigned char* candidate = inMemory.bytes + (from - inMemory.start);
      const MPEG::FrameRun run =
          runAt(candidate, static_cast<std::size_t>(inMemory.end - from), from);
      if (run == MPEG::FrameRun::Begins) {
        found = from;
        return true;
      }
      if (run == MPEG::FrameRun::NeedMore) break;
      ++from;
    }
    if (from >= last) return false;
  }
  // The bytes that decide about the last candidate (a single one when a
  // frame is checked) are all that is read past it.
  const std::uint64_t needed = last + kRunBytes;
  unsigned char* const window = runWindow_.data();
  const auto capacity = static_cast<unsigned>(runWindow_.size());
  std::uint64_t base = from;  // the data position of window[0]
  unsigned held = 0;
  unsigned at = 0;  // the next candidate in the window
  for (;;) {
    // Candidates until one needs bytes the window does not hold yet.
    while (at < held) {
      const void* sync = std::memchr(window + at, 0xFF, held - at);
      at = sync == nullptr
               ? held
               : static_cast<unsigned>(static_cast<const unsigned char*>(sync) - window);
      if (base + at >= last) return false;
      if (at == held) break;
      const MPEG::FrameRun run = runAt(window + at, held - at, base + at);
      if (run == MPEG::FrameRun::Begins) {
        found = base + at;
        return true;
      }
      if (run == MPEG::FrameRun::NeedMore) break;
      ++at;
    }
    // A full window drops the bytes before the candidate, which then
    // holds fewer than kRunBytes.
    if (held == capacity) {
      std::memmove(window, window + at, held - at);
      base += at;
      held -= at;
      at = 0;
    }
    unsigned got = 0;
    if (!ReadChunk(base + held, std::min(base + capacity, needed), window + held, got))
      return false;
    held += got;
  }
}

bool Mpeg1AudioStreamParser::FindFrameBoundary(std::uint64_t& offset) {
  // The frame sought begins within about a frame of the estimate; eight
  // frames (at least a chunk) leave room for a run of three after it.
  const std::uint64_t span = std::max<std::uint64_t>(8 * std::uint64_t{frameSize_}, kChunkBytes);
  // Frames of another channel count in a stream counted from its length
  // are handed out silent in its own: a seek may land on them.
  return FindFrameRun(offset, span, offset, RunOf::TheStreamsFormat);
}

bool Mpeg1AudioStreamParser::SetSamplePos(SampleCounter position) {
  if (!Described()) return false;
  const auto s = static_cast<std::uint64_t>(std::max<SampleCounter>(position, 0));
  const std::uint64_t frame = std::min(s, samples_) / frameSamples_;
  // After an error the read state is unknown: even the current frame is
  // found anew.
  if (frame == currentFrame_ && !error_) return true;
  if (frame >= frames_) {
    MoveTo(frames_, IndexInUse() ? index_[frames_] : DataLength());  // the end
    return true;
  }
  std::uint64_t offset = 0;
  if (!CalculateStreamOffset(frame, offset) || offset > DataLength()) return false;
  // The first frame stands at the data start, which the analysis found.
  // The search reads apart from the frames: on failure nothing changed.
  if (!IndexInUse() && frame != 0 && !FindFrameBoundary(offset)) return false;
  MoveTo(frame, offset);
  return true;
}

AudioBufferPtr Mpeg1AudioStreamParser::GetMpegAudioFrame() {
  if (!Described() || error_) return {};
  return IndexInUse() ? GetMpegAudioFrameViaIndex() : GetMpegAudioFrameViaScanner();
}

AudioBufferPtr Mpeg1AudioStreamParser::GetMpegAudioFrameViaIndex() {
  const std::uint64_t k = currentFrame_;
  if (k + 1 >= index_.size()) return {};
  currentFrame_ = k + 1;
  // Junk between two frames (that the analysis passed over) stays out:
  // the decoder would take a chance header in it for one more frame.
  const std::uint64_t span = index_[k + 1] - index_[k];
  const auto bytes = static_cast<unsigned>(std::min<std::uint64_t>(span, kLargestFrameBytes));
  AudioBufferPtr buffer = AudioBuffer::Allocate(format_, bytes);
  bool filled = buffer != nullptr;
  unsigned char* to = filled ? buffer->GetMemoryPtr() : nullptr;
  unsigned missing = bytes;
  while (filled && missing != 0) {
    const auto held = static_cast<unsigned>(chunkEnd_ - chunkStart_ - readPosition_);
    const unsigned take = std::min(held, missing);
    std::memcpy(to, readBuffer_.data() + readPosition_, take);
    to += take;
    readPosition_ += take;
    missing -= take;
    if (missing != 0) filled = LoadNextChunk();
  }
  if (!filled || span > bytes) {
    // The next frame is read from where it begins.
    chunkStart_ = chunkEnd_ = index_[k + 1];
    readPosition_ = 0;
  }
  if (!filled) return {};  // the frame is passed
  MPEG::FrameHeader header;
  if (bytes >= 4 && MPEG::ParseFrameHeader(buffer->GetMemoryPtr(), header) &&
      header.frameBytes < bytes && !buffer->SetDataBufferSize(header.frameBytes, false))
    return {};
  buffer->SetAudioPositionCounter(static_cast<SampleCounter>(k * frameSamples_));
  return buffer;
}

void Mpeg1AudioStreamParser::Silence(AudioBuffer& frame) const {
  unsigned char* bytes = frame.GetMemoryPtr();
  const unsigned length = frame.GetDataSize();
  if (length < 4) return;
  bytes[1] |= 1;  // no CRC
  const unsigned mode = channels_ == 1 ? 3 : 0;
  bytes[3] = static_cast<unsigned char>((mode << 6) | (bytes[3] & 0x0F));
  // Layer II: no bits allocated; layer III: no main data and no spectrum.
  std::memset(bytes + 4, 0, length - 4);
}

AudioBufferPtr Mpeg1AudioStreamParser::GetMpegAudioFrameViaScanner() {
  AudioBufferPtr frame = AudioBuffer::Allocate(format_, frameSize_ + 1);
  if (!frame) return {};
  unsigned kept = 0;  // bytes of earlier chunks that may begin the frame
  for (;;) {
    const unsigned code = decoder_->SkipFrame(feed_, feedBytes_);
    feed_ = nullptr;
    feedBytes_ = 0;
    if (code == MPEG::kMoreFollows) continue;
    if (code == MPEG::kDone) break;
    if (code != MPEG::kNeedMore) return ScannerError();
    const auto rest = static_cast<unsigned>(chunkEnd_ - chunkStart_ - readPosition_);
    // Junk before a frame never needs more than a frame's bytes kept.
    const unsigned keep = std::min(kept + rest, kLargestFrameBytes);
    if (!frame->SetDataBufferSize(std::max(keep, frameSize_ + 1), false)) return ScannerError();
    unsigned char* bytes = frame->GetMemoryPtr();
    const unsigned fromKept = keep > rest ? keep - rest : 0;
    std::memmove(bytes, bytes + (kept - fromKept), fromKept);
    std::memcpy(bytes + fromKept, readBuffer_.data() + readPosition_ + (rest - (keep - fromKept)),
                keep - fromKept);
    kept = keep;
    readPosition_ += rest;
    if (!LoadNextChunk()) return {};
    feed_ = readBuffer_.data();
    feedBytes_ = static_cast<unsigned>(chunkEnd_ - chunkStart_);
  }
  const MPEG::StreamInfo& info = *decoder_->GetInfo();
  const std::uint64_t f = decoderBase_ + static_cast<std::uint64_t>(info.framePosition);
  const unsigned length = info.frameSize;
  const bool otherChannels = info.channels != channels_;
  const std::uint64_t c = chunkStart_ + readPosition_;
  if (f >= c) {
    if (f > chunkEnd_) return ScannerError();
    kept = 0;
    readPosition_ += static_cast<unsigned>(f - c);
  } else {
    const std::uint64_t begun = c - f;  // the frame's bytes among the kept ones
    if (kept == 0 || begun > kept || begun > length) return ScannerError();
    unsigned char* bytes = frame->GetMemoryPtr();
    std::memmove(bytes, bytes + (kept - begun), static_cast<std::size_t>(begun));
    kept = static_cast<unsigned>(begun);
  }
  if (!frame->SetDataBufferSize(length, false)) return ScannerError();
  unsigned char* to = frame->GetMemoryPtr() + kept;
  unsigned missing = length - kept;
  for (int loads = 0; missing != 0; ++loads) {
    const auto held = static_cast<unsigned>(chunkEnd_ - chunkStart_ - readPosition_);
    const unsigned take = std::min(held, missing);
    std::memcpy(to, readBuffer_.data() + readPosition_, take);
    to += take;
    readPosition_ += take;
    missing -= take;
    if (missing == 0) break;
    if (loads == 1 || !LoadNextChunk()) return ScannerError();
    // The decoder has not seen this chunk yet.
    feed_ = readBuffer_.data();
    feedBytes_ = static_cast<unsigned>(chunkEnd_ - chunkStart_);
  }
  if (otherChannels) Silence(*frame);
  frame->SetAudioPositionCounter(static_cast<SampleCounter>(currentFrame_ * frameSamples_));
  ++currentFrame_;
  return frame;
}

}  // namespace

std::shared_ptr<IMpeg1AudioStreamParser> CreateMpeg1AudioStreamParser(IAbstractFileReader* reader,
                                                                      std::uint64_t offset,
                                                                      std::uint64_t length) {
  return CreateMpeg1AudioStreamParser(reader, offset, length, MPEG::Decoder::Create(nullptr));
}

std::shared_ptr<IMpeg1AudioStreamParser> CreateMpeg1AudioStreamParser(
    IAbstractFileReader* reader, std::uint64_t offset, std::uint64_t length,
    std::unique_ptr<MPEG::Decoder> decoder) {
  if (reader == nullptr) return {};
  return std::make_shared<Mpeg1AudioStreamParser>(*reader, offset, length, std::move(decoder));
}

}  // namespace media
