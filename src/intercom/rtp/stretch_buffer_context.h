#pragma once
// What a stretch buffer is built from: the stream's transport context, the
// buffer kind and its settings; the soxr buffer's context adds its ratio
// control. The buffer's target fill and capacity are the transport's receive
// delay and its maximum; TargetDelayMs() and BufferSizeMs() name them as the
// stretch buffers read them, Format() the stream's audio format.
// Thread contract: one thread at a time per object.

#include <cstdint>
#include <string>

#include "intercom/rtp/rtp_transport_context.h"
#include "intercom/stream/stretch_buffer_type.h"

namespace Network {

// What a stretch buffer is built from.
struct StretchBufferContext : RtpTransportContext {
  StretchBufferType Type = StretchBufferType::Soxr;
  // The owner pulls on its own clock: the soxr buffer resamples on the pull.
  bool ResampleOnPull = true;
  // The buffer's name: its log prefix and its metrics' device_id.
  std::wstring Name;
  bool LogEnabled = false;
  bool LogExtraEnabled = false;
  bool LogIoRatioEnabled = false;
  double InitialIoRatio = 1.0;
  // The two clocks are not synchronised: measure the push/pull rate.
  bool MeasureIoRate = false;

  std::uint32_t& TargetDelayMs() { return transport.recvDelayMs; }
  std::uint32_t TargetDelayMs() const { return transport.recvDelayMs; }
  std::uint32_t& BufferSizeMs() { return transport.recvDelayMaxMs; }
  std::uint32_t BufferSizeMs() const { return transport.recvDelayMaxMs; }
  media::AudioFormat& Format() { return audioFormat; }
  const media::AudioFormat& Format() const { return audioFormat; }
};

// The soxr stretch buffer's context; its audio format is always 32-bit
// float at the stream's rate and channel count.
struct StretchBufferSoxrContext : StretchBufferContext {
  std::uint32_t RatioRampMs = 32;
  std::uint32_t IoRatioUpdatePeriodMs = 500;
  double MaxIoRatioChangePercent = 5.0;

  StretchBufferSoxrContext();
  // Every member of `context`, then the soxr defaults and a PCM32Float
  // format of the context's rate and channels without codec parameters.
  explicit StretchBufferSoxrContext(const StretchBufferContext& context);
};

}  // namespace Network
