#pragma once
// The device's brain in the test process: a working folder of its own, a
// debug log the test reads, and the simulated board with the kind and
// firmware a test names (sleeps passing at once). Every write to the store
// by the device's own set-up is recorded with its operation tag.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/brain/brain.h"
#include "app/platform/simulated_platform.h"
#include "base/text/text.h"
#include "board/platform/platform.h"
#include "core/storage/operation_info.h"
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

  // Installs the simulated board and builds a brain whose store starts with
  // `seeds` (written at the end of the core's storage set-up, like values
  // read from files).
  VelClient::Brain& MakeBrain(BoardSetup const& setup = {},
                              std::vector<Storage::SetValuesArgItem> seeds = {}) {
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
    return *brain_;
  }

  template <class V>
  typename V::ConstPtr Stored(wchar_t const* key) const {
    return brain_->GetDirectStorage()->GetValue<V>(key);
  }

  bool Logged(std::wstring const& text) {
    for (std::wstring const& record : env_.Log().Texts())
      if (record == text) return true;
    return false;
  }

  test_support::TempDir folder_;
  ScopedTestEnvironment env_;
  std::unique_ptr<VelClient::Brain> brain_;
  std::vector<RecordWrite> writes_;
};

// A stored value of type V under `key`, filled in by `fill`.
template <class V, class Fill>
Storage::SetValuesArgItem Seed(wchar_t const* key, Fill fill) {
  auto value = std::make_shared<V>();
  fill(*value);
  return {key, std::move(value)};
}

}  // namespace apptest
