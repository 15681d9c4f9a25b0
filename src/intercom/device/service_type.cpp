/*
 * Maps service types to texts and back through one constant table, and decides by plain comparison
 * which services make a PLEXOR a service device and which audio directions a service has.
 */
#include "intercom/device/service_type.h"

namespace Velmora::Core {

const cmn::EnumConvert<ServiceType> SERVICE_TYPE_CONV({
    {ServiceType::Undefined, L"Undefined"},
    {ServiceType::Logging, L"Logging"},
    {ServiceType::Generator, L"Generator"},
    {ServiceType::RtpProxy, L"RtpProxy"},
    {ServiceType::SharedMem, L"SharedMem"},
    {ServiceType::Aes67, L"Aes67"},
    {ServiceType::SysAudio, L"SysAudio"},
    {ServiceType::Velmora, L"Velmora"},
    {ServiceType::HttpStreamer, L"HttpStreamer"},
    {ServiceType::VoiceRecognition, L"VoiceRecognition"},
    {ServiceType::Meter, L"Meter"},
});

const std::wstring& ServiceTypeToStr(ServiceType type) { return SERVICE_TYPE_CONV.Name(type); }

ServiceType StrToServiceType(const std::wstring& text) { return SERVICE_TYPE_CONV.Value(text); }

bool IsServiceDevice(DeviceType type, ServiceType service) {
  return type == DeviceType::PLEXOR &&
         (service == ServiceType::Undefined || service == ServiceType::Logging ||
          service == ServiceType::Generator);
}

// For Logging and Generator exactly one of the two direction tests holds for a given flag: Logging
// with false has an input and no output, with true the reverse, and Generator is the mirror image.
// A change here needs its counterpart in IsAudioOutputPresent.
bool IsAudioInputPresent(ServiceType service, bool flag) {
  if (service == ServiceType::Logging) return !flag;
  if (service == ServiceType::Generator) return flag;
  return true;
}

bool IsAudioOutputPresent(ServiceType service, bool flag) {
  if (service == ServiceType::Logging) return flag;
  if (service == ServiceType::Generator) return !flag;
  return true;
}

}  // namespace Velmora::Core
