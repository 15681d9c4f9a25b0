// Fuzz target for the message catalogue: the input is one received unit of
// JSON text, made into a message by the JSON layer with the catalogue's
// factory and written again; and the same text, parsed, is read into the
// message class that the first byte picks, whatever its "msg" says, so that
// every reader meets every body. A reader may refuse or raise
// JSON::Exception; any other exception, a crash, or a written form that
// does not read again without one, is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "messages/factory/json_msg_factory.h"
#include "net/sockets/packet.h"
#include "support/test_environment.h"

namespace {

using Network::JsonMsg;
using Network::Velmora::_globalJsonMsgFactory;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The written form of a message reads again into a new message of its
// name: refused perhaps, never throwing.
void CheckWrittenFormReads(const JsonMsg& msg) {
  Network::Packet sent;
  Check(msg.ToPacket(sent, false, 0).IsOk());
  JSON::Value written;
  Check(msg.Serialize(written).IsOk());
  std::unique_ptr<JsonMsg> again(_globalJsonMsgFactory.CreateJsonMsg(msg.name));
  if (again == nullptr) return;  // a base message of the JSON layer
  ErrInfo reread = again->Deserialize(written);
  reread.Silent();
}

void ReceiveUnit(const std::uint8_t* data, std::size_t size) {
  Network::Packet packet;
  packet.SetBufSize(static_cast<std::uint32_t>(size + 1));
  packet.SetDataSize(static_cast<std::uint32_t>(size + 1));
  std::copy(data, data + size, packet.GetDataPtr());
  packet.GetDataPtr()[size] = 0;
  std::unique_ptr<JsonMsg> msg(JsonMsg::Create(packet, &_globalJsonMsgFactory, nullptr));
  if (msg) CheckWrittenFormReads(*msg);
}

void ReadAsEveryClass(std::uint8_t pick, const std::uint8_t* data, std::size_t size) {
  JSON::Value value;
  if (!JSON::Value::Parse(std::string(reinterpret_cast<const char*>(data), size), value)) return;
  static const std::vector<std::wstring_view> names = Network::Velmora::JsonMsgFactory::MadeNames();
  std::unique_ptr<JsonMsg> msg(
      _globalJsonMsgFactory.CreateJsonMsg(std::wstring(names[pick % names.size()])));
  try {
    ErrInfo read = msg->Deserialize(value);
    read.Silent();
    if (!read.IsOk()) return;
  } catch (const JSON::Exception&) {
    return;  // the strict keys; the message is destroyed whole
  }
  CheckWrittenFormReads(*msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ScopedTestEnvironment* env = new ScopedTestEnvironment(ScopedTestEnvironment::WithLog::No);
  (void)env;
  if (size < 1) return 0;
  ReceiveUnit(data + 1, size - 1);
  ReadAsEveryClass(data[0], data + 1, size - 1);
  return 0;
}
