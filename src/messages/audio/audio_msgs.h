#pragma once
// The audio stream messages: "audio-login" and "vu-login" name a stream,
// "audio-connect" carries an audio connection's receive delays, rate,
// channels, packet length and stretch-buffer choice, and "statistics" the
// fullness of an RTP receive buffer. The device decodes and drops them.
// Every number starts at a defined value, so a new message writes nothing
// it did not set.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <cstdint>
#include <optional>
#include <string>

#include "intercom/rtp/rtp_queue_data.h"
#include "net/json/json_msg.h"

namespace Network::Velmora {

class JsonMsgAudioLogin : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgAudioLogin() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // "Channels" that is missing or no unsigned 32-bit number keeps the count
  // the message held.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::wstring streamId;
  std::uint32_t channels = 1;
};

class JsonMsgAudioConnect : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgAudioConnect() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // The delays and the rate read as signed 32-bit numbers (0 otherwise),
  // the packet length too (10 otherwise); "Channels" that is unreadable
  // keeps its count; without "StretchBufParams" the stretch buffer is reset
  // to Default.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::uint32_t recvDelayMax = 0;
  std::uint32_t recvDelay = 0;
  std::uint32_t samplingRate = 0;
  std::uint32_t channels = 0;
  std::uint32_t rtpAudioPacketLengthMs = 10;
  ::Velmora::Core::StretchBufferParams stretchBufParams;
};

class JsonMsgVuLogin : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgVuLogin() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::wstring streamId;
};

class JsonMsgStatistics : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgStatistics() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // The body is read first, the envelope last: a minimum or maximum is
  // present only for an integer (a negative one as its unsigned 64-bit
  // pattern), the average for any number.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::optional<std::uint64_t> minRtpBufferFullness;
  std::optional<float> avgRtpBufferFullness;
  std::optional<std::uint64_t> maxRtpBufferFullness;
};

}  // namespace Network::Velmora
