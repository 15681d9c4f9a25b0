// The link service messages: optional fields written only when set, the
// readers' fallbacks, and the bodiless messages.

#include <gtest/gtest.h>

#include "read_write_table.h"

namespace {

// An optional field stays unset, and its key unwritten, when the value has an unusable kind, while
// a flag also takes numbers and null: 0 and null are written back as false, but the text "true"
// leaves the key out.
TEST(ServiceMessages, ReadersFallBackAndWritersWriteOnlyWhatIsSet) {
  // The timeout is read as unsigned, so 4294967295 is kept and -5 leaves it unset. The port is
  // read as signed, so 3000000000, above 2147483647, becomes 0. The endpoint writes its three keys
  // even when the body had none.
  messages_test::RunReadWriteCases({
      {L"user-authorization", nullptr, L"{}"},
      {L"user-authorization", L"{\"NeedAuthorize\":true}", L"{\"NeedAuthorize\":true}"},
      {L"user-authorization",
       L"{\"Login\":\"op\",\"Password\":5,\"NeedChangePassword\":0,\"Error\":null,"
       L"\"HideLiterals\":\"true\",\"ShowLastLiteral\":null}",
       L"{\"Login\":\"op\",\"NeedChangePassword\":false,\"ShowLastLiteral\":false}"},
      {L"intercom-device-settings", L"{\"free-channel-inactivity-timeout-sec\":-5}", L"{}"},
      {L"intercom-device-settings", L"{\"free-channel-inactivity-timeout-sec\":\"30\"}", L"{}"},
      {L"intercom-device-settings",
       L"{\"free-channel-inactivity-timeout-sec\":4294967295,\"allow-off-partner\":1,"
       L"\"server-2-audio-log-path\":\"logs-b\"}",
       L"{\"allow-off-partner\":true,\"free-channel-inactivity-timeout-sec\":4294967295,"
       L"\"server-2-audio-log-path\":\"logs-b\"}"},
      {L"set-rtp-endpoint", L"{}", L"{\"rtp-addr0\":\"\",\"rtp-addr1\":\"\",\"rtp-port\":0}"},
      {L"set-rtp-endpoint", L"{\"rtp-addr0\":\"10.0.0.1\",\"rtp-addr1\":1,\"rtp-port\":13000}",
       L"{\"rtp-addr0\":\"10.0.0.1\",\"rtp-addr1\":\"\",\"rtp-port\":13000}"},
      {L"set-rtp-endpoint", L"{\"rtp-port\":3000000000}",
       L"{\"rtp-addr0\":\"\",\"rtp-addr1\":\"\",\"rtp-port\":0}"},
      {L"reset", L"{\"Enabled\":true}", L"{}"},
      {L"rest-notifications-ready", L"{\"x\":1}", L"{}"},
  });
}

}  // namespace
