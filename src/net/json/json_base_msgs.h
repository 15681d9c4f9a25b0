#pragma once
// The messages every JSON connection knows without the application's
// catalogue: keep-alive ("idle"), "ping", "ack", the replies "ok" and
// "error", attachment segments ("attach"), and the metrics exchange
// ("get_metrics" asks, "metrics" answers with the sender's families).
//
// Thread contract: as JsonMsg: filled by one thread, then only read.

#include <cstdint>
#include <string>
#include <vector>

#include "metrics/metric_family.h"
#include "net/json/json_msg.h"

namespace Network {

class JsonMsgPing : public JsonMsg {
 public:
  static std::wstring const NameString;
  JsonMsgPing() : JsonMsg(NameString) {}
};

class JsonMsgIdle : public JsonMsg {
 public:
  static std::wstring const NameString;
  JsonMsgIdle() : JsonMsg(NameString) {}
};

class JsonMsgAck : public JsonMsg {
 public:
  static std::wstring const NameString;
  JsonMsgAck() : JsonMsg(NameString) {}
  explicit JsonMsgAck(unsigned int acknowledged) : JsonMsg(NameString) { ackMsgId = acknowledged; }
};

class JsonMsgOk : public JsonMsg {
 public:
  static std::wstring const NameString;
  JsonMsgOk() : JsonMsg(NameString) {}
};

class JsonMsgError : public JsonMsg {
 public:
  static std::wstring const NameString;
  JsonMsgError() : JsonMsg(NameString) {}
  ErrInfo Serialize(JSON::Value& value) const override;
  ErrInfo Deserialize(JSON::Value const& value) override;

  std::uint32_t code = 0;
  std::wstring txt;
};

class JsonMsgAtt : public JsonMsg {
 public:
  static std::wstring const NameString;
  JsonMsgAtt() : JsonMsg(NameString) {}
  ErrInfo Serialize(JSON::Value& value) const override;
  ErrInfo Deserialize(JSON::Value const& value) override;

  std::uint32_t leaderId = 0;
  std::uint32_t segCount = 0;
  std::uint32_t segNumber = 0;
};

class JsonMsgMetrics : public JsonMsg {
 public:
  static std::wstring const NameString;
  JsonMsgMetrics();
  ErrInfo Serialize(JSON::Value& value) const override;
  ErrInfo Deserialize(JSON::Value const& value) override;
  // The wall clock now, microseconds since 1970-01-01 00:00 UTC.
  static std::int64_t GetMksSinceTheEpoche();

  std::int64_t clientTime;
  std::vector<metrics::MetricFamily> families;
};

class JsonMsgGetMetrics : public JsonMsg {
 public:
  static std::wstring const NameString;
  JsonMsgGetMetrics() : JsonMsg(NameString) {}
};

}  // namespace Network
