#pragma once
// The device's brain in the test process: a working folder of its own, a
// debug log the test reads, and the simulated board with the kind and
// firmware a test names (sleeps passing at once). Every write to the store
// by the device's own set-up is recorded with its operation tag. Its server
// list is the test's own: a brain that starts on the device's defaults,
// scripts/run.sh's ports (run_ports.h), fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/brain/brain.h"
#include "app/platform/simulated_platform.h"
#include "base/text/text.h"
#include "board/platform/platform.h"
#include "core/events/framework_events.h"
#include "core/storage/operation_info.h"
#include "device/records/device_values.h"
#include "device/records/storage_keys.h"
#include "run_ports.h"
#include "support/free_port.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/wide_text.h"

namespace apptest {

// One write of the set-up: its key and its operation tag (none: the write
// carried no operation information).
struct RecordWrite {
  std::wstring key;
  std::optional<std::wstring> tag;
  bool operator==(RecordWrite const&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, RecordWrite const& write) {
  return out << text::UTF16_UTF8(write.key) << "/"
             << (write.tag ? text::UTF16_UTF8(*write.tag) : std::string("<none>"));
}

// A stored value of type V under `key`, filled in by `fill`.
template <class V, class Fill>
Storage::SetValuesArgItem Seed(wchar_t const* key, Fill fill) {
  auto value = std::make_shared<V>();
  fill(*value);
  return {key, std::move(value)};
}

// A server list of a test's own in `info`: a new connection's settings with
// servers A and B on `port` and the device's RTP on a free port.
inline void TestServers(VelClient::ConnectionInfo& info, int port) {
  info.InitForNewConnection();
  info.server_tcp_port = static_cast<std::uint32_t>(port);
  info.server_b_tcp_port = info.server_tcp_port;
  info.self_rtp_port = static_cast<std::uint32_t>(test_support::FreeUdpPort());
}

struct BoardSetup {
  unsigned boardType = 0;
  std::string firmware = "1.9";
  std::string panelDevice;
};

class BrainFixture : public ::testing::Test {
 protected:
  BrainFixture() : env_(ScopedTestEnvironment::WithLog::Yes, test_support::W(folder_.path())) {}
  ~BrainFixture() override {
    brain_.reset();
    board::InstallPlatform(nullptr);
  }

  // What MakeBrain stores as the server list when `seeds` hold none.
  enum class Servers {
    kRefusing,  // servers at refusing_, where every connection is refused
    kNone,      // none, as at a first start: the device makes its defaults,
                // which the test replaces (StoreRefusingServers) before Start
  };

  // Installs the simulated board and builds a brain whose store starts with
  // `seeds` (written at the end of the core's storage set-up, like values
  // read from files).
  VelClient::Brain& MakeBrain(BoardSetup const& setup = {},
                              std::vector<Storage::SetValuesArgItem> seeds = {},
                              Servers servers = Servers::kRefusing) {
    bool const seeded = std::any_of(seeds.begin(), seeds.end(), [](auto const& seed) {
      return seed.key == VelClient::ConnectionInfoStorageKey;
    });
    if (!seeded && servers == Servers::kRefusing) seeds.push_back(RefusingServers());
    VelClient::SimulatedPlatformSettings settings;
    settings.board.boardType = setup.boardType;
    settings.board.firmwareVersion = setup.firmware;
    settings.board.realSleeps = false;
    settings.panelSerialDevice = setup.panelDevice;
    VelClient::InstallSimulatedPlatform(settings);
    VelClient::BrainInfo info;
    info.storageRootFolder = test_support::W(folder_.path());
    info.suppressTicks = true;
    info.initialValues = std::move(seeds);
    brain_ = std::make_unique<VelClient::Brain>(info);
    brain_->GetDirectStorage()->SubscribeAnyValueChanged(
        [this](std::vector<Storage::NotifyStruct> const& changes) {
          for (Storage::NotifyStruct const& change : changes) {
            // The seeds and the core's own settings carry an empty tag.
            if (!change.newValue) continue;
            if (change.operationInfo && change.operationInfo->operationName.empty()) continue;
            writes_.push_back({change.key, change.operationInfo
                                               ? std::optional(change.operationInfo->operationName)
                                               : std::nullopt});
          }
        });
    brain_->AddEventHandler(Sync::kCoreStartedEventId,
                            [brain = brain_.get()](Sync::Event const&) { RefuseRunPorts(*brain); });
    return *brain_;
  }

  // The server list of a device that must reach no server.
  Storage::SetValuesArgItem RefusingServers() const {
    int const port = refusing_.Port();
    return Seed<VelClient::ConnectionInfoValue>(
        VelClient::ConnectionInfoStorageKey,
        [port](VelClient::ConnectionInfo& info) { TestServers(info, port); });
  }
  void StoreRefusingServers() {
    Storage::SetValuesArgItem const servers = RefusingServers();
    brain_->GetDirectStorage()->SetAnyTypeValue(servers.key, servers.value,
                                                Storage::OperationInfo::CreateSystem(L"Test"));
  }

  template <class V>
  typename V::ConstPtr Stored(wchar_t const* key) const {
    return brain_->GetDirectStorage()->GetValue<V>(key);
  }

  // On the queue thread as the brain starts, before its server connections.
  static void RefuseRunPorts(VelClient::Brain& brain) {
    auto const servers = brain.GetDirectStorage()->GetValue<VelClient::ConnectionInfoValue>(
        VelClient::ConnectionInfoStorageKey);
    std::string const used = servers ? RunPortsUsed(*servers) : std::string();
    if (!used.empty())
      ADD_FAILURE() << "the brain starts on scripts/run.sh's ports (" << used
                    << "): seed a server list of the test's own (TestServers)";
  }

  bool Logged(std::wstring const& text) {
    for (std::wstring const& record : env_.Log().Texts())
      if (record == text) return true;
    return false;
  }

  test_support::TempDir folder_;
  test_support::ClosedPort const refusing_;
  ScopedTestEnvironment env_;
  std::unique_ptr<VelClient::Brain> brain_;
  std::vector<RecordWrite> writes_;
};

}  // namespace apptest
