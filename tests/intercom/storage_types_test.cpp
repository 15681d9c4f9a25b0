/*
 * Takes four intercom value types through the storage registry: built from a type id, rebuilt from
 * stored text, put into a store, written out and loaded into a second store. A StoredType constant
 * describes each type, and two templates run the same checks on it, one for a registered type and
 * one for a withdrawn type. The constants give both the text and the record it stands for, so
 * reading and writing are each held against a fixed expectation and not only against each other.
 */
#include "intercom/settings/storage_types.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "core/storage/i_key_storage.h"
#include "core/storage/operation_info.h"

namespace {

using Storage::ValueBase;

using Velmora::Core::ConnectionInfoValue;
using Velmora::Core::DeviceVersionValue;
using VelmoraCommon::AudioDeviceValue;
using VelmoraCommon::ClientRedundancyStateValue;

// The same ids appear as typeId in the constants below; a new type needs an entry in both places.
constexpr const wchar_t* kTypeIds[] = {L"VelConnectionInfo", L"DeviceVersion",
                                       L"ClientRedundancyState", L"AudioDevice"};

// The registry is process-wide: the types are registered at load, and a
// test that withdraws them registers them again before it ends.
class IntercomStorageTypes : public ::testing::Test {};

// One stored type: the id it is filed under, the record a value built for
// the id starts with, and a stored form (as the store writes it: members in
// name order) with the record it holds.
template <class R>
struct StoredType {
  std::wstring typeId;
  R fresh;
  std::wstring key;
  std::string form;
  R held;
};

// V is the stored value type and has to be named by the caller, since no argument mentions it; R,
// the plain record inside it, is deduced from the constant.
template <class V, class R>
void ExpectBuildsFilesAndRebuilds(const StoredType<R>& t) {
  SCOPED_TRACE(std::string(t.typeId.begin(), t.typeId.end()));

  // The builder returns a raw pointer that the caller owns, and null for an id that is not
  // registered.
  std::unique_ptr<ValueBase> made(ValueBase::CreateNewValue(t.typeId.c_str()));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetTypeId(), t.typeId);
  EXPECT_TRUE(made->IsPermanent());
  const auto* typed = dynamic_cast<const V*>(made.get());
  ASSERT_NE(typed, nullptr);
  // The cast narrows the value to its record, so that only the record's own equality decides.
  EXPECT_EQ(static_cast<const R&>(*typed), t.fresh);

  std::wstring key;
  // The key is part of the stored text and comes back through the second argument; the value
  // itself is returned without it.
  std::shared_ptr<const ValueBase> read(ValueBase::CreateNewValueFromString(t.form, &key));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(key, t.key);
  const typename V::ConstPtr value = V::Cast(read);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(static_cast<const R&>(*value), t.held);

  // Through a store and back out as the stored form a second store is
  // filled from.
  auto store = Storage::CreateKeyStorage();
  // The store receives the value through its base type, while GetValue asks for the concrete one,
  // so the real type has to survive storing.
  store->SetAnyTypeValue(key, read, Storage::OperationInfo::CreateSystem(L"Test"));
  const typename V::ConstPtr stored = store->GetValue<V>(t.key);
  ASSERT_NE(stored, nullptr);
  std::vector<std::string> written;
  store->ForEach([&written](const std::wstring& k, std::shared_ptr<const ValueBase> v) {
    written.push_back(v->Serialize(&k));
    return true;
  });
  // Fatal, because written[0] is read next and would be out of range if the store had handed out
  // nothing.
  ASSERT_EQ(written.size(), 1u);
  // An exact text comparison: the order of the members and the absence of spaces count as well.
  EXPECT_EQ(written[0], t.form);

  auto refilled = Storage::CreateKeyStorage();
  // Both key and value are taken from the text just written, so the second store depends on
  // nothing but that text.
  std::shared_ptr<const ValueBase> again(ValueBase::CreateNewValueFromString(written[0], &key));
  ASSERT_NE(again, nullptr);
  refilled->SetAnyTypeValue(key, again, Storage::OperationInfo::CreateSystem(L"Test"));
  const typename V::ConstPtr back = refilled->GetValue<V>(t.key);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(static_cast<const R&>(*back), t.held);
}

