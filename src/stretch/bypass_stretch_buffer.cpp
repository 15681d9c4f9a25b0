/*
 * Passes audio unchanged from a pushing to a pulling thread through one ring of interleaved
 * floats, held near a target delay. Pushes go through BeforePushData, which may refuse the block,
 * put silence ahead of it or trim the ring. Pulls go through TakeInterleaved, which serves a whole
 * block or nothing; one that comes up short empties the ring, and the next push restores the
 * delay. mutex_ covers the ring, while refusals and overflows are noted in an Outcome and logged
 * once it is released. pushWork_ is filled outside the lock, so pushes must come one at a time.
 */
#include "stretch/bypass_stretch_buffer.h"

#include <algorithm>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/thread/priority_inheritance.h"
#include "base/thread/realtime_notes.h"
#include "dsp/convert/layout_convert.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_codec_type.h"
#include "stretch/internal/blocks.h"
#include "stretch/internal/stats_text.h"
#include "stretch/rtp_metrics_labels.h"

namespace Media {

namespace {

// Frames of `ms` milliseconds at `rate`, in 64 bits so that no product
// wraps.
media::SampleCounter FramesOfMs(std::uint32_t ms, std::uint32_t rate) {
  // Part frames are cut off: 5 ms at 44100 Hz gives 220 frames, not 220.5.
  return media::SampleCounter(std::uint64_t(ms) * rate / 1000);
}

// Native 32-bit floats that lie interleaved in the block's memory.
bool IsInterleavedFloat(const media::AudioBuffer& buffer) {
  const media::AudioCodecType type = buffer.GetAudioCodecType();
  return type == media::AudioCodecType::PCM32Float ||
         (type == media::AudioCodecType::PCM32FloatP && buffer.GetNumChannels() == 1);
}

}  // namespace

BypassStretchBuffer::BypassStretchBuffer(metrics::Registry& registry, const metrics::Labels& labels,
                                         const BypassStretchBufferInfo& info)
    : log_(ProcessDebugLog()),
      name_(info.name + L".Bypass"),
      logEnabled_(info.logEnabled),
      logExtraEnabled_(info.logExtraEnabled),
      logIoRatioEnabled_(info.logIoRatioEnabled),
      rate_(info.sampleRate),
      channels_(info.channels),
      targetFrames_(FramesOfMs(info.targetDelayMs, info.sampleRate)),
      capacityFrames_(FramesOfMs(info.bufferSizeMs, info.sampleRate)),
      registry_(registry) {
  // Before any other thread sees the buffer.
  os::InheritPriority(mutex_);
  fillFamily_ = &registry_.Add<metrics::CustomFamily<metrics::ValueStat<double>>>(
      "buffer_size", "Stretch buffer size statistics (ms)", labels);
  if (logEnabled_) Log(L": Creating BP stretch buffer ", 5);
  // Kept in 64 bits so that the test against kMaxFloats comes before the cast to unsigned; a
  // wrapped product could otherwise pass as a small size.
  const std::uint64_t capacityFloats = std::uint64_t(capacityFrames_) * channels_;
  const std::size_t workFloats =
      std::size_t(detail::WorkBlockFrames(rate_, info.packetFrames, capacityFrames_)) * channels_;
  bool ringMade = false;
  {
    os::MutexLock lock(mutex_);
    // Zero pages: the ring and its pre-fill of silence are resident only
    // once audio is written over them. A ring that cannot be had refuses
    // every push and pull, as one of no capacity.
    ringMade =
        capacityFloats <= detail::kMaxFloats && ring_.EnsureMemorySize(unsigned(capacityFloats));
    fillStat_ = &fillFamily_->Add({metrics::LabelBufferSize});
    pushWork_.assign(workFloats, 0.0f);
    pullWork_.assign(workFloats, 0.0f);
    planarPullWork_.assign(workFloats, 0.0f);
    FillBufferToTheMiddle();
  }
  ringHad_ = ringMade;
  if (!ringMade) Log(L": Cannot have the memory of the ring", 0);
}

BypassStretchBuffer::~BypassStretchBuffer() = default;

// On the DMA thread the record is a realtime note: formatted and written
// by the notes' writer.
void BypassStretchBuffer::Log(std::wstring_view text, int level) const {
  os::WriteNote(log_.get(), level, name_, text);
}

std::uint32_t BypassStretchBuffer::CapacityFrames() const {
  return channels_ == 0 ? 0 : ring_.GetMemorySize() / channels_;
}

// Tops the ring up to the target delay, which need not be half of its size. For a target of 480
// stereo frames want is 960 floats; with 200 held, 760 zeros are added behind them. The caller
// holds mutex_.
void BypassStretchBuffer::FillBufferToTheMiddle() {
  const auto want = unsigned(targetFrames_ * channels_);
  if (ring_.GetFill() >= want) return;
  const unsigned missing = want - ring_.GetFill();
  if (ring_.GetFreeSpace() < missing) (void)ring_.EnsureMemorySize(want);
  // Memory never written holds the zeros already: a new buffer's pre-fill
  // costs nothing however long its delay.
  (void)ring_.WriteZeros(missing);
}

// Cuts to the target delay, whatever the ring's size: 1500 frames held with a target of 480 lose
// 1020.
void BypassStretchBuffer::HalveBuffer() {
  const auto keep = unsigned(targetFrames_ * channels_);
  if (ring_.GetFill() > keep) (void)ring_.Drop(ring_.GetFill() - keep);
}

// The result tells whether the block may be stored; *ok tells whether the stream ran on unbroken.
// A push into an empty ring, or one that overflows, is therefore admitted and still reported to
// the caller as false. mutex_ must be held, so anything to be logged waits in outcome.
bool BypassStretchBuffer::BeforePushData(const media::SampleCounter& frames, bool* ok,
                                         Outcome& outcome) {
  *ok = true;
  if (frames > targetFrames_) {
    outcome.refused = true;
    outcome.capacity = CapacityFrames();
    *ok = false;
    return false;
  }
  // Silence goes in ahead of the block to restore the delay: with a target of 480, a push of 240
  // into an empty ring leaves 720 frames. This comes before the space check, so that the silence
  // counts as used.
  if (ring_.GetFill() == 0) {
    FillBufferToTheMiddle();
    *ok = false;
  }
  const unsigned freeFrames = channels_ == 0 ? 0 : ring_.GetFreeSpace() / channels_;
  // Audio already held is trimmed to make room: a ring of 960 frames holding 800 has 160 free, so
  // a push of 240 cuts it to a target of 480 and then leaves 720.
  if (frames > media::SampleCounter(freeFrames)) {
    HalveBuffer();
    *ok = false;
    outcome.overflow = true;
  }
  return true;
}

void BypassStretchBuffer::LogPush(const media::SampleCounter& frames,
                                  const Outcome& outcome) const {
  if (outcome.refused && log_)
    log_->LogRecord(wstring_format(L"%ls: Trying to push %d samples with max capacity of %d "
                                   L"samples.",
                                   name_.c_str(), int(frames), int(outcome.capacity)),
                    0);
  if (outcome.overflow && logEnabled_) Log(L": Total overflow", 0);
}

namespace {

// Called when the note is written out, not when it is recorded, so it can use only what the note
// carries: the frames asked for in numbers[0] and the capacity in numbers[1], as LogPull sets
// them.
void FormatRefusedPull(const os::RealtimeNote& note, std::wstring& out) {
  out = wstring_format(L"%ls: Trying to pull %d samples with max capacity of %d samples.",
                       note.text, int(note.numbers[0]), int(note.numbers[1]));
}

}  // namespace

// The pulling thread is the DMA thread: the record is a realtime note there.
void BypassStretchBuffer::LogPull(const media::SampleCounter& frames,
                                  const Outcome& outcome) const {
  if (!outcome.refused || !log_) return;
  os::RealtimeNote note;
  note.format = &FormatRefusedPull;
  note.level = 0;
  note.SetText(name_);
  note.numbers[0] = frames;
  note.numbers[1] = outcome.capacity;
  os::WriteNote(log_.get(), note);
}

void BypassStretchBuffer::Store(const float* src, unsigned int frames) {
  const unsigned floats = frames * channels_;
  // Memory that cannot be had loses the block.
  if (ring_.GetFreeSpace() < floats) (void)ring_.EnsureMemorySize(ring_.GetFill() + floats);
  (void)ring_.Write(src, floats);
}

bool BypassStretchBuffer::PushInterleaved(const float* src, media::SampleCounter frames) {
  bool ok = true;
  bool admitted = false;
  Outcome outcome;
  TFifoBuffer<float>::Drained drained;  // released after the lock
  {
    os::MutexLock lock(mutex_);
    drained = ring_.TakeDrained();
    admitted = BeforePushData(frames, &ok, outcome);
    if (admitted) Store(src, unsigned(frames));
  }
  LogPush(frames, outcome);
  return admitted && ok;
}

bool BypassStretchBuffer::PushData(const float* src, const media::SampleCounter& frames) {
  if (src == nullptr || frames <= 0) return false;
  // A block the admission refuses (logging it) needs no conversion first.
  if (channels_ == 1 || frames > targetFrames_) return PushInterleaved(src, frames);
  const std::size_t floats = std::size_t(frames) * channels_;
  if (pushWork_.size() < floats) pushWork_.resize(floats);
  dsp::CopyConvertPlanarToInterleaved(pushWork_.data(), src, unsigned(frames), channels_);
  return PushInterleaved(pushWork_.data(), frames);
}

bool BypassStretchBuffer::PushData(const StretchBufferProducer& producer,
                                   const media::SampleCounter& frames) {
  if (!producer || frames <= 0) return false;
  bool ok = true;
  Outcome outcome;
  TFifoBuffer<float>::Drained drained;  // released after the lock
  const bool stored = PushProduced(producer, frames, &ok, outcome, drained);
  LogPush(frames, outcome);
  return stored && ok;
}

// The producer writes straight into the ring while mutex_ is held: it must be quick, as pulls wait
// for it, and a call from it into this buffer would try to take mutex_ again. drained belongs to
// the caller so that it is released after this lock.
bool BypassStretchBuffer::PushProduced(const StretchBufferProducer& producer,
                                       const media::SampleCounter& frames, bool* ok,
                                       Outcome& outcome, TFifoBuffer<float>::Drained& drained) {
  os::MutexLock lock(mutex_);
  drained = ring_.TakeDrained();
  if (!BeforePushData(frames, ok, outcome)) return false;
  const unsigned floats = unsigned(frames) * channels_;
  if (ring_.GetFreeSpace() < floats) (void)ring_.EnsureMemorySize(ring_.GetFill() + floats);
  float *first = nullptr, *second = nullptr;
  unsigned firstCount = 0, secondCount = 0;
  if (!ring_.PeekWrite(floats, first, firstCount, second, secondCount)) return false;
  // A block that runs over the ring's end comes in two parts. With 100 floats left before the end,
  // 240 stereo frames are asked for as 50 at offset 0 and 190 at offset 50.
  const media::SampleCounter firstFrames = channels_ == 0 ? 0 : firstCount / channels_;
  producer(first, firstFrames, 0, dsp::AudioChannelPlacement::Interleaved, std::nullopt);
  if (secondCount != 0)
    producer(second, frames - firstFrames, firstFrames, dsp::AudioChannelPlacement::Interleaved,
             std::nullopt);
  (void)ring_.CommitWrite(floats);  // fits: just peeked
  return true;
}

bool BypassStretchBuffer::PushData(const media::AudioBuffer& buffer) {
  const media::SampleCounter frames = detail::StreamFramesOf(buffer, channels_);
  if (frames == 0) return false;
  if (IsInterleavedFloat(buffer))
    return PushInterleaved(reinterpret_cast<const float*>(buffer.GetMemoryPtr()), frames);
  const std::size_t floats = std::size_t(frames) * channels_;
  if (pushWork_.size() < floats) pushWork_.resize(floats);
  // A block that was converted only in part is not pushed at all.
  if (buffer.CopyAudioFromBufferToMemory(pushWork_.data(), channels_, false) != frames)
    return false;
  return PushInterleaved(pushWork_.data(), frames);
}

void BypassStretchBuffer::UpdateBufSizeStat(const media::SampleCounter& frames) {
  // Whole frames per millisecond: 48 at 48000 Hz, 44 at 44100. Below 1000 Hz it is 0, and the
  // return avoids dividing by it.
  const media::SampleCounter perMs = rate_ / 1000;
  if (perMs == 0 || fillStat_ == nullptr) return;
  statisticsPeriodMs_ += double(frames / perMs);
  // With pulls of 10 ms the sum passes 1000 on the 101st, which clears the statistics and then
  // counts as the first value of the new period.
  if (statisticsPeriodMs_ > 1000.0) {
    statisticsPeriodMs_ = 0.0;
    fillStat_->Clear();
  }
  fillStat_->Observe(detail::FramesToMs(ring_.GetFill() / channels_, rate_));
}

// Serves the whole block or none of it, with mutex_ held; dst is written only when the answer is
// Served. A request beyond the ring's memory leaves the ring as it is.
BypassStretchBuffer::Take BypassStretchBuffer::TakeInterleaved(float* dst,
                                                               media::SampleCounter frames,
                                                               Outcome& outcome) {
  const std::uint64_t need = std::uint64_t(frames) * channels_;
  if (need > ring_.GetMemorySize()) {
    outcome.refused = true;
    outcome.capacity = CapacityFrames();
    return Take::Refused;
  }
  // The remainder is thrown away so that the next push finds an empty ring and rebuilds the delay.
  // With 100 frames held, a pull of 240 drops the 100.
  if (need > ring_.GetFill()) {
    (void)ring_.Drop(ring_.GetFill());
    return Take::Underflow;
  }
  (void)ring_.Read(dst, unsigned(need));  // held: just checked
  UpdateBufSizeStat(frames);
  return Take::Served;
}

bool BypassStretchBuffer::PullData(media::AudioBuffer& buffer) {
  const media::SampleCounter frames = detail::StreamFramesOf(buffer, channels_);
  if (frames == 0) return false;
  Outcome outcome;
  const bool served = PullInto(buffer, frames, outcome);
  LogPull(frames, outcome);
  return served;
}

bool BypassStretchBuffer::PullInto(media::AudioBuffer& buffer, media::SampleCounter frames,
                                   Outcome& outcome) {
  os::MutexLock lock(mutex_);
  const bool direct = IsInterleavedFloat(buffer);
  const std::size_t floats = std::size_t(frames) * channels_;
  // A pull the ring could never serve is refused before the work array
  // grows for it: the pulling thread allocates nothing for a refusal.
  const bool servable = floats <= ring_.GetMemorySize();
  if (!direct && servable && pullWork_.size() < floats) pullWork_.resize(floats);
  // For an unservable pull dst is only a placeholder: TakeInterleaved refuses before it writes.
  float* const dst =
      direct || !servable ? reinterpret_cast<float*>(buffer.GetMemoryPtr()) : pullWork_.data();
  switch (TakeInterleaved(dst, frames, outcome)) {
    case Take::Refused:
      // A refusal leaves the caller's buffer as it was, whereas an underflow silences it.
      return false;
    case Take::Underflow:
      buffer.ClearAudioChannels(0xFFFFFFFFu);
      return false;
    case Take::Served:
      break;
  }
  if (!direct) buffer.CopyAudioFromMemoryToBuffer(pullWork_.data(), frames, channels_, false);
  return true;
}

bool BypassStretchBuffer::PullData(float* dst, const media::SampleCounter& frames) {
  if (dst == nullptr || frames <= 0 || channels_ == 0) return false;
  const std::size_t floats = std::size_t(frames) * channels_;
  Take taken = Take::Refused;
  Outcome outcome;
  {
    os::MutexLock lock(mutex_);
    // A pull the ring could never serve is refused before the work array
    // grows for it: the pulling thread allocates nothing for a refusal.
    if (floats <= ring_.GetMemorySize() && planarPullWork_.size() < floats)
      planarPullWork_.resize(floats);
    // The array may already be large enough where the ring is not; TakeInterleaved then refuses by
    // itself. Otherwise the same outcome is set here.
    if (floats <= planarPullWork_.size())
      taken = TakeInterleaved(planarPullWork_.data(), frames, outcome);
    else
      outcome = Outcome{true, CapacityFrames()};
  }
  LogPull(frames, outcome);
  // What could not be served is silence.
  if (taken != Take::Served) {
    std::fill_n(dst, floats, 0.0f);
  } else {
    // The work array is read after the lock is gone, so only one thread at a time may make planar
    // pulls.
    dsp::CopyConvertInterleavedToPlanar(dst, planarPullWork_.data(), unsigned(frames), channels_);
  }
  if (taken != Take::Served && logEnabled_) Log(L": Total underflow", 0);
  return taken == Take::Served;
}

// Counts frames, not floats, and includes silence put in by FillBufferToTheMiddle.
media::SampleCounter BypassStretchBuffer::GetNumElems() const {
  os::MutexLock lock(mutex_);
  return channels_ == 0 ? 0 : ring_.GetFill() / channels_;
}

void BypassStretchBuffer::SetBufferEventCallback(const StretchBufEventCallback& callback) {
  os::MutexLock lock(mutex_);
  eventCallback_ = callback;
}

void BypassStretchBuffer::SetBufferLogCallback(const StretchBufLogCallback& callback) {
  os::MutexLock lock(mutex_);
  logCallback_ = callback;
}

}  // namespace Media
