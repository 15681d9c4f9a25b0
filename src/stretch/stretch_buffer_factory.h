#pragma once
// The names of the stretch-buffer kinds and the factory that turns a
// stretch-buffer context into a ready buffer:
//   0 "DD"       nothing (both factory operations answer null)
//   1 "Soxr"     synchronous: the resampling buffer
//   2 "Bypass"   synchronous: the plain FIFO
//   3 "Channels" asynchronous: one resampling buffer per channel
// A stream below 1000 Hz or without channels gets no buffer: every kind
// counts its fill in milliseconds of rate / 1000 frames and in whole frames
// of all channels.
// Thread contract: any thread (the factory touches only the registry it is
// given; the name table is read-only after start-up).

#include <memory>
#include <string>

#include "base/text/enum_convert.h"
#include "intercom/rtp/stretch_buffer_context.h"
#include "metrics/registry.h"
#include "stretch/stretch_buffer.h"

namespace Media {

extern const cmn::EnumConvert<Network::StretchBufferType> STRETCH_BUFFER_TYPE_CONV;

// The empty text for a value outside the table.
const std::wstring& StretchBufferTypeToStr(Network::StretchBufferType type);
// Exact, case-sensitive; any other text gives Channels.
Network::StretchBufferType StrToStretchBufferType(const std::wstring& text);

class StretchBufferFactory {
 public:
  // Soxr or Bypass; null for any other kind and for a stream the buffers
  // cannot serve.
  static std::shared_ptr<ISyncStretchBuffer> CreateAndInitSyncStretchBuffer(
      metrics::Registry& registry, const Network::StretchBufferContext& context);
  // Channels; null for any other kind and for a stream the buffers cannot
  // serve.
  static std::shared_ptr<IAsyncStretchBuffer> CreateAndInitAsyncStretchBuffer(
      metrics::Registry& registry, const Network::StretchBufferContext& context);
};

// Each labels its buffer {"device_id": Name, "comp_id": the kind's
// component} and answers null for a stream the buffers cannot serve; a
// buffer that could not be built is logged and answered null.
std::shared_ptr<ISyncStretchBuffer> CreateAndInitSoxrStretchBuffer(
    metrics::Registry& registry, const Network::StretchBufferContext& context);
std::shared_ptr<ISyncStretchBuffer> CreateAndInitBypassStretchBuffer(
    metrics::Registry& registry, const Network::StretchBufferContext& context);
std::shared_ptr<IAsyncStretchBuffer> CreateAndInitAsyncChannelsStretchBuffer(
    metrics::Registry& registry, const Network::StretchBufferContext& context);
// One channel: the resampling buffer; more: one resampling buffer per
// channel.
std::shared_ptr<ISyncStretchBuffer> CreateAndInitSyncChannelsStretchBuffer(
    metrics::Registry& registry, const Network::StretchBufferContext& context);

}  // namespace Media
