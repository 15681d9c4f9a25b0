// The metrics objects of the RTP audio graph: what a stretch buffer's
// metrics count, sample and write, the receiver's, sender's and ratio
// sender's updates and texts, and the families and labels every one of them
// leaves in a metrics snapshot.

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "metrics/registry.h"
#include "stretch/rtp_audio_receiver_metrics.h"
#include "stretch/rtp_audio_sender_metrics.h"
#include "stretch/rtp_metrics_labels.h"
#include "stretch/rtp_soxr_audio_sender_metrics.h"
#include "stretch/rtp_soxr_stretch_buffer_metrics.h"
#include "stretch/rtp_stretch_buffer_metrics.h"
#include "stretch_test_support.h"
#include "support/test_environment.h"

namespace stretch_test {
namespace {

// The monotonic clock the objects under test read, moved by the tests.
std::int64_t gMetricsNow = 0;
// Stands in for the clock of an object given it through SetClock, in the microseconds the texts
// call mks. Nothing sets gMetricsNow back between tests, so a test must set it before any duration
// it checks.
std::int64_t MetricsNow() { return gMetricsNow; }

// A buffer that only says how much it holds.
class FixedFill : public Media::ISyncStretchBuffer {
 public:
  // Takes frames, not milliseconds: at the 48 kHz of MetricsContext, 960 frames read as 20 ms.
  explicit FixedFill(media::SampleCounter frames) : frames_(frames) {}
  // Every push and pull refuses and moves nothing, so the fill stays what the constructor was
  // given. The metrics are told about pushes and pulls by direct calls in the tests, not by this
  // buffer.
  bool PushData(const float*, const media::SampleCounter&) override { return false; }
  bool PushData(const Media::StretchBufferProducer&, const media::SampleCounter&) override {
    return false;
  }
  bool PushData(const media::AudioBuffer&) override { return false; }
  bool PullData(media::AudioBuffer&) override { return false; }
  bool PullData(float*, const media::SampleCounter&) override { return false; }
  // The one answer the tests build on: the metrics object holds a pointer to the buffer and
  // samples this count when a push or pull is reported.
  media::SampleCounter GetNumElems() const override { return frames_; }
  void SetBufferEventCallback(const Media::StretchBufEventCallback&) override {}
  void SetBufferLogCallback(const Media::StretchBufLogCallback&) override {}
  double GetIoRatio() const override { return 1.0; }
  double SetIoRatio(const double&) override { return 1.0; }

