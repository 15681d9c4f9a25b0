// The DMA rings through the board API on the simulated engines: how the
// rings lie in memory, how the positions move, what the received frames
// carry, which rings are refused, and what stays open.

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "board/dma/dma_engine.h"
#include "board_fixture.h"
#include "support/allocation_counter.h"
#include "support/child_process.h"
#include "support/patience.h"
#include "support/self_child.h"

namespace board_test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kReceiveBase = 0x1F000000;
constexpr std::uint32_t kTransmitBase = 0x1F100000;
constexpr int kFrameBytes = 128;
constexpr int kBlockBytes = 48 * kFrameBytes;

std::uint32_t Word(void const* at) {
  std::uint32_t value = 0;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

struct Ring {
  int (*buffer)(void**, int);
  std::uint32_t base;
};

// The start of the buffer memory, from the first buffer's place after the
// descriptors.
std::uint8_t* MemoryOf(Ring const& ring, int buffers) {
  void* first = nullptr;
  EXPECT_EQ(ring.buffer(&first, 0), 0);
  return static_cast<std::uint8_t*>(first) - 64 * buffers;
}

class DmaTest : public BoardTest {
 protected:
  static board::sim::DmaFaults Stalled() {
    board::sim::DmaFaults faults;
    faults.stallReceive = true;
    faults.stallTransmit = true;
    return faults;
  }

  board::sim::SimBoard& Start(int buffers = 20) {
    board::sim::SimBoard& sim = InstallAndInit();
    qn24_set_dma_chain_size(buffers);
    qn24_set_dma_block_size(48);
    EXPECT_EQ(qn24_dma_start(), 0);
    return sim;
  }

  // The last buffer the receive engine filled, read while it stands still.
  std::vector<std::int32_t> LastReceivedFrame(board::sim::SimBoard& sim,
                                              board::sim::DmaFaults faults) {
    faults.stallReceive = true;
    sim.SetDmaFaults(faults);
    int const position = qn24_dma_get_curr_rx_buf_num();
    void* buffer = nullptr;
    EXPECT_EQ(qn24_dma_get_rx_buf(&buffer, (position + 19) % 20), 0);
    std::vector<std::int32_t> frame(32);
    std::memcpy(frame.data(), static_cast<std::uint8_t*>(buffer) + 47 * kFrameBytes, kFrameBytes);
    qn24_dma_get_curr_rx_buf_num();  // hands the buffer back, as the service thread's next poll
    faults.stallReceive = false;
    sim.SetDmaFaults(faults);
    return frame;
  }

  // Writes every transmit buffer while the transmit engine stands still, as
  // the service thread writes only buffers the engine is not on.
  void WriteTransmitBuffers(board::sim::SimBoard& sim,
                            std::function<void(int index, std::uint8_t* buffer)> const& write) {
    board::sim::DmaFaults stalled;
    stalled.stallTransmit = true;
    sim.SetDmaFaults(stalled);
    for (int i = 0; i < qn24_get_dma_chain_size(); ++i) {
      void* buffer = nullptr;
      ASSERT_EQ(qn24_dma_get_tx_buf(&buffer, i), 0);
      write(i, static_cast<std::uint8_t*>(buffer));
    }
    qn24_dma_get_curr_tx_buf_num();  // hands the last buffer back
    sim.SetDmaFaults({});
  }

  void WaitBlocks(board::sim::SimBoard& sim, std::uint64_t blocks) {
    ASSERT_TRUE(sim.WaitForRxBlocks(sim.RxBlocks() + blocks, test_support::kPatience));
  }
};

TEST_F(DmaTest, NothingRunsBeforeStart) {
  board::sim::SimBoard& sim = InstallAndInit();
  EXPECT_EQ(qn24_dma_get_curr_rx_buf_num(), -12);
  EXPECT_EQ(qn24_dma_get_curr_tx_buf_num(), -12);
  void* buffer = nullptr;
  EXPECT_EQ(qn24_dma_get_rx_buf(&buffer, 0), -2);
  EXPECT_EQ(qn24_get_dma_block_bytes(), 0);
  EXPECT_EQ(qn24_get_dma_num_channels(), 32);
  EXPECT_EQ(qn24_get_dma_chain_size(), 5);
  EXPECT_EQ(qn24_get_dma_block_size(), 48);
  EXPECT_FALSE(sim.EngineThreadRunning());
}

// The engines stand still while the buffers are looked at: a buffer an
// engine is moving is not handed out.
TEST_F(DmaTest, RingsAreChainedInTheirMemory) {
  for (int buffers : {20, 1}) {
    SCOPED_TRACE(buffers);
    Start(buffers).SetDmaFaults(Stalled());
    EXPECT_EQ(qn24_get_dma_block_bytes(), kBlockBytes);
    for (Ring const& ring :
         {Ring{qn24_dma_get_rx_buf, kReceiveBase}, Ring{qn24_dma_get_tx_buf, kTransmitBase}}) {
      std::uint8_t* const memory = MemoryOf(ring, buffers);
      for (int i = 0; i < buffers; ++i) {
        SCOPED_TRACE(i);
        std::uint8_t const* const descriptor = memory + 64 * i;
        std::uint32_t const next = ring.base + 64 * ((i + 1) % buffers);
        std::uint32_t const bufferAt = 64 * buffers + kBlockBytes * i;
        EXPECT_EQ(Word(descriptor + 0x00), next);
        EXPECT_EQ(Word(descriptor + 0x04), 0u);
        EXPECT_EQ(Word(descriptor + 0x08), ring.base + bufferAt);
        EXPECT_EQ(Word(descriptor + 0x0C), 0u);
        EXPECT_EQ(Word(descriptor + 0x18), static_cast<std::uint32_t>(kBlockBytes) | 0x0C000000u);
        EXPECT_EQ(Word(descriptor + 0x1C), 0u);
        void* buffer = nullptr;
        EXPECT_EQ(ring.buffer(&buffer, i), 0);
        EXPECT_EQ(buffer, memory + bufferAt);
      }
      void* buffer = nullptr;
      EXPECT_EQ(ring.buffer(&buffer, buffers), -2);
      EXPECT_EQ(ring.buffer(&buffer, -1), -2);
    }
    EXPECT_EQ(qn24_dma_stop(), 0);
    qn24_deinit();
  }
}

TEST_F(DmaTest, FixedVariantHasTwoBuffersOf48Frames) {
  board::sim::SimBoard& sim = InstallAndInit();
  ASSERT_EQ(dma_init(), 0);
  sim.SetDmaFaults(Stalled());
  EXPECT_EQ(dma_get_buffer_samples(), 48);
  EXPECT_EQ(dma_get_buffer_length(), 6144);
  auto* const first = static_cast<std::uint8_t*>(dma_get_rx_buf(0));
  EXPECT_EQ(static_cast<std::uint8_t*>(dma_get_rx_buf(1)) - first, 6144);
  EXPECT_EQ(Word(first - 128 + 0x08), kReceiveBase + 128);
  EXPECT_EQ(Word(first - 128 + 64 + 0x08), kReceiveBase + 6272);
  EXPECT_EQ(dma_deinit(), 0);
  EXPECT_EQ(sim.OpenDescriptors(), kKeptDescriptors);
}

// Both engines move one buffer per block time: the position is the number
// of blocks moved, around the ring.
TEST_F(DmaTest, PositionsAdvanceOneBufferPerBlock) {
  board::sim::SimBoard& sim = Start();
  int consistent = 0;
  for (int attempt = 0; attempt < 1000 && consistent < 20; ++attempt) {
    std::uint64_t const rxBefore = sim.RxBlocks();
    std::uint64_t const txBefore = sim.TxBlocks();
    int const rx = qn24_dma_get_curr_rx_buf_num();
    int const tx = qn24_dma_get_curr_tx_buf_num();
    if (sim.RxBlocks() != rxBefore || sim.TxBlocks() != txBefore) continue;
    EXPECT_EQ(rx, static_cast<int>(rxBefore % 20));
    EXPECT_EQ(tx, static_cast<int>(txBefore % 20));
    ++consistent;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(consistent, 20);
}

TEST_F(DmaTest, BlocksComeOncePerMillisecond) {
  board::sim::SimBoard& sim = InstallAndInit();
  qn24_set_dma_chain_size(20);
  auto const start = std::chrono::steady_clock::now();
  ASSERT_EQ(qn24_dma_start(), 0);
  ASSERT_TRUE(sim.WaitForRxBlocks(30, test_support::kPatience));
  auto const elapsed = std::chrono::steady_clock::now() - start;
  // Never faster than the sample clock (a late engine catches up, but
  // never runs ahead of the time since it started).
  EXPECT_LE(sim.RxBlocks(), static_cast<std::uint64_t>(elapsed / 1ms));
  EXPECT_GE(elapsed, 30ms);
}

TEST_F(DmaTest, ReceivedFramesCarrySourcesAndMarkers) {
  board::sim::SimBoard& sim = Start();
  sim.SetRxSource(0, board::sim::ConstantSource(0x7FFFFFFF));
  sim.SetRxSource(2, board::sim::ConstantSource(0x12345600));
  WaitBlocks(sim, 2);
  std::vector<std::int32_t> frame = LastReceivedFrame(sim, {});
  EXPECT_EQ(frame[0], 0x7FFFFF80);  // slot index 0, no marker echoed
  EXPECT_EQ(frame[2], 0x12345600);
  EXPECT_EQ(frame[1], 0);

  // Once every transmit buffer carries the marker, its echo comes back.
  WriteTransmitBuffers(sim, [](int, std::uint8_t* buffer) {
    for (int f = 0; f < 48; ++f) {
      std::int32_t const marked = 0x40;
      std::memcpy(buffer + f * kFrameBytes, &marked, 4);
    }
  });
  WaitBlocks(sim, 22);
  EXPECT_EQ(LastReceivedFrame(sim, {})[0], 0x7FFFFFC0);

  board::sim::DmaFaults lost;
  lost.lostMarker = true;
  sim.SetDmaFaults(lost);
  WaitBlocks(sim, 2);
  EXPECT_EQ(LastReceivedFrame(sim, lost)[0], 0x7FFFFF80);

  board::sim::DmaFaults shifted;
  shifted.channelShift = 3;
  sim.SetDmaFaults(shifted);
  WaitBlocks(sim, 2);
  frame = LastReceivedFrame(sim, shifted);
  EXPECT_EQ(frame[0] & 0x7F, 0x43);  // starts at slot 3, marker still echoed
  EXPECT_EQ(frame[31], 0x12345600);  // slot 2 came last
  EXPECT_EQ(frame[29], 0x7FFFFFFF);  // slot 0, whole
}

TEST_F(DmaTest, TransmittedFramesAreTaken) {
  board::sim::SimBoard& sim = Start();
  WriteTransmitBuffers(sim, [](int i, std::uint8_t* buffer) {
    for (int word = 0; word < 48 * 32; ++word) {
      std::int32_t const value = i * 100000 + word;
      std::memcpy(buffer + 4 * word, &value, 4);
    }
  });
  WaitBlocks(sim, 21);
  std::vector<std::int32_t> const block = sim.LastTxBlock();
  ASSERT_EQ(block.size(), 48u * 32u);
  EXPECT_EQ(block[5] - block[0], 5);
  EXPECT_EQ(block[0] % 100000, 0);
}

TEST_F(DmaTest, StalledAndOffRingEngines) {
  board::sim::SimBoard& sim = Start();
  WaitBlocks(sim, 1);
  board::sim::DmaFaults faults;
  faults.stallReceive = true;
  faults.transmitOffRing = true;
  sim.SetDmaFaults(faults);
  int const stalledAt = qn24_dma_get_curr_rx_buf_num();
  std::uint64_t const blocks = sim.RxBlocks();
  std::uint64_t const txBlocks = sim.TxBlocks();
  EXPECT_FALSE(sim.WaitForRxBlocks(blocks + 1, 20ms));
  EXPECT_EQ(qn24_dma_get_curr_rx_buf_num(), stalledAt);
  EXPECT_EQ(qn24_dma_get_curr_tx_buf_num(), -12);
  // Moving, only not where it can be told; however late the engine's thread
  // runs on a loaded machine.
  auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
  while (sim.TxBlocks() == txBlocks && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_GT(sim.TxBlocks(), txBlocks);
  sim.SetDmaFaults({});
  WaitBlocks(sim, 2);  // moving again
  EXPECT_GE(qn24_dma_get_curr_rx_buf_num(), 0);
  EXPECT_GE(qn24_dma_get_curr_tx_buf_num(), 0);
}

TEST_F(DmaTest, StopReleasesTheRingsAndStartBuildsThemAgain) {
  board::sim::SimBoard& sim = Start();
  EXPECT_EQ(sim.OpenDescriptors(), kKeptDescriptors + 2);
  EXPECT_EQ(sim.Mappings(), kKeptMappings + 4);
  EXPECT_TRUE(sim.EngineThreadRunning());
  EXPECT_EQ(qn24_dma_stop(), 0);
  EXPECT_EQ(sim.OpenDescriptors(), kKeptDescriptors);
  EXPECT_EQ(sim.Mappings(), kKeptMappings);
  EXPECT_FALSE(sim.EngineThreadRunning());
  EXPECT_EQ(qn24_dma_get_curr_rx_buf_num(), -12);
  EXPECT_EQ(qn24_dma_stop(), 0);

  EXPECT_EQ(qn24_dma_start(), 0);
  WaitBlocks(sim, 3);
  EXPECT_GE(qn24_dma_get_curr_rx_buf_num(), 0);
  // Starting again while running builds fresh rings, holding no more.
  EXPECT_EQ(qn24_dma_start(), 0);
  EXPECT_EQ(sim.OpenDescriptors(), kKeptDescriptors + 2);
  EXPECT_EQ(sim.Mappings(), kKeptMappings + 4);
}

TEST_F(DmaTest, RefusedRingsLeaveNothingOpen) {
  struct Case {
    char const* what;
    std::function<void(board::sim::SimBoard&)> inject;
    char const* record;  // a record the refusal logs, or null
  };
  Case const cases[] = {
      {"transmit registers not mapped",
       [](board::sim::SimBoard& sim) { sim.FailMap("/dev/uio1", 0, 1); },
       "ERROR <Memory Map Failed> could not mmap *cfg* memory"},
      {"receive memory not mapped",
       [](board::sim::SimBoard& sim) { sim.FailMap("/dev/uio0", 4096, 1); },
       "ERROR <Memory Map Failed> could not mmap *cma* memory"},
      {"memory at bus address 0",
       [](board::sim::SimBoard& sim) {
         sim.SetFile("/sys/class/uio/uio0/maps/map1/addr", "0x00000000\n");
       },
       "ERROR could not read *cma* address"},
      {"no memory address",
       [](board::sim::SimBoard& sim) { sim.RemoveFile("/sys/class/uio/uio1/maps/map1/addr"); },
       "ERROR could not read *cma* address"},
      {"no register size",
       [](board::sim::SimBoard& sim) { sim.RemoveFile("/sys/class/uio/uio1/maps/map0/size"); },
       "ERROR could not open cfg size file"},
      {"unreadable memory size",
       [](board::sim::SimBoard& sim) { sim.SetFile("/sys/class/uio/uio0/maps/map1/size", "big"); },
       "ERROR could not read *cma* size"},
      {"register block too small",
       [](board::sim::SimBoard& sim) {
         sim.SetFile("/sys/class/uio/uio0/maps/map0/size", "0x00000010");
       },
       "ERROR could not read *cfg* size"},
      {"ring larger than the memory", [](board::sim::SimBoard&) { qn24_set_dma_chain_size(21); },
       "does not fit"},
      {"no buffer", [](board::sim::SimBoard&) { qn24_set_dma_chain_size(0); }, nullptr},
      {"no frame", [](board::sim::SimBoard&) { qn24_set_dma_block_size(0); }, nullptr},
      {"receive device missing", [](board::sim::SimBoard& sim) { sim.FailOpen("/dev/uio0", 1); },
       "ERROR could not open the DMA device"},
      {"engine that never starts",
       [](board::sim::SimBoard& sim) {
         board::sim::DmaFaults faults;
         faults.startPollsToRun = ~0u;
         sim.SetDmaFaults(faults);
       },
       "ERROR <DMA Start Failed>"},
  };
  for (Case const& test : cases) {
    SCOPED_TRACE(test.what);
    board::sim::Settings settings = QuietSettings();
    settings.dmaMemoryBytes = 20 * (64 + kBlockBytes);  // exactly a ring of 20
    board::sim::SimBoard& sim = InstallAndInit(settings);
    env_.Log().Clear();
    qn24_set_dma_chain_size(20);
    qn24_set_dma_block_size(48);
    test.inject(sim);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qn24_dma_start(), -10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(sim.OpenDescriptors(), kKeptDescriptors);
    EXPECT_EQ(sim.Mappings(), kKeptMappings);
    EXPECT_FALSE(sim.EngineThreadRunning());
    EXPECT_EQ(qn24_dma_get_curr_rx_buf_num(), -12);
    if (test.record) {
      bool logged = false;
      for (std::wstring const& text : env_.Log().Texts())
        if (text.find(std::wstring(test.record, test.record + std::strlen(test.record))) !=
            std::wstring::npos)
          logged = true;
      EXPECT_TRUE(logged);
    }
    qn24_set_dma_block_size(48);
    qn24_dma_stop();
    qn24_deinit();
  }
}

// The waits for an engine to halt on reset and to leave the halted state
// on start give up after 999,999 polls of 100 ns, not earlier.
TEST_F(DmaTest, EngineWaitsAreBounded) {
  constexpr std::uint64_t kResetPulse = 200000;  // the DMA reset line's two waits
  struct Case {
    char const* what;
    unsigned resetPolls, startPolls;
    int result;
    std::uint64_t slept;
  };
  Case const cases[] = {
      {"reset answers at the last poll", 999998, 0, 0, kResetPulse + 2 * 999998 * 100},
      {"start answers at the last poll", 0, 999998, 0, kResetPulse + 2 * 999998 * 100},
      {"start never answers", 0, 999999, -10, kResetPulse + 999999 * 100},
  };
  for (Case const& test : cases) {
    SCOPED_TRACE(test.what);
    board::sim::SimBoard& sim = InstallAndInit();
    qn24_set_dma_chain_size(4);
    board::sim::DmaFaults faults;
    faults.resetPollsToHalt = test.resetPolls;
    faults.startPollsToRun = test.startPolls;
    sim.SetDmaFaults(faults);
    std::uint64_t const before = sim.TotalSleepNs();
    EXPECT_EQ(qn24_dma_start(), test.result);
    EXPECT_EQ(sim.TotalSleepNs() - before, test.slept);
    qn24_dma_stop();
    qn24_deinit();
  }
}

TEST_F(DmaTest, AFailedUnmapKeepsTheDeviceForTheNextStop) {
  board::sim::SimBoard& sim = Start();
  sim.FailUnmap(1);
  EXPECT_EQ(qn24_dma_stop(), -11);
  bool logged = false;
  for (std::wstring const& text : env_.Log().Texts())
    if (text.find(L"Error un-mmapping the axi cfg") != std::wstring::npos) logged = true;
  EXPECT_TRUE(logged);
  EXPECT_EQ(qn24_dma_stop(), 0);
  EXPECT_EQ(sim.OpenDescriptors(), kKeptDescriptors);
  EXPECT_EQ(sim.Mappings(), kKeptMappings);
}

// The CPU works in the buffers without the board's lock. A buffer it holds
// is never moved under it: the engines pass over it, each time counted, and
// move it again once a position query hands it back.
TEST_F(DmaTest, TheEnginesPassOverABufferTheCpuHolds) {
  board::sim::SimBoard& sim = Start(4);
  sim.SetRxSource(1, board::sim::ConstantSource(7));
  WaitBlocks(sim, 1);
  sim.SetDmaFaults(Stalled());  // taken while no engine can be on them
  int const rxAt = (qn24_dma_get_curr_rx_buf_num() + 2) % 4;
  int const txAt = (qn24_dma_get_curr_tx_buf_num() + 2) % 4;
  void* in = nullptr;
  void* out = nullptr;
  ASSERT_EQ(qn24_dma_get_rx_buf(&in, rxAt), 0);
  ASSERT_EQ(qn24_dma_get_tx_buf(&out, txAt), 0);
  std::memset(in, 0x5A, kBlockBytes);
  std::memset(out, 0x5A, kBlockBytes);
  sim.SetDmaFaults({});
  WaitBlocks(sim, 9);  // past the held buffers twice at least
  std::vector<std::uint8_t> const pattern(kBlockBytes, 0x5A);
  EXPECT_EQ(std::memcmp(in, pattern.data(), kBlockBytes), 0);
  EXPECT_GE(sim.RxOverruns(), 2u);
  EXPECT_GE(sim.TxUnderruns(), 2u);

  qn24_dma_get_curr_rx_buf_num();
  qn24_dma_get_curr_tx_buf_num();
  std::uint64_t const overruns = sim.RxOverruns();
  std::uint64_t const underruns = sim.TxUnderruns();
  WaitBlocks(sim, 9);
  EXPECT_EQ(sim.RxOverruns(), overruns);
  EXPECT_EQ(sim.TxUnderruns(), underruns);
  // Filled again: taken back (not while the engine is on it), it holds the
  // source's samples.
  int result = -1;
  for (auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
       result != 0 && std::chrono::steady_clock::now() < deadline;)
    if ((result = qn24_dma_get_rx_buf(&in, rxAt)) != 0) std::this_thread::sleep_for(100us);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(Word(static_cast<std::uint8_t*>(in) + 4), 7u);
}

// The other way round: a buffer the receive engine is filling at this moment
// is refused to the CPU (and the refusal needs no lock: the engine holds the
// board's lock all the while), the others are handed out.
TEST_F(DmaTest, ABufferTheEngineIsMovingIsRefused) {
  board::sim::SimBoard& sim = Start(4);
  std::atomic<bool> armed{true};
  std::promise<std::uint64_t> filling;
  std::promise<void> release;
  std::shared_future<void> const released = release.get_future().share();
  sim.SetRxSource(0, [&](std::uint64_t frame) {
    if (armed.exchange(false)) {
      filling.set_value(frame / 48);  // the block's number, so its place in the ring
      released.wait();
    }
    return std::int32_t{0};
  });
  // The engine calls the source at every frame until the fixture stops the
  // board, after this frame has gone: the source that refers to it is
  // replaced first, whichever way the test ends (the engine calls it under
  // the board's lock, which the replacement takes).
  struct SourceReplaced {
    board::sim::SimBoard& sim;
    ~SourceReplaced() { sim.SetRxSource(0, board::sim::ConstantSource(0)); }
  } const replaced{sim};
  std::future<std::uint64_t> block = filling.get_future();
  if (block.wait_for(test_support::kPatience) != std::future_status::ready) {
    release.set_value();
    FAIL() << "the engine never filled a block";
  }
  int const busy = static_cast<int>(block.get() % 4);
  void* buffer = nullptr;
  int const refused = qn24_dma_get_rx_buf(&buffer, busy);
  int const other = qn24_dma_get_rx_buf(&buffer, (busy + 2) % 4);
  release.set_value();
  EXPECT_EQ(refused, -13);
  EXPECT_EQ(other, 0);
  WaitBlocks(sim, 1);
}

// What the DMA service thread calls: no allocation, no lock held long.
TEST_F(DmaTest, RealtimeQueriesAllocateNothing) {
  Start();
  int positions = 0;
  void* buffer = nullptr;
  test_support::AllocationCounter counter;
  for (int i = 0; i < 100; ++i) {
    positions += qn24_dma_get_curr_rx_buf_num() >= 0;
    positions += qn24_dma_get_curr_tx_buf_num() >= 0;
    qn24_dma_get_rx_buf(&buffer, i % 20);
    qn24_dma_get_tx_buf(&buffer, i % 20);
    qn24_sample_counter();
  }
  qn24_set_sync_freq(2100);
  EXPECT_EQ(counter.Count(), 0u);
  EXPECT_EQ(positions, 200);
}

// The audio engine's DMA thread polls and fills the rings and steers the
// clock while the event-queue thread sets gains on the same bus.
TEST_F(DmaTest, ServiceThreadBesideTheEventQueueThread) {
  board::sim::SimBoard& sim = Start();
  sim.SetRxSource(1, board::sim::SineSource(1000, 0.5));
  std::atomic<bool> stop{false};
  std::atomic<int> offRing{0};
  std::thread service([&] {
    int next = qn24_dma_get_curr_rx_buf_num();
    int cycles = 0;
    while (!stop.load()) {
      int const rx = qn24_dma_get_curr_rx_buf_num();
      int const tx = qn24_dma_get_curr_tx_buf_num();
      if (rx < 0 || tx < 0) ++offRing;
      if (rx < 0 || rx == next) {
        std::this_thread::sleep_for(100us);
        continue;
      }
      for (; next != rx; next = (next + 1) % 20) {
        void* in = nullptr;
        void* out = nullptr;
        // A buffer the engine is moving this moment is not handed out.
        if (qn24_dma_get_rx_buf(&in, (next + 19) % 20) == 0 &&
            qn24_dma_get_tx_buf(&out, (next + 5) % 20) == 0)
          std::memcpy(out, in, kBlockBytes);
      }
      if (++cycles % 10 == 0) qn24_set_sync_freq(2048 + cycles % 100);
      qn24_sample_counter();
    }
  });
  for (int i = 0; i < 30; ++i) {
    qn24_set_input_volume(i % 8, -6);
    qn24_channel_bypass(i % 16, i % 2);
    std::this_thread::sleep_for(1ms);
  }
  WaitBlocks(sim, 20);
  stop.store(true);
  service.join();
  EXPECT_EQ(offRing.load(), 0);
  EXPECT_EQ(qn24_dma_stop(), 0);
}

// An engine that never halts on reset ends the process: a board whose logic
// does not answer cannot run audio at all. The process is a fresh test
// program (support/self_child.h): it starts the board's threads.
TEST(DmaResetTest, AnEngineThatNeverHaltsEndsTheProcess) {
  test_support::RunAsSelfChild("never halts", [] {
    ScopedTestEnvironment environment;
    board::sim::SimBoard& sim = board::sim::Install(QuietSettings());
    qn24_init();
    board::sim::DmaFaults faults;
    faults.resetPollsToHalt = 999999;
    sim.SetDmaFaults(faults);
    qn24_dma_start();
    return 0;
  });
  test_support::SelfChild child("never halts");
  ASSERT_GT(child.Pid(), 0);
  ChildResult const result = child.Wait();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 1);
}

}  // namespace
}  // namespace board_test
