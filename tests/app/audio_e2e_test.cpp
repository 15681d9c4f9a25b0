// The whole device end to end with audio: node_main on the simulated board
// whose sent slots are wired back to its received ones, tools/panel_sim as
// its panel and tools/server_peer as its server, streaming a tone on each
// of the 17 channels. The tones go through the whole device twice (server
// to board, board back to server), so the server hears every channel's
// own tone; the board's sent slots are captured to a file and checked as
// well, a second at a time as they are written. The stream runs over UDP
// at 16 kHz, then over the TCP link and over UDP again at the device's own
// 48 kHz (1 ms packets over the link); identical "server_mode" and
// "setup" units in between must leave the running stream alone. The panel
// shows the channels live, the server gets "metrics", and SIGTERM ends it
// all in order.
//
// Everything is decided by what arrives (each second of the server's
// analysis), with generous deadlines, so a loaded machine only slows it. A
// second is clean when every channel's tone is there at an SNR of 60 dB or
// more without a silent millisecond: a wrong, missing, swapped or noisy
// channel is never clean. A busy machine (the simulated DMA engine or the
// peer's sender late by more than the receive delay) disturbs a second of
// the whole stream now and then; such seconds are counted (the test's
// properties), and each stretch must reach its clean seconds all the same.
//
// Where the machine refuses realtime scheduling (a container without the
// right to it), the device's DMA thread and the peer wait among ordinary
// processes and no second may come through whole; the device's realtime
// audio is then not what is on trial. Each second is judged by its
// cleanest tenth instead, and the peer's losses are left to the machine:
// the samples must still be every channel's own tone at 60 dB, so a wrong,
// missing, swapped or noisy channel still fails. The test says so on its
// output and in its "realtime" property.
// NODE_E2E_AUDIO_SECONDS sets how many clean seconds the first UDP stretch
// needs (8 by default; 30 is the figure of a full run), NODE_E2E_TCP_SECONDS
// those of the TCP and the second UDP stretch (4).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/fs/wave_file.h"
#include "base/json/json_value.h"
#include "panel_pictures.h"
#include "program_run.h"
#include "server_peer_run.h"
#include "support/panel_sim_process.h"
#include "support/patience.h"

namespace {

using apptest::Brightness;
using apptest::DeviceFolder;
using apptest::DifferingPixels;
using apptest::HaveImageMagick;
using apptest::ProgramRun;
using apptest::Region;
using apptest::ServerPeerRun;
using namespace std::chrono_literals;

constexpr unsigned kChannels = 17;
constexpr double kFirstToneHz = 300;
constexpr double kToneStepHz = 250;
constexpr double kCleanSnrDb = 60;

double ToneHz(unsigned channel) { return kFirstToneHz + kToneStepHz * channel; }

// Whether a thread of this process may take realtime scheduling, as the
// device's DMA thread and the peer's sender do where they can.
bool RealtimeAllowed() {
  bool allowed = false;
  std::thread probe([&allowed] {
    sched_param const lowest{sched_get_priority_min(SCHED_FIFO)};
    allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &lowest) == 0;
  });
  probe.join();
  return allowed;
}

// Whether a realtime machine's whole seconds are judged, or (without
// realtime) the cleanest tenth of each.
bool const kWholeSeconds = RealtimeAllowed();

