// One written form per message, made from the message tables with python's
// json module (data/golden): each reads into its message and is written back
// byte for byte, and python reads each as the peer would.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/text/text.h"
#include "catalogue_classes.h"
#include "messages/factory/json_msg_factory.h"
#include "msg_test_util.h"
#include "net/sockets/packet.h"
#include "support/run_command.h"

namespace {

namespace fs = std::filesystem;
using namespace Network::Velmora;

const fs::path kGoldenDir = fs::path(NODE_TEST_DATA_DIR) / "golden";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> GoldenFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kGoldenDir))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// A message received as one unit (text and its 0 byte), made as the JSON
// layer makes it; the catalogue's names outside the factory are read into
// their classes directly.
std::unique_ptr<Network::JsonMsg> Receive(const std::string& utf8, const std::string& name) {
  const std::wstring wideName = text::UTF8_UTF16(name);
  for (const messages_test::NotMadeRow& row : messages_test::NotMadeClasses()) {
    if (row.first != wideName) continue;
    std::unique_ptr<Network::JsonMsg> msg(row.second());
    JSON::Value value;
    if (!JSON::Value::Parse(utf8, value)) return nullptr;
    ErrInfo read = msg->Deserialize(value);
    read.Silent();
    if (!read.IsOk()) return nullptr;
    return msg;
  }
  Network::Packet packet;
  packet.SetBufSize(static_cast<std::uint32_t>(utf8.size() + 1));
  packet.SetDataSize(static_cast<std::uint32_t>(utf8.size() + 1));
  std::copy(utf8.begin(), utf8.end(), packet.GetDataPtr());
  packet.GetDataPtr()[utf8.size()] = 0;
  return std::unique_ptr<Network::JsonMsg>(
      Network::JsonMsg::Create(packet, &_globalJsonMsgFactory, nullptr));
}

TEST(GoldenMessages, EachReadsAndIsWrittenBackByteForByte) {
  const std::vector<fs::path> files = GoldenFiles();
  // Every class of the catalogue has its file.
  for (std::wstring_view name : messages_test::CatalogueNames())
    EXPECT_TRUE(fs::exists(kGoldenDir / (text::UTF16_UTF8(std::wstring(name)) + ".json")))
        << text::UTF16_UTF8(std::wstring(name));
  for (const fs::path& file : files) {
    const std::string name = file.stem().string();
    SCOPED_TRACE(name);
    std::string text = ReadFile(file);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::unique_ptr<Network::JsonMsg> msg = Receive(text, name);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(text::UTF16_UTF8(msg->name), name);
    Network::Packet sent;
    ASSERT_TRUE(msg->ToPacket(sent, false, 0).IsOk());
    const auto* bytes = reinterpret_cast<const char*>(sent.GetDataPtr());
    EXPECT_EQ(std::string(bytes, sent.GetDataSize() - 1), text);
  }
}

TEST(GoldenMessages, PythonReadsEachAsThePeerWould) {
  const auto result =
      test_support::RunCommand("/usr/bin/python3 '" NODE_TEST_DATA_DIR "/check_golden.py' '" +
                               kGoldenDir.string() + "' 2>&1");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, std::to_string(GoldenFiles().size()) + "\n");
}

}  // namespace
