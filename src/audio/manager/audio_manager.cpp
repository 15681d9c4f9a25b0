/*
 * Moves audio between the board's DMA rings and the network, one block per mixer cycle. Start
 * launches the DMA thread, which measures the distance between the two rings and then serves them;
 * each ready block passes through PerformMixerCycle as network receive, capture, mixing, network
 * send and playback. Settings made on other threads reach the cycle through atomics. The
 * transceiver and the stage timings are shared under two mutexes, which the cycle tries without
 * waiting. Reports from the DMA thread travel as notes of plain numbers, turned into text by the
 * notes writer.
 */
#include "audio/manager/audio_manager.h"

#include <time.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include "audio/test/audio_channels.h"
#include "audio/test/audio_channels_recorder.h"
#include "base/core/environment.h"
#include "base/fs/paths.h"
#include "base/text/string_format.h"
#include "base/thread/my_thread.h"
#include "base/time/hrt.h"
#include "board/api/qn24_api.h"
#include "core/brain/base_brain.h"
#include "core/events/event.h"
#include "core/storage/operation_info.h"
#include "intercom/rtp/rtp_factory.h"
#include "intercom/rtp/rtp_io.h"
#include "media/format/audio_format.h"
#include "net/manager/net_factory.h"

namespace VelClient {

namespace {

using Velmora::Core::DeviceType;

constexpr wchar_t kLogStream[] = L"AudioManager";

// Sizes every per-channel buffer. A type other than QN27 gets 17 channels, in line with the
// constructor, which turns such a type into QN24.
unsigned ChannelsOf(DeviceType type) { return type == DeviceType::QN27 ? 8u : 17u; }

std::int64_t Now() { return static_cast<std::int64_t>(hrt::GetClock()); }

// The DMA thread's idle poll.
void SleepPoll() {
  // 100 microseconds. An early wake-up by a signal does no harm, as the callers poll in a loop.
  timespec const pause{0, 100 * 1000};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
}

std::vector<dsp::BiquadResampler::FilterParams> ToFilterParams(
    std::vector<VelmoraCommon::FilterData> const& filters) {
  std::vector<dsp::BiquadResampler::FilterParams> params;
  params.reserve(filters.size());
  for (auto const& filter : filters) {
    dsp::BiquadResampler::FilterParams p;
    p.type = static_cast<dsp::BiquadFilterf::Type>(filter.Type);
    // The frequency is a fraction of 48 kHz, the board side's rate, at which both banks are meant
    // to run: 6000 Hz becomes 0.125.
    p.frequency = static_cast<float>(filter.Rate / 48000.0);
    p.gain = filter.Amplif;
    p.q = filter.Quality;
    p.shelfGain = filter.ShelfGain;
    params.push_back(p);
  }
  return params;
}

void AddChannels(float* destination, float const* source, unsigned frames) {
  for (unsigned i = 0; i < frames; ++i) destination[i] += source[i];
}

void FireInputEvent(Core::BaseBrain& brain, Network::RtpInputEvent event) {
  brain.FireAsyncEvent(
      std::make_shared<Sync::EventData<AudioManager::kRtpInputEventId, Network::RtpInputEvent>>(
          event));
}

// The notes writer's side of an input event seen on the DMA thread; nothing
// to write.
void PostInputEvent(os::RealtimeNote const& note, std::wstring&) {
  // The note carries the brain as its context and the event as its first number, so the brain must
  // still exist when the notes writer gets here.
  FireInputEvent(*static_cast<Core::BaseBrain*>(note.context),
                 static_cast<Network::RtpInputEvent>(note.numbers[0]));
}

}  // namespace

// Builds everything that does not depend on Init's debug settings. The input, output and state
// sets all take their size from the channel count. The default network rate is only published
// here; the buffers are laid out for it by the first mixer cycle.
AudioManager::AudioManager(Core::BaseBrain& brain, DeviceType type, RtpIoFactory rtpIoFactory)
    : brain_(brain),
      type_(type == DeviceType::QN27 ? DeviceType::QN27 : DeviceType::QN24),
      channels_(ChannelsOf(type)),
      layout_(dma::FrameLayout::ForChannels(channels_)),
      syncManager_(Network::RtpFactory::CreateSyncManager(ComponentInfo{kSyncManagerName}, true)),
      netManager_(Network::NetFactory::CreateNetManager(kNetManagerName, true, 0, false)),
      log_(ProcessDebugLog()),
      notes_(log_),
      verbose_(log_ != nullptr && log_->IsLogEnabled(kLogStream)),
      total_(L"STATISTICS: AudioManager: Total"),
      dmaIn_(L"STATISTICS: AudioManager: DmaIn"),
      dmaOut_(L"STATISTICS: AudioManager: DmaOut"),
      rtpIn_(L"STATISTICS: AudioManager: RtpIn"),
      rtpOut_(L"STATISTICS: AudioManager: RtpOut"),
      mixer_(L"STATISTICS: AudioManager: Mixer"),
      input_(channels_),
      output_(channels_),
      rtpIo_(rtpIoFactory ? rtpIoFactory(netManager_) : nullptr),
      states_(channels_),
      checks_(*this) {
  nextServoSave_ = hrt::GetClock() + hrt::GetClockTicksByMillisecs(kServoSaveMs);
  // The servo and its DAC writer exist only on a board that reports sync, so later uses of either
  // pointer are guarded by a null check.
  if (qn24_get_sync_present() != 0) {
    servo_ = std::make_unique<QuartzServoController>(log_);
    servoWriter_ = std::make_unique<ServoDacWriter>(*servo_);
    ConfigureQuartzServoControl();
  }
  if (rtpIo_) {
    // The handler holds the brain and not the manager, since the brain is all that the posted
    // event needs.
    Core::BaseBrain* const target = &brain_;
    rtpIo_->SetRtpInputEventHandler([target](Network::RtpInputEvent event) {
      // Seen on the DMA thread (the stream timed out at a pull), the event
      // is posted by the notes writer: posting allocates and locks.
      os::RealtimeNote note;
      note.format = &PostInputEvent;
      note.context = target;
      note.numbers[0] = static_cast<std::int64_t>(event);
      // No log is given because PostInputEvent leaves its text empty.
      os::WriteNote(nullptr, note);
    });
  }
  ConfigureAudioFilters();
  BuildAudioBuffers();
  ConfigureAudioBuffers(kDefaultNetworkRate);
  if (auto const& store = brain_.GetDirectStorage()) {
    dmaDebugSubscription_ = store->SubscribeValueChangedByType(
        DmaDebugDataTypeId, [this](std::vector<Storage::NotifyStruct> const& changes) {
          // The cast below relies on this check of the record type.
          if (changes.empty() || changes.front().typeId != DmaDebugDataTypeId) return;
          dmaDebugData_ = DmaDebugDataValue::Cast(changes.front().newValue);
          OnDmaDebugDataParamsChange();
        });
  }
  LogVerbose(L" created");
}

AudioManager::~AudioManager() {
  // The DMA thread uses nearly every member, so it is joined before anything is taken apart.
  // Either sign of a running manager is enough to call Stop.
  if (started_.load() || dmaThread_.joinable()) Stop();
  if (timerHandlerAdded_) brain_.RemoveEventHandler(timerHandler_);
  if (dmaDebugSubscription_ != 0)
    if (auto const& store = brain_.GetDirectStorage())
      store->UnsubscribeValueChanged(dmaDebugSubscription_);
  recorder_.reset();
  if (netManager_) netManager_->Stop();
}

void AudioManager::Log(std::wstring const& text) { Note(text); }

void AudioManager::Note(std::wstring_view text) { os::WriteNote(log_.get(), 0, kLogPrefix, text); }

void AudioManager::LogVerbose(std::wstring const& text) {
  if (verbose_) Log(text);
}

namespace {

// The notes writer's side of a frame check's finding: the brain's error
// list hears of it, then the log.
void PostCheckFinding(os::RealtimeNote const& note, std::wstring& out) {
  // Unpacks the numbers in the order in which Report stores them; the two must change together.
  dma::Finding finding;
  finding.kind = static_cast<dma::Finding::Kind>(note.numbers[0]);
  finding.before = static_cast<int>(note.numbers[1]);
  finding.now = static_cast<int>(note.numbers[2]);
  finding.wallNs = note.numbers[3];
  dma::FindingEffects const effects = dma::Describe(finding);
  auto& brain = *static_cast<Core::BaseBrain*>(note.context);
  // Zero stands for no error to raise or to clear, so one finding can do either, both or neither.
  if (effects.raised != 0) brain.SetError(effects.raised, effects.errorText);
  if (effects.cleared != 0) brain.RemoveError(effects.cleared);
  out = AudioManager::kLogPrefix + effects.log;
}

}  // namespace

// Called for what the frame checks find. Only numbers are copied here; Describe and the brain's
// error list run later on the notes writer.
void AudioManager::Report(dma::Finding const& finding) {
  os::RealtimeNote note;
  note.format = &PostCheckFinding;
  note.level = 0;
  note.context = &brain_;
  note.numbers[0] = static_cast<std::int64_t>(finding.kind);
  note.numbers[1] = finding.before;
  note.numbers[2] = finding.now;
  note.numbers[3] = finding.wallNs;
  os::WriteNote(log_.get(), note);
}

// --- Set-up ---------------------------------------------------------------

void AudioManager::ConfigureAudioFilters() {
  AudioFiltersDataValue::ConstPtr filters;
  auto const& store = brain_.GetDirectStorage();
  if (store) filters = store->GetValue<AudioFiltersDataValue>(AudioFiltersDataStorageKey);
  // A store without the record gets the defaults written back, so later readers find the same
  // filters that are used here.
  if (!filters) {
    auto made = std::make_shared<AudioFiltersDataValue>();
    made->InitNew();
    if (store)
      store->SetAnyTypeValue(AudioFiltersDataStorageKey, made,
                             Storage::OperationInfo::CreateSystem(L"SetDefaultAudioFiltersData"));
    filters = made;
  }
  using R = dsp::BiquadResampler;
  // Three samples become one: a block of 48 frames from the board gives 16 for the network. The
  // output direction below does the reverse, 16 to 48.
  input_.resampler.SetMode(R::Mode::Decimate, R::RateMode::Factor3, R::DataFormat::PlanarFloat, 3,
                           channels_, 48, 16);
  input_.resampler.SetFilters(ToFilterParams(FilterBank(filters->DmaFilters, L"DmaFilters")));
  output_.resampler.SetMode(R::Mode::Interpolate, R::RateMode::Factor3, R::DataFormat::PlanarFloat,
                            3, channels_, 16, 48);
  output_.resampler.SetFilters(ToFilterParams(FilterBank(filters->RtpFilters, L"RtpFilters")));
}

// The bank is the rate conversion's only anti-alias and anti-image filter:
// without it a 10 kHz tone would reach the 16 kHz side whole, as 6 kHz.
std::vector<VelmoraCommon::FilterData> AudioManager::FilterBank(
    std::vector<VelmoraCommon::FilterData> const& stored, wchar_t const* name) {
  if (!stored.empty()) return stored;
  Log(wstring_format(L"the stored \"%ls\" list is empty: the built-in filters are used", name));
  return AudioFiltersData::BuiltInFilters();
}

void AudioManager::BuildAudioBuffers() {
  // The buffers wrap the sample memory of input_ and output_ instead of owning a second copy, so
  // what the transceiver writes is at once visible through the channel pointers. Their frame count
  // must match the one given to Layout, or the channels would start at different offsets.
  auto const make = [this](std::uint32_t rate, float* memory, unsigned frames) {
    media::AudioFormat format;
    format.Setup(media::AudioCodecType::PCM32FloatP, rate, channels_, nullptr);
    return media::AudioBuffer::AllocateAndAttachMemory<float>(
        format, memory, media::SampleCounter(frames), media::SampleCounter(frames));
  };
  // These are the network side's views. At 16 kHz capture uses the resampled storage and playback
  // the raw one; at 48 kHz both use the raw storage, because AudioData then keeps a single memory.
  input16_ = make(16000, input_.ResampledStorage(), 16);
  input48_ = make(48000, input_.RawStorage(), 48);
  output16_ = make(16000, output_.RawStorage(), 16);
  output48_ = make(48000, output_.RawStorage(), 48);
}

std::uint32_t AudioManager::LayoutRateFor(std::uint32_t requested) {
  std::uint32_t const current = networkRate_.load(std::memory_order_acquire);
  // Only these two rates have a layout. A request for 44100 while 16000 is set is logged and
  // returns 16000.
  if (requested == 16000 || requested == 48000) return requested;
  Log(wstring_format(L"network sample rate %u Hz is not supported, the layout of %u Hz stays",
                     requested, current));
  return current;
}

void AudioManager::ConfigureAudioBuffers(std::uint32_t rate) {
  // Only the wish is stored here. TakePendingLayout carries it out at the start of a cycle, so the
  // channel pointers do not move while a block is being worked on.
  networkRate_.store(LayoutRateFor(rate), std::memory_order_release);
}

void AudioManager::ReadInitDebugDataParams() {
  auto const& store = brain_.GetDirectStorage();
  debugData_ = store ? store->GetValue<DebugDataValue>(DebugDataStorageKey) : nullptr;
  // Without a record the default rate from the constructor and the present tapped channel stay in
  // force.
  if (!debugData_) return;
  tappedChannel_.store(debugData_->TappedChannel);
  ConfigureAudioBuffers(debugData_->SamplingRate);
}

void AudioManager::ReadInitDmaDebugDataParams() {
  auto const& store = brain_.GetDirectStorage();
  dmaDebugData_ = store ? store->GetValue<DmaDebugDataValue>(DmaDebugDataStorageKey) : nullptr;
  // A missing record is created with default values and stored, so dmaDebugData_ is set in either
  // case before it is applied below.
  if (!dmaDebugData_) {
    auto made = std::make_shared<DmaDebugDataValue>();
    if (store)
      store->SetAnyTypeValue(DmaDebugDataStorageKey, made,
                             Storage::OperationInfo::CreateSystem(L"SetDefaultDmaDebugData"));
    dmaDebugData_ = made;
  }
  OnDmaDebugDataParamsChange();
}

void AudioManager::OnDmaDebugDataParamsChange() {
  bool const disabled = dmaDebugData_ && dmaDebugData_->DisableZeroChanBit;
  // A marker of 0 is handed to WriteBlock when the setting disables it. The value is atomic
  // because the mixer cycle reads it for every block it transmits.
  outputMarker_.store(disabled ? 0u : dma::kOutputMarker);
}

void AudioManager::OpenFilesInTestChannelsDma() {
  if (!debugData_ || !debugData_->EnableDmaChannelRecord) return;
  std::wstring const folder = fs::JoinPaths(Environment()->GetWorkingPath(),
                                            std::wstring(L"test_data"), std::wstring(L"audio-48"));
  // An earlier recorder is stopped before the new one takes its place.
  if (recorder_) recorder_->Stop();
  recorder_ = std::make_unique<Test::AudioChannelsRecorder>(
      Test::CreateAudioChannels(channels_, folder, true, false, kBlockFrames, 48000, true),
      kBlockFrames * sizeof(float));
  // A number beyond the last channel is held at the last: with 17 channels, 20 becomes 16.
  // RecordTestChannel relies on this and does no check of its own.
  recordedChannel_ =
      debugData_->DmaRecordingChanNum < channels_ ? debugData_->DmaRecordingChanNum : channels_ - 1;
}

// The debug record is read first because the recorder set-up at the end depends on it. Nothing
// runs yet after this; Start launches the threads.
ErrInfo AudioManager::Init() {
  ReadInitDebugDataParams();
  ReadInitDmaDebugDataParams();
  ReadLocalAudioMetersParams();
  InitHardware();
  ReadAudioDetectData();
  OpenFilesInTestChannelsDma();
  // A repeated Init must not register the timer handler twice, since the destructor removes just
  // one.
  if (!timerHandlerAdded_) {
    timerHandler_ = brain_.AddEventHandler(
        kTimerEventId, [this](Sync::Event const& event) { OnTimerExecute(event); });
    timerHandlerAdded_ = true;
  }
  // Converts clock ticks to microseconds: a clock of 1,000,000,000 ticks per second gives a factor
  // of 0.001.
  double const scale = 1000000.0 / static_cast<double>(hrt::GetClockFreq());
  {
    os::MutexLock lock(statsMutex_);
    for (DurStatistic* s : {&total_, &dmaIn_, &dmaOut_, &rtpIn_, &rtpOut_, &mixer_})
      s->Init(1, scale);
  }
  LogVerbose(L"initialized");
  return ErrInfo();
}

// --- Lifecycle --------------------------------------------------------------

ErrInfo AudioManager::Start() {
  // The network side comes first because its failure ends the start. A failed DMA start is only
  // logged, and the thread is launched all the same.
  if (rtpIo_) {
    ErrInfo err;
    {
      // The lock ends with this inner block, because Stop, called on failure, takes the same
      // mutex.
      os::MutexLock lock(rtpMutex_);
      err = rtpIo_->Start();
      NoteRtpState();
    }
    if (!err.IsOk()) {
      Stop();
      return err;
    }
  }
  DmaDebugData const settings = dmaDebugData_ ? DmaDebugData(*dmaDebugData_) : DmaDebugData();
  // The size is held between 4 and 20 blocks, which also leaves room for the smallest transmit
  // delay of 2.
  int const requested = std::clamp(settings.DmaChainSize, 4, 20);
  qn24_set_dma_chain_size(requested);
  qn24_set_dma_block_size(static_cast<int>(kBlockFrames));
  int const chain = qn24_get_dma_chain_size();
  // The board may settle on another size than requested. Its answer counts unless it is below 4,
  // since all ring arithmetic depends on the real size.
  chainSize_ = chain >= 4 ? chain : requested;
  rxDelay_ = std::max(settings.DmaRxDelayMs, 0);
  // A delay may be at most the chain size less 2, which keeps the block clear of the position in
  // use: with 4 blocks, a delay of 3 becomes 2.
  if (rxDelay_ >= chainSize_ - 1) rxDelay_ = chainSize_ - 2;
  // The transmit side keeps a lead of at least 2 blocks, so with a chain of 4 the delay is exactly
  // 2.
  txDelay_ = std::max(settings.DmaTxDelayMs, 2);
  if (txDelay_ >= chainSize_ - 1) txDelay_ = chainSize_ - 2;
  if (int const rc = qn24_dma_start(); rc != 0)
    Log(wstring_format(L"DMA start failed, result = %d", rc));
  qn24_unmute_all_outputs();
  if (recorder_) recorder_->Start();
  if (servoWriter_) servoWriter_->Start();
  // Must be set before the thread exists: its service loop runs only while the flag is true and
  // would otherwise end at once.
  started_.store(true);
  dmaThread_ = std::thread([this] { MainDmaServiceThreadBody(); });
  ReadAbonentChannelsData();
  if (type_ != DeviceType::QN27) ReadIntercomChannelData();
  return ErrInfo();
}

void AudioManager::QuietenOutputs() {
  for (unsigned i = 0; i < channels_; ++i) {
    int const channel = static_cast<int>(i);
    ChannelLimits const* const limits = qn24_get_ch_limits(channel);
    // Without known limits the volume stays as it is, but the channel is still muted.
    if (limits) qn24_set_input_volume(channel, limits->inMin);
    if (i < layout_.boardChannels) {
      if (limits) qn24_set_output_volume(channel, limits->outMin);
      qn24_set_output_mute(channel, 1);
    } else {
      // Channels past the board's own have no numbered output, so their volume and mute go through
      // the hs and spk calls.
      if (limits) {
        qn24_hs_set_volume(limits->outMin);
        qn24_spk_set_volume(limits->outMin);
      }
      qn24_hs_mute(1);
      qn24_spk_mute(1);
    }
  }
}

// The order matters: the DMA thread is joined first, so it starts no further cycle, then the
// outputs are muted while the rings still run, and only then does the DMA stop. It also serves as
// the clean-up of a Start that failed before the thread existed, hence the joinable check.
void AudioManager::Stop() {
  started_.store(false);
  if (dmaThread_.joinable()) dmaThread_.join();
  if (servoWriter_) servoWriter_->Stop();
  QuietenOutputs();
  qn24_dma_stop();
  if (type_ != DeviceType::QN27) qn24_gpio_reset();
  if (recorder_) recorder_->Stop();
  if (rtpIo_) {
    os::MutexLock lock(rtpMutex_);
    rtpIo_->Stop();
    NoteRtpState();
  }
}

std::uint64_t AudioManager::RecordDrops() const { return recorder_ ? recorder_->Dropped() : 0; }

// --- Settings from the store ---------------------------------------------

// --- The DMA thread -------------------------------------------------------

int AudioManager::CheckBufNum(int x) const {
  // Guards the division before Start has set a chain size. The remainder of a negative number is
  // negative in C++, so one size is added: with 8 blocks, -1 becomes 7 and 9 becomes 1.
  int const size = chainSize_ > 0 ? chainSize_ : 1;
  int const r = x % size;
  return r < 0 ? r + size : r;
}

namespace {

// The notes writer's side of the DMA thread's start: the shift detection's
// records and the refused realtime priority, made from their figures.
void FormatShiftStart(os::RealtimeNote const& note, std::wstring& out) {
  // Expects chain size, receive delay and transmit delay in this order, as DetectRxTxShift passes
  // them.
  out = AudioManager::kLogPrefix +
        wstring_format(
            L"Start detecting DMA RX-TX shift. DmaChainSize=%d, DmaRxDelayMs=%d, "
            L"DmaTxDelayMs=%d",
            static_cast<int>(note.numbers[0]), static_cast<int>(note.numbers[1]),
            static_cast<int>(note.numbers[2]));
}

void FormatShiftDone(os::RealtimeNote const& note, std::wstring& out) {
  out = AudioManager::kLogPrefix +
        wstring_format(L"Detecting DMA RX-TX shift complete. DmaRxTxShift=%d",
                       static_cast<int>(note.numbers[0]));
}

void WriteRealtimeRefusal(os::RealtimeNote const& note, std::wstring&) {
  // Built here and not on the DMA thread, since making and writing the record is too slow for a
  // realtime thread.
  ErrInfo err("MainDmaServiceThreadBody", __FILE__, __LINE__);
  err.ApiError(static_cast<std::uint32_t>(note.numbers[0]),
               "AudioManager::OnSyncDMA(): can't set realtime priority for sync thread");
  // The record writes itself as it ends here.
}

}  // namespace

// Posts up to three figures with the function that will turn them into text, so the calling thread
// formats nothing.
void AudioManager::NoteFigures(os::RealtimeNote::Format format, std::int64_t a, std::int64_t b,
                               std::int64_t c) {
  os::RealtimeNote note;
  note.format = format;
  note.level = 0;
  note.numbers[0] = a;
  note.numbers[1] = b;
  note.numbers[2] = c;
  os::WriteNote(log_.get(), note);
}

// Watches both rings for 10 ms and keeps the distance from the receive to the transmit position.
// ProcessReadyBlocks needs it to find the transmit block that belongs to a received one.
void AudioManager::DetectRxTxShift() {
  NoteFigures(&FormatShiftStart, chainSize_, rxDelay_, txDelay_);
  int shift = 0;
  std::uint64_t const end = hrt::GetClock() + hrt::GetClockTicksByMillisecs(10);
  while (hrt::GetClock() < end) {
    int r = 0;
    int t = 0;
    ReadPositions(r, t);
    // The transmit ring may be one block further on at the moment of reading, so two positions
    // fit. With 8 blocks, r = 6 and t = 1 give a shift of 3; later t = 2 at the same r still fits
    // and changes nothing.
    if (r >= 0 && t >= 0 && t != CheckBufNum(r + shift) && t != CheckBufNum(r + shift + 1))
      shift = CheckBufNum(t - r);
    SleepPoll();
  }
  rxTxShift_.store(shift);
  NoteFigures(&FormatShiftDone, shift);
}

void AudioManager::MainDmaServiceThreadBody() {
  // Opened before anything else, so that the notes below are already written within its scope.
  os::ThreadNotesScope notes(notes_);
  // A refused realtime priority is reported, and the thread goes on at its normal one.
  if (int const code = os::MyThread::MakeCurrentThreadRealtime(os::DispatchClass::Fifo, 0);
      code != 0)
    NoteFigures(&WriteRealtimeRefusal, code);
  // The shift must be known before the first block is served, or the output would go to the wrong
  // place in the transmit ring.
  DetectRxTxShift();
  ServeDmaRings();
}

// Polls the receive position and serves the blocks that have been completed since the last pass.
// `next` is the first block not yet served and `r` the one the board is filling, so the blocks
// from `next` up to but without `r` are ready. Errors and standstills are noted once when they
// begin and once when they end, not at each poll.
void AudioManager::ServeDmaRings() {
  int next = qn24_dma_get_curr_rx_buf_num();
  int idle = 0;
  bool deadlock = false;
  bool error = false;
  int countdown = kFirstTxEmptyCountdown;
  while (started_.load(std::memory_order_acquire)) {
    int r = 0;
    int t = 0;
    ReadPositions(r, t);
    if (r < 0) {
      if (!error) Note(L"DMA channel error");
      error = true;
      SleepPoll();
      continue;
    }
    if (error) {
      Note(L"DMA channel restored after error");
      error = false;
    }
    if (r == next) {
      // Counts polls without progress; at about 100 microseconds each, kDeadlockPolls sets how
      // long the rings may stand before it is noted.
      if (idle < kDeadlockPolls) {
        ++idle;
      } else if (!deadlock) {
        Note(L"DMA channel deadlock");
        deadlock = true;
      }
      SleepPoll();
      continue;
    }
    if (deadlock) {
      // The blocks that came while the rings stood are skipped.
      Note(L"DMA channel restored after deadlock");
      idle = 0;
      // With `next` at the present position, the loop waits for the board to finish a fresh block
      // before it serves again.
      next = r;
      deadlock = false;
      continue;
    }
    // The number of ready blocks, at least 1 here because equal positions were handled above. With
    // 8 blocks, next = 6 and r = 1 give 3: blocks 6, 7 and 0.
    int const step = CheckBufNum(r - next);
    // Runs before the blocks are served, so that a changed shift is already used for them.
    CheckTxPosition(r, t, step, countdown);
    int largest = maxDmaStep_.load(std::memory_order_relaxed);
    // A lock-free maximum: the statistics may swap the value for 0 in between, and a failed
    // exchange reloads `largest` and compares again.
    while (step > largest && !maxDmaStep_.compare_exchange_weak(largest, step)) {
    }
    ProcessReadyBlocks(next, r);
    // The servo comes after the audio, so its work does not delay blocks that are ready.
    RunServo();
    idle = 0;
  }
}

// Both positions as of one moment: the receive position is read again
// after the transmit one and the pair taken again while it moved. A thread
// held up between two single readings would find the transmit ring blocks
// ahead and take it for a changed shift. Without a steady pair the transmit
// position is unknown (-1) for this pass.
void AudioManager::ReadPositions(int& r, int& t) const {
  r = qn24_dma_get_curr_rx_buf_num();
  for (int reading = 0; reading < kPositionReadings; ++reading) {
    t = qn24_dma_get_curr_tx_buf_num();
    int const again = qn24_dma_get_curr_rx_buf_num();
    // The receive position stood still around the transmit reading, so the two belong together. A
    // steady error value also ends here and is handled by the caller.
    if (again == r) return;
    r = again;
  }
  t = -1;
}

namespace {

std::wstring RingErrorText(unsigned code, std::int64_t changed, std::int64_t shift) {
  // An empty transmit buffer has no figures to show; NoteRingError is given zeros for it.
  if (code == AudioManager::kErrorTxEmpty) return L"DMA channel RX-TX buffer error (TX buffer empty)";
  return wstring_format(L"DMA channel RX-TX shift changed, NewShift=%d OldShift=%d",
                        static_cast<int>(changed), static_cast<int>(shift));
}

// The notes writer's side of a ring error seen on the DMA thread: the
// brain hears of it, then the log.
void PostRingError(os::RealtimeNote const& note, std::wstring& out) {
  auto const code = static_cast<unsigned>(note.numbers[0]);
  std::wstring const text = RingErrorText(code, note.numbers[1], note.numbers[2]);
  static_cast<Core::BaseBrain*>(note.context)->NotifyAboutError(code, text);
  out = AudioManager::kLogPrefix + text;
}

}  // namespace

// The error goes to the brain and the log from the notes writer: both
// format and allocate, and the brain's queue takes a lock.
void AudioManager::NoteRingError(unsigned code, int changed, int shift) {
  // The numbers are code, new shift and old shift, in the order PostRingError reads them.
  os::RealtimeNote note;
  note.format = &PostRingError;
  note.level = 0;
  note.context = &brain_;
  note.numbers[0] = code;
  note.numbers[1] = changed;
  note.numbers[2] = shift;
  os::WriteNote(log_.get(), note);
}

// Compares the transmit position with the known shift and counts what does not fit. If the
// position fits, it checks that the thread was not so late that the transmit lead ran out; if not,
// the newly measured shift is taken over.
bool AudioManager::CheckTxPosition(int r, int t, int step, int& countdown) {
  int const shift = rxTxShift_.load(std::memory_order_relaxed);
  // A transmit ring the board cannot place says nothing about the shift.
  if (t < 0 || t == CheckBufNum(r + shift) || t == CheckBufNum(r + shift + 1)) {
    // Output is written txDelay_ blocks ahead. With a delay of 2, one ready block is in time,
    // while two mean that the lead has been used up.
    if (step < txDelay_) return true;
    // Limits the reports, not the count: with a countdown of 3, three late passes are only counted
    // and the fourth is also noted.
    if (countdown > 0) {
      --countdown;
    } else {
      NoteRingError(kErrorTxEmpty, 0, 0);
      countdown = kTxEmptyCountdown;
    }
    dmaErrors_.fetch_add(1);
    return false;
  }
  int const changed = CheckBufNum(t - r);
  NoteRingError(kErrorRxTxShift, changed, shift);
  // Taken over at once, so the blocks of this same pass are already written at the new distance.
  rxTxShift_.store(changed);
  dmaErrors_.fetch_add(1);
  countdown = kTxEmptyCountdown;
  return false;
}

// Runs one mixer cycle for each ready block and moves `next` up to `r`. The body runs before the
// test, so the caller must make sure that the two differ; equal positions would send it around the
// whole ring.
void AudioManager::ProcessReadyBlocks(int& next, int r) {
  do {
    int const shift = rxTxShift_.load(std::memory_order_relaxed);
    void* received = nullptr;
    void* transmit = nullptr;
    // Reads rxDelay_ blocks behind. A block the board does not hand out becomes null, and the
    // cycle still runs so that the network side keeps its pace.
    if (qn24_dma_get_rx_buf(&received, CheckBufNum(next - rxDelay_)) != 0) received = nullptr;
    // With 8 blocks, next = 6, a shift of 1 and a delay of 2, the output goes to block 9, which
    // wraps to 1.
    if (qn24_dma_get_tx_buf(&transmit, CheckBufNum(next + shift + txDelay_)) != 0)
      transmit = nullptr;
    PerformMixerCycle(static_cast<std::int32_t*>(received), static_cast<std::int32_t*>(transmit));
    next = CheckBufNum(next + 1);
  } while (next != r && started_.load(std::memory_order_relaxed));
}

// --- The mixer cycle ------------------------------------------------------

void AudioManager::TakePendingLayout() {
  // Called at the start of the cycle, the one place where the channel views may move. Rate,
  // resamplers, layouts and network buffers change together here, because the later stages take
  // them to agree.
  std::uint32_t const rate = networkRate_.load(std::memory_order_acquire);
  if (rate == appliedRate_) return;
  appliedRate_ = rate;
  if (rate == 16000) {
    input_.activeResampler = &input_.resampler;
    output_.activeResampler = &output_.resampler;
    input_.Layout(48, 16);
    output_.Layout(16, 48);
    inputBuffer_ = input16_.get();
    outputBuffer_ = output16_.get();
  } else {
    // A null resampler tells the later stages that both sides run at 48 kHz, so they apply the
    // filters channel by channel instead.
    input_.activeResampler = nullptr;
    output_.activeResampler = nullptr;
    input_.Layout(48, 48);
    output_.Layout(48, 48);
    inputBuffer_ = input48_.get();
    outputBuffer_ = output48_.get();
  }
}

AudioManager::MixSettings AudioManager::LoadMixSettings() const {
  // One copy is used by all stages of a cycle, so a selection changed halfway cannot make the
  // receive and mixing stages disagree about it.
  MixSettings mix;
  mix.pflIn = pflIn_.load(std::memory_order_relaxed);
  mix.pflOut = pflOut_.load(std::memory_order_relaxed);
  mix.dialServer = dialServer_.load(std::memory_order_relaxed);
  mix.dialAbonent = dialAbonent_.load(std::memory_order_relaxed);
  return mix;
}

// Clears both storages, so the playback side is silent whichever layout is in force.
void AudioManager::ClearRtpBuffers() { output_.Clear(); }

// A relayout asked for after this cycle took its layout: the transceiver
// may already be rebuilt for the new rate (under the lock the caller
// holds), so this block's buffers are not handed to it.
bool AudioManager::LayoutIsCurrent() const {
  return networkRate_.load(std::memory_order_acquire) == appliedRate_;
}

// Fills the playback buffers for this block. Afterwards networkFilled_ tells ProcessMix whether
// they hold fresh network audio or something older.
void AudioManager::GetDataFromRTP(bool dialAbonent) {
  networkFilled_ = false;
  if (!rtpMutex_.TryLock()) {
    // The transceiver is being started, stopped or rebuilt: this block has
    // no network audio rather than waiting for it.
    rtpLockMisses_.fetch_add(1, std::memory_order_relaxed);
    ClearRtpBuffers();
    return;
  }
  // The rate is checked again under the lock, as it may have changed since the cycle took its
  // layout.
  if (rtpIo_ && rtpIo_->IsStarted() && LayoutIsCurrent()) {
    rtpIo_->RecvAudio(*outputBuffer_);
    networkFilled_ = true;
  } else if (!LayoutIsCurrent()) {
    ClearRtpBuffers();
  } else if (dialAbonent || clearPending_.load(std::memory_order_relaxed)) {
    // Nothing arrives from the network here, so old samples would stay. The local loop adds to
    // these buffers, and without a clear in each block its sum would grow from one block to the
    // next. Otherwise one clear after a request is enough.
    clearPending_.store(false, std::memory_order_relaxed);
    ClearRtpBuffers();
  }
  rtpMutex_.Unlock();
}

void AudioManager::SendDataToRTP() {
  if (!rtpMutex_.TryLock()) {
    // The block is dropped and counted; waiting for the transceiver would hold up the playback of
    // the same cycle.
    rtpLockMisses_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (rtpIo_ && rtpIo_->IsStarted() && LayoutIsCurrent()) rtpIo_->SendAudio(*inputBuffer_);
  rtpMutex_.Unlock();
}

void AudioManager::RecordTestChannel() {
  // Called after the input gains and before any filter, so this is the stage that gets recorded.
  if (recorder_) recorder_->Push(recordedChannel_, input_.Raw(recordedChannel_));
}

// The local channel's gain is its microphone's stage alone, which carries
// the channel's stored gain too (ReadIntercomChannelData).
GainAdjuster& AudioManager::CycleInputGain(unsigned channel, bool headset) {
  return layout_.hasLocal && channel == channels_ - 1 ? LocalInputGain(headset)
                                                     : states_[channel].input.ramp;
}

GainAdjuster& AudioManager::CycleOutputGain(unsigned channel, bool headset) {
  // Mirrors CycleInputGain: the last channel, if it is a local one, uses the gain of the headset
  // or the other output in place of its own ramp.
  return layout_.hasLocal && channel == channels_ - 1 ? LocalOutputGain(headset)
                                                     : states_[channel].output.ramp;
}

// Takes the captured block through gain, recording, rate conversion or filters, and level
// analysis. The local loop comes last, so it passes on audio that has been through all of these,
// and it must run before ProcessOutput applies the output gains.
void AudioManager::ProcessInput(MixSettings const& mix) {
  bool const headset = headset_.load(std::memory_order_relaxed);
  for (unsigned c = 0; c < channels_; ++c)
    CycleInputGain(c, headset).Process(input_.Raw(c), input_.RawFrames());
  RecordTestChannel();
  unsigned const last = channels_ - 1;
  if (input_.activeResampler) {
    input_.activeResampler->Process(input_.Source(), input_.Destination());
  } else {
    // One bit per channel; with a mask of 5, channels 0 and 2 are filtered. At 16 kHz the mask is
    // not used, because there the resampler handles all channels.
    std::uint32_t const filtered = filteredChannels_.load(std::memory_order_relaxed);
    for (unsigned c = 0; c < channels_; ++c)
      if (filtered & (1u << c)) input_.resampler.ApplyFilters(input_.Raw(c), input_.RawFrames(), c);
  }
  input_.AnalyzeResampled();
  // The local loop: the local microphone joins what board channel Y plays,
  // and Y's captured audio joins the local output, without the server.
  if (mix.dialAbonent >= 0) {
    unsigned const y = static_cast<unsigned>(mix.dialAbonent);
    // The playback buffers are still at the network rate here. At 16 kHz they hold 16 frames
    // against 48 captured, so the resampled capture is added; at 48 kHz the counts match and the
    // raw view is used.
    bool const sameRate = input_.RawFrames() == output_.RawFrames();
    float* const* const from = sameRate ? input_.RawChannels() : input_.ResampledChannels();
    unsigned const frames = sameRate ? input_.RawFrames() : input_.ResampledFrames();
    AddChannels(output_.Raw(y), from[last], frames);
    AddChannels(output_.Raw(last), from[y], frames);
  }
}

// Puts the audio picked for listening on the local output, in place of what was there. It works at
// the network rate: the resampled capture and the raw playback have the same frame count in either
// layout.
void AudioManager::ProcessMix(MixSettings const& mix) {
  if (!layout_.hasLocal) return;
  float* const destination = output_.Raw(channels_ - 1);
  unsigned const frames = output_.RawFrames();
  if (mix.pflIn >= 0) {
    float const* const in = input_.Resampled(static_cast<unsigned>(mix.pflIn));
    if (mix.pflOut >= 0) {
      float const* const out = output_.Raw(static_cast<unsigned>(mix.pflOut));
      for (unsigned i = 0; i < frames; ++i) destination[i] = in[i] + out[i];
    } else {
      std::copy(in, in + frames, destination);
    }
    lastPflInput_ = mix.pflIn;
  } else if (mix.pflOut >= 0) {
    float const* const out = output_.Raw(static_cast<unsigned>(mix.pflOut));
    // Listening to the local output itself needs no copy, as the audio is already in place.
    if (out != destination) std::copy(out, out + frames, destination);
    lastPflInput_ = mix.pflIn;
  } else if (lastPflInput_ != -1) {
    // Only the listen output leaves the listened audio: with the network
    // running it already holds this block's own audio, otherwise nothing
    // would replace what it last played.
    lastPflInput_ = -1;
    if (!networkFilled_) output_.ClearChannel(channels_ - 1);
  }
}

// Takes the playback block through gain, level analysis, listening mix and rate conversion. The
// levels are measured before the mix, so the local channel's meter shows its own audio and not
// what is being listened to.
void AudioManager::ProcessOutput(MixSettings const& mix) {
  bool const headset = headset_.load(std::memory_order_relaxed);
  for (unsigned c = 0; c < channels_; ++c)
    CycleOutputGain(c, headset).Process(output_.Raw(c), output_.RawFrames());
  output_.AnalyzeRaw();
  // While either dial selection is active the local output belongs to that conversation, and the
  // mix would overwrite it.
  if (mix.dialServer < 0 && mix.dialAbonent < 0) ProcessMix(mix);
  if (output_.activeResampler) {
    output_.activeResampler->Process(output_.Source(), output_.Destination());
  } else {
    std::uint32_t const filtered = filteredChannels_.load(std::memory_order_relaxed);
    for (unsigned c = 0; c < channels_; ++c)
      if (filtered & (1u << c))
        output_.resampler.ApplyFilters(output_.Raw(c), output_.RawFrames(), c);
  }
}

// The six times are the borders between stages, so each stage ends where the next begins, and the
// total runs from the first to the last. If the report holds the lock, this block's figures are
// left out rather than making the audio wait.
void AudioManager::RecordStages(std::int64_t const (&t)[6]) {
  if (!statsMutex_.TryLock()) return;  // the minute report is reading them
  rtpIn_.Begin(t[0]);
  total_.Begin(t[0]);
  rtpIn_.End(t[1]);
  dmaIn_.Begin(t[1]);
  dmaIn_.End(t[2]);
  mixer_.Begin(t[2]);
  mixer_.End(t[3]);
  rtpOut_.Begin(t[3]);
  rtpOut_.End(t[4]);
  dmaOut_.Begin(t[4]);
  dmaOut_.End(t[5]);
  total_.End(t[5]);
  statsMutex_.Unlock();
}

// One block from end to end. Either pointer may be null: the board's side is then left out, while
// the network and the mixing still run.
void AudioManager::PerformMixerCycle(std::int32_t* received, std::int32_t* transmit) {
  // Opened here as well because OnSync comes in without passing through MainDmaServiceThreadBody.
  os::ThreadNotesScope notes(notes_);
  TakePendingLayout();
  input_.TakeThresholds();
  output_.TakeThresholds();
  MixSettings const mix = LoadMixSettings();
  std::int64_t t[6];
  t[0] = Now();
  // Comes first because the local loop in ProcessInput adds to the playback buffers; filled later,
  // they would lose what it had added.
  GetDataFromRTP(mix.dialAbonent >= 0);
  t[1] = Now();
  if (received) {
    // The frame checks look at the first word of the block, together with the time at which it was
    // taken up.
    checks_.Check(static_cast<std::uint32_t>(received[0]), static_cast<std::uint64_t>(t[1]));
    dma::ReadBlock(layout_, received, input_.RawFrames(), input_.RawChannels(), mix.dialServer);
  }
  t[2] = Now();
  // Input goes before output, so that audio joined by the local loop still gets the output gain,
  // the filters and the metering.
  ProcessInput(mix);
  ProcessOutput(mix);
  t[3] = Now();
  // The network gets its block before the board's output is written; the local mix does not touch
  // the buffer that is sent.
  SendDataToRTP();
  t[4] = Now();
  if (transmit) {
    dma::OutputSettings settings;
    settings.headset = headset_.load(std::memory_order_relaxed);
    settings.dialWithServer = mix.dialServer;
    settings.marker = outputMarker_.load(std::memory_order_relaxed);
    dma::WriteBlock(layout_, transmit, output_.ResampledFrames(), output_.ResampledChannels(),
                    settings);
  }
  t[5] = Now();
  RecordStages(t);
  cycles_.fetch_add(1, std::memory_order_relaxed);
}

// Drives a cycle from a sync source instead of the DMA rings, so there is no board block to read
// or to write.
void AudioManager::OnSync(Network::ISyncSource*, long long, int) {
  PerformMixerCycle(nullptr, nullptr);
}

// --- Statistics -----------------------------------------------------------

void AudioManager::CollectStatistics() {
  if (!rtpIo_) return;
  std::wostringstream out;
  out << L"STATISTICS: AudioManager: RtpIoErrors:";
  if (!rtpIo_->CollectStatistics(out)) out << L" none";
  if (verbose_) {
    DurStatData data[6];
    {
      // Held only while the figures are copied. The text is made after the lock is released,
      // because RecordStages drops its figures for as long as it is taken.
      os::MutexLock lock(statsMutex_);
      data[0] = dmaIn_.GetStatData(true);
      data[1] = rtpIn_.GetStatData(true);
      data[2] = mixer_.GetStatData(true);
      data[3] = rtpOut_.GetStatData(true);
      data[4] = dmaOut_.GetStatData(true);
      data[5] = total_.GetStatData(true);
    }
    std::wstring const lineBreak = log_ ? log_->lineSeparator : std::wstring(L"\r\n");
    for (auto const& d : data) out << lineBreak << d;
  }
  // Both counters are swapped for 0 as they are read, so each report covers the time since the one
  // before and no error counted in between is lost.
  out << (log_ ? log_->lineSeparator : std::wstring(L"\r\n")) << L"STATISTICS: AudioManager:"
      << L" DmaErrors=" << dmaErrors_.exchange(0) << L" MaxDmaStep=" << maxDmaStep_.exchange(0);
  if (verbose_ && log_) log_->LogRecord(out.str());
}

}  // namespace VelClient