int Seconds(char const* variable, int fallback) {
  char const* const text = std::getenv(variable);
  int const value = text ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

// One second of the server's analysis of what the device sent it.
struct Second {
  int index = 0;
  double t = 0;  // when its last packet arrived, on the peer's monotonic clock
  double packets = 0, lost = 0, streams = 0, tcp = 0;
  std::vector<double> snr, snrBest, gaps;

  bool Clean() const {
    if (snr.size() != kChannels) return false;
    for (unsigned c = 0; c < kChannels; ++c) {
      bool const clean =
          kWholeSeconds ? snr[c] >= kCleanSnrDb && gaps[c] == 0 : snrBest[c] >= kCleanSnrDb;
      if (!clean) return false;
    }
    return true;
  }
};

Second ParseSecond(std::string const& text) {
  Second second;
  JSON::Value line;
  if (!JSON::Value::Parse(text, line)) return second;
  second.index = line.TryGet<int>(L"s", -1);
  second.t = line.TryGet<double>(L"t", 0);
  second.packets = line.TryGet<double>(L"packets", 0);
  second.lost = line.TryGet<double>(L"lost", 0);
  second.streams = line.TryGet<double>(L"streams", 0);
  second.tcp = line.TryGet<double>(L"tcp", 0);
  JSON::Value const* channels = line.Find(L"channels");
  if (channels == nullptr) return second;
  for (unsigned long long i = 0; i < channels->ArraySize(); ++i) {
    JSON::Value const& channel = (*channels)[static_cast<unsigned>(i)];
    second.snr.push_back(channel.TryGet<double>(L"snr", -100));
    second.snrBest.push_back(channel.TryGet<double>(L"snr_best", -100));
    second.gaps.push_back(channel.TryGet<double>(L"gaps", 0));
  }
  return second;
}

// The SNR of `samples` against the best-fitting sine of `hz` (whole cycles
// in the window, so the sine and cosine sums vanish).
double SnrDb(std::vector<double> const& samples, double hz, double rate) {
  double const n = static_cast<double>(samples.size());
  double mean = 0;
  for (double v : samples) mean += v;
  mean /= n;
  double energy = 0, i = 0, q = 0;
  for (std::size_t k = 0; k < samples.size(); ++k) {
    double const v = samples[k] - mean;
    double const phase = 2 * M_PI * hz * static_cast<double>(k) / rate;
    energy += v * v;
    i += v * std::cos(phase);
    q += v * std::sin(phase);
  }
  double const signal = 2 * (i * i + q * q) / n;
  double const noise = std::max(energy - signal, 1e-9);
  return signal > 0 ? 10 * std::log10(signal / noise) : -100;
}

// The SNR of a second of samples: the whole second's, or without realtime
// scheduling the best of its tenths.
double CleanestSnrDb(std::vector<double> const& second, double hz, double rate) {
  if (kWholeSeconds) return SnrDb(second, hz, rate);
  double best = -100;
  std::size_t const tenth = second.size() / 10;
  for (std::size_t start = 0; start + tenth <= second.size(); start += tenth) {
    std::vector<double> const part(second.begin() + static_cast<std::ptrdiff_t>(start),
                                   second.begin() + static_cast<std::ptrdiff_t>(start + tenth));
    best = std::max(best, SnrDb(part, hz, rate));
  }
  return best;
}

// The DMA word a channel is sent in: board channel c in word c / 2 (even)
// or 16 + c / 2 (odd); the local channel (16) to the speaker's word 9.
unsigned SentWord(unsigned channel) {
  if (channel == 16) return 9;
  return (channel & 1u) ? 16 + channel / 2 : channel / 2;
}

// The board's sent slots (NODE_SIM_TX_CAPTURE, every sent frame, about
// 6 MB a second) judged a second at a time while the device writes them:
// each judged second's bytes are freed at once (a hole punched into the
// file), so the capture holds only the seconds not judged yet, however
// long a loaded machine makes the run. The file is made here for the
// device to write into; it leaves its folder once the device has begun it
// and vanishes with the last process that has it open, so a killed run
// leaves nothing behind. Its verdict: for each channel, the whole seconds
// its tone was clean at its sent slot.
//
// Thread contract: made, finished and destroyed on the test's thread; the
// judging runs on a thread of its own, which Finish (or the destructor)
// ends once it has judged every whole second written.
class SentSlotsJudge {
 public:
  struct Verdict {
    std::vector<int> clean = std::vector<int>(kChannels, 0);
    std::uint64_t seconds = 0;    // whole seconds judged
    std::uint64_t peakBytes = 0;  // the most the capture took on disk
    std::string problem;          // empty when every second could be read
    // Why the judged seconds' bytes stayed on disk (a file system that
    // cannot free part of a file); empty when they were freed.
    std::string kept;
  };

  // Makes the capture at `path`, which the device opens (and empties) as
  // it starts, and judges what it writes there.
  explicit SentSlotsJudge(std::string path)
      : path_(std::move(path)), fd_(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0) {
      verdict_.problem = path_ + ": " + std::strerror(errno);
      return;
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~SentSlotsJudge() {
    Stop();
    if (fd_ >= 0) ::close(fd_);
  }
  SentSlotsJudge(SentSlotsJudge const&) = delete;
  SentSlotsJudge& operator=(SentSlotsJudge const&) = delete;

  // Once the device has ended: the verdict on every whole second it wrote.
  Verdict Finish() {
    Stop();
    return verdict_;
  }

 private:
  static constexpr unsigned kSlots = 32;
  static constexpr std::uint32_t kMostRate = 192000;

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // Judges what is written; once asked to stop, what is written by then.
  void Run() {
    for (;;) {
      bool stopping = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The device writes a block every few milliseconds and tells no one:
        // this only sets how often the file's size is looked at.
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; });
        stopping = stop_;
      }
      if (rate_ == 0) ReadHeader();
      while (rate_ != 0 && verdict_.problem.empty() && JudgeNextSecond()) {
      }
      if (!verdict_.problem.empty()) return;
      if (stopping) {
        if (rate_ == 0) verdict_.problem = path_ + ": the device began no capture";
        return;
      }
    }
  }

  // Once the device has written the header: the sample rate, and the file
  // leaves its folder.
  void ReadHeader() {
    RIFF::SimpleWaveFileHeaderPcmNotInit header{};
    if (::pread(fd_, &header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header)) ||
        std::memcmp(header.dataId, "data", 4) != 0)
      return;
    static_cast<void>(::unlink(path_.c_str()));
    if (header.channels != kSlots || header.bitsPerSample != 32 || header.sampleRate == 0 ||
        header.sampleRate > kMostRate) {
      verdict_.problem = path_ + ": not a capture of 32 slots of 32 bits at up to 192 kHz";
      return;
    }
    rate_ = header.sampleRate;
    frames_.resize(std::size_t{rate_} * kSlots);
    samples_.resize(rate_);
  }

  // Judges the next whole second when it is written, and frees its bytes.
  bool JudgeNextSecond() {
    std::size_t const bytes = frames_.size() * sizeof(std::int32_t);
    auto const start = static_cast<off_t>(kHeaderBytes + verdict_.seconds * bytes);
    struct stat file {};
    if (::fstat(fd_, &file) != 0 || file.st_size < start + static_cast<off_t>(bytes)) return false;
    verdict_.peakBytes =
        std::max(verdict_.peakBytes, static_cast<std::uint64_t>(file.st_blocks) * 512);
    auto* const into = reinterpret_cast<char*>(frames_.data());
    for (std::size_t got = 0; got < bytes;) {
      ssize_t const n = ::pread(fd_, into + got, bytes - got, start + static_cast<off_t>(got));
      if (n <= 0) {
        verdict_.problem = "second " + std::to_string(verdict_.seconds) + " could not be read: " +
                           (n < 0 ? std::strerror(errno) : "the file ended");
        return false;
      }
      got += static_cast<std::size_t>(n);
    }
    for (unsigned c = 0; c < kChannels; ++c) {
      for (std::size_t k = 0; k < rate_; ++k) samples_[k] = frames_[k * kSlots + SentWord(c)];
      if (CleanestSnrDb(samples_, ToneHz(c), static_cast<double>(rate_)) >= kCleanSnrDb)
        ++verdict_.clean[c];
    }
    if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, start,
                    static_cast<off_t>(bytes)) != 0 &&
        verdict_.kept.empty())
      verdict_.kept = std::strerror(errno);
    ++verdict_.seconds;
    return true;
  }

  static constexpr std::uint64_t kHeaderBytes = sizeof(RIFF::SimpleWaveFileHeaderPcmNotInit);

  std::string const path_;
  int const fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;  // guarded by mutex_
  // The judging thread's own until it is joined.
  std::uint32_t rate_ = 0;  // 0 until the header is written
  Verdict verdict_;
  std::vector<std::int32_t> frames_;
  std::vector<double> samples_;
  std::thread thread_;
};

class AudioEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordProperty("realtime", kWholeSeconds ? 1 : 0);
    if (!kWholeSeconds)
      std::cout << "No realtime scheduling here: each second is judged by its cleanest tenth\n";
    panel_ = std::make_unique<panel_test::PanelSimProcess>(folder_ / "panel",
                                                           std::vector<std::string>{});
    ASSERT_TRUE(panel_->WaitLine("ready")) << panel_->Describe();
    rtpPort_ = test_support::FreePort();
    // The stream starts at 16 kHz; the receive delay leaves room for a busy
    // machine.
    peer_ = std::make_unique<ServerPeerRun>(
        folder_.path(), std::vector<std::string>{"127.0.0.1"},
        // The peer runs until the test quits it: the stretches of a loaded
        // machine may take longer than the peer's own two minutes.
        std::vector<std::string>{"--rtp", "--rtp-report", folder_ / "rtp.json", "--keep-alive",
                                 "--duration", "3600"},
        // No screen saver: after three idle minutes it covers the main
        // page and takes the panel's next key itself (the key only ends
        // it), and a loaded machine's stretch over UDP can take that long
        // before the panel is looked at.
        R"({"rtp-port": )" + std::to_string(rtpPort_) +
            R"(, "sampling-rate": 16000, "redund-role": 0, "max-chans": 2,)"
            R"( "chan-name-0": "Desk", "chan-name-1": "Stage", "rtp-delay": 40,)"
            R"( "rtp-delay-max": 80, "UseScreensaver": false})");
    ASSERT_TRUE(peer_->Ready()) << peer_->Process().Describe();
    folder_.Write(apptest::kConnectionInfoFile, apptest::ConnectionInfoJson(peer_->Port()));
  }
  void TearDown() override {
    if (panel_) panel_->Quit();
    if (HasFailure() && peer_) {
      // What the server saw, for the reader of a failure.
      for (std::string const& line : peer_->Process().Lines())
        if (!line.starts_with("recv ") && !line.starts_with("rtp {")) std::cerr << line << "\n";
      for (Second const& second : ServerSeconds())
        std::cerr << "second " << second.index << " packets " << second.packets << " tcp "
                  << second.tcp << " lost " << second.lost << " streams " << second.streams
                  << " clean " << second.Clean() << "\n";
    }
  }

  // The peer's seconds so far; each line is parsed once (a loaded machine's
  // run has hundreds of them, and the waits look after every new line).
  std::vector<Second> const& ServerSeconds() {
    for (std::string const& line : peer_->Process().LinesFrom(peerLinesRead_)) {
      ++peerLinesRead_;
      if (line.starts_with("rtp {")) seconds_.push_back(ParseSecond(line.substr(4)));
    }
    return seconds_;
  }

  // Waits for the server's seconds after second `after` until `found`,
  // given them all, names one (its index, -1 while none); that index, -1
  // when the peer's patience ran out or it ended first. Each new line of
  // the peer's is a new look.
  template <class Found>
  int WaitSecond(int after, Found&& found) {
    test_support::PythonProcess& peer = peer_->Process();
    test_support::Patience patience(peer.Pid());
    for (;;) {
      std::size_t const seen = peer.LineCount();
      int const index = found(ServerSeconds(), static_cast<std::size_t>(after + 1));
      if (index >= 0) return index;
      if (patience.Over()) return -1;
      if (peer.OutputEnded()) return -1;
      peer.WaitLine([](std::string const& line) { return line.starts_with("rtp {"); }, seen,
                    std::min<std::chrono::milliseconds>(patience.Left(), 1s));
    }
  }
  // Waits until `count` seconds after second `after` were clean on every
  // channel at once; the last of them (-1 when the time ran out).
  int WaitClean(int after, int count) {
    return WaitSecond(after, [count](std::vector<Second> const& seconds, std::size_t from) {
      int clean = 0;
      for (std::size_t i = from; i < seconds.size(); ++i)
        if (seconds[i].Clean() && ++clean == count) return static_cast<int>(i);
      return -1;
    });
  }
  // Seconds first..last: one stream without a loss, and a record of how
  // many of them a busy machine disturbed for the whole stream at once.
  void ExpectOneStream(int first, int last, std::string const& what) {
    std::vector<Second> const seconds = ServerSeconds();
    ASSERT_LT(last, static_cast<int>(seconds.size())) << what;
    Second const& start = seconds[static_cast<std::size_t>(first)];
    int disturbed = 0;
    for (int s = first; s <= last; ++s) {
      Second const& second = seconds[static_cast<std::size_t>(s)];
      EXPECT_EQ(second.streams, start.streams) << what << ": the stream restarted in second " << s;
      if (kWholeSeconds) {
        EXPECT_EQ(second.lost, start.lost) << what << ": packets lost in second " << s;
      }
      disturbed += second.Clean() ? 0 : 1;
    }
    RecordProperty(what + "_seconds", last - first + 1);
    RecordProperty(what + "_disturbed", disturbed);
  }

  // The server's seconds from the first clean one after a change of the
  // stream's transport to the last of `seconds` more clean ones.
  struct Stretch {
    bool reached = false;
    Second first, last;
  };
  // Changes the transport ("RtpOverTcp", "RtpOverUdp") and the rate (which
  // only a "connect" sets) and waits for a stretch of one stream with
  // `seconds` clean seconds on it. The stretch
  // starts once the peer has reported that it announced the transport, and
  // then with the first second whose packets all came over the new one:
  // the device changes over a while after the announcement, a loaded
  // machine's seconds may still be the old transport's, and the change
  // itself (the old stream's last packets arriving after the new one's
  // first) is no part of a stretch of one stream.
  Stretch SwitchTransport(std::string const& protocol, int rate, int seconds,
                          std::string const& what) {
    bool const overTcp = protocol == "RtpOverTcp";
    test_support::PythonProcess& peer = peer_->Process();
    std::size_t const linesBefore = peer.LineCount();
    peer_->Command(R"(send 0 {"msg": "connect", "rtp-port": )" + std::to_string(rtpPort_) +
                   R"(, "redund-role": 0, "sampling-rate": )" + std::to_string(rate) +
                   R"(, "streaming-protocol": ")" + protocol + R"("})");
    Stretch stretch;
    // "rtp-transport <transport> <time on the peer's clock>" where the
    // stream goes on, "rtp-start <transport> <rate> ... <time>" where a new
    // rate starts it anew.
    std::string const transport = overTcp ? "tcp " : "udp ";
    std::string const restart = "rtp-start " + transport + std::to_string(rate) + " ";
    std::optional<std::string> const announced = peer.WaitLine(
        [&](std::string const& line) {
          return line.starts_with("rtp-transport " + transport) || line.starts_with(restart);
        },
        linesBefore);
    if (!announced) {
      ADD_FAILURE() << "the peer never reported the transport " << what << "\n"
                    << peer.Describe();
      return stretch;
    }
    double const announcedAt = std::atof(announced->substr(announced->rfind(' ') + 1).c_str());
    int const changed = WaitSecond(-1, [&](std::vector<Second> const& all, std::size_t) {
      for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i].t <= announcedAt) continue;
        double const packets = all[i].packets - all[i - 1].packets;
        double const tcp = all[i].tcp - all[i - 1].tcp;
        if (packets > 0 && tcp == (overTcp ? packets : 0)) return static_cast<int>(i);
      }
      return -1;
    });
    if (changed < 0) {
      ADD_FAILURE() << "the device's packets never came over " << what << " alone";
      return stretch;
    }
    int const first = WaitClean(changed - 1, 1);
    if (first < 0) {
      ADD_FAILURE() << "the tones never came back clean over " << what;
      return stretch;
    }
    int const last = WaitClean(first, seconds);
    if (last < 0) {
      ADD_FAILURE() << "fewer than " << seconds + 1 << " clean seconds over " << what;
      return stretch;
    }
    ExpectOneStream(first, last, what);
    std::vector<Second> const all = ServerSeconds();
    stretch.first = all[static_cast<std::size_t>(first)];
    stretch.last = all[static_cast<std::size_t>(last)];
    stretch.reached = true;
    return stretch;
  }

  std::string Picture(std::string const& name) {
    std::string const png = folder_ / (name + ".png");
    // Its own line: the line of an earlier picture of the same name does
    // not say that this one is written.
    std::size_t const from = panel_->LineCount();
    panel_->Command("png " + png);
    EXPECT_TRUE(panel_->WaitLine("png " + png, from));
    return png;
  }

  // For the reader of a failed look at the panel: what the simulator said
  // from its line `from` on (the pictures, the frames it was sent, the key
  // it sent and the device's acknowledgement of it), who has the line open,
  // and the device's records of the panel.
  std::string PanelRecord(std::size_t from, pid_t device) {
    std::vector<std::string> const lines = panel_->LinesFrom(from);
    std::string record = "the panel simulator said (" + std::to_string(lines.size()) + " lines):";
    constexpr std::size_t kShown = 200;
    for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) record += "\n  | " + lines[i];
    if (lines.size() > kShown) record += "\n  | ...";
    record += "\nthe line " + panel_->Device() + " is open in: " + panel_->LineHolders() +
              " (the device is " + std::to_string(device) + ")\nthe device's panel records:";
    for (std::string const& text : folder_.LogRecords())
      if (text.find("FrontPanel") != std::string::npos ||
          text.find("GuiController") != std::string::npos)
        record += "\n  " + text;
    return record;
  }

  DeviceFolder folder_;
  // Where the peer takes the device's audio over UDP.
  int rtpPort_ = 0;
  std::unique_ptr<panel_test::PanelSimProcess> panel_;
  std::unique_ptr<ServerPeerRun> peer_;
  std::size_t peerLinesRead_ = 0;
  std::vector<Second> seconds_;
};

