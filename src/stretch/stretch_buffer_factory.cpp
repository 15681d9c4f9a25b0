/*
 * Builds stretch buffers from a context and translates their kinds to and from text. The two
 * StretchBufferFactory operations look only at the context's Type and hand over to the creator for
 * that kind, which refuses an unservable stream through CanServe before it constructs anything.
 * Constructors that may throw run inside Build, which turns a standard exception into a log line
 * and null, while a failed SoxrStretchBuffer::Create shows as null.
 * CreateAndInitSyncChannelsStretchBuffer is chosen by neither operation and has to be called
 * directly.
 */
#include "stretch/stretch_buffer_factory.h"

#include <exception>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "stretch/bypass_stretch_buffer.h"
#include "stretch/channels_stretch_buffer.h"
#include "stretch/internal/stats_text.h"
#include "stretch/rtp_metrics_labels.h"
#include "stretch/soxr_stretch_buffer.h"

namespace Media {

const cmn::EnumConvert<Network::StretchBufferType> STRETCH_BUFFER_TYPE_CONV({
    {Network::StretchBufferType::DD, L"DD"},
    {Network::StretchBufferType::Soxr, L"Soxr"},
    {Network::StretchBufferType::Bypass, L"Bypass"},
    {Network::StretchBufferType::Channels, L"Channels"},
});

const std::wstring& StretchBufferTypeToStr(Network::StretchBufferType type) {
  return STRETCH_BUFFER_TYPE_CONV.Name(type);
}

Network::StretchBufferType StrToStretchBufferType(const std::wstring& text) {
  // A misspelt name such as "soxr" therefore selects a kind that only the asynchronous operation
  // builds; the synchronous one answers null for it.
  return STRETCH_BUFFER_TYPE_CONV.Find(text).value_or(Network::StretchBufferType::Channels);
}

namespace {

// Whether the buffers can serve the stream; a refusal is logged.
bool CanServe(const Network::StretchBufferContext& context) {
  const unsigned int rate = context.Format().GetSampleFrequency();
  const unsigned int channels = context.Format().GetNumberOfChannels();
  // In whole numbers 999 / 1000 is 0, which would leave no frames in a millisecond; 1000 Hz is the
  // first rate that gives 1.
  if (rate >= 1000 && channels != 0) return true;
  if (auto log = ProcessDebugLog())
    log->LogRecord(wstring_format(L"%ls: Cannot create a stretch buffer for %u Hz, %u channels",
                                  context.Name.c_str(), rate, channels),
                   0);
  return false;
}

metrics::Labels LabelsOf(const Network::StretchBufferContext& context,
                         const metrics::Label& component) {
  return {metrics::MakeLabelDeviceId(context.Name), component};
}

// Builds a buffer; what the registry throws is logged with `what`.
template <class Make>
auto Build(const wchar_t* what, Make&& make) -> decltype(make()) {
  // The result type comes from make(), so each lambda must name a pointer type that nullptr
  // converts to. Exceptions not derived from std::exception pass through.
  try {
    return make();
  } catch (const std::exception& e) {
    // `what` becomes part of the format string, so it must not contain a percent sign.
    detail::LogException((std::wstring(what) + L": %ls").c_str(), e);
    return nullptr;
  }
}

}  // namespace

std::shared_ptr<ISyncStretchBuffer> CreateAndInitSoxrStretchBuffer(
    metrics::Registry& registry, const Network::StretchBufferContext& context) {
  if (!CanServe(context)) return nullptr;
  std::shared_ptr<ISyncStretchBuffer> buffer = SoxrStretchBuffer::Create(
      registry, LabelsOf(context, metrics::LabelCompSoxrStretchBuffer), context.Name, context);
  if (!buffer) {
    if (auto log = ProcessDebugLog()) log->LogRecord(L"Cannot init SoxrStretchBuffer", 0);
  }
  return buffer;
}

std::shared_ptr<ISyncStretchBuffer> CreateAndInitBypassStretchBuffer(
    metrics::Registry& registry, const Network::StretchBufferContext& context) {
  if (!CanServe(context)) return nullptr;
  BypassStretchBufferInfo info;
  info.name = context.Name;
  info.sampleRate = context.Format().GetSampleFrequency();
  info.channels = context.Format().GetNumberOfChannels();
  info.targetDelayMs = context.TargetDelayMs();
  info.bufferSizeMs = context.BufferSizeMs();
  // 0 stands for a packet size the context could not calculate.
  info.packetFrames = context.CalculatePacketSizeSamples().value_or(0);
  info.logEnabled = context.LogEnabled;
  info.logExtraEnabled = context.LogExtraEnabled;
  info.logIoRatioEnabled = context.LogIoRatioEnabled;
  // Capturing by reference is sound because Build runs the lambda before it returns, while `info`
  // is still alive. The spelled-out return type makes Build yield the interface pointer.
  return Build(L"Cannot create BypassStretchBuffer", [&]() -> std::shared_ptr<ISyncStretchBuffer> {
    return std::make_shared<BypassStretchBuffer>(
        registry, LabelsOf(context, metrics::LabelCompBypassStretchBuffer), info);
  });
}

std::shared_ptr<IAsyncStretchBuffer> CreateAndInitAsyncChannelsStretchBuffer(
    metrics::Registry& registry, const Network::StretchBufferContext& context) {
  if (!CanServe(context)) return nullptr;
  return Build(L"Cannot create RtpChannelsStretchBuffer",
               [&]() -> std::shared_ptr<IAsyncStretchBuffer> {
                 return std::make_shared<RtpChannelsStretchBuffer>(
                     registry, LabelsOf(context, metrics::LabelCompAsyncChannelsStretchBuffer),
                     context, context.Name);
               });
}

std::shared_ptr<ISyncStretchBuffer> CreateAndInitSyncChannelsStretchBuffer(
    metrics::Registry& registry, const Network::StretchBufferContext& context) {
  // Checked before the channel count is compared: a stream of 0 channels is not 1 either and would
  // otherwise go on to the per-channel buffer.
  if (!CanServe(context)) return nullptr;
  // A mono stream passes CanServe a second time in the creator called here, and its buffer carries
  // that creator's Soxr labels.
  if (context.Format().GetNumberOfChannels() == 1)
    return CreateAndInitSoxrStretchBuffer(registry, context);
  return Build(L"Cannot create RtpChannelsStretchBuffer",
               [&]() -> std::shared_ptr<ISyncStretchBuffer> {
                 return std::make_shared<RtpChannelsStretchBuffer>(
                     registry, metrics::Labels{metrics::LabelCompSyncChannelsStretchBuffer},
                     context, context.Name);
               });
}

std::shared_ptr<ISyncStretchBuffer> StretchBufferFactory::CreateAndInitSyncStretchBuffer(
    metrics::Registry& registry, const Network::StretchBufferContext& context) {
  switch (context.Type) {
    case Network::StretchBufferType::Soxr:
      return CreateAndInitSoxrStretchBuffer(registry, context);
    case Network::StretchBufferType::Bypass:
      return CreateAndInitBypassStretchBuffer(registry, context);
    // DD and Channels both end here, without a log line.
    default:
      return nullptr;
  }
}

std::shared_ptr<IAsyncStretchBuffer> StretchBufferFactory::CreateAndInitAsyncStretchBuffer(
    metrics::Registry& registry, const Network::StretchBufferContext& context) {
  // Tested ahead of CanServe, so a context of another kind is turned away without logging a
  // refusal.
  if (context.Type != Network::StretchBufferType::Channels) return nullptr;
  return CreateAndInitAsyncChannelsStretchBuffer(registry, context);
}

}  // namespace Media
