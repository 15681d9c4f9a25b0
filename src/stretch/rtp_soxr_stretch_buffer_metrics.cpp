/*
 * Adds ratio, resampling and conversion statistics to the common stretch buffer metrics and prints
 * them as a second block of text. Initialisation, reset and collection each run the base version
 * first and then their own part under soxrMutex_. The base call has released its own lock by then,
 * so the two locks are not nested. Two context flags decide which statistics exist and which lines
 * are printed.
 */
#include "stretch/rtp_soxr_stretch_buffer_metrics.h"

#include <exception>

#include "intercom/stream/rtp_stream_names.h"
#include "stretch/internal/stats_text.h"
#include "stretch/rtp_metrics_labels.h"

namespace Network {

RtpSoxrStretchBufferMetrics::RtpSoxrStretchBufferMetrics(metrics::Registry& registry,
                                                         const metrics::Labels& constLabels,
                                                         const StretchBufferContext& context,
                                                         Media::ISyncStretchBuffer* buffer)
    : RtpStretchBufferMetrics(registry, constLabels, "soxr_stretch", context, buffer) {
  try {
    // Replaces the description the base constructor set from the buffer type. info_ is valid here
    // because the base constructor assigns it before its own try block.
    info_->Set(Describe(L"Soxr"));
    InitMetrics();
  } catch (const std::exception& e) {
    Media::detail::LogException(L"RtpMixer exception: %ls", e);
  }
}

RtpSoxrStretchBufferMetrics::~RtpSoxrStretchBufferMetrics() = default;

void RtpSoxrStretchBufferMetrics::InitMetrics() {
  // The base constructor has already run this once, since a virtual call made there stays in the
  // base class; building this object therefore adds the common metrics twice with the same labels.
  RtpStretchBufferMetrics::InitMetrics();
  os::MutexLock lock(soxrMutex_);
  if (context_.LogIoRatioEnabled) ioRatio_ = &bufferSizeFamily_->Add({metrics::LabelIoRatio});
  if (context_.LogExtraEnabled) {
    resamplingTime_ = &timingFamily_->Add({metrics::LabelResamplingTime});
    conversionTime_ = &timingFamily_->Add({metrics::LabelConversionTime});
  }
}

void RtpSoxrStretchBufferMetrics::Reset() {
  RtpStretchBufferMetrics::Reset();
  os::MutexLock lock(soxrMutex_);
  if (ioRatio_) ioRatio_->Clear();
  if (conversionTime_) conversionTime_->Clear();
  if (resamplingTime_) resamplingTime_->Clear();
}

// `start` has to come from the same clock as Now(), as the difference of the two is what gets
// recorded.
void RtpSoxrStretchBufferMetrics::OnMetricsConversionComplete(long long start) {
  if (!context_.LogExtraEnabled) return;
  if (conversionTime_) conversionTime_->Observe(start, Now());
}

void RtpSoxrStretchBufferMetrics::OnMetricsResamplingComplete(long long start) {
  // The statistic exists only with the extra log; the report is asked for
  // by the ratio log.
  if (!context_.LogIoRatioEnabled) return;
  if (resamplingTime_) resamplingTime_->Observe(start, Now());
}

void RtpSoxrStretchBufferMetrics::OnMetricsIoRatioChanged(double ratio) {
  // Needs no flag check: without LogIoRatioEnabled the statistic is not created and the pointer
  // stays null.
  if (ioRatio_) ioRatio_->Observe(ratio);
}

void RtpSoxrStretchBufferMetrics::OnMetricsBufferSizeChanged(double ms) {
  // Goes into the same statistic that the base fills on each push and pull, so its figures mix
  // both sources.
  if (bufferSize_) bufferSize_->Observe(ms);
}

bool RtpSoxrStretchBufferMetrics::CollectStatistics(std::wostringstream& out) {
  // The result is ignored: the base returns false both with and without text, and the block below
  // is written either way.
  RtpStretchBufferMetrics::CollectStatistics(out);
  metrics::ValueStatData<double> ratio, fill;
  metrics::DurationStatData<long long> push, pull, conversion, resampling;
  {
    os::MutexLock lock(soxrMutex_);
    ratio = Media::detail::TakeFigures(ioRatio_);
    fill = Media::detail::TakeFigures(bufferSize_);
    push = Media::detail::TakeFigures(pushTime_);
    pull = Media::detail::TakeFigures(pullTime_);
    conversion = Media::detail::TakeFigures(conversionTime_);
    resampling = Media::detail::TakeFigures(resamplingTime_);
  }
  // The ratio gets far more digits than the fill, because its departures from 1 are small.
  ratio.Precision = 9;
  fill.Precision = 2;
  const std::wstring eol = Media::detail::LineSeparator();
  const wchar_t* const p = L"STATISTICS: SoxrStretchBuffer: ";
  // Starts without a line separator, unlike the lines after it, because the base text ends with
  // one.
  out << p << L"Type: " << AudioResamplerType2Str(context_.resamplerType);
  if (context_.LogIoRatioEnabled) {
    out << eol << p << L"IoRatio: ";
    ratio.ToStream(out);
  }
  out << eol << p << L"BufferSize: ";
  fill.ToStream(out);
  if (context_.LogExtraEnabled) {
    out << eol << p << L"ConversionTime (mks)";
    conversion.ToStream(out);
    out << eol << p << L"PushTime (mks): ";
    push.ToStream(out);
    out << eol << p << L"PullTime (mks): ";
    pull.ToStream(out);
    out << eol << p << L"SoxrResamplerTime (mks)";
    resampling.ToStream(out);
  }
  return false;
}

}  // namespace Network
