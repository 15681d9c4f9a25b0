/*
 * Checks how a DectUnregistrationInfo is written to JSON and read back, and what reading makes of
 * missing, mistyped and out-of-range fields.
 */
#include <gtest/gtest.h>

#include "base/json/json_value.h"
#include "intercom/common/dect_unregistration_info.h"

namespace {

using VelmoraCommon::DectUnregistrationInfo;

TEST(DectUnregistrationInfo, JsonForm) {
  DectUnregistrationInfo info{L"0123456789", 4294967295u};
  JSON::Value v;
  info.ToJson(v);
  EXPECT_EQ(v.GetString(), L"{\"ChannelNum\":4294967295,\"UnitId\":\"0123456789\"}");
  DectUnregistrationInfo back;
  EXPECT_TRUE(back.FromJson(v));
  EXPECT_EQ(back, info);
}

TEST(DectUnregistrationInfo, EveryFieldOverwrittenChannelWithin32Bits) {
  struct Case {
    const wchar_t* json;
    const wchar_t* unitId;
    std::uint32_t channel;
  };
  // A number outside 0 to 4294967295 reads as 0 and is not cut to 32 bits: cutting would turn -1
  // into 4294967295 and -4294967295 into 1. The form 3.0 is refused as well.
  const Case cases[] = {
      {L"{\"UnitId\":7,\"ChannelNum\":-1}", L"", 0},
      {L"{\"ChannelNum\":4294967295}", L"", 4294967295u},
      {L"{\"ChannelNum\":4294967296}", L"", 0},
      {L"{\"ChannelNum\":9223372036854775807}", L"", 0},
      {L"{\"ChannelNum\":-4294967295}", L"", 0},
      {L"{\"ChannelNum\":3.0,\"UnitId\":\"A\"}", L"A", 0},
      {L"{\"ChannelNum\":\"3\"}", L"", 0},
      {L"{}", L"", 0},
      {L"[\"UnitId\"]", L"", 0},
      {L"\"text\"", L"", 0},
      {L"{\"ChannelNum\":12,\"UnitId\":\"U\"}", L"U", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "json " << c.json);
    JSON::Value v;
    ASSERT_TRUE(JSON::Value::Parse(std::wstring(c.json), v));
    // The old values make a field that FromJson leaves untouched show up.
    DectUnregistrationInfo info{L"old", 99};
    EXPECT_TRUE(info.FromJson(v));
    EXPECT_EQ(info.UnitId, c.unitId);
    EXPECT_EQ(info.ChannelNum, c.channel);
  }
}

}  // namespace
