#pragma once
// The keys under which the device keeps its records in the key-value store.
// The three records without a key of their own are kept under their type id.
// Thread contract: constants.

namespace VelClient {

inline constexpr wchar_t DeviceInfoStorageKey[] = L"DeviceInfo";
inline constexpr wchar_t DeviceVersionStorageKey[] = L"DeviceVersion0";
inline constexpr wchar_t DeviceStateStorageKey[] = L"DeviceState0";
inline constexpr wchar_t DeviceDataStorageKey[] = L"DeviceData0";
inline constexpr wchar_t ConnectionStateStorageKey[] = L"ConnectionState0";
inline constexpr wchar_t ConnectionInfoStorageKey[] = L"ConnectionInfo0";
inline constexpr wchar_t DebugDataStorageKey[] = L"DebugData";
inline constexpr wchar_t QuartzServoParamsStorageKey[] = L"QuartzServoParams";
inline constexpr wchar_t DmaDebugDataStorageKey[] = L"DmaDebugData";
inline constexpr wchar_t AudioFiltersDataStorageKey[] = L"AudioFiltersData";
inline constexpr wchar_t LocalAudioMetersDataStorageKey[] = L"LocalAudioMetersData";

}  // namespace VelClient
