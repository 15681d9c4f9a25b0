#include "intercom/settings/storage_types.h"

namespace VelmoraCommon {
namespace {

// At load, as the core's own stored types are: the store reads its files
// before any code of the program names these types.
Velmora::Core::ConnectionInfoValue::AutoRegister connectionInfoValueRegistration;
Velmora::Core::DeviceVersionValue::AutoRegister deviceVersionValueRegistration;
ClientRedundancyStateValue::AutoRegister clientRedundancyStateValueRegistration;
AudioDeviceValue::AutoRegister audioDeviceValueRegistration;

}  // namespace
}  // namespace VelmoraCommon

// Named by the library's link options, so that every program linking the
// library keeps this unit, and with it the registrations above, even when
// none of its code refers to them.
extern "C" [[gnu::used]] const char node_intercom_storage_types_anchor = 0;