 private:
  media::SampleCounter frames_;
};

// Constant labels are part of what finds a family, so a lookup must pass the same ones as the
// object under test was made with. Get takes them explicitly; Counter falls back on these.
const metrics::Labels kDevice{{"device_id", "D"}};

// The rate is set to 48000 so that 48 frames make one millisecond in the fill figures. `logExtra`
// decides whether failed pushes are counted; failed pulls are counted either way.
Network::StretchBufferContext MetricsContext(bool logExtra = false) {
  ContextShape wanted;
  wanted.rate = 48000;
  wanted.type = Network::StretchBufferType::Soxr;
  auto context = Context(wanted);
  context.LogExtraEnabled = logExtra;
  return context;
}

// Reaches a metric by registering it again: the registry hands back the one already there for the
// same name, constant labels and labels. The help passed is empty though the objects register
// theirs with a text, so the help plays no part in the match. `Metric` must be the type the object
// registered.
template <class Metric>
Metric& Get(metrics::Registry& registry, const std::string& family,
            const metrics::Labels& constLabels, const metrics::Labels& labels) {
  return registry.Add<metrics::CustomFamily<Metric>>(family, "", constLabels).Add(labels);
}

// `labels` comes before `constLabels` here, the other way round from Get, so that the device can
// be left out.
long long Counter(metrics::Registry& registry, const std::string& family,
                  const metrics::Labels& labels, const metrics::Labels& constLabels = kDevice) {
  return Get<metrics::Counter<long long>>(registry, family, constLabels, labels).Value();
}

// "%T" of a wall-clock time in nanoseconds, made without the code under
// test.
std::wstring LocalTime(long long ns) {
  // Integer division drops the part below a second, as the text shows whole seconds only:
  // 1999999999 ns gives second 1.
  const time_t seconds = time_t(ns / 1000000000);
  tm parts{};
  // Local time, so the result depends on the machine's zone: LocalTime(0) need not be 00:00:00.
  // Expected texts must therefore call this function and not spell the time out.
  localtime_r(&seconds, &parts);
  // HH:MM:SS takes eight characters and the terminator, which 16 holds with room to spare.
  wchar_t text[16];
  wcsftime(text, 16, L"%H:%M:%S", &parts);
  return text;
}

// Reports events at a set clock, reads the metrics directly, then checks the text of two
// collections in a row to tell period figures from totals. The steps build on each other: the drop
// reported before the first collection is still counted in the text of the second.
TEST(RtpStretchBufferMetrics, CountsSamplesAndTimesEachReport) {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  // Declared before the metrics object, which keeps its address: locals are destroyed in reverse
  // order, so the buffer outlives its user.
  FixedFill buffer(960);  // 20 ms at 48 kHz
  Network::RtpStretchBufferMetrics m(registry, kDevice, "D.StretchBuffer", MetricsContext(),
                                     &buffer);
  m.SetClock(&MetricsNow);
  std::wostringstream out;
  // Nothing sampled yet: no text, and the period keeps its drop.
  m.OnMetricsDropPacket();
  EXPECT_FALSE(m.CollectStatistics(out));
  EXPECT_EQ(out.str(), L"");
  EXPECT_EQ(Counter(registry, "period_rtp_errors", {metrics::LabelDropPackets}), 1);

  // One clock value serves all three reports, each of which passes its own start time: the pull
  // took 1250 - 1000 = 250, the pushes 1250 - 1100 = 150 and 1250 - 1200 = 50.
  gMetricsNow = 1250;
  m.OnMetricsPull(1000, false);
  m.OnMetricsPush(1100, false);  // not counted without the extra log
  m.OnMetricsPush(1200, true);
  // A failed pull goes into two counters at once: one for the period, which a collection restarts,
  // and one for the whole run, which carries LabelPeriod as well.
  EXPECT_EQ(Counter(registry, "period_rtp_errors", {metrics::LabelPullErrors}), 1);
  EXPECT_EQ(Counter(registry, "total_rtp_errors", {metrics::LabelPeriod, metrics::LabelPullErrors}),
            1);
  EXPECT_EQ(Counter(registry, "period_rtp_errors", {metrics::LabelPushErrors}), 0);
  auto& fill =
      Get<metrics::ValueStat<double>>(registry, "buffer_size", kDevice, {metrics::LabelBufferSize});
  // Three samples, one for each push or pull, failed ones included; the drop took none. Get(false)
  // reads without clearing: the figures are still there for the next read and for the text
  // collected below.
  EXPECT_EQ(fill.Get(false).Steps, 3u);
  EXPECT_EQ(fill.Get(false).Max, 20.0);
  auto& pushTime = Get<metrics::DurationStat<long long>>(registry, "buffer_timing", kDevice,
                                                         {metrics::LabelPushTime});
  // The failed push is timed though it is not counted as an error, and it is the longer of the
  // two.
  EXPECT_EQ(pushTime.Get(false).Steps, 2u);
  EXPECT_EQ(pushTime.Get(false).Max, 150);
  // The error times are read back and not fixed beforehand, so that the expected text can be
  // formatted from the very values the object stored.
  const long long pullErrorTime =
      Get<metrics::Gauge<long long>>(registry, "rtp_stretch_last_err_time", kDevice,
                                     {metrics::LabelLastErrPullTime})
          .Value();
  const long long dropTime =
      Get<metrics::Gauge<long long>>(registry, "rtp_stretch_last_err_time", kDevice,
                                     {metrics::LabelLastErrDropPacketTime})
          .Value();
  EXPECT_GT(pullErrorTime, 0);

  // False here too, although text is written this time: the result does not tell whether the
  // stream received anything.
  EXPECT_FALSE(m.CollectStatistics(out));
  const std::wstring p = L"STATISTICS: RtpStretchBuffer: ";
  const std::wstring text = out.str();
  // rfind with position 0 can match only at the start, which makes this a test of the prefix.
  EXPECT_EQ(text.rfind(L"\r\n" + p + L"BufferSize:  steps=3 max=20.00", 0), 0u) << text;
  EXPECT_NE(text.find(L"\r\n" + p + L"PushTime (mks): Steps = 2 max=150"), std::wstring::npos);
  EXPECT_NE(text.find(L"\r\n" + p + L"PullTime (mks): Steps = 1 max=250"), std::wstring::npos);
  // Each pair is period/total, followed by the time of the last such error. No push error was
  // counted, so its time is still 0 and shows as the local time of the epoch.
  const std::wstring counts = L"\r\n" + p + L"drops=1/1(" + LocalTime(dropTime) +
                              L"), pull_errors=1/1(" + LocalTime(pullErrorTime) +
                              L"), push_errors=0/0(" + LocalTime(0) + L")\r\n";
  // Guards the subtraction below: sizes are unsigned, and a text shorter than `counts` would wrap
  // round to a huge position.
  ASSERT_GE(text.size(), counts.size());
  EXPECT_EQ(text.substr(text.size() - counts.size()), counts);

  // The period starts anew; the totals go on.
  m.OnMetricsDropPacket();
  // A served pull gives the new period a sample. Without one the collection could write no text,
  // as the first one above did with a drop alone.
  m.OnMetricsPull(1200, true);
  // Empties the stream, as collections append to it; the searches below then see the second
  // period's text only.
  out.str(L"");
  m.CollectStatistics(out);
  // One drop in this period, two since the start. The failed pull belongs to the period before, so
  // it is left in the total alone: 0/1.
  EXPECT_NE(out.str().find(L"drops=1/2("), std::wstring::npos) << out.str();
  EXPECT_NE(out.str().find(L"pull_errors=0/1("), std::wstring::npos);

  // Two objects of the same labels count into the same metrics.
  Network::RtpStretchBufferMetrics twin(registry, kDevice, "Twin", MetricsContext(), &buffer);
  // The third drop in all, reported through the twin and read from the metrics both share. The
  // differing names do not part them; the constant labels decide.
  twin.OnMetricsDropPacket();
  EXPECT_EQ(
      Counter(registry, "total_rtp_errors", {metrics::LabelPeriod, metrics::LabelDropPackets}), 3);
  // Clears the totals too, unlike a collection. As the metrics are shared, the twin's drop goes
  // with them.
  m.Reset();
  EXPECT_EQ(
      Counter(registry, "total_rtp_errors", {metrics::LabelPeriod, metrics::LabelDropPackets}), 0);
  EXPECT_EQ(fill.Get(false).Steps, 0u);
}

// The counterpart of the uncounted push in the test before: the same report, with the extra log
// switched on. No clock is set, because the duration is not looked at.
TEST(RtpStretchBufferMetrics, AFailedPushCountsWithTheExtraLog) {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  FixedFill buffer(0);
  Network::RtpStretchBufferMetrics m(registry, kDevice, "D", MetricsContext(true), &buffer);
  m.OnMetricsPush(0, false);
  EXPECT_EQ(Counter(registry, "period_rtp_errors", {metrics::LabelPushErrors}), 1);
}

// The description says kind, resampling side, target and size; the soxr
// buffer's own object always calls its kind Soxr. Its text adds its block,
// whose fill shows only what was observed after the common text took its
// figures.
TEST(RtpSoxrStretchBufferMetrics, DescribesTheBufferAndWritesItsOwnBlock) {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  FixedFill buffer(480);
  auto context = MetricsContext(true);
  context.LogIoRatioEnabled = true;
  // The accessor returns a reference, so this writes the size into the context. It is the 9 in the
  // descriptions below, after the target of 5.
  context.BufferSizeMs() = 9;
  context.ResampleOnPull = false;
  // Set to Bypass on purpose after MetricsContext chose Soxr: the plain object must describe the
  // context's kind, the soxr object must not follow it.
  context.Type = Network::StretchBufferType::Bypass;
  Network::RtpStretchBufferMetrics plain(registry, kDevice, "plain", context, &buffer);
  // Other constant labels than the plain object's, so the two count into separate metrics although
  // they share a registry and a buffer.
  const metrics::Labels soxrLabels{{"device_id", "D"}, metrics::LabelCompSoxrStretchBuffer};
  Network::RtpSoxrStretchBufferMetrics soxr(registry, soxrLabels, context, &buffer);
  // The info family has no constant labels; comp_id alone tells the objects apart. The soxr object
  // is found under soxr_stretch, which is not the component label it was given.
  const auto info = [&](const char* name) {
    return registry.Add<metrics::CustomFamily<metrics::Info<std::string>>>("info", "")
        .Add({{"comp_id", name}, metrics::LabelDescription})
        .Value();
  };
  EXPECT_EQ(info("plain"), "Bypass.OnPush[5:9]");
  EXPECT_EQ(info("soxr_stretch"), "Soxr.OnPush[5:9]");

  // The pull samples the fill once and OnMetricsBufferSizeChanged below adds a second sample,
  // which makes the steps=2 of the common text.
  soxr.OnMetricsPull(0, true);
  soxr.OnMetricsIoRatioChanged(1.0001);
  soxr.OnMetricsBufferSizeChanged(3.5);
  std::wostringstream out;
  EXPECT_FALSE(soxr.CollectStatistics(out));
  const std::wstring text = out.str();
  const std::wstring s = L"STATISTICS: SoxrStretchBuffer: ";
  EXPECT_NE(text.find(L"\r\n" + s.substr(0, 0) +
                      L"STATISTICS: RtpStretchBuffer: BufferSize:  "
                      L"steps=2"),
            std::wstring::npos)
      << text;
  EXPECT_NE(text.find(s + L"Type: Bez6\r\n" + s + L"IoRatio:  steps=1 max=1.000100000"),
            std::wstring::npos)
      << text;
  // The same fill statistic appears a second time in the soxr block, now with no steps: the common
  // text written just before it has already started a new period.
  EXPECT_NE(text.find(L"\r\n" + s + L"BufferSize: : steps=0\r\n" + s + L"ConversionTime (mks)"),
            std::wstring::npos)
      << text;
  EXPECT_NE(text.find(L"\r\n" + s + L"SoxrResamplerTime (mks)steps = 0"), std::wstring::npos);
  // The last nine characters are exactly the length of "steps = 0", so a line break after them
  // would fail here.
  EXPECT_EQ(text.substr(text.size() - 9), L"steps = 0");  // nothing follows the last item
}

TEST(RtpAudioReceiverMetrics, SaysDropsAndStreamErrorsOncePerPeriod) {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  Network::RtpAudioReceiverMetrics m(registry, kDevice);
  m.SetClock(&MetricsNow);
  std::wostringstream out;
  // Unlike the stretch buffer's metrics, the result means something here: false and no text while
  // the period has no drop, true once there is one.
  EXPECT_FALSE(m.CollectStatistics(out));
  m.ToLog(L"ignored");  // an empty text is still one record
  // Compares the whole list of records, so it also shows that nothing before ToLog wrote to the
  // log, and that the argument's text is not in the record.
  EXPECT_EQ(env.Log().Records(),
            (std::vector<CapturingDebugLog::Record>{{L"", IDebugLog::kNoLevel}}));
  m.OnMetricsDropPacket();
  EXPECT_TRUE(m.CollectStatistics(out));
  EXPECT_EQ(out.str(), L"\r\nRtpAudioReceiver: rtp_drops=1, rtp_stream_errors=0");
  out.str(L"");
  // The collection before took the drop with it, so the new period has nothing to say and the
  // stream stays empty.
  EXPECT_FALSE(m.CollectStatistics(out));
  EXPECT_EQ(out.str(), L"");

  // A stream reset restarts the audio count and counts a stream error.
  m.OnMetricsDecodingStarted();
  // The argument is the length of the decoded audio, which is added to the total. The clock does
  // not move between the two calls, as only the length is checked.
  m.OnMetricsDecodingCompleted(1000);
  EXPECT_EQ(Counter(registry, "Counters",
                    {metrics::LabelPeriod, metrics::LabelTotalProcessedAudioLength}),
            1000);
  m.OnMetricsStreamReset();
  EXPECT_EQ(Counter(registry, "Counters",
                    {metrics::LabelPeriod, metrics::LabelTotalProcessedAudioLength}),
            0);
  EXPECT_EQ(Counter(registry, "Counters", {metrics::LabelStreamErrorsCount}), 1);

  // Two packets on network 1, 5 ms apart: one idle interval there.
  gMetricsNow = 10000;
  // The first packet only opens the interval; the second closes it at 15000 - 10000 = 5000. Two
  // packets thus give one step.
  m.OnMetricsPacketReceived(1, 200);
  gMetricsNow = 15000;
  m.OnMetricsPacketReceived(1, 200);
  m.OnMetricsPacketReceived(2, 200);  // no such network: ignored
  // `n` is the network's index into LabelNet; 0 and 1 are the two networks the receiver's metrics
  // know.
  auto idle = [&](int n) {
    return Get<metrics::DurationStat<long long>>(
               registry, "Benchmarks", kDevice,
               {metrics::LabelNet[n], metrics::LabelProcessingIdleTime})
        .Get(false);
  };
  EXPECT_EQ(idle(1).Steps, 1u);
  EXPECT_EQ(idle(1).Max, 5000);
  EXPECT_EQ(idle(0).Steps, 0u);
  // Two packets of 200 bytes. The packet reported for network 2 must not be added to this sum.
  EXPECT_EQ(
      Counter(registry, "Counters",
              {metrics::LabelNet[1], metrics::LabelTotalDataAmountProcessed, metrics::LabelPeriod}),
      400);
}

// Moves the clock through two cycles, one of encoding and one of sending, with a pause between
// them: 100 to 130, then 1100 to 1150. Both kinds of cycle go into one total time, and the pause
// is the idle time.
TEST(RtpAudioSenderMetrics, TimesCyclesAndIdleAndKeepsTheSendTimeOverAReset) {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  Network::RtpAudioSenderMetrics m(registry, kDevice);
  m.SetClock(&MetricsNow);
  auto stat = [&](const metrics::Label& label) {
    return Get<metrics::DurationStat<long long>>(registry, "sender_timing", kDevice, {label})
        .Get(false);
  };
  gMetricsNow = 100;
  m.OnMetricsSendAudioStarted();
  gMetricsNow = 130;
  m.OnMetricsSendAudioCompleted(0);  // the cycle ends, idle begins, no audio counted
  gMetricsNow = 1100;
  m.OnMetricsSendPacketsStarted();
  gMetricsNow = 1150;
  m.OnMetricsSendPacketsCompleted(320);
  EXPECT_EQ(stat(metrics::LabelProcessingTotalTime).Steps, 2u);
  // The cycles last 30 and 50, so the maximum comes from sending. Idle runs from the end of one
  // cycle to the start of the next: 1100 - 130 = 970.
  EXPECT_EQ(stat(metrics::LabelProcessingTotalTime).Max, 50);
  EXPECT_EQ(stat(metrics::LabelProcessingIdleTime).Max, 970);
  EXPECT_EQ(stat(metrics::LabelSendPacketsProcessingTime).Max, 50);
  EXPECT_EQ(Counter(registry, "sender_counters",
                    {metrics::LabelPeriod, metrics::LabelTotalProcessedAudioLength}),
            0);
  // The bytes passed to OnMetricsSendPacketsCompleted; the audio length has its own counter and
  // stays 0, as the first cycle reported none.
  EXPECT_EQ(Counter(registry, "sender_counters",
                    {metrics::LabelPeriod, metrics::LabelTotalDataAmountProcessed}),
            320);
  // A payload dropped unsent is no payload sent.
  m.OnMetricsDropPacket();
  EXPECT_EQ(Counter(registry, "sender_counters", {metrics::LabelDropPackets}), 1);
  EXPECT_EQ(Counter(registry, "sender_counters", {metrics::LabelPacketsProcessedCount}), 1);
  // Takes a start and an end directly and not from the clock: 35 - 10 gives the max=25 in the
  // text.
  m.OnMetricsEncodingObserve(10, 35);
  std::wostringstream out;
  EXPECT_FALSE(m.CollectStatistics(out));
  const std::wstring p = L"STATISTICS: RtpAudioSender.State: ";
  EXPECT_EQ(
      out.str().rfind(L"\r\n" + p + L"[AudioSender]:\r\n" + p + L"CycleTime (mks):Steps = 2", 0),
      0u)
      << out.str();
  EXPECT_NE(out.str().find(L"\r\n" + p + L"EncodeTime (mks):Steps = 1 max=25"), std::wstring::npos);
  m.Reset();
  // The send time still has its one step after both the collection and the reset, while the
  // counters below are back at 0.
  EXPECT_EQ(stat(metrics::LabelSendPacketsProcessingTime).Steps, 1u);
  EXPECT_EQ(Counter(registry, "sender_counters", {metrics::LabelPacketsProcessedCount}), 0);
  EXPECT_EQ(Counter(registry, "sender_counters", {metrics::LabelDropPackets}), 0);
}

TEST(RtpSoxrAudioSenderMetrics, KeepsTheRatioInPartsPerMillion) {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  Network::RtpSoxrAudioSenderMetrics m(registry, kDevice);
  m.OnMetricsIoRatioChanged(0.999);
  auto& ratio =
      Get<metrics::ValueStat<double>>(registry, "soxr", kDevice, {metrics::LabelStreamRateRatioTx});
  // 0.999 times a million. EXPECT_DOUBLE_EQ allows for the rounding of that product; the text
  // below shows it without decimals.
  EXPECT_DOUBLE_EQ(ratio.Get(false).Max, 999000.0);
  std::wostringstream out;
  EXPECT_FALSE(m.CollectStatistics(out));
  EXPECT_EQ(out.str().rfind(L"\r\nSTATISTICS: RtpSoxrAudioSender.State: [SoxrStretchSender]: \r\n"
                            L"STATISTICS: IoRateRatio:  steps=1 max=999000 at ",
                            0),
            0u)
      << out.str();
}

// Every family each object registers, with its help, type and the labels
// of each metric (constant labels included), as a snapshot shows them.
TEST(RtpMetricsSnapshot, FamiliesAndLabelsOfEveryObject) {
  // Builds one object of each kind in one registry, turns the snapshot into one line per metric
  // and compares the lines with a list written out by hand. Each object has a device_id of its
  // own, so a line tells which object registered it.
  ScopedTestEnvironment env;
  metrics::Registry registry;
  FixedFill buffer(0);
  auto context = MetricsContext(true);
  context.LogIoRatioEnabled = true;
  Network::RtpStretchBufferMetrics plain(registry, {{"device_id", "D"}}, "D.StretchBuffer", context,
                                         &buffer);
  Network::RtpSoxrStretchBufferMetrics soxr(
      registry, {{"device_id", "S"}, metrics::LabelCompSoxrStretchBuffer}, context, &buffer);
  Network::RtpAudioReceiverMetrics receiver(registry, {{"device_id", "R"}});
  Network::RtpAudioSenderMetrics sender(registry, {{"device_id", "T"}});
  Network::RtpSoxrAudioSenderMetrics soxrSender(registry, {{"device_id", "X"}});

  // A set, so the order in which the registry returns its families and metrics does not matter.
  std::set<std::string> seen;
  for (const auto& family : registry.Collect()) {
    for (const auto& metric : family.metrics) {
      std::vector<std::string> labels;
      for (const auto& label : metric.labels) labels.push_back(label.name + "=" + label.value);
      // Sorts constant and own labels together by name. The expected lines must therefore list
      // theirs in that order: comp_id, device_id, net, observation_period, param_id.
      std::sort(labels.begin(), labels.end());
      // The number is the family's type. Going by the types the tests above read them with, 0 is a
      // counter, 1 a gauge, 3 a duration statistic, 4 a value statistic and 6 an info.
      std::string line =
          family.name + " (" + family.help + ", " + std::to_string(family.type) + ")";
      for (const auto& label : labels) line += " " + label;
      seen.insert(line);
    }
  }
  std::set<std::string> expected;
  // Both stretch buffer objects register the common families, the soxr one with its component
  // label besides, so the same lines are expected under two prefixes.
  for (const std::string device : {"device_id=D", "comp_id=soxr_stretch_buffer device_id=S"}) {
    const std::string period = "period_rtp_errors (Observation period errors, 0) " + device;
    const std::string total = "total_rtp_errors (Total app life cycle errors, 0) " + device;
    const std::string last =
        "rtp_stretch_last_err_time (Last stretch buffer error timepoints, 1) " + device;
    for (const char* what : {"dropped_packets", "pull_errors", "push_errors"}) {
      expected.insert(period + " param_id=" + what);
      expected.insert(total + " observation_period=lifecycle param_id=" + what);
    }
    for (const char* what : {"last_drop_packet_time", "last_pull_err_time", "last_push_err_time"})
      expected.insert(last + " param_id=" + what);
    expected.insert("buffer_size (Stretch buffer size statistics (ms), 4) " + device +
                    " param_id=buffer_size");
    for (const char* what : {"buffer_push_time", "buffer_pull_time"})
      expected.insert("buffer_timing (Stretch buffer timing statistics, 3) " + device +
                      " param_id=" + what);
  }
  const std::string s = "comp_id=soxr_stretch_buffer device_id=S";
  // Only the soxr object adds the metrics from here on: the ratio sits in the buffer_size family
  // and so shows that family's help, and two more times join buffer_timing.
  expected.insert("buffer_size (Stretch buffer size statistics (ms), 4) " + s +
                  " param_id=io_ratio");
  for (const char* what : {"conversion_time", "resampling_time"})
    expected.insert("buffer_timing (Stretch buffer timing statistics, 3) " + s +
                    " param_id=" + what);
  // The info lines carry no device_id. The plain object appears under the name passed to its
  // constructor.
  expected.insert(
      "info (Stretch buffer information, 6) comp_id=D.StretchBuffer param_id=description");
  expected.insert("info (Stretch buffer information, 6) comp_id=soxr_stretch param_id=description");
  // Begins with a space because it is appended straight after the closing bracket; `t` below does
  // the same.
  const std::string r = " device_id=R";
  // Times, packets and bytes are kept for each network. Decoding, audio length, stream errors and
  // drops, listed after the loop, are kept once for the receiver and have no net label.
  for (const char* net : {"net=0", "net=1"}) {
    expected.insert(std::string("Benchmarks (Receiver runtime timing metrics, 3)") + r + " " + net +
                    " param_id=processing_total_time");
    expected.insert(std::string("Benchmarks (Receiver runtime timing metrics, 3)") + r + " " + net +
                    " param_id=processing_idle_time");
    expected.insert(std::string("Counters (Receiver runtime counters, 0)") + r + " " + net +
                    " param_id=packets_count");
    expected.insert(std::string("Counters (Receiver runtime counters, 0)") + r + " " + net +
                    " observation_period=lifecycle param_id=total_data_processed");
    expected.insert(std::string("Counters (Receiver runtime counters, 0)") + r + " " + net +
                    " param_id=malformed_packets_count");
  }
  expected.insert("Benchmarks (Receiver runtime timing metrics, 3)" + r +
                  " param_id=decoding_time");
  expected.insert("Counters (Receiver runtime counters, 0)" + r +
                  " observation_period=lifecycle param_id=total_audio_processed_mks");
  expected.insert("Counters (Receiver runtime counters, 0)" + r + " param_id=total_stream_errors");
  expected.insert("Counters (Receiver runtime counters, 0)" + r + " param_id=dropped_packets");
  const std::string t = " device_id=T";
  expected.insert("sender_counters (Rtp sender counters, 0)" + t + " param_id=packets_count");
  expected.insert("sender_counters (Rtp sender counters, 0)" + t +
                  " observation_period=lifecycle param_id=total_data_processed");
  expected.insert("sender_counters (Rtp sender counters, 0)" + t +
                  " observation_period=lifecycle param_id=total_audio_processed_mks");
  expected.insert("sender_counters (Rtp sender counters, 0)" + t + " param_id=dropped_packets");
  for (const char* what : {"encoding_time_statistics", "processing_total_time",
                           "processing_idle_time", "send_packets_time_statistics"})
    expected.insert("sender_timing (Rtp sender timing statistics, 3)" + t + " param_id=" + what);
  expected.insert("soxr (Soxr sender statistics, 4) device_id=X param_id=tx_stream_rate_ratio_ppm");
  // Equality works both ways: a metric that disappears and one that is newly registered both fail.
  // Whoever adds a metric or changes a help text or label must change the list above as well.
  EXPECT_EQ(seen, expected);
}

TEST(RtpMetricsLabels, DeviceIdIsTheNameInUtf8AndOneCounterIsUnderParam) {
  EXPECT_EQ(metrics::MakeLabelDeviceId(L"Panel-7"), metrics::Label("device_id", "Panel-7"));
  // Spelled as bytes, so the expected value does not depend on how the compiler encodes narrow
  // strings. Each of the five letters takes two bytes: the first, U+041F, becomes d0 9f.
  EXPECT_EQ(metrics::MakeLabelDeviceId(L"Пульт"),
            metrics::Label("device_id", "\xd0\x9f\xd1\x83\xd0\xbb\xd1\x8c\xd1\x82"));
  // The name is "param" here where the other labels in these tests use "param_id"; a query for
  // this counter has to use it as it stands.
  EXPECT_EQ(metrics::LabelTotalPacketDropsCount, metrics::Label("param", "total_packets_dropped"));
  EXPECT_EQ(metrics::MixerLabels, (metrics::Labels{{"comp_id", "rtp_mixer"}}));
}

}  // namespace
}  // namespace stretch_test
