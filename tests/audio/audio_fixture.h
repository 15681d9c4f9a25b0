#pragma once
// An audio manager on an event core of its own (storage in a temporary
// folder, no ticks) with the loopback network double, in an environment
// whose debug log keeps every record. The board is the simulated one,
// brought up for the test and shut down after it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/manager/audio_manager.h"
#include "base/text/text.h"
#include "board/api/qn24_api.h"
#include "board/platform/platform.h"
#include "board/sim/sim_board.h"
#include "core/brain/base_brain.h"
#include "core/storage/operation_info.h"
#include "fake_rtp_io.h"
#include "support/patience.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace audio_test {

using VelClient::AudioManager;
using Velmora::Core::DeviceType;

class AudioTest : public testing::Test {
 protected:
  AudioTest() : env_(ScopedTestEnvironment::WithLog::Yes, text::UTF8_UTF16(work_.path())) {}

  // What the simulated board is made of, before it comes up.
  virtual void Configure(board::sim::Settings&) {}

  void SetUp() override {
    board::sim::Settings settings;
    settings.realSleeps = false;
    Configure(settings);
    sim_ = &board::sim::Install(settings);
    qn24_init();
    Core::BaseBrainInfo info;
    info.storageRootFolder = text::UTF8_UTF16(storage_.path());
    info.suppressTicks = true;
    brain_ = std::make_unique<Core::BaseBrain>(info);
    ASSERT_TRUE(brain_->Init().IsOk());
  }

  void TearDown() override {
    if (brainStarted_) brain_->Stop();
    manager_.reset();
    brain_->Deinit();
    brain_.reset();
    qn24_dma_stop();
    qn24_deinit();
    board::InstallPlatform(nullptr);
  }

  AudioManager& Make(DeviceType type = DeviceType::QN24, unsigned watched = 0) {
    auto io = std::make_shared<FakeRtpIo>(watched);
    io_ = io.get();
    manager_ = std::make_unique<AudioManager>(*brain_, type, [io](auto const&) { return io; });
    return *manager_;
  }

  // One Butterworth low-pass at 7 kHz in each direction: flat to 0.01 dB
  // at 1 kHz, so that a level there is the rate conversion's own.
  void StoreFlatFilters() {
    auto filters = std::make_shared<VelClient::AudioFiltersDataValue>();
    VelmoraCommon::FilterData const lowPass{1, 7000.0f, 1.0f, 0.7071f, 0.0f};
    filters->DmaFilters = {lowPass};
    filters->RtpFilters = {lowPass};
    Store(VelClient::AudioFiltersDataStorageKey, filters);
  }

  template <class V>
  void Store(wchar_t const* key, std::shared_ptr<V> value) {
    brain_->GetDirectStorage()->SetAnyTypeValue(key, value,
                                                Storage::OperationInfo::CreateSystem(L"Test"));
  }

  // The event queue runs from here on (stopped in TearDown).
  void StartBrain() {
    ASSERT_TRUE(brain_->Start().IsOk());
    brainStarted_ = true;
  }
  // Runs the function on the event-queue thread (directly before the queue
  // runs).
  void OnQueue(std::function<void()> const& function) {
    ASSERT_TRUE(brain_->DoVoidFuncSync(function));
  }

  std::size_t CountLogs(std::wstring const& text) {
    auto const texts = env_.Log().Texts();
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
  }
  // Waits (up to the limit, the suite's patience bound unless given) until
  // a record begins with the text.
  bool WaitForLogStart(std::wstring const& text,
                       std::chrono::milliseconds limit = test_support::kPatience) {
    auto const end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (std::wstring const& record : env_.Log().Texts())
        if (record.rfind(text, 0) == 0) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Waits (up to the limit, the patience bound unless given) until the
  // record has been written `count` times.
  bool WaitForLog(std::wstring const& text, std::size_t count = 1,
                  std::chrono::milliseconds limit = test_support::kPatience) {
    auto const end = std::chrono::steady_clock::now() + limit;
    while (CountLogs(text) < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Waits (up to the limit, the patience bound unless given) until the
  // manager's DMA thread has run `count` cycles in all; its count then.
  std::uint64_t WaitForCycles(std::uint64_t count,
                              std::chrono::milliseconds limit = test_support::kPatience) {
    auto const end = std::chrono::steady_clock::now() + limit;
    while (manager_->Cycles() < count && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return manager_->Cycles();
  }

  test_support::TempDir work_;
  test_support::TempDir storage_;
  ScopedTestEnvironment env_;
  board::sim::SimBoard* sim_ = nullptr;
  std::unique_ptr<Core::BaseBrain> brain_;
  FakeRtpIo* io_ = nullptr;
  std::unique_ptr<AudioManager> manager_;
  bool brainStarted_ = false;
};

}  // namespace audio_test
