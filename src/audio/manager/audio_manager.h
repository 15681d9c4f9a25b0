#pragma once
// The device's audio engine: it moves every audio channel between the
// board's DMA rings and the network, once per 1 ms block of 48 frames.
//
// A realtime thread of its own (the DMA thread) follows the receive ring:
// for every block that is ready it runs one mixer cycle: network audio from
// the transceiver, the received DMA block into planar float channels (with
// the frame-marker checks), input gain ramps, 48 -> 16 kHz, meters, the
// local loop, output gain ramps, meters, the pre-fade listen mix, 16 ->
// 48 kHz, captured audio to the transceiver, the output channels into the
// transmit DMA block. Between blocks it checks the rings: a receive
// position the board cannot give, a ring that stops (deadlock after about
// 1 s), a moved distance between the receive and the transmit ring, and a
// transmit ring running short of data, reported through the brain's error
// list.
//
//   VelClient::AudioManager audio(brain, Velmora::Core::DeviceType::QN24, rtpIoFactory);
//   audio.Init();            // main thread, before the brain's queue runs
//   audio.Start();           // transceiver, rings, outputs, DMA thread
//   ...
//   audio.Stop();            // thread joined, outputs quiet, rings stopped
//
// The realtime path takes no lock that another thread may hold for long:
// the transceiver's lock and the statistics lock are only tried there, and
// a cycle that finds one taken goes on without that step (without network
// audio, or without its timing); the queue thread takes the transceiver's
// lock only to start, stop or rebuild it, never to find that nothing
// changed. What the DMA thread has to log (its own notes, the frame checks'
// findings, a stretch buffer's underflow, a slow socket lock's report, a
// failed send, the receiver's stream state, the clock servo's records) and
// the receiver's input events are realtime notes (os::RealtimeNotes) that
// the manager's notes writer formats, writes and hands on every 20 ms: the
// findings and the ring errors reach the brain's error list from there. Test recording goes to a worker through a ring of
// blocks allocated up front, and the clock servo's DAC write to a writer
// thread of the manager's (ServoDacWriter). Settings the queue thread changes (gains,
// pre-fade and dial channels, the headset, the marker, the network rate,
// the meters' thresholds) are atomic words that a cycle reads once at its
// start, so a cycle never sees a layout change half way; a new network
// rate is published only once the transceiver is built for it.
//
// The stored records drive it: the device state's channel gains, board
// settings, outputs and meter thresholds, the local channel's gains, the
// clock servo's parameters, and the stream description the transceiver is
// rebuilt from (Reconfigure, which leaves a running transceiver alone when
// nothing it uses changed). Board inputs flow back: the general inputs and
// the board table into the device state, the headset into the microphone
// choice and event 28, the local meters into event 43.
//
// Thread contract: construction, Init, Start, Stop and destruction on the
// main thread (Start once, again only after Stop). Reconfigure, ResetRtp,
// ConfigureAudioBuffers, the Read* settings, UpdateGPO, SetGPI, the meter
// queries, CollectStatistics and the timer work on the event-queue thread
// (Start also applies the settings from the main thread). The DMA thread
// runs the cycle, the ring checks and the clock servo's step; PerformMixerCycle
// and OnSync belong to it (tests call them while it does not run), and
// make the running thread's notes the manager's. The servo's writer runs
// from Start to Stop, the notes writer from construction to destruction.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/dma/dma_channel_checks.h"
#include "audio/dma/dma_frame.h"
#include "audio/gain/gain_adjuster.h"
#include "audio/manager/audio_data.h"
#include "audio/manager/channel_params.h"
#include "audio/servo/quartz_servo_controller.h"
#include "audio/servo/servo_dac_writer.h"
#include "base/core/err_info.h"
#include "base/core/thread_annotations.h"
#include "base/stats/dur_statistic.h"
#include "base/thread/annotated_mutex.h"
#include "base/thread/realtime_notes.h"
#include "core/events/event_interfaces.h"
#include "core/timers/sync_source.h"
#include "device/brain/audio_manager_view.h"
#include "device/records/device_values.h"
#include "intercom/device/device_type.h"
#include "intercom/rtp/rtp_io_info.h"
#include "media/buffer/audio_buffer.h"

