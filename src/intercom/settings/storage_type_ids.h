#pragma once
// Type ids under which the key-value storage keeps two records of the
// intercom model: the client's redundancy state (a ClientRedundancyState,
// written to disk) and an audio device (the media library's audio device
// reference, written to disk).
// Thread contract: constants.

namespace VelmoraCommon {

inline constexpr wchar_t ClientRedundancyStateTypeId[] = L"ClientRedundancyState";
inline constexpr wchar_t AudioDeviceTypeId[] = L"AudioDevice";

}  // namespace VelmoraCommon
