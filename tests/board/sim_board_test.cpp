// The simulated board's own models where the board layer alone does not
// show them: the sample clock and the trim DAC's pull on it, the converter
// pairs' visibility, the shell command, the capture of transmitted frames.

#include "board/sim/sim_board.h"

#include <time.h>

#include <climits>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs/wave_file.h"
#include "board/platform/i2c_bus.h"
#include "board/sim/sim_dma.h"
#include "board_fixture.h"
#include "support/patience.h"
#include "support/temp_dir.h"

namespace board_test {
namespace {

using namespace std::chrono_literals;

using SimBoardTest = BoardTest;

long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A clock the test moves by hand.
struct ManualClock {
  std::shared_ptr<std::int64_t> now = std::make_shared<std::int64_t>(1000000000);
  std::function<std::int64_t()> Function() const {
    return [now = now] { return *now; };
  }
  void Advance(std::int64_t ns) const { *now += ns; }
};

TEST_F(SimBoardTest, SampleCounterRunsAtTheClocksRate) {
  ManualClock clock;
  board::sim::Settings settings = QuietSettings();
  settings.clock = clock.Function();
  settings.clockOffsetPpm = 100;
  board::sim::SimBoard& sim = InstallAndInit(settings);
  std::uint32_t const start = qn24_sample_counter();
  clock.Advance(10000000000);  // 10 s
  EXPECT_EQ(qn24_sample_counter() - start, 480048u);

  // A trim code above mid-scale speeds the oscillator up: 1024 codes are
  // 10 ppm here, cancelling a -10 ppm error.
  sim.SetClockOffsetPpm(-10);
  std::uint32_t const before = qn24_sample_counter();
  clock.Advance(10000000000);
  EXPECT_EQ(qn24_sample_counter() - before, 479995u);
  EXPECT_EQ(qn24_set_sync_freq(3072), 0);
  EXPECT_DOUBLE_EQ(sim.ClockErrorPpm(), 0.0);
  std::uint32_t const trimmed = qn24_sample_counter();
  clock.Advance(10000000000);
  EXPECT_EQ(qn24_sample_counter() - trimmed, 480000u);
}

TEST_F(SimBoardTest, SampleCounterWraps) {
  ManualClock clock;
  board::sim::Settings settings = QuietSettings();
  settings.clock = clock.Function();
  board::sim::SimBoard& sim = InstallAndInit(settings);
  clock.Advance(static_cast<std::int64_t>(4294967296.0 / 48000 * 1e9) + 1000000);
  EXPECT_LT(sim.SampleCount(), 100u);
}

// Every slot's pair answers at 0x72 and 0x73, each only while its slot's
// expander bit 0 is raised.
TEST_F(SimBoardTest, ConverterPairsAnswerOnlyWhenRaised) {
  board::sim::Settings settings = QuietSettings();
  settings.slots[1].card = board::sim::Card::Digital;
  InstallAndInit(settings);
  board::ExtensionBus bus;
  std::uint8_t const write[2] = {0x30, 0x11};
  std::uint8_t const raise[1] = {0x01};
  std::uint8_t const lower[1] = {0x00};
  EXPECT_EQ(board::I2cWrite(bus.fd(), 0x72, write, 2), -1);
  EXPECT_EQ(board::I2cWrite(bus.fd(), 0x3A, raise, 1), 1);
  EXPECT_EQ(board::I2cWrite(bus.fd(), 0x72, write, 2), 2);
  EXPECT_EQ(board::I2cWrite(bus.fd(), 0x3A, lower, 1), 1);
  EXPECT_EQ(board::I2cWrite(bus.fd(), 0x39, raise, 1), 1);
  EXPECT_EQ(board::I2cWrite(bus.fd(), 0x72, write, 2), 2);
  EXPECT_EQ(board::I2cWrite(bus.fd(), 0x39, lower, 1), 1);
}

TEST_F(SimBoardTest, ShellCommandsAreRecordedNeverRun) {
  board::sim::SimBoard& sim = Install();
  char const reboot[] = "nohup bash -c 'sleep 1; shutdown -r now' &";
  EXPECT_EQ(qn24_system(reboot), 0);
  std::string heard;
  sim.SetCommandHook([&heard](std::string const& command) {
    heard = command;
    return 7;
  });
  EXPECT_EQ(qn24_system("true"), 7);
  EXPECT_EQ(heard, "true");
  EXPECT_EQ(sim.Commands(), (std::vector<std::string>{reboot, "true"}));
}

TEST_F(SimBoardTest, TransmittedFramesGoToAWaveFile) {
  test_support::TempDir folder;
  std::string const path = folder / "tx.wav";
  board::sim::SimBoard& sim = InstallAndInit();
  qn24_set_dma_chain_size(4);
  ASSERT_EQ(qn24_dma_start(), 0);
  board::sim::DmaFaults stalled;
  stalled.stallTransmit = true;
  sim.SetDmaFaults(stalled);
  long long const beforeWrites = MonotonicNs();
  for (int i = 0; i < 4; ++i) {
    void* buffer = nullptr;
    ASSERT_EQ(qn24_dma_get_tx_buf(&buffer, i), 0);
    for (int frame = 0; frame < 48; ++frame)
      for (int slot = 0; slot < 32; ++slot) {
        std::int32_t const value = slot << 16 | frame;
        std::memcpy(static_cast<std::uint8_t*>(buffer) + frame * 128 + slot * 4, &value, 4);
      }
  }
  qn24_dma_get_curr_tx_buf_num();  // hands the last buffer back
  long long const afterWrites = MonotonicNs();
  ASSERT_TRUE(sim.StartTxCapture(path));
  sim.SetDmaFaults({});
  ASSERT_TRUE(sim.WaitForRxBlocks(sim.RxBlocks() + 6, test_support::kPatience));
  sim.StopTxCapture();
  std::uint64_t const blocks = sim.TxBlocks();
  auto reader = RIFF::CreateWaveFileReader(std::wstring(path.begin(), path.end()).c_str());
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->GetNumChannels(), 32u);
  EXPECT_EQ(reader->GetSampleRate(), 48000u);
  EXPECT_EQ(reader->GetBitsPerSample(), 32u);
  std::uint64_t const frames = reader->GetSourceSizeInSamples();
  EXPECT_EQ(frames % 48, 0u);
  EXPECT_GE(frames, 5u * 48);
  EXPECT_LE(frames, blocks * 48);
  std::int32_t frame[32];
  ASSERT_EQ(reader->GetSamples(50, frame, 1), 1u);
  EXPECT_EQ(frame[7], 7 << 16 | 2);
  // Each block's first frame with the time it left, in order, and when the
  // CPU wrote it: the ring's four buffers once, then nothing new in them.
  std::istringstream times(test_support::ReadAll(path + ".times"));
  std::uint64_t first = 0, expected = 0;
  long long taken = 0, written = 0, previous = 0;
  while (times >> first >> taken >> written) {
    EXPECT_EQ(first, expected);
    EXPECT_GE(taken, previous);
    if (expected < 4 * 48) {
      EXPECT_GE(written, beforeWrites) << "block at frame " << first;
      EXPECT_LE(written, afterWrites) << "block at frame " << first;
    } else {
      EXPECT_EQ(written, 0) << "block at frame " << first;
    }
    expected += 48;
    previous = taken;
  }
  EXPECT_EQ(expected, frames);
}

// One DMA block of 48 frames: word w of frame f is `value(block, f, w)`.
std::vector<std::uint8_t> Block(int block, std::int32_t (*value)(int, int, int)) {
  std::vector<std::uint8_t> bytes(48 * 32 * 4);
  for (int frame = 0; frame < 48; ++frame)
    for (int word = 0; word < 32; ++word) {
      std::int32_t const v = value(block, frame, word);
      std::memcpy(&bytes[(frame * 32 + word) * 4], &v, 4);
    }
  return bytes;
}

std::int32_t Word(std::vector<std::uint8_t> const& bytes, int frame, int word) {
  std::int32_t v;
  std::memcpy(&v, &bytes[(frame * 32 + word) * 4], 4);
  return v;
}

std::int32_t Numbered(int block, int frame, int word) {
  return static_cast<std::int32_t>(static_cast<unsigned>(word) << 24 |
                                   static_cast<unsigned>(block * 48 + frame) << 7);
}

// The loopback hears every sent frame once, in order, slot by slot, in place
// of the slots' sources; the microphone's slot hears the headset's and the
// speaker's, held at the word's range; nothing sent is silence.
TEST(SimAudioPathTest, ALoopbackHearsEachSentFrameOnceInOrder) {
  board::sim::SimAudioPath path;
  path.SetSource(3, [](std::uint64_t) { return 0x12345600; });
  path.SetLoopback(true);
  std::vector<std::uint8_t> heard(48 * 32 * 4);
  path.FillReceived(heard.data(), static_cast<std::uint32_t>(heard.size()));
  EXPECT_EQ(Word(heard, 5, 3), 0);

  auto const loud = [](int block, int frame, int word) {
    return word == 8 || word == 9 ? INT32_MAX - 255 : Numbered(block, frame, word);
  };
  for (int block = 0; block < 2; ++block) {
    auto const sent = block == 0 ? Block(0, Numbered) : Block(1, loud);
    path.TakeTransmitted(sent.data(), static_cast<std::uint32_t>(sent.size()));
  }
  for (int block = 0; block < 2; ++block) {
    path.FillReceived(heard.data(), static_cast<std::uint32_t>(heard.size()));
    for (int frame = 0; frame < 48; ++frame) {
      SCOPED_TRACE(testing::Message() << "block " << block << " frame " << frame);
      // Word 0's low bits carry the slot index and the marker's echo.
      EXPECT_EQ(Word(heard, frame, 0) >> 7, Numbered(block, frame, 0) >> 7);
      for (int word : {1, 3, 9, 16, 31})
        EXPECT_EQ(Word(heard, frame, word), block == 0 ? Numbered(block, frame, word)
                                                       : loud(block, frame, word));
      EXPECT_EQ(Word(heard, frame, 8), block == 0 ? Numbered(block, frame, 8) +
                                                        Numbered(block, frame, 9)
                                                  : INT32_MAX);
    }
  }
  path.FillReceived(heard.data(), static_cast<std::uint32_t>(heard.size()));
  EXPECT_EQ(Word(heard, 0, 1), 0);
  EXPECT_EQ(Word(heard, 47, 31), 0);

  // A block the line sent as silence (the program late) is heard as
  // silence, in its place; one it received while the program held the
  // buffer is lost to it.
  auto const next = Block(2, Numbered);
  path.PassOverTransmitted(static_cast<std::uint32_t>(next.size()));
  path.TakeTransmitted(next.data(), static_cast<std::uint32_t>(next.size()));
  path.FillReceived(heard.data(), static_cast<std::uint32_t>(heard.size()));
  EXPECT_EQ(Word(heard, 10, 3), 0);
  path.FillReceived(heard.data(), static_cast<std::uint32_t>(heard.size()));
  EXPECT_EQ(Word(heard, 10, 3), Numbered(2, 10, 3));
  path.TakeTransmitted(next.data(), static_cast<std::uint32_t>(next.size()));
  path.PassOverReceived(static_cast<std::uint32_t>(next.size()));
  path.FillReceived(heard.data(), static_cast<std::uint32_t>(heard.size()));
  EXPECT_EQ(Word(heard, 10, 3), 0);
}

// Frames nobody hears are kept up to a tenth of a second at 48 kHz: the
// oldest go first.
TEST(SimAudioPathTest, AnUnheardLoopbackKeepsTheNewestFrames) {
  board::sim::SimAudioPath path;
  path.SetLoopback(true);
  for (int block = 0; block < 101; ++block) {
    auto const sent = Block(block, Numbered);
    path.TakeTransmitted(sent.data(), static_cast<std::uint32_t>(sent.size()));
  }
  std::vector<std::uint8_t> heard(48 * 32 * 4);
  path.FillReceived(heard.data(), static_cast<std::uint32_t>(heard.size()));
  EXPECT_EQ(Word(heard, 0, 5), Numbered(1, 0, 5));
  EXPECT_EQ(Word(heard, 47, 5), Numbered(1, 47, 5));
}

}  // namespace
}  // namespace board_test