template <class V, class R>
void ExpectWithdrawn(const StoredType<R>& t, const Storage::IKeyStorage& keeper) {
  SCOPED_TRACE(std::string(t.typeId.begin(), t.typeId.end()));
  // The unique_ptr frees the value should one be built after all.
  EXPECT_EQ(std::unique_ptr<ValueBase>(ValueBase::CreateNewValue(t.typeId.c_str())), nullptr);
  std::wstring key;
  EXPECT_EQ(std::unique_ptr<ValueBase>(ValueBase::CreateNewValueFromString(t.form, &key)), nullptr);
  // A value built while the type was registered stays whole.
  const typename V::ConstPtr kept = keeper.GetValue<V>(t.key);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(static_cast<const R&>(*kept), t.held);
  // Writing a value out works without its registration; only building a new one needs it.
  EXPECT_EQ(kept->Serialize(&t.key), t.form);
}

// The addresses and the ports all differ and the two flags are opposite, so members swapped in
// reading or writing would show.
Velmora::Core::ConnectionInfo FilledConnectionInfo() {
  Velmora::Core::ConnectionInfo info;
  info.SelfIpAddr1 = L"10.1.0.5";
  info.SelfIpAddr2 = L"10.2.0.5";
  info.SelfRtpPort = 17001;
  info.ServerIpAddrA1 = L"10.1.0.1";
  info.ServerIpAddrA2 = L"10.2.0.1";
  info.ServerTcpPortA = 15351;
  info.ServerIpAddrB1 = L"10.1.0.2";
  info.ServerIpAddrB2 = L"10.2.0.2";
  info.ServerTcpPortB = 15353;
  // A fresh record has this flag set, so false can only come from the stored text.
  info.ServerSecureTcpA = false;
  info.ServerSecureTcpB = true;
  return info;
}

const StoredType<Velmora::Core::ConnectionInfo> kConnectionInfo{
    L"VelConnectionInfo",
    {},  // both secure flags set, unlike a record read from {}
    L"VelConnectionInfo0",
    R"({"key":"VelConnectionInfo0","type":"VelConnectionInfo","value":{)"
    R"("SelfIpAddr1":"10.1.0.5","SelfIpAddr2":"10.2.0.5","SelfRtpPort":17001,)"
    R"("ServerIpAddrA1":"10.1.0.1","ServerIpAddrA2":"10.2.0.1","ServerIpAddrB1":"10.1.0.2",)"
    R"("ServerIpAddrB2":"10.2.0.2","ServerSecureTcpA":false,"ServerSecureTcpB":true,)"
    R"("ServerTcpPortA":15351,"ServerTcpPortB":15353}})",
    FilledConnectionInfo()};

// The record lists version before date and hardware before firmware panel text, while the stored
// form goes by name, so the two orders differ. The two spaces in the date are how __DATE__ pads a
// one-digit day, and both must be kept.
const StoredType<Velmora::Core::DeviceVersion> kDeviceVersion{
    L"DeviceVersion",
    {},
    L"DeviceVersion0",
    R"({"key":"DeviceVersion0","type":"DeviceVersion","value":{"BuildDate":"Mar  5 2024",)"
    R"("BuildVersion":"2.4.1","FpFirmware":"3.1","HwFirmware":"1.8"}})",
    {L"2.4.1", L"Mar  5 2024", L"1.8", L"3.1"}};

// CurrentServer is stored as a letter: B in the text is 1 in the record. The key carries no
// trailing 0, unlike the other three.
const StoredType<VelmoraCommon::ClientRedundancyState> kClientRedundancyState{
    L"ClientRedundancyState",
    {0, Redundancy::ServicesControl::Inactive, 0},
    L"ClientRedundancyState",
    R"({"key":"ClientRedundancyState","type":"ClientRedundancyState","value":)"
    R"({"CurrentServer":"B","NetworkIdx":1,"ServerState":"Standby"}})",
    {1, Redundancy::ServicesControl::Standby, 1}};

