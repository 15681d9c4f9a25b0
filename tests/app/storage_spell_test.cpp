// Settings a server sets while the device's storage folder cannot be
// written (the folder mounted read-only) are taken and answered all the
// same, and once the folder takes writes again the newest of them is the
// one on disk: not the first that failed, and not lost at the stop.
//
// The program runs in a mount namespace of its own with its storage folder
// bound over itself, so that the test can remount that one folder
// read-only and writable again without touching the machine's mounts.
//
// The newest text is the newest the peer sent, by its own lines: a device
// that has not heard from its server for 10 s drops the link and logs in
// again, and the "connect" that answers the login sets the text anew, so
// that a link lost while the settings wait to be written makes that text
// the one to land. The peer keeps the link as a server does
// (--keep-alive), so that the settings are the newest; a peer held up that
// long on a loaded machine still loses it, and the test then judges by
// that "connect".

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "program_run.h"
#include "server_peer_run.h"
#include "support/patience.h"
#include "support/run_command.h"

namespace {

using apptest::DeviceFolder;
using apptest::Named;
using apptest::ProgramRun;
using apptest::ServerPeerRun;

constexpr char kDeviceData[] = "storage/DeviceData-DeviceData0.json";
constexpr char kDeviceDataCopy[] = "storage/copy/DeviceData-DeviceData0.json";
// The device's log with its server links' connects and ends, and the ends
// of links it has not heard from.
constexpr char kLinkLogSettings[] =
    R"({"LogFolderPath": ".", "LogStates": [{"AbonentJsonClient": true},)"
    R"( {"JsonTcpManager": true}]})";

std::string Text(int n) { return "spell " + std::to_string(n); }

// The program's own mount namespace with the storage folder bound over
// itself.
std::vector<std::string> BoundOverItself(std::string const& storage) {
  return apptest::InOwnMountNamespace("mount --bind \"$0\" \"$0\"", storage);
}

// The screen-saver text of a unit or of a stored value's file (its
// "value"); `otherwise` when it has none or does not parse.
std::string ScreensaverText(std::string const& json, std::string const& otherwise = "") {
  JSON::Value root;
  if (!JSON::Value::Parse(json, root)) return otherwise;
  JSON::Value const* holder = &root;
  for (wchar_t const* key : {L"value", L"ScreensaverConfig"})
    if (JSON::Value const* inner = holder->Find(key)) holder = inner;
  auto const text = holder->TryGetOpt<std::wstring>(L"ScreensaverText");
  return text ? text::UTF16_UTF8(*text) : otherwise;
}

// The text a value file holds; what the file holds when that is none.
std::string StoredText(DeviceFolder const& folder, char const* file) {
  std::string const content = test_support::ReadAll(folder / file);
  return ScreensaverText(content, "no text in: " + content);
}

// The peer's line of the "connect" it answers a login with, before the unit.
constexpr std::string_view kConnectSent = "send connect ";

// The screen-saver texts the peer sent, in the order it sent them: its
// "connect" at each login ("send connect {...}"), and the units of the
// test's commands, `commanded` in order, of which each it wrote gives a
// "sent 0 <s>" line (units without a text are "").
std::vector<std::string> SentTexts(ServerPeerRun& peer, std::vector<std::string> const& commanded) {
  std::vector<std::string> texts;
  std::size_t command = 0;
  for (std::string const& line : peer.Process().Lines()) {
    std::string text;
    if (line.starts_with(kConnectSent))
      text = ScreensaverText(line.substr(kConnectSent.size()));
    else if (line.starts_with("sent 0 ") && command < commanded.size())
      text = commanded[command++];
    if (!text.empty()) texts.push_back(text);
  }
  return texts;
}

// For a failure's message: the texts the peer sent, its lines but what the
// device sent it (its links' accepts and ends, its "connect"s, the
// commands it wrote), and the device's log of its links to the peer and of
// its storage.
std::string LinkStory(ServerPeerRun& peer, std::vector<std::string> const& commanded,
                      DeviceFolder const& folder) {
  std::string story = "the texts the peer sent:";
  for (std::string const& text : SentTexts(peer, commanded)) story += " \"" + text + "\"";
  story += "\nthe peer:";
  for (std::string const& line : peer.Process().Lines())
    if (!line.starts_with("recv ")) story += "\n  | " + line;
  story += "\nthe device:";
  std::string const address = "127.0.0.1:" + std::to_string(peer.Port());
  for (std::string const& record : folder.LogRecords())
    if (record.find(address) != std::string::npos || record.find("Storage") != std::string::npos)
      story += "\n  | " + record;
  return story;
}

// When a file was last written; none when it cannot be read.
std::filesystem::file_time_type WriteTime(std::string const& file) {
  std::error_code error;
  return std::filesystem::last_write_time(file, error);
}

// Remounts the storage folder in the program's namespace; the command's
// output when that failed. The folder cannot turn read-only while the
// program has one of its files open for writing ("busy"): the remount is
// tried again until the program has closed it.
std::string Remount(pid_t pid, std::string const& storage, char const* mode) {
  test_support::Patience patience(pid);
  for (;;) {
    test_support::CommandResult const result = test_support::RunCommand(
        "nsenter --target " + std::to_string(pid) + " --mount mount -o remount,bind," + mode +
        " '" + storage + "' 2>&1");
    if (result.status == 0) return "";
    if (result.out.find("busy") == std::string::npos || patience.Over())
      return "remount " + std::string(mode) + ": " + result.out;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(StorageSpell, SettingsAnsweredWhileTheFolderIsReadOnlyLandNewestFirstOnceItIsWritable) {
  if (test_support::RunCommand("/usr/bin/unshare --mount --propagation private true 2>&1").status !=
      0)
    GTEST_SKIP() << "no mount namespace can be made here";
  DeviceFolder folder(kLinkLogSettings);
  std::string const storage = folder / "storage";
  std::filesystem::create_directories(storage);
  ServerPeerRun peer(folder.path(), {"127.0.0.1"}, {"--keep-alive"});
  ASSERT_TRUE(peer.Ready()) << peer.Process().Describe();
  folder.Write(apptest::kConnectionInfoFile, apptest::ConnectionInfoJson(peer.Port()));

  ProgramRun run(folder, {}, {}, BoundOverItself(storage));
  ASSERT_TRUE(run.WaitForOutput("started.")) << run.Out() << run.Err();
  ASSERT_TRUE(peer.WaitFor("setup")) << run.Out() << run.Err();
  ASSERT_EQ(Remount(run.Pid(), storage, "ro"), "");

  // Each setting is answered before the next is sent: its batch fails on
  // its own, while the ones before it wait to be tried again.
  constexpr int kSettings = 7;
  std::vector<std::string> commanded;
  for (int n = 1; n <= kSettings; ++n) {
    peer.Command(R"(send 0 {"msg": "setup", "ScreensaverText": ")" + Text(n) + R"("})");
    peer.Command(R"(send 0 {"msg": "get_metrics"})");
    commanded.insert(commanded.end(), {Text(n), ""});
    ASSERT_TRUE(peer.WaitFor("metrics", static_cast<std::size_t>(n)))
        << "setting " << n << " was not answered\n"
        << LinkStory(peer, commanded, folder) << "\n"
        << run.Err();
  }
  // A command the peer found no link for is not written, and the texts
  // would no longer follow the commands.
  ASSERT_TRUE(peer.WaitUntil([&](std::vector<apptest::Received> const&) {
    return peer.Process().LinesStartingWith("sent 0 ").size() >= commanded.size();
  })) << "the peer did not write all "
      << commanded.size() << " commands\n"
      << LinkStory(peer, commanded, folder);
  std::string const during = test_support::ReadAll(folder / kDeviceData);
  EXPECT_EQ(during.find("spell"), std::string::npos) << "written to a read-only folder: " << during;

  // A login meanwhile may bring the text the file already holds: what
  // lands is told by a write once the folder is writable.
  auto const unwritten = WriteTime(folder / kDeviceData);
  ASSERT_EQ(Remount(run.Pid(), storage, "rw"), "");
  // The newest text so far, each time the disk is looked at: a login
  // meanwhile brings a newer one.
  std::vector<std::string> sent;
  std::string stored;
  bool written = false;
  test_support::Patience patience(run.Pid());
  for (;;) {
    sent = SentTexts(peer, commanded);
    stored = StoredText(folder, kDeviceData);
    written = WriteTime(folder / kDeviceData) != unwritten;
    if ((written && !sent.empty() && stored == sent.back()) || patience.Over()) break;
    peer.Process().WaitLine([](std::string const&) { return false; }, peer.Process().LineCount(),
                            std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(sent.empty()) << LinkStory(peer, commanded, folder);
  EXPECT_TRUE(written) << "the folder is writable again, and " << kDeviceData
                       << " was not written since\n"
                       << LinkStory(peer, commanded, folder);
  EXPECT_EQ(stored, sent.back()) << "the folder is writable again, and the disk holds not the "
                                    "newest text the peer sent\n"
                                 << LinkStory(peer, commanded, folder);
  std::size_t const landed = sent.size();

  run.Signal(SIGTERM);
  ChildResult const result = run.Wait();
  EXPECT_EQ(result.exitCode, 0) << run.Err();
  EXPECT_NE(run.Out().find("Bye"), std::string::npos) << run.Out();
  // What the peer sent on the device's links is in its lines once it has
  // seen each of them end.
  EXPECT_TRUE(peer.WaitUntil([&](std::vector<apptest::Received> const&) {
    return peer.Process().LinesStartingWith("eof 0 ").size() >=
           peer.Process().LinesStartingWith("accept 0 ").size();
  })) << "the peer did not see the device's links end\n"
      << LinkStory(peer, commanded, folder);
  // At the stop the files hold the text that landed, or one the peer sent
  // after it, at a login before the device stopped.
  sent = SentTexts(peer, commanded);
  std::vector<std::string> const kept(sent.begin() + static_cast<std::ptrdiff_t>(landed - 1),
                                      sent.end());
  for (char const* file : {kDeviceData, kDeviceDataCopy}) {
    std::string const text = StoredText(folder, file);
    EXPECT_NE(std::find(kept.begin(), kept.end(), text), kept.end())
        << file << " holds \"" << text << "\", not \"" << kept.front()
        << "\" nor a text sent later\n"
        << LinkStory(peer, commanded, folder);
  }
}

}  // namespace
