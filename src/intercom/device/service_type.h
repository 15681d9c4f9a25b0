#pragma once
// The service a server-side media device provides, and what it implies for
// the device's audio directions.
// Thread contract: any thread (the table is read-only after start-up).

#include <cstdint>
#include <string>

#include "base/text/enum_convert.h"
#include "intercom/device/device_type.h"

namespace Velmora::Core {

enum class ServiceType : std::uint32_t {
  Undefined = 0,
  Logging = 1,
  Generator = 2,
  RtpProxy = 3,
  SharedMem = 4,
  Aes67 = 5,
  SysAudio = 6,
  Velmora = 7,
  HttpStreamer = 8,
  VoiceRecognition = 9,
  Meter = 10,
};

extern const cmn::EnumConvert<ServiceType> SERVICE_TYPE_CONV;

// The empty text for a value outside the table.
const std::wstring& ServiceTypeToStr(ServiceType type);
// Undefined for a text outside the table.
ServiceType StrToServiceType(const std::wstring& text);

// A PLEXOR that logs, generates or has no service of its own.
bool IsServiceDevice(DeviceType type, ServiceType service);
// A logger only takes audio out and a generator only puts audio in, the
// flag choosing which side that is; every other service has both.
bool IsAudioInputPresent(ServiceType service, bool flag);
bool IsAudioOutputPresent(ServiceType service, bool flag);

}  // namespace Velmora::Core