media::AudioDeviceRef PlaybackDevice() {
  media::AudioDeviceRef device;
  device.Name = L"Выход 2";
  device.Type = media::AudioDeviceType::Playback;
  device.DriverType = media::AudioDriverType::Emulation;
  return device;
}

// The name is given as UTF-8 bytes in an ordinary literal, because a raw one would not process the
// escapes. The space after the last byte also ends its escape; a hex digit there would be read as
// part of it.
const StoredType<media::AudioDeviceRef> kAudioDevice{
    L"AudioDevice",
    {},
    L"AudioDevice0",
    R"({"key":"AudioDevice0","type":"AudioDevice","value":{"DriverType":"Emulation",)"
    "\"Name\":\"\xD0\x92\xD1\x8B\xD1\x85\xD0\xBE\xD0\xB4 2\",\"Type\":\"Playback\"}}",
    PlaybackDevice()};

// Nothing in this program registers them: a store filled from files before
// the program's code runs must find their builders.
TEST_F(IntercomStorageTypes, TheTypesAreRegisteredAtLoad) {
  for (const wchar_t* id : kTypeIds) {
    EXPECT_NE(std::unique_ptr<ValueBase>(ValueBase::CreateNewValue(id)), nullptr)
        << std::string(id, id + std::wcslen(id));
  }
}

TEST_F(IntercomStorageTypes, EachTypeBuildsFromItsStoredFormAndRoundTripsThroughAStore) {
  ExpectBuildsFilesAndRebuilds<ConnectionInfoValue>(kConnectionInfo);
  ExpectBuildsFilesAndRebuilds<DeviceVersionValue>(kDeviceVersion);
  ExpectBuildsFilesAndRebuilds<ClientRedundancyStateValue>(kClientRedundancyState);
  ExpectBuildsFilesAndRebuilds<AudioDeviceValue>(kAudioDevice);
}

TEST_F(IntercomStorageTypes, WithdrawnTypesNoLongerBuildButStoredValuesStayWhole) {
  auto store = Storage::CreateKeyStorage();
  // A fatal assertion inside the lambda leaves only the lambda, not the test. The size check after
  // the four calls is what stops the test if a value is missing.
  const auto fill = [&store](const auto& t) {
    std::wstring key;
    std::shared_ptr<const ValueBase> value(ValueBase::CreateNewValueFromString(t.form, &key));
    ASSERT_NE(value, nullptr) << t.form;
    store->SetAnyTypeValue(key, std::move(value), Storage::OperationInfo::CreateSystem(L"Test"));
  };
  fill(kConnectionInfo);
  fill(kDeviceVersion);
  fill(kClientRedundancyState);
  fill(kAudioDevice);
  ASSERT_EQ(store->GetSize(), 4u);

  // Back as at load at the end, for the tests after this one.
  struct RegisteredAgain {
    ~RegisteredAgain() {
      Storage::RegisterValueType<ConnectionInfoValue>();
      Storage::RegisterValueType<DeviceVersionValue>();
      Storage::RegisterValueType<ClientRedundancyStateValue>();
      Storage::RegisterValueType<AudioDeviceValue>();
    }
  } registeredAgain;
  // The store had to be filled before this point, as the stored texts can't be turned into values
  // from here on.
  Storage::UnregisterValueType<ConnectionInfoValue>();
  Storage::UnregisterValueType<DeviceVersionValue>();
  Storage::UnregisterValueType<ClientRedundancyStateValue>();
  Storage::UnregisterValueType<AudioDeviceValue>();
  ExpectWithdrawn<ConnectionInfoValue>(kConnectionInfo, *store);
  ExpectWithdrawn<DeviceVersionValue>(kDeviceVersion, *store);
  ExpectWithdrawn<ClientRedundancyStateValue>(kClientRedundancyState, *store);
  ExpectWithdrawn<AudioDeviceValue>(kAudioDevice, *store);
}

}  // namespace