TEST_F(AudioEndToEndTest, EveryChannelsToneGoesThroughTheDeviceOverUdpAndTcp) {
  int const udpSeconds = Seconds("NODE_E2E_AUDIO_SECONDS", 8);
  int const tcpSeconds = Seconds("NODE_E2E_TCP_SECONDS", 4);
  std::string const capture = folder_ / "sent.wav";
  // The blocks' times beside the capture are not judged: they go nowhere.
  std::filesystem::create_symlink("/dev/null", capture + ".times");
  SentSlotsJudge sentSlots(capture);
  ProgramRun run(folder_, {},
                 {{"NODE_SIM_PANEL_DEVICE", folder_ / "panel"},
                  {"NODE_SIM_LOOPBACK", "1"},
                  {"NODE_SIM_TX_CAPTURE", capture}});
  ASSERT_TRUE(peer_->WaitFor("setup")) << run.Out() << run.Err();

  // Over UDP: every channel's tone comes back clean; an identical
  // "server_mode" and "setup" on the way leave the stream as it runs.
  int const udpFirst = WaitClean(-1, 1);
  ASSERT_GE(udpFirst, 0) << "the tones never came back clean";
  peer_->Command(R"(send 0 {"msg": "server_mode", "Mode": 2, "RedundancyRole": 0})");
  peer_->Command(
      R"(send 0 {"msg": "setup", "sampling-rate": 16000, "rtp-delay": 40, "rtp-delay-max": 80})");
  peer_->Command(R"(send 0 {"msg": "get_metrics"})");
  ASSERT_TRUE(peer_->WaitFor("metrics"));
  int const udpLast = WaitClean(udpFirst, udpSeconds);
  ASSERT_GE(udpLast, 0) << "fewer than " << udpSeconds << " clean seconds over UDP";
  ExpectOneStream(udpFirst, udpLast, "udp");

  // The panel: the main page marks every channel that carries audio (the
  // buttons' inner borders); channel 1's page is titled with the server's
  // name for it, as in the picture checked by eye, and its meters are lit.
  if (HaveImageMagick()) {
    std::size_t const panelLines = panel_->LineCount();
    std::string const main = Picture("main");
    for (unsigned i = 0; i < 16; ++i) {
      int const x = 2 + 26 * static_cast<int>(i / 4), y = 2 + 15 * static_cast<int>(i % 4);
      // The inner border's top line (the picture is the screen four times).
      EXPECT_GT(Brightness(main, Region(4 * (x + 3), 4 * (y + 2), 4 * 19, 4)), 0.9)
          << "button " << i + 1 << ": " << main;
    }
    // Button 1 is selected on the main page: Enter opens channel 1's page.
    panel_->Command("key enter");
    std::string const golden = std::string(NODE_TEST_DATA_DIR) + "/golden/panel_gain.png";
    // The input and the output meter, beside their scales' ticks alone
    // (about 0.03 on a silent channel); a meter shows the moment's level,
    // which a disturbed moment of a busy machine may have let fall. The
    // page is looked at again each time the panel has been sent more of its
    // screen: a look costs a few ImageMagick runs, and looks one after the
    // other would keep a loaded machine's processors from the device, the
    // simulator and the capture's judge.
    std::string page, title;
    double input = 0, output = 0;
    test_support::Patience patience(panel_->Pid());
    for (;;) {
      std::size_t const seen = panel_->LineCount();
      page = Picture("channel1");
      title = DifferingPixels(page, golden, "312x48+16+0");
      input = Brightness(page, Region(16, 112, 320, 32));
      output = Brightness(page, Region(16, 200, 320, 40));
      if ((title == "0" && input > 0.3 && output > 0.3) || patience.Over()) break;
      panel_->WaitLine([](std::string const& line) { return line.starts_with("screen "); }, seen,
                       patience.Left());
    }
    EXPECT_EQ(title, "0") << "the title of " << page << " is not \"1: Desk\"\n"
                          << PanelRecord(panelLines, run.Pid());
    EXPECT_GT(input, 0.3) << page;
    EXPECT_GT(output, 0.3) << page;
    panel_->Command("key left");
  }

  // Over the TCP link, and back, at the device's own rate: over the link a
  // packet holds the whole millisecond of 17 channels (1644 bytes), over
  // UDP what a datagram takes (41 frames).
  Stretch const tcp = SwitchTransport("RtpOverTcp", 48000, tcpSeconds, "tcp");
  ASSERT_TRUE(tcp.reached);
  EXPECT_GT(tcp.last.tcp, tcp.first.tcp) << "the device's stream did not come over the TCP link";
  Stretch const back = SwitchTransport("RtpOverUdp", 48000, tcpSeconds, "udp_again");
  ASSERT_TRUE(back.reached);
  EXPECT_EQ(back.last.tcp, back.first.tcp) << "still over TCP";
  EXPECT_GT(back.last.packets - back.last.tcp, back.first.packets - back.first.tcp);

  run.Signal(SIGTERM);
  ChildResult const result = run.Wait(60s);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(run.Out().find("Bye\n"), std::string::npos) << run.Out();
  EXPECT_EQ(run.Err(), "");

  // The board's sent slots: each channel's tone, clean for at least as many
  // whole seconds as the server heard it clean over UDP.
  SentSlotsJudge::Verdict const sent = sentSlots.Finish();
  ASSERT_EQ(sent.problem, "") << capture;
  RecordProperty("capture_peak_mb", static_cast<int>(sent.peakBytes >> 20));
  if (!sent.kept.empty())
    std::cout << "The capture's judged seconds stayed on disk here (" << sent.kept << "): it took "
              << (sent.peakBytes >> 20) << " MB\n";
  for (unsigned c = 0; c < kChannels; ++c)
    EXPECT_GE(sent.clean[c], udpSeconds) << "channel " << c << " at the board's sent slot "
                                         << SentWord(c) << " (" << sent.seconds << " s captured)";
}

}  // namespace
