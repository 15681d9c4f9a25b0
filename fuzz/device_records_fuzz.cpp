// Fuzz target for the device records' readers, fed as the storage filer
// feeds them from a stored file: whatever member a file holds, a reader must
// not crash or throw and must take it ("a reader never fails"), and what it
// then writes must read back to the same form from the second generation on
// (the first may still turn a number the reader takes as signed 32-bit into
// its default).
//
// Input: one byte choosing the record type, then the UTF-8 text of the
// record's "value" member.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/json/json_value.h"
#include "core/storage/storage_value.h"
#include "device/records/device_values.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const wchar_t* const kTypes[] = {
    L"DeviceInfo",   L"DeviceData",       L"DeviceState",          L"ConnectionInfo",
    L"ConnectionState", L"DebugData",     L"DmaDebugData",         L"AudioFiltersData",
    L"LocalAudioMetersData", L"QuartzServoParams",
};

// The written form of a new record of the type after reading `in`.
std::wstring ReadAndWrite(const wchar_t* type, const JSON::Value& in) {
  JSON::Value stored;
  stored[L"type"] = type;
  stored[L"key"] = L"fuzz";
  stored[L"value"] = in;
  std::unique_ptr<Storage::ValueBase> value(
      Storage::ValueBase::CreateNewValueFromJson(stored, nullptr));
  Check(value != nullptr);
  JSON::Value out;
  value->_GetUserJsonValue(out);
  return out.GetString();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  VelClient::RegisterDeviceValueTypes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  const wchar_t* type = kTypes[data[0] % (sizeof(kTypes) / sizeof(kTypes[0]))];
  JSON::Value in;
  if (!JSON::Value::Parse(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), in))
    return 0;
  const std::wstring first = ReadAndWrite(type, in);
  JSON::Value again;
  Check(JSON::Value::Parse(first, again));
  const std::wstring second = ReadAndWrite(type, again);
  JSON::Value third;
  Check(JSON::Value::Parse(second, third));
  Check(ReadAndWrite(type, third) == second);
  return 0;
}
