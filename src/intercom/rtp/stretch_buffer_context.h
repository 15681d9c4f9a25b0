#pragma once
// What a stretch buffer is built from: the stream's transport context, the
// buffer kind and its settings; the soxr buffer's context adds its ratio
// control. The meaning of the unnamed flags belongs to the stretch buffers.
// Thread contract: one thread at a time per object.

#include <cstdint>
#include <string>

#include "intercom/rtp/rtp_transport_context.h"
#include "intercom/stream/stretch_buffer_type.h"

namespace Network {

// What a stretch buffer is built from.
struct StretchBufferContext : RtpTransportContext {
  StretchBufferType stretchBufferType = StretchBufferType::Soxr;
  bool contextFlag = true;
  std::wstring identifier;
  bool flagA = false;
  bool flagB = false;
  bool flagC = false;
  double initialIoRatio = 1.0;
  bool flagD = false;
};

// The soxr stretch buffer's context; its audio format is always 32-bit
// float at the stream's rate and channel count.
struct StretchBufferSoxrContext : StretchBufferContext {
  std::uint32_t soxrNumber = 32;
  std::uint32_t ratioUpdatePeriod = 500;
  double maxRatioChangePercent = 5.0;

  StretchBufferSoxrContext();
  // Every member of `context`, then the soxr defaults and a PCM32Float
  // format of the context's rate and channels without codec parameters.
  explicit StretchBufferSoxrContext(const StretchBufferContext& context);
};

}  // namespace Network