class IDebugLog;

namespace Core {
class BaseBrain;
}
namespace Network {
class INetManager;
class IRtpIo;
class PacketPipeManager;
}  // namespace Network
namespace Test {
class AudioChannelsRecorder;
}

namespace VelClient {

class AudioManager final : public Network::ISyncTarget,
                           public IAudioManagerView,
                           private dma::IChannelCheckReport {
 public:
  // Makes the transceiver over the manager's socket manager.
  using RtpIoFactory = std::function<std::shared_ptr<Network::IRtpIo>(
      std::shared_ptr<Network::INetManager> const& netManager)>;

  static constexpr wchar_t kLogPrefix[] = L"AudioManager: ";
  static constexpr wchar_t kNetManagerName[] = L"Device.AudioManager.Net";
  static constexpr wchar_t kSyncManagerName[] = L"Device.AudioManager.Sync";
  static constexpr char kRebootCommand[] = "nohup bash -c 'sleep 1; shutdown -r now' &";
  static constexpr unsigned kBlockFrames = dma::kBlockFrames;
  static constexpr std::uint32_t kDefaultNetworkRate = 16000;
  // Idle polls of 100 us without a new block before the rings count as
  // stopped: about one second.
  static constexpr int kDeadlockPolls = 10000;
  static constexpr int kFirstTxEmptyCountdown = 5000;
  static constexpr int kTxEmptyCountdown = 1000;
  // Readings of both ring positions before a pass gives up on a steady pair.
  static constexpr int kPositionReadings = 4;
  static constexpr float kMaxGainDb = kGainMaxDb;
  static constexpr float kMinGainDb = kGainMinDb;
  static constexpr float kMutedGainDb = kGainMutedDb;
  static constexpr int kHeadsetMic = 16;
  static constexpr int kBoardMic = 17;
  // The timer work's periods, ms.
  static constexpr std::uint64_t kHeadsetCheckMs = 500;
  static constexpr std::uint64_t kGpiCheckMs = 100;
  static constexpr std::uint64_t kServoSaveMs = 10000;
  // General inputs and outputs the board has.
  static constexpr unsigned kGpioLines = 4;
  // Outputs of a microphone board's channel.
  static constexpr unsigned kMicBoardOutputs = 4;
  // Error-list codes.
  static constexpr unsigned kErrorInputShift = 1;
  static constexpr unsigned kErrorOutputShift = 2;
  static constexpr unsigned kErrorTxEmpty = 3;
  static constexpr unsigned kErrorRxTxShift = 4;
  // Raised while the transceiver's receive ring could not be had (the
  // process's address space too small for the receive delay), so that the
  // servers hear of it as of refused delays; a rebuild that has it clears
  // it.
  static constexpr unsigned kErrorReceiveRing = 7;
  // The RTP input-state event the transceiver's reports become.
  static constexpr unsigned kRtpInputEventId = 8;
  static constexpr unsigned kTimerEventId = 7;
  static constexpr wchar_t kNotConnected[] = L"Device is not connected to the server yet";

  // The brain must outlive the manager. Only QN24 (17 channels) and QN27
  // (8 channels) have a DMA frame; every other type is built as QN24.
  AudioManager(Core::BaseBrain& brain, Velmora::Core::DeviceType type, RtpIoFactory rtpIoFactory);
  ~AudioManager() override;
  AudioManager(AudioManager const&) = delete;
  AudioManager& operator=(AudioManager const&) = delete;

  // Reads the stored settings (creating "DmaDebugData" when missing), lays
  // out the buffers, sets up test recording, adds the 100 ms timer work.
  ErrInfo Init();
  // The transceiver's error when it fails to start (everything is stopped
  // again then).
  ErrInfo Start();
  void Stop();
  bool IsStarted() const { return started_.load(); }
  // The minute report ("STATISTICS: AudioManager: ..."); clears the error
  // count and the largest step.
  void CollectStatistics();

  // One block; either buffer may be null (that direction is skipped).
  void PerformMixerCycle(std::int32_t* received, std::int32_t* transmit);
  // The cycle without the DMA steps, for a media clock (none drives it here).
  void OnSync(Network::ISyncSource* source, long long time, int frequency) override;

  // 16000 or 48000 Hz on the network side; the next cycle takes the new
  // layout at its start. Any other rate keeps the layout and is logged.
  // For a transceiver that is not running (Init, tests): a running one
  // follows the records through ResetRtp, which lays out with it.
  void ConfigureAudioBuffers(std::uint32_t rate);
  // The rate of the layout asked for last (the cycle takes it at its start).
  std::uint32_t LayoutRate() const { return networkRate_.load(); }

  // The network side follows the stored records: ResetRtp, whose failure
  // is only logged. `compare` is the state the change came from.
  ErrInfo Reconfigure(ConnectionInfo const& info, ConnectionState const& state,
                      DeviceInfo const& device, DeviceState const& compare,
                      DeviceState const& apply, Network::PacketPipeManager* pipes);
  // Leaves a running transceiver with the same description alone (without
  // taking the lock the DMA thread tries), starts a stopped one, rebuilds it
  // for a new description; without a server RTP port it stops it and
  // clears the network audio ("not connected" error). The layout follows
  // the apply state's rate (a rate the buffers cannot take keeps the
  // layout, and the stream gets the layout's rate), published to the cycle
  // only once the transceiver is stopped or built for it.
  ErrInfo ResetRtp(ConnectionInfo const& info, ConnectionState const& state,
                   DeviceInfo const& device, DeviceState const& apply,
                   Network::PacketPipeManager* pipes);
  // The stream description the records give. The receive delays, which
  // size the receive buffer, are those the device type's queue takes: a
  // stored pair beyond it (kept from a server before its values were
  // checked) gives way to the corrected pair, with a log record.
  Network::RtpIoInfo MakeRtpIoInfo(ConnectionInfo const& info, ConnectionState const& state,
                                   DeviceInfo const& device, DeviceState const& apply,
                                   Network::PacketPipeManager* pipes);

  // The stored device state applied to the channels and the board: gains
  // (with the output mutes), microphone boards, bypass, and the pre-fade
  // and dial settings. Channel numbers outside the channels are ignored,
  // and the small gateway (no local channel) has no pre-fade listen.
  void ReadAbonentChannelsData();
  // The local channel's one gain stage, for the microphone and for the
  // headset or the speaker: the channel's stored gain plus the one of
  // "DeviceData0" (0 dB without it). The device state's reading calls it
  // too, so each stored gain counts once whichever record changed last.
  void ReadIntercomChannelData();
  // The board table into the device state (boards, active channels, the
  // general inputs and their count); starts the clock servo.
  void InitHardware();
  // The general outputs whose bit differs between the two states (an
  // absent previous state counts as all outputs off).
  void UpdateGPO(DeviceStateValue::ConstPtr const& previous,
                 DeviceStateValue::ConstPtr const& next);
  // Stores a copy of the state with "gpi" replaced.
  void SetGPI(DeviceStateValue::ConstPtr const& state, std::uint64_t word);
  // The four general inputs as bits 0 to 3.
  unsigned GetGPI() const;
  // The meters' silence threshold and count from the stored device state.
  void ReadAudioDetectData();
  // Local meters on the input channels when "LocalAudioMetersData" enables
  // them; their changes become event 43.
  void ReadLocalAudioMetersParams();
  // "QuartzServoParams" into the servo (the record is made when missing).
  void ConfigureQuartzServoControl();
  void OnQuartzServoParamsChange(QuartzServoParams const& params);
  // The 100 ms timer work (event 7): the headset, the general inputs, the
  // local meters' changes, a due reboot and the servo's save.
  void OnTimerExecute(Sync::Event const& event);

  // IAudioManagerView, for the panel's pages.
  bool IsInputChannelSilent(unsigned channel) const override;
  bool IsOutputChannelSilent(unsigned channel) const override;
  float GetInputMaxPeakLevel(unsigned channel) const override;
  float GetOutputMaxPeakLevel(unsigned channel) const override;
  float GetInputVU(unsigned channel) const override;
  float GetOutputVU(unsigned channel) const override;
  float GetOverflowLevel() const override;
  float GetMaxGain() const override { return kMaxGainDb; }
  float GetMinGain() const override { return kMinGainDb; }
  float GetMuteValue() const override { return kMutedGainDb; }
  void ResetFrontPanel() override;
  void ResetDectPrg() override;
  void ResetDectApp() override;

  void SetRebootOnChannelShift(bool on) { checks_.SetRebootOnChannelShift(on); }
  void SetCheckZeroChannelBit(bool on) { checks_.SetCheckZeroChannelBit(on); }
  // The output marker from the held "DmaDebugData".
  void OnDmaDebugDataParamsChange();

  // x reduced into 0 .. chain size - 1.
  int CheckBufNum(int x) const;
  void DetectRxTxShift();

  // What the gain work and the tests reach.
  unsigned ChannelCount() const { return channels_; }
  GainAdjuster& InputGain(unsigned channel) { return states_[channel].input.ramp; }
  GainAdjuster& OutputGain(unsigned channel) { return states_[channel].output.ramp; }
  ChannelStateData const& ChannelState(unsigned channel) const { return states_[channel]; }
  // The local channel's gain stage (the channel's own gain with the local
  // one): the microphone's on input (headset or on-board), the headset's
  // or the speaker's on output; the cycle runs it instead of the channel's.
  ChannelInputParams const& LocalInput(bool headset) const {
    return headset ? headsetMicParams_ : micParams_;
  }
  ChannelOutputParams const& LocalOutput(bool headset) const {
    return headset ? headsetParams_ : speakerParams_;
  }
  GainAdjuster& LocalInputGain(bool headset) {
    return headset ? headsetMicParams_.ramp : micParams_.ramp;
  }
  GainAdjuster& LocalOutputGain(bool headset) {
    return headset ? headsetParams_.ramp : speakerParams_.ramp;
  }
  void SetHeadsetPlugged(bool plugged) { headset_.store(plugged); }
  bool IsHeadsetPlugged() const { return headset_.load(); }
  // Null without the clock board.
  QuartzServoController* Servo() const { return servo_.get(); }
  std::uint32_t FilteredChannels() const { return filteredChannels_.load(); }
  int ChainSize() const { return chainSize_; }
  int RxDelay() const { return rxDelay_; }
  int TxDelay() const { return txDelay_; }
  int RxTxShift() const { return rxTxShift_.load(); }
  std::uint32_t OutputMarker() const { return outputMarker_.load(); }
  dma::ChannelChecks const& Checks() const { return checks_; }
  std::shared_ptr<Network::IRtpIo> const& GetRtpIo() const { return rtpIo_; }
  // Blocks of test recording dropped because the writer fell behind.
  std::uint64_t RecordDrops() const;
  // Cycles that went on without the transceiver because its lock was held.
  std::uint64_t RtpLockMisses() const { return rtpLockMisses_.load(); }
  std::uint64_t Cycles() const { return cycles_.load(); }
  // Writes the DMA thread's notes waiting now (its writer does every
  // 20 ms); for tests that count the records of cycles they ran.
  std::size_t WriteNotes() { return notes_.WriteWaiting(); }
  // The minute report's figures so far (the report clears them).
  int DmaErrorCount() const { return dmaErrors_.load(); }
  int LargestDmaStep() const { return maxDmaStep_.load(); }

 private:
  // The mixer's settings as one cycle sees them.
  struct MixSettings {
    int pflIn = -1;
    int pflOut = -1;
    int dialServer = -1;   // board channel, or -1 when off
    int dialAbonent = -1;  // channel, or -1 when off
  };

  // dma::IChannelCheckReport, on the DMA thread: the finding goes to the
  // brain's error list and the log from the notes writer.
  void Report(dma::Finding const& finding) override;

  void Log(std::wstring const& text);
  // A note of the DMA thread's own (a realtime note while it runs).
  void Note(std::wstring_view text);
  // One made by `format` from up to three figures (at level 0).
  void NoteFigures(os::RealtimeNote::Format format, std::int64_t a, std::int64_t b = 0,
                   std::int64_t c = 0);
  // A ring error (kErrorTxEmpty, or kErrorRxTxShift with the new and the
  // old shift) to the brain's error events and the log.
  void NoteRingError(unsigned code, int changed, int shift);
  void LogVerbose(std::wstring const& text);
  void ReadInitDebugDataParams();
  void ReadInitDmaDebugDataParams();
  void ConfigureAudioFilters();
  // The stored list, or the built-in bank in place of an empty one.
  std::vector<VelmoraCommon::FilterData> FilterBank(
      std::vector<VelmoraCommon::FilterData> const& stored, wchar_t const* name);
  DeviceStateValue::ConstPtr StoredDeviceState() const;
  void ApplyChannelSettings(unsigned channel, AbonentData const& abonent,
                            std::vector<VelmoraCommon::DeviceBoardInfo> const& boards);
  void ApplyMicBoard(unsigned channel, AbonentData const& abonent);
  void CheckHeadset(std::uint64_t now);
  void CheckGeneralInputs(std::uint64_t now);
  void SaveServoParams(std::uint64_t now);
  void PostLocalMeterChanges();
  void OpenFilesInTestChannelsDma();
  void BuildAudioBuffers();
  void QuietenOutputs();

  void MainDmaServiceThreadBody();
  void ServeDmaRings();
  void ReadPositions(int& r, int& t) const;
  bool CheckTxPosition(int r, int t, int step, int& countdown);
  void ProcessReadyBlocks(int& next, int r);

  // The steps of a cycle.
  void TakePendingLayout();
  MixSettings LoadMixSettings() const;
  void GetDataFromRTP(bool dialAbonent);
  void SendDataToRTP();
  // The one gain stage a cycle runs on a channel.
  GainAdjuster& CycleInputGain(unsigned channel, bool headset);
  GainAdjuster& CycleOutputGain(unsigned channel, bool headset);
  void ProcessInput(MixSettings const& mix);
  void ProcessOutput(MixSettings const& mix);
  void ProcessMix(MixSettings const& mix);
  void ClearRtpBuffers();
  void StopAndClear() REQUIRES(rtpMutex_);
  // The rate the layout takes for a requested network rate (logged when
  // the buffers cannot take it).
  std::uint32_t LayoutRateFor(std::uint32_t requested);
  // Notes whether the transceiver runs, for ResetRtp's look without the lock.
  void NoteRtpState() REQUIRES(rtpMutex_);
  // Raises or clears kErrorReceiveRing after the transceiver was built for
  // the description.
  void ReportReceiveRing(Network::RtpIoInfo const& description);
  bool LayoutIsCurrent() const;
  void RunServo();
  void RecordTestChannel();
  void RecordStages(std::int64_t const (&t)[6]);

  Core::BaseBrain& brain_;
  Velmora::Core::DeviceType const type_;
  unsigned const channels_;
  dma::FrameLayout const layout_;
  std::shared_ptr<Network::ISyncManager> syncManager_;
  std::shared_ptr<Network::INetManager> netManager_;
  std::shared_ptr<IDebugLog> log_;
  // The DMA thread's notes (and those of the cycle's callees on it).
  os::RealtimeNotes notes_;
  bool verbose_ = false;

  os::Mutex statsMutex_;
  DurStatistic total_ GUARDED_BY(statsMutex_);
  DurStatistic dmaIn_ GUARDED_BY(statsMutex_);
  DurStatistic dmaOut_ GUARDED_BY(statsMutex_);
  DurStatistic rtpIn_ GUARDED_BY(statsMutex_);
  DurStatistic rtpOut_ GUARDED_BY(statsMutex_);
  DurStatistic mixer_ GUARDED_BY(statsMutex_);

  AudioData input_;
  AudioData output_;
  // Built once for each network rate over the sets' storage; a cycle picks
  // the pair of the layout it took.
  media::AudioBufferPtr input16_, input48_, output16_, output48_;
  media::AudioBuffer* inputBuffer_ = nullptr;   // DMA thread
  media::AudioBuffer* outputBuffer_ = nullptr;  // DMA thread

  // Made once; the lock serialises the calls on it (the cycle's exchange
  // against starting, stopping and rebuilding it).
  std::shared_ptr<Network::IRtpIo> const rtpIo_;
  os::Mutex rtpMutex_;
  std::atomic<std::uint64_t> rtpLockMisses_{0};
  // Whether the transceiver runs, stored under the lock whenever it is
  // started or stopped; and the description ResetRtp last gave it (queue
  // thread only; none after a failed Init). Together they let ResetRtp see
  // an unchanged running stream without the lock.
  std::atomic<bool> rtpRunning_{false};
  std::optional<Network::RtpIoInfo> rtpDescription_;

  std::vector<ChannelStateData> states_;
  ChannelInputParams micParams_, headsetMicParams_;
  ChannelOutputParams speakerParams_, headsetParams_;
  // The headset as the mixer uses it, and the board's last status.
  std::atomic<bool> headset_{false};
  int headsetStatus_ = 0;

  std::unique_ptr<QuartzServoController> servo_;
  std::unique_ptr<ServoDacWriter> servoWriter_;  // with the servo
  // Timer work, in clock ticks.
  std::uint64_t nextHeadsetCheck_ = 0;
  std::uint64_t nextGpiCheck_ = 0;
  std::uint64_t nextServoSave_ = 0;
  // The local meters' silence as the DMA thread last saw it, and as the
  // event queue was last told (bit c: channel c silent).
  std::atomic<std::uint32_t> localSilence_{~0u};
  std::uint32_t postedLocalSilence_ = ~0u;

  // Mixer settings, stored by the queue thread, loaded once per cycle.
  std::atomic<int> pflIn_{-1};
  std::atomic<int> pflOut_{-1};
  std::atomic<int> dialServer_{-1};
  std::atomic<int> dialAbonent_{-1};
  std::atomic<bool> clearPending_{false};
  int lastPflInput_ = -1;  // DMA thread
  // Whether this cycle's network audio came from the transceiver (DMA thread).
  bool networkFilled_ = false;

  std::atomic<std::uint32_t> networkRate_{kDefaultNetworkRate};
  std::uint32_t appliedRate_ = 0;  // DMA thread: 0 until the first cycle lays out
  std::atomic<std::uint32_t> filteredChannels_{0};

  std::atomic<std::uint32_t> outputMarker_{dma::kOutputMarker};
  dma::ChannelChecks checks_;

  DebugDataValue::ConstPtr debugData_;
  DmaDebugDataValue::ConstPtr dmaDebugData_;
  std::atomic<std::uint64_t> tappedChannel_{0};
  std::unique_ptr<Test::AudioChannelsRecorder> recorder_;
  unsigned recordedChannel_ = 0;

  std::atomic<std::int32_t> dmaErrors_{0};
  std::atomic<std::int32_t> maxDmaStep_{0};
  std::atomic<std::uint64_t> cycles_{0};

  std::atomic<bool> started_{false};
  std::thread dmaThread_;
  int chainSize_ = 20;
  std::atomic<int> rxTxShift_{0};
  int rxDelay_ = 1;
  int txDelay_ = 5;

  unsigned dmaDebugSubscription_ = 0;
  Sync::EventHandlerId timerHandler_{};
  bool timerHandlerAdded_ = false;
};

}  // namespace VelClient
