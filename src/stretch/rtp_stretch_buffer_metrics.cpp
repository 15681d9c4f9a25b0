/*
 * Keeps the measurements common to the stretch buffers: fill, push and pull times, and three kinds
 * of error. A push or pull passes through Report, which samples the fill, counts a failure and
 * records the duration; a dropped packet goes straight to CountError. These updates take no lock
 * of this object, while initialisation, reset and collection serialise on mutex_. Collection
 * copies the figures under that lock and formats them afterwards.
 */
#include "stretch/rtp_stretch_buffer_metrics.h"

#include <exception>

#include "base/text/string_format.h"
#include "base/text/text.h"
#include "base/time/hrt.h"
#include "stretch/internal/stats_text.h"
#include "stretch/rtp_metrics_labels.h"
#include "stretch/stretch_buffer_factory.h"

namespace Network {

RtpStretchBufferMetrics::RtpStretchBufferMetrics(metrics::Registry& registry,
                                                 const metrics::Labels& constLabels,
                                                 const std::string& name,
                                                 const StretchBufferContext& context,
                                                 Media::ISyncStretchBuffer* buffer)
    : componentLabel_(metrics::CompId, name),
      registry_(registry),
      context_(context),
      buffer_(buffer),
      clock_(&HRT_GetMicrosec) {
  periodErrorsFamily_ =
      &registry_.Add<CounterFamily>("period_rtp_errors", "Observation period errors", constLabels);
  totalErrorsFamily_ =
      &registry_.Add<CounterFamily>("total_rtp_errors", "Total app life cycle errors", constLabels);
  bufferSizeFamily_ = &registry_.Add<ValueFamily>(
      "buffer_size", "Stretch buffer size statistics (ms)", constLabels);
  timingFamily_ = &registry_.Add<DurationFamily>("buffer_timing",
                                                 "Stretch buffer timing statistics", constLabels);
  lastErrorFamily_ = &registry_.Add<GaugeFamily>(
      "rtp_stretch_last_err_time", "Last stretch buffer error timepoints", constLabels);
  // Registered without constLabels, unlike the other families, so the component label is given to
  // the metric itself when it is added.
  infoFamily_ = &registry_.Add<InfoFamily>("info", "Stretch buffer information");
  // Stays outside the try block, so an error here leaves the constructor, and a derived
  // constructor can use info_ without a null check.
  info_ = &infoFamily_->Add({componentLabel_, metrics::LabelDescription});
  try {
    info_->Set(Describe(Media::StretchBufferTypeToStr(context_.Type)));
    // Runs this class's InitMetrics even for a derived object, whose own part does not exist yet;
    // a derived class has to call its version from its own constructor.
    InitMetrics();
  } catch (const std::exception& e) {
    Media::detail::LogException(L"RtpStretchBuffer exception: %ls", e);
  }
}

RtpStretchBufferMetrics::~RtpStretchBufferMetrics() = default;

// Gives type, resampling side, target delay and buffer size: "Soxr", resampling on pull, with 20
// and 100 ms, reads "Soxr.OnPull[20:100]". The casts supply the int that %d expects and cut off
// any fraction.
std::string RtpStretchBufferMetrics::Describe(const std::wstring& typeName) const {
  return text::UTF16_UTF8(wstring_format(
      L"%ls.%ls[%d:%d]", typeName.c_str(), context_.ResampleOnPull ? L"OnPull" : L"OnPush",
      int(context_.TargetDelayMs()), int(context_.BufferSizeMs())));
}

void RtpStretchBufferMetrics::InitMetrics() {
  os::MutexLock lock(mutex_);
  // Each error kind has three metrics: a count per collection period, a running total and the time
  // of the last error. The counts share their param_id labels and are kept apart by family.
  pull_.period = &periodErrorsFamily_->Add({metrics::LabelPullErrors});
  push_.period = &periodErrorsFamily_->Add({metrics::LabelPushErrors});
  drop_.period = &periodErrorsFamily_->Add({metrics::LabelDropPackets});
  pull_.total = &totalErrorsFamily_->Add({metrics::LabelPeriod, metrics::LabelPullErrors});
  push_.total = &totalErrorsFamily_->Add({metrics::LabelPeriod, metrics::LabelPushErrors});
  drop_.total = &totalErrorsFamily_->Add({metrics::LabelPeriod, metrics::LabelDropPackets});
  bufferSize_ = &bufferSizeFamily_->Add({metrics::LabelBufferSize});
  pushTime_ = &timingFamily_->Add({metrics::LabelPushTime});
  pullTime_ = &timingFamily_->Add({metrics::LabelPullTime});
  pull_.lastTime = &lastErrorFamily_->Add({metrics::LabelLastErrPullTime});
  push_.lastTime = &lastErrorFamily_->Add({metrics::LabelLastErrPushTime});
  drop_.lastTime = &lastErrorFamily_->Add({metrics::LabelLastErrDropPacketTime});
}

void RtpStretchBufferMetrics::SampleFill() {
  if (bufferSize_ == nullptr || buffer_ == nullptr) return;
  // Recorded in milliseconds, so that fills compare across sample rates: 480 frames at 48000 Hz
  // are 10 ms.
  bufferSize_->Observe(
      Media::detail::FramesToMs(buffer_->GetNumElems(), context_.Format().GetSampleFrequency()));
}

void RtpStretchBufferMetrics::CountError(ErrorKind const& kind) {
  if (kind.total) kind.total->Increment();
  if (kind.period) kind.period->Increment();
  // Uses another clock than the durations: this value is printed as a wall time, whereas clock_
  // only serves for differences.
  if (kind.lastTime) kind.lastTime->Set(metrics::NowNanoseconds());
}

void RtpStretchBufferMetrics::Report(long long start, bool ok, bool countError,
                                     ErrorKind const& kind,
                                     metrics::DurationStat<long long>* timing) {
  // Read before the fill is sampled, so that asking the buffer for its fill does not lengthen the
  // measured time. With a start of 1000 and a reading of 1180, 180 is recorded, for failed calls
  // as well.
  const long long now = Now();
  SampleFill();
  if (!ok && countError) CountError(kind);
  if (timing) timing->Observe(start, now);
}

void RtpStretchBufferMetrics::OnMetricsPull(long long start, bool ok) {
  Report(start, ok, true, pull_, pullTime_);
}

void RtpStretchBufferMetrics::OnMetricsPush(long long start, bool ok) {
  // A refused push is usually the stream restarting, not a fault worth
  // counting, unless the extra log is asked for.
  Report(start, ok, context_.LogExtraEnabled, push_, pushTime_);
}

void RtpStretchBufferMetrics::OnMetricsDropPacket() { CountError(drop_); }

void RtpStretchBufferMetrics::Reset() {
  os::MutexLock lock(mutex_);
  for (ErrorKind* kind : {&pull_, &push_, &drop_}) {
    if (kind->period) kind->period->Clear();
    // The totals are cleared too, so they run from the last reset and not strictly from program
    // start.
    if (kind->total) kind->total->Clear();
    if (kind->lastTime) kind->lastTime->Clear();
  }
  if (pushTime_) pushTime_->Clear();
  if (pullTime_) pullTime_->Clear();
  if (bufferSize_) bufferSize_->Clear();
}

namespace {

// Plain copies of one error kind's values, so that the text can be written after the lock is
// released.
struct KindFigures {
  long long period = 0;
  long long total = 0;
  long long lastTime = 0;
};

}  // namespace

bool RtpStretchBufferMetrics::CollectStatistics(std::wostringstream& out) {
  KindFigures pull, push, drop;
  metrics::ValueStatData<double> fill;
  metrics::DurationStatData<long long> pushTime, pullTime;
  {
    os::MutexLock lock(mutex_);
    // Pushes and pulls sample the fill, so an empty statistic normally means an idle buffer, and
    // no text is written. Returning before the counts are taken leaves errors noted meanwhile,
    // such as drops, for a later collection.
    if (bufferSize_ == nullptr || bufferSize_->IsEmpty()) return false;
    const std::pair<ErrorKind*, KindFigures*> kinds[] = {
        {&pull_, &pull}, {&push_, &push}, {&drop_, &drop}};
    for (auto [kind, figures] : kinds) {
      // Only the period count is taken; total and last time are just read. Three errors in one
      // period and two in the next print as 3/3 and then 2/5.
      figures->period = Media::detail::TakeCount(kind->period);
      figures->total = Media::detail::ReadValue(kind->total);
      figures->lastTime = Media::detail::ReadValue(kind->lastTime);
    }
    fill = Media::detail::TakeFigures(bufferSize_);
    pushTime = Media::detail::TakeFigures(pushTime_);
    pullTime = Media::detail::TakeFigures(pullTime_);
  }
  fill.Precision = 2;
  const std::wstring eol = Media::detail::LineSeparator();
  const wchar_t* const p = L"STATISTICS: RtpStretchBuffer: ";
  out << eol << p << L"BufferSize: ";
  fill.ToStream(out);
  out << eol << p << L"PushTime (mks): ";
  pushTime.ToStream(out);
  out << eol << p << L"PullTime (mks): ";
  pullTime.ToStream(out);
  // Writes period count, total and, in brackets, the time of the last error, as in
  // drops=2/5(time).
  const auto kindText = [&out](const wchar_t* name, const KindFigures& f) {
    out << name << f.period << L"/" << f.total << L"(";
    Media::detail::PutWallTime(out, f.lastTime);
    out << L")";
  };
  out << eol << p;
  kindText(L"drops=", drop);
  kindText(L", pull_errors=", pull);
  kindText(L", push_errors=", push);
  out << eol;
  return false;
}

}  // namespace Network
