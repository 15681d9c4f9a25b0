#include "stretch/soxr_stretch_buffer.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/thread/priority_inheritance.h"
#include "base/thread/realtime_notes.h"
#include "base/time/hrt.h"
#include "dsp/convert/layout_convert.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_codec_type.h"
#include "stretch/internal/blocks.h"
#include "stretch/internal/stats_text.h"
#include "stretch/soxr_stretch_buffer_on_pull.h"
#include "stretch/soxr_stretch_buffer_on_push.h"

namespace Media {

namespace {

// Native 32-bit float samples, and whether they lie planar.
bool IsNativeFloat(media::AudioCodecType type, bool& planar) {
  planar = type == media::AudioCodecType::PCM32FloatP;
  return planar || type == media::AudioCodecType::PCM32Float;
}

}  // namespace

std::wstring SoxrStretchBuffer::WorkingStateToStr(EWorkingState state) {
  switch (state) {
    case Warming:
      return L"Warming";
    case Ready:
      return L"Ready";
    case Error:
      return L"Error";
  }
  return {};
}

std::shared_ptr<SoxrStretchBuffer> SoxrStretchBuffer::Create(
    metrics::Registry& registry, const metrics::Labels& labels, const std::wstring& name,
    const Network::StretchBufferContext& context) {
  std::shared_ptr<SoxrStretchBuffer> buffer;
  if (context.ResampleOnPull)
    buffer = std::make_shared<SoxrStretchBufferOnPull>(registry, labels, name);
  else
    buffer = std::make_shared<SoxrStretchBufferOnPush>(registry, labels, name);
  try {
    // A failed Init leaves a buffer that refuses every call; the owner
    // counts those refusals. Its record logs the reason when dropped.
    const ErrInfo result = buffer->Init(context);
  } catch (const std::exception& e) {
    detail::LogException((name + L".Soxr: Cannot register the metrics: %ls").c_str(), e);
    return nullptr;
  }
  return buffer;
}

SoxrStretchBuffer::SoxrStretchBuffer(metrics::Registry& registry, const metrics::Labels& labels,
                                     const std::wstring& name)
    : name_(name),
      log_(ProcessDebugLog()),
      logPrefix_(name + L".Soxr"),
      labels_(labels),
      registry_(registry) {
  // Before any other thread sees the buffer.
  os::InheritPriority(mutex_);
}

SoxrStretchBuffer::~SoxrStretchBuffer() = default;

// On the DMA thread (pulling, or pushing through the pull-side resampler)
// the record is a realtime note: formatted and written by the notes' writer.
void SoxrStretchBuffer::Log(std::wstring_view text, int level) const {
  os::WriteNote(log_.get(), level, logPrefix_, text);
}

SoxrStretchBuffer::BufferLock::BufferLock(const SoxrStretchBuffer& buffer) : buffer_(buffer) {
  buffer_.mutex_.Lock();
}

SoxrStretchBuffer::BufferLock::~BufferLock() {
  if (held_) Unlock();
}

void SoxrStretchBuffer::BufferLock::Unlock() {
  const Notes notes = buffer_.TakeNotes();
  buffer_.mutex_.Unlock();
  held_ = false;
  buffer_.WriteNotes(notes);
}

void SoxrStretchBuffer::BufferLock::Lock() {
  buffer_.mutex_.Lock();
  held_ = true;
}

void SoxrStretchBuffer::Note(const wchar_t* text) const {
  if (notes_.count < Notes::kTexts) notes_.texts[notes_.count++] = text;
}

void SoxrStretchBuffer::NoteRatio(double fix, double medianMs, double averageMs, double rate,
                                  double ratio) const {
  notes_.ratio = true;
  notes_.fix = fix;
  notes_.medianMs = medianMs;
  notes_.averageMs = averageMs;
  notes_.rate = rate;
  notes_.value = ratio;
}

SoxrStretchBuffer::Notes SoxrStretchBuffer::TakeNotes() const {
  const Notes notes = notes_;
  notes_ = Notes();
  return notes;
}

namespace {

void FormatRatioNote(const os::RealtimeNote& note, std::wstring& out) {
  out = note.text;
  out += wstring_format(L": HandleRatio: r_fix=%0.9lf, buf=%0.2lf(%.2lf) ms, r_b=%0.9lf, ratio=%0.9lf",
                        note.reals[0], note.reals[1], note.reals[2], note.reals[3], note.reals[4]);
}

}  // namespace

void SoxrStretchBuffer::WriteNotes(const Notes& notes) const {
  for (unsigned i = 0; i < notes.count; ++i) Log(notes.texts[i], 0);
  if (!notes.ratio) return;
  if (os::RealtimeNotes* const realtime = os::ThreadRealtimeNotes()) {
    if (!log_ || !IDebugLog::IsLevelTaken(log_->GetLogLevel(), 2)) return;
    os::RealtimeNote note;
    note.format = &FormatRatioNote;
    note.level = 2;
    note.SetText(logPrefix_);
    note.reals[0] = notes.fix;
    note.reals[1] = notes.medianMs;
    note.reals[2] = notes.averageMs;
    note.reals[3] = notes.rate;
    note.reals[4] = notes.value;
    (void)realtime->Post(note);
    return;
  }
  detail::LogAtLevel(2, [&] {
    return logPrefix_ +
           wstring_format(
               L": HandleRatio: r_fix=%0.9lf, buf=%0.2lf(%.2lf) ms, r_b=%0.9lf, ratio=%0.9lf",
               notes.fix, notes.medianMs, notes.averageMs, notes.rate, notes.value);
  });
}

long long SoxrStretchBuffer::Now() const { return HRT_GetMicrosec(); }

Network::StretchBufferSoxrContext SoxrStretchBuffer::ValidateInfo(
    const Network::StretchBufferSoxrContext& info) const {
  Network::StretchBufferSoxrContext valid = info;
  std::vector<std::wstring> names;
  const auto correct = [&](const wchar_t* text, const wchar_t* name) {
    Log(std::wstring(L": Bad init parameter: ") + text, 0);
    names.emplace_back(name);
  };
  media::AudioFormat& format = valid.Format();
  if (format.GetSampleFrequency() == 0) {
    format.SetSampleFrequency(16000);
    correct(L"Stretch buffer frequency is changed from 0 to 16000", L"frequency");
  } else if (format.GetSampleFrequency() % 1000 != 0) {
    Log(L": Frequency is not a multiplier of 1000.", 0);
    names.emplace_back(L"frequency");
  }
  if (format.GetNumberOfChannels() == 0) {
    format.SetNumberOfChannels(1);
    correct(L"Stretch buffer channels amount is changed from 0 to 1.", L"channels amount");
  }
  if (valid.BufferSizeMs() < 10) {
    valid.BufferSizeMs() = 20;
    correct(L"Stretch buffer size changed to 20 ms.", L"buffer size");
  }
  const std::uint32_t highestTarget = valid.BufferSizeMs() - 5;
  if (valid.TargetDelayMs() < 5 || valid.TargetDelayMs() > highestTarget) {
    valid.TargetDelayMs() = std::clamp<std::uint32_t>(valid.TargetDelayMs(), 5, highestTarget);
    correct(L"Stretch buffer target size changed.", L"buffer target");
  }
  // Written so that NaN fails it too: the resampler would crash on it.
  if (!(valid.InitialIoRatio >= 0.1 && valid.InitialIoRatio <= 2.0)) {
    valid.InitialIoRatio = 1.0;
    correct(L"Initial io ratio is changed to 1.", L"initial io ratio");
  }
  if (valid.IoRatioUpdatePeriodMs == 0) {
    valid.IoRatioUpdatePeriodMs = 500;
    correct(L"Real io ratio update period is changed to 500.", L"real io ratio update period");
  }
  if (valid.MaxIoRatioChangePercent < 0.1) {
    valid.MaxIoRatioChangePercent = 5.0;
    correct(L"Max io ratio change is changed to 5%.", L"max io ratio change");
  }
  if (!names.empty()) {
    std::wstring list;
    for (const std::wstring& name : names) list += (list.empty() ? L"" : L", ") + name;
    Log(L": Your attention is needed to the following parameters: " + list + L".", 0);
  }
  return valid;
}

ErrInfo SoxrStretchBuffer::Init(const Network::StretchBufferContext& context) {
  ErrInfo err(__func__, __FILE__, __LINE__);
  if (initialised_.load()) return err.StrError("SoxrStretchBuffer is already Initialized");
  logEnabled_ = context.LogEnabled;
  logExtra_ = context.LogExtraEnabled;
  logIoRatio_ = context.LogIoRatioEnabled;
  if (logEnabled_) Log(L": Soxr StretchBuffer created.", 5);
  Network::StretchBufferSoxrContext params(context);
  const Network::StretchBufferSoxrContext valid = ValidateInfo(params);
  params.Format() = valid.Format();
  rate_ = valid.Format().GetSampleFrequency();
  channels_ = valid.Format().GetNumberOfChannels();
  initialRatio_ = valid.InitialIoRatio;
  ratio_.store(initialRatio_);
  rateRatio_.store(initialRatio_);
  rampFrames_ = std::uint32_t(std::uint64_t(rate_) * valid.RatioRampMs / 1000);
  const std::uint64_t capacityFloats =
      std::uint64_t(channels_) * (std::uint64_t(valid.BufferSizeMs()) * rate_ / 1000);
  if (capacityFloats == 0 || capacityFloats > detail::kMaxFloats) {
    // Larger than any ring may be: one that cannot be had.
    ringRefused_.store(capacityFloats != 0);
    return err.StrError("Wrong setup parameters for Soxr buffer");
  }
  capacityFloats_ = std::uint32_t(capacityFloats);
  targetFrames_ = std::uint32_t(std::uint64_t(valid.TargetDelayMs()) * rate_ / 1000);
  resampler_ = dsp::CreateAudioResamplerDirect(valid.resamplerType);
  if (resampler_ && !resampler_->Start(1.1, 1.0, channels_, true, 0)) {
    if (log_) log_->LogRecord(L"Cannot initialize " + logPrefix_, 0);
    return err.StrError("Error upon creating SoxrStretchBuffer: ");
  }
  // The resampler runs at the ratio the buffer reports from the start;
  // otherwise it would stay at 1 until the control step changed the ratio,
  // which it never does while its result equals the initial ratio.
  if (resampler_) resampler_->SetIoRatio(initialRatio_, 0);
  const std::uint32_t workFrames = detail::WorkBlockFrames(
      rate_, context.CalculatePacketSizeSamples().value_or(0), capacityFloats_ / channels_);
  const std::uint32_t workFloats = workFrames * channels_;
  pushScratch_.assign(workFloats, 0.0f);
  pullScratch_.assign(workFloats, 0.0f);
  // Built before the mutex is taken: the metrics' locks come first in the
  // lock order.
  metrics_ =
      std::make_unique<Network::RtpSoxrStretchBufferMetrics>(registry_, labels_, params, this);
  BufferLock lock(*this);
  params_ = params;
  // Zero pages: resident only where audio is written.
  if (!fifo_.EnsureMemorySize(capacityFloats_)) {
    ringRefused_.store(true);
    return err.StrError("Wrong setup parameters for Soxr buffer");
  }
  AllocateWorkArrays(capacityFloats_, workFrames);
  state_ = Warming;
  pushedFrames_.store(0);
  pulledFrames_.store(0);
  // Measured over a horizon of 1000 s, given as the mean of the last ten
  // seconds' measurements.
  if (valid.MeasureIoRate) rateMeter_ = std::make_unique<dsp::AveragedIoRateMeter>(1000, 10);
  meterRate_ = rate_;
  framesSinceLastMean_ = 0;
  framesMeasured_ = 0;
  bufferMeter_.averageFilter.Init(10000, rate_ != 0 ? rate_ : 10000);
  bufferMeter_.medianFilter.Init(10, 0.0);
  initialised_.store(true);
  lock.Unlock();
  if (logEnabled_) Log(L": Soxr StretchBuffer init OK.", 5);
  return err;
}

void SoxrStretchBuffer::CountPush(media::SampleCounter frames) {
  if (pushedFrames_.load() == 0 || pulledFrames_.load() != 0)
    pushedFrames_.fetch_add(std::uint64_t(frames));
}

void SoxrStretchBuffer::CountPull(media::SampleCounter frames) {
  if (pushedFrames_.load() != 0 || pulledFrames_.load() == 0)
    pulledFrames_.fetch_add(std::uint64_t(frames));
}

bool SoxrStretchBuffer::IsPushAndPullStarted() const {
  return pushedFrames_.load() != 0 && pulledFrames_.load() != 0;
}

namespace {

void EnsureFloats(std::vector<float>& array, std::uint64_t floats) {
  if (array.size() < floats) array.resize(floats);
}

}  // namespace

bool SoxrStretchBuffer::PushData(const float* src, const media::SampleCounter& frames) {
  if (!initialised_.load() || src == nullptr || !detail::IsBlockSize(frames, channels_))
    return false;
  const long long start = Now();
  const float* interleaved = src;
  if (channels_ > 1) {
    EnsureFloats(pushScratch_, std::uint64_t(frames) * channels_);
    dsp::CopyConvertPlanarToInterleaved(pushScratch_.data(), src, unsigned(frames), channels_);
    interleaved = pushScratch_.data();
    metrics_->OnMetricsConversionComplete(start);
  }
  return PushInto(interleaved, frames, start);
}

template <class Source>
bool SoxrStretchBuffer::PushInto(const Source& source, media::SampleCounter frames,
                                 long long start) {
  CountPush(frames);
  const bool ok = PushDataInternal(source, frames);
  metrics_->OnMetricsPush(start, ok);
  return ok;
}

bool SoxrStretchBuffer::PushData(const StretchBufferProducer& producer,
                                 const media::SampleCounter& frames) {
  if (!initialised_.load() || !producer || !detail::IsBlockSize(frames, channels_)) return false;
  return PushInto(producer, frames, Now());
}

bool SoxrStretchBuffer::PushData(const media::AudioBuffer& buffer) {
  const media::SampleCounter frames = detail::StreamFramesOf(buffer, channels_);
  if (!initialised_.load() || frames == 0) return false;
  const long long start = Now();
  bool planar = false;
  const float* interleaved = nullptr;
  if (IsNativeFloat(buffer.GetAudioCodecType(), planar) && (!planar || channels_ == 1)) {
    interleaved = reinterpret_cast<const float*>(buffer.GetMemoryPtr());
  } else {
    EnsureFloats(pushScratch_, std::uint64_t(frames) * channels_);
    if (buffer.CopyAudioFromBufferToMemory(pushScratch_.data(), channels_, false) != frames)
      return false;
    interleaved = pushScratch_.data();
    metrics_->OnMetricsConversionComplete(start);
  }
  return PushInto(interleaved, frames, start);
}

bool SoxrStretchBuffer::PullInto(float* dst, media::SampleCounter frames, long long start) {
  CountPull(frames);
  const bool ok = PullDataInternal(dst, frames);
  metrics_->OnMetricsPull(start, ok);
  return ok;
}

bool SoxrStretchBuffer::PullData(media::AudioBuffer& buffer) {
  const media::SampleCounter frames = detail::StreamFramesOf(buffer, channels_);
  if (!initialised_.load() || frames == 0) return false;
  const long long start = Now();
  bool planar = false;
  if (IsNativeFloat(buffer.GetAudioCodecType(), planar) && (!planar || channels_ == 1)) {
    const bool ok = PullInto(reinterpret_cast<float*>(buffer.GetMemoryPtr()), frames, start);
    metrics_->OnMetricsConversionComplete(Now());
    return ok;
  }
  EnsureFloats(pullScratch_, std::uint64_t(frames) * channels_);
  const bool ok = PullInto(pullScratch_.data(), frames, start);
  const long long converted = Now();
  // The whole block is rewritten, silence included: the result says
  // whether it is audio.
  buffer.CopyAudioFromMemoryToBuffer(pullScratch_.data(), frames, channels_, false);
  metrics_->OnMetricsConversionComplete(converted);
  return ok;
}

bool SoxrStretchBuffer::PullData(float* dst, const media::SampleCounter& frames) {
  if (!initialised_.load() || dst == nullptr || !detail::IsBlockSize(frames, channels_))
    return false;
  const long long start = Now();
  if (channels_ == 1) {
    const bool ok = PullInto(dst, frames, start);
    metrics_->OnMetricsConversionComplete(Now());
    return ok;
  }
  EnsureFloats(pullScratch_, std::uint64_t(frames) * channels_);
  const bool ok = PullInto(pullScratch_.data(), frames, start);
  const long long converted = Now();
  dsp::CopyConvertInterleavedToPlanar(dst, pullScratch_.data(), unsigned(frames), channels_);
  metrics_->OnMetricsConversionComplete(converted);
  return ok;
}

media::SampleCounter SoxrStretchBuffer::GetNumElems() const {
  BufferLock lock(*this);
  return GetBufferSamplesSize();
}

unsigned int SoxrStretchBuffer::GetBufferSamplesSize() const {
  return channels_ == 0 ? 0 : fifo_.GetFill() / channels_;
}

void SoxrStretchBuffer::SetBufferEventCallback(const StretchBufEventCallback& callback) {
  BufferLock lock(*this);
  eventCallback_ = callback;
}

void SoxrStretchBuffer::SetBufferLogCallback(const StretchBufLogCallback& callback) {
  BufferLock lock(*this);
  logCallback_ = callback;
}

double SoxrStretchBuffer::SetIoRatio(const double& ratio) {
  if (!dsp::IsUsableRatio(ratio)) return ratio_.load();
  ratio_.store(ratio);
  return ratio;
}

void SoxrStretchBuffer::OnSyncError() {
  BufferLock lock(*this);
  state_ = Error;
  syncLost_ = true;
  if (logEnabled_) Note(L": OnSyncError");
}

SoxrStretchBuffer::EWorkingState SoxrStretchBuffer::GetWorkingState() const {
  BufferLock lock(*this);
  return state_;
}

bool SoxrStretchBuffer::CollectStatistics(std::wostringstream& out) {
  if (!metrics_) return false;
  metrics_->CollectStatistics(out);
  if (log_) log_->LogRecord(out.str());
  return false;
}

bool SoxrStretchBuffer::PullsSilenceBeforeStart(float* dst, unsigned int frames) {
  if (IsPushAndPullStarted()) {
    framesOut_ += frames;
    return false;
  }
  Zero(dst, frames);
  return true;
}

bool SoxrStretchBuffer::FitsCapacity(unsigned int frames) const {
  return std::int64_t(capacityFloats_) - std::int64_t(fifo_.GetFill()) >=
         std::int64_t(frames) * channels_;
}

void SoxrStretchBuffer::WriteFifo(const float* src, unsigned int frames) {
  const unsigned int floats = frames * channels_;
  // Memory that cannot be had loses the block.
  if (fifo_.GetFreeSpace() < floats) (void)fifo_.EnsureMemorySize(fifo_.GetFill() + floats);
  (void)fifo_.Write(src, floats);
}

void SoxrStretchBuffer::ReadFifo(float* dst, unsigned int frames) {
  (void)fifo_.Read(dst, frames * channels_);  // the caller checked the fill
}

void SoxrStretchBuffer::Zero(float* dst, unsigned int frames) const {
  std::fill_n(dst, std::size_t(frames) * channels_, 0.0f);
}

void SoxrStretchBuffer::CheckWorkingState() {
  if (state_ == Error) SetWorkingState(Warming);
  if (state_ == Warming && GetBufferSamplesSize() >= targetFrames_) {
    state_ = Ready;
    // Nothing of the fill has been played yet: what arrived beyond the
    // target while it warmed up (up to a packet and a block) goes now, or
    // the control starts that far off its target, and within its 1 ms band
    // takes minutes to work it off.
    DropAboveTarget();
  }
}

void SoxrStretchBuffer::DropAboveTarget() {
  const unsigned int target = targetFrames_ * channels_;
  if (fifo_.GetFill() > target) (void)fifo_.Drop(fifo_.GetFill() - target);
}

bool SoxrStretchBuffer::SetWorkingState(EWorkingState state) {
  const bool changed = state_ != state;
  state_ = state;
  if (state == Warming) Reinit().Silent();
  return changed;
}

bool SoxrStretchBuffer::FeedBufferMeter(unsigned int frames, double& median) {
  const std::int64_t deviation = std::int64_t(GetBufferSamplesSize()) - targetFrames_;
  framesMeasured_ += frames;
  bufferMeter_.averageFilter.AddValue(deviation, 1);
  framesSinceLastMean_ += frames;
  if (framesSinceLastMean_ > meterRate_) {
    bufferMeter_.medianFilter.AddValue(bufferMeter_.averageFilter.GetMeanAsDouble());
    framesSinceLastMean_ -= meterRate_;
  }
  const std::uint64_t second = rate_ == 0 ? 0 : framesMeasured_ / rate_;
  if (second == lastSecond_) return false;
  lastSecond_ = second;
  median = bufferMeter_.medianFilter.GetMedianAsDouble();
  return true;
}

double SoxrStretchBuffer::FixRatio(double medianFrames) const {
  // Beyond +-1 ms the deviation is worked off over 60 seconds. Within it
  // the fill is steered back gently, 3 ppm at 1 ms: left at rest near the
  // edge, the least error of the drift measured would carry it over, and
  // each such crossing is a step of the ratio of 17 ppm at the least.
  constexpr double kFarMs = 1.0;
  constexpr double kNearSeconds = 1e-3 / 3e-6;
  const double seconds = std::fabs(medianFrames * 1000.0 / rate_) > kFarMs ? 60.0 : kNearSeconds;
  return 1.0 + medianFrames / (seconds * rate_);
}

double SoxrStretchBuffer::MeasureRate() {
  if (!rateMeter_) return 1.0;
  rateMeter_->EndInterval();
  return rateMeter_->HasRate() ? rateMeter_->GetRate() : rateRatio_.load();
}

void SoxrStretchBuffer::HandleIoRatio(unsigned int frames) {
  if (state_ != Ready) return;
  if (rateMeter_) rateMeter_->Sample(framesIn_, framesOut_);
  double median = 0.0;
  if (!FeedBufferMeter(frames, median)) return;
  const double medianMs = median * 1000.0 / rate_;
  const double averageMs = bufferMeter_.averageFilter.GetMeanAsDouble() * 1000.0 / rate_;
  const double fix = FixRatio(median);
  const double rate = MeasureRate();
  rateRatio_.store(rate);
  const double ratio = fix * rate;
  if (ratio != ratio_.load()) {
    ratio_.store(ratio);
    // Moved over a quarter of a control period: a step of the ratio once a
    // second is a step of every tone's frequency once a second, heard as
    // sidebands 1 Hz beside it. The ramp is over well before the next step:
    // libsoxr, given a new ratio while it still ramps (and its ramps outlast
    // the frames asked for), settles as far as 11 ppm beside it.
    if (resampler_) resampler_->SetIoRatio(ratio, rate_ / 4);
  }
  if (logIoRatio_) {
    NoteRatio(fix, medianMs, averageMs, rate, ratio);
    metrics_->OnMetricsIoRatioChanged(ratio);
  }
  metrics_->OnMetricsBufferSizeChanged(medianMs);
}

bool SoxrStretchBuffer::GetIoRatioFromBufferMeter(double& ratio, unsigned int frames) {
  ratio = 1.0;
  if (state_ != Ready) return false;
  double median = 0.0;
  if (!FeedBufferMeter(frames, median)) return false;
  ratio = FixRatio(median);
  return true;
}

ErrInfo SoxrStretchBuffer::Reinit() {
  ErrInfo err(__func__, __FILE__, __LINE__);
  // The fill ran out or over, the clocks stayed: the buffer restarts at the
  // drift it learnt. Restarted at the initial ratio it would drain again
  // while the meter learns anew, and 500 ppm for a few seconds is the whole
  // margin of a 5 ms target; it underflowed again and again.
  // A lost sync (a new stream: the server reconnected, or the other one of
  // the pair took over) may come with another clock, so the meter starts
  // afresh; the ratio still starts at the drift learnt, since the device's
  // own clock is most of it: from 1 a stream 500 ppm off ran 1 ms off its
  // target in the two seconds the meter takes, and a minute to return.
  const bool keepDrift = rateMeter_ != nullptr;
  const bool keepMeter = keepDrift && !syncLost_;
  syncLost_ = false;
  const double restart = keepDrift ? rateRatio_.load() : initialRatio_;
  rateRatio_.store(restart);
  if (ratio_.load() != restart) {
    ratio_.store(restart);
    if (resampler_) resampler_->SetIoRatio(restart, rampFrames_);
  }
  state_ = Warming;
  pushedFrames_.store(0);
  pulledFrames_.store(0);
  if (rateMeter_) {
    if (keepMeter)
      rateMeter_->Interrupt();
    else
      rateMeter_->Clear();
  }
  framesMeasured_ = 0;
  lastSecond_ = 0;
  framesSinceLastMean_ = 0;
  bufferMeter_.averageFilter.Clear();
  bufferMeter_.medianFilter.Fill(0.0);
  DropAboveTarget();
  if (metrics_) {
    if (logIoRatio_) metrics_->OnMetricsIoRatioChanged(ratio_.load());
    metrics_->OnMetricsBufferSizeChanged(bufferMeter_.medianFilter.GetMedianAsDouble() * 1000.0 /
                                         rate_);
  }
  if (logEnabled_) Note(L": Reinited");
  return err;
}

}  // namespace Media
