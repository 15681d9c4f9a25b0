// The audio manager's stored settings: channel gains, board settings,
// general inputs and outputs, the headset, the clock servo's parameters,
// the meters, and what the panel's pages read of them.

#include <algorithm>

#include "audio/manager/audio_manager.h"
#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/text/text.h"
#include "base/time/hrt.h"
#include "board/api/qn24_api.h"
#include "core/brain/base_brain.h"
#include "core/storage/operation_info.h"
#include "device/brain/audio_events.h"
#include "dsp/analysis/level.h"
#include "intercom/device/test_mode.h"

namespace VelClient {

namespace {

using Velmora::Core::DeviceType;
using VelmoraCommon::Qn24BoardType;

// Matched as a substring by IsMicBoardSerial, so a serial with more text before or after it still
// counts as a microphone board.
constexpr wchar_t kMicBoardSerial[] = L"QN24A-MIC";

// Turns the board driver's type code into the stored enum. A code outside 0 to 5 becomes None, so
// an unknown board still gets an entry in the table rather than stopping the scan.
Qn24BoardType GetBoardType(std::int32_t code) {
  switch (code) {
    case 0:
      return Qn24BoardType::Analog;
    case 1:
      return Qn24BoardType::AES;
    case 2:
      return Qn24BoardType::Dante;
    case 3:
      return Qn24BoardType::Dante_Ex;
    case 4:
      return Qn24BoardType::DECT;
    case 5:
      return Qn24BoardType::MIC;
    default:
      return Qn24BoardType::None;
  }
}

bool IsMicBoardSerial(std::wstring const& serial) {
  return serial.find(kMicBoardSerial) != std::wstring::npos;
}

// The loop test modes route a channel's input straight to its output on
// the board.
bool IsBypassMode(std::uint32_t mode) {
  using Velmora::Core::ETestMode;
  // A stored number that matches none of the three loop modes gives false, so an unknown mode
  // leaves the channel on its normal path.
  auto const m = static_cast<ETestMode>(mode);
  return m == ETestMode::Loop || m == ETestMode::LoopAndTone || m == ETestMode::LoopAndTone2;
}

// Replaces the low four bits of the stored word and keeps the rest: word 0xA5 with inputs 0x3
// gives 0xA3. Bits of inputs above the fourth are masked off, so they cannot spill into the kept
// part.
std::uint64_t WithGeneralInputs(std::uint64_t word, unsigned inputs) {
  return (word & ~std::uint64_t{0x0F}) | (inputs & 0x0Fu);
}

// The caller passes its own __LINE__, since one taken here would point at this helper. Without a
// process debug log the call does nothing.
void LogMissingState(char const* method, int line) {
  if (auto const log = ProcessDebugLog())
    log->LogRecord(
        text::UTF8_UTF16(std::string("ASSERT(!L\"Empty DeviceStateValue::ConstPtr\") "
                                     "Method=") +
                         method + " File='" + __FILE__ + "' Line=" + std::to_string(line)),
        0);
}

}  // namespace

// Returns null both when there is no storage and when no state is stored, so each caller has to
// test the result. The value is shared and const: a change is made on a copy that is then written
// back, as SetGPI does.
DeviceStateValue::ConstPtr AudioManager::StoredDeviceState() const {
  auto const& store = brain_.GetDirectStorage();
  return store ? store->GetValue<DeviceStateValue>(DeviceStateStorageKey) : nullptr;
}

// --- Channels ---------------------------------------------------------------

void AudioManager::ReadAbonentChannelsData() {
  // Without a stored state the dial, listen and gain settings stay as they were.
  auto const state = StoredDeviceState();
  if (!state) return;
  // Checks a stored channel number against a limit and gives -1, meaning no channel, when it is
  // out of range. With a limit of 16, 15 stays 15, while 16 and -3 both become -1.
  auto const channel = [this](std::int64_t c, unsigned limit) {
    return c >= 0 && c < static_cast<std::int64_t>(limit) ? static_cast<int>(c) : -1;
  };
  // The dial with the server mixes at the DMA frame, which has a local
  // channel only on the large gateway.
  dialServer_.store(state->EnableDialWithServFromMenu && layout_.hasLocal
                        ? channel(state->CurNumOfChanForDialWithServ, layout_.boardChannels)
                        : -1);
  // Unlike the dial with the server, this one is bounded by the manager's channel count and does
  // not need a local channel.
  int const abonent =
      state->EnableDialWithAboFromMenu ? channel(state->CurNumOfChanForDialWithAbo, channels_) : -1;
  // Only going from a dial to no dial asks the cycle to clear the network audio. A move from
  // channel 2 to channel 5 does not. The old value is needed for the test, so it must come before
  // the store below.
  if (dialAbonent_.load() >= 0 && abonent < 0) clearPending_.store(true);
  dialAbonent_.store(abonent);
  // Pre-fade listen plays on the local channel; the small gateway has none.
  pflIn_.store(layout_.hasLocal ? channel(state->pfl_channel_in, channels_) : -1);
  // The two listen channels are stored separately, so one may be -1 while the other is in use.
  pflOut_.store(layout_.hasLocal ? channel(state->pfl_channel_out, channels_) : -1);

  // The loop below indexes this list by channel, so a list shorter than channels_ applies no
  // channel gains at all rather than some of them. The dial and listen channels above have been
  // set by then.
  if (state->abonents_data.size() < channels_) return;
  auto const& boards = state->audio_board_info;
  if (verbose_) {
    log_->LogRecord(kLogPrefix + wstring_format(L"SZ = %u", unsigned(boards.size())), 4);
    for (std::size_t j = 0; j < boards.size(); ++j) {
      log_->LogRecord(kLogPrefix + wstring_format(L"CHAN = %u", unsigned(j)), 4);
      log_->LogRecord(kLogPrefix + wstring_format(L"Type = %u", unsigned(boards[j].Type)), 4);
      log_->LogRecord(kLogPrefix + wstring_format(L"Serial = %ls", boards[j].Serial.c_str()), 4);
    }
  }
  // The intercom stage is read after this loop because it adds to the gains held in the last
  // channel's state, which the loop may have just changed.
  for (unsigned c = 0; c < channels_; ++c) ApplyChannelSettings(c, state->abonents_data[c], boards);
  if (layout_.hasLocal) ReadIntercomChannelData();
}

// Compares the stored gains and test mode with what the channel's state last took, so that reading
// the settings again does not disturb a channel whose values are the same. The microphone board's
// own settings are not compared and are sent on each call.
void AudioManager::ApplyChannelSettings(unsigned c, AbonentData const& abonent,
                                        std::vector<VelmoraCommon::DeviceBoardInfo> const& boards) {
  ChannelStateData& state = states_[c];
  int const channel = static_cast<int>(c);
  // Without the board table nothing says what feeds the input, so its gain
  // is left alone.
  if (!boards.empty()) {
    if (abonent.input_gain != state.input.gainDb) ApplyInGain(abonent.input_gain, state.input);
    auto const count = static_cast<unsigned>(boards.size());
    unsigned const b = c / count;
    LogVerbose(wstring_format(L"Index = %u", b));
    // An Analog entry whose serial names the microphone board is treated like a MIC entry. The b <
    // count test comes first because the other tests read boards[b].
    bool const micBoard =
        b < count &&
        (boards[b].Type == Qn24BoardType::MIC ||
         (boards[b].Type == Qn24BoardType::Analog && IsMicBoardSerial(boards[b].Serial)));
    if (micBoard) {
      ApplyMicBoard(c, abonent);
    } else {
      LogVerbose(wstring_format(L"ApplyInGain = %f", double(abonent.input_gain)));
      if (abonent.input_gain != state.input.gainDb) ApplyInGain(abonent.input_gain, state.input);
    }
  }
  // The board's output mute is handed over as two callbacks, the first muting with 1 and the
  // second unmuting with 0. Each holds its own copy of the channel number.
  if (abonent.output_gain != state.output.gainDb)
    ApplyOutGain(
        abonent.output_gain, state.output, [channel] { qn24_set_output_mute(channel, 1); },
        [channel] { qn24_set_output_mute(channel, 0); });
  // The mode itself is remembered, not the bypass flag, so a change from Loop to LoopAndTone calls
  // the board again with the same 1.
  if (abonent.test_mode != state.lastBypassMode) {
    state.lastBypassMode = abonent.test_mode;
    qn24_channel_bypass(channel, IsBypassMode(abonent.test_mode) ? 1 : 0);
  }
}

// Sends the settings only a microphone board has: zero crossing mode, input volume and output
// word. They go to the board's own input stage, apart from the gain that ApplyInGain handles.
void AudioManager::ApplyMicBoard(unsigned c, AbonentData const& abonent) {
  auto const& mic = abonent.mic_specifics;
  // A channel of a microphone board has four outputs: the board takes a
  // 4-bit word and refuses anything wider, so entries past the fourth
  // switch nothing rather than losing the whole word.
  unsigned outputs = 0;
  std::size_t const used = std::min<std::size_t>(mic.gpio.size(), kMicBoardOutputs);
  // Entry i becomes bit i, and a nonzero value counts as on: entries 1, 0, 1, 0 give the word 0x5.
  // Missing entries leave their bits at 0, so those outputs are switched off.
  for (std::size_t i = 0; i < used; ++i)
    if (mic.gpio[i] != 0) outputs |= 1u << i;
  LogVerbose(wstring_format(L"QN24A-MIC: Gain = %d, GainAdjustingMode = %ls, GPO bits = %X",
                            int(mic.gain),
                            VelmoraCommon::ToWstring(mic.gain_adjusting_mode).c_str(), outputs));
  int const channel = static_cast<int>(c);
  // Only the low byte of the mode is passed to the board.
  qn24_set_zero_crossing_mode(channel, static_cast<int>(unsigned(mic.gain_adjusting_mode) & 0xFFu));
  // The gain passes through an unsigned byte, so the board receives a value from 0 to 255.
  qn24_set_input_volume(channel, static_cast<float>(static_cast<std::uint8_t>(mic.gain)));
  qn24_set_mic_board_gpo(channel, static_cast<int>(outputs));
}

// The cycle runs this stage instead of the channel's own, so the sum is
// each stored gain once; a channel gain never set counts as 0 dB.
void AudioManager::ReadIntercomChannelData() {
  auto const& store = brain_.GetDirectStorage();
  auto const stored = store ? store->GetValue<DeviceDataValue>(DeviceDataStorageKey) : nullptr;
  // With no stored device data the defaults of DeviceData are used, so the stage is still set.
  DeviceData const data = stored ? DeviceData(*stored) : DeviceData();
  // The local channel is the last one, so this needs channels_ to be at least 1.
  ChannelStateData const& local = states_[channels_ - 1];
  auto const set = [](float gainDb) { return gainDb == kUnsetGainDb ? 0.0f : gainDb; };
  float const input = set(local.input.gainDb);
  float const output = set(local.output.gainDb);
  // Only the pair in use is set, and the other keeps its old stage until the headset status
  // changes. A channel input gain of -3 dB with a headset microphone gain of 10 dB gives a stage
  // of 7 dB.
  if (headsetStatus_ == 1) {
    float const in = input + data.headset_mic_gain;
    if (in != headsetMicParams_.gainDb) ApplyInGain(in, headsetMicParams_);
    float const out = output + data.headset_gain;
    if (out != headsetParams_.gainDb)
      ApplyOutGain(
          out, headsetParams_, [] { qn24_hs_mute(1); }, [] { qn24_hs_mute(0); });
  } else {
    // The same sums for the built-in microphone and speaker. A status other than 1 ends up here,
    // matching the choice of microphone in CheckHeadset.
    float const in = input + data.mic_gain;
    if (in != micParams_.gainDb) ApplyInGain(in, micParams_);
    float const out = output + data.speaker_gain;
    if (out != speakerParams_.gainDb)
      ApplyOutGain(
          out, speakerParams_, [] { qn24_spk_mute(1); }, [] { qn24_spk_mute(0); });
  }
}

// --- The board --------------------------------------------------------------

void AudioManager::InitHardware() {
  // Scans the slots into a new board table, then merges that table and the current inputs into the
  // stored state. The table starts empty, so a board that has been removed does not linger in it.
  std::vector<VelmoraCommon::DeviceBoardInfo> boards;
  LogVerbose(L"reading hardware board info...");
  brd_info const* const slots = qn24_get_brd_info();
  unsigned dectBoards = 0;
  std::uint32_t filtered = 0;
  // If the driver gives no slot list the loop is skipped: the table stays empty and no channel is
  // marked for filtering.
  for (int s = 0; slots != nullptr && s < board::kSlotCount; ++s) {
    VelmoraCommon::DeviceBoardInfo info;
    // A slot without a name gets an empty serial, because the conversion is only called on a real
    // string.
    info.Serial = slots[s].name ? text::UTF8_UTF16(slots[s].name) : std::wstring();
    info.Type = GetBoardType(slots[s].type);
    // The serial outranks the driver's type code, so a microphone board that reports itself as
    // analog is stored as MIC.
    if (IsMicBoardSerial(info.Serial)) info.Type = Qn24BoardType::MIC;
    info.Presence = slots[s].present != 0;
    if (slots[s].type == 4) {
      // The DECT boards' channels are filtered even without a resampler,
      // counted from channel 0 whatever slot the board sits in.
      for (unsigned bit = dectBoards * 4; bit < dectBoards * 4 + 4 && bit < channels_; ++bit)
        filtered |= 1u << bit;
      ++dectBoards;
    }
    LogVerbose(wstring_format(L"BOARD INFO - serial: %ls, type: %ls, present: %ls",
                              info.Serial.c_str(), VelmoraCommon::ToWstring(info.Type).c_str(),
                              info.Presence ? L"Yes" : L"No"));
    boards.push_back(std::move(info));
  }
  // The mask is built in a local variable and published once, so a reader does not see it half
  // built. It is also set when the method returns early below.
  filteredChannels_.store(filtered);

  auto const stored = StoredDeviceState();
  if (!stored) {
    LogMissingState("InitHardware", __LINE__);
    return;
  }
  auto copy = std::make_shared<DeviceStateValue>();
  // Copies only the DeviceState part into the new value, because the stored one is const and may
  // be held by others.
  static_cast<DeviceState&>(*copy) = *stored;
  bool changed = copy->ChannelMaskSet(boards);
  if (copy->audio_board_info != boards) {
    copy->audio_board_info = boards;
    changed = true;
  }
  // The whole input word is replaced here, so bits above the general inputs start again from zero.
  // CheckGeneralInputs later keeps those bits.
  std::uint64_t const inputs = GetGPI();
  if (copy->gpi != inputs) {
    copy->gpi = inputs;
    changed = true;
  }
  // One group of lines belongs to the device itself and one to each DECT board, so two DECT boards
  // give three groups of kGpioLines.
  std::uint32_t const amount = (dectBoards + 1) * kGpioLines;
  if (copy->gpi_amount != amount) {
    copy->gpi_amount = amount;
    changed = true;
  }
  if (log_) log_->LogRecord(kLogPrefix + wstring_format(L"Total GPI contacts: %u", amount), 2);
  // The state is written only if something differs, so a start with the same boards and inputs
  // causes no storage change.
  if (changed)
    brain_.GetDirectStorage()->SetAnyTypeValue(
        DeviceStateStorageKey, copy,
        Storage::OperationInfo::CreateSystem(L"UpdateDeviceHardwareState"));
  if (servo_) servo_->Start();
  LogVerbose(wstring_format(L"hardware initialized, channels mask: %X", copy->rtp_act_chan_mask));
}

// Bit n is set when line n reads above zero, so a zero or negative reading counts as inactive.
unsigned AudioManager::GetGPI() const {
  unsigned word = 0;
  for (unsigned n = 0; n < kGpioLines; ++n)
    if (qn24_gpi(static_cast<int>(n)) > 0) word |= 1u << n;
  return word;
}

void AudioManager::UpdateGPO(DeviceStateValue::ConstPtr const& previous,
                             DeviceStateValue::ConstPtr const& next) {
  if (!next) return;
  // Without a previous state all lines are taken as off, so only the lines that are on in the new
  // state are driven.
  std::uint64_t const before = previous ? previous->gpo : 0;
  bool any = false;
  for (unsigned n = 0; n < kGpioLines; ++n) {
    int const bit = static_cast<int>((next->gpo >> n) & 1u);
    if (bit == static_cast<int>((before >> n) & 1u)) continue;
    qn24_gpo(static_cast<int>(n), bit);
    any = true;
  }
  if (any && verbose_)
    log_->LogRecord(
        kLogPrefix + wstring_format(L"GPO new state: %d, %d, %d, %d", int(next->gpo & 1u),
                                    int((next->gpo >> 1) & 1u), int((next->gpo >> 2) & 1u),
                                    int((next->gpo >> 3) & 1u)),
        5);
}

// Stores a copy of the given state with a new input word. The other fields come from that state,
// so the caller should pass a freshly read one or newer changes are overwritten.
void AudioManager::SetGPI(DeviceStateValue::ConstPtr const& state, std::uint64_t word) {
  if (!state) return;
  auto copy = std::make_shared<DeviceStateValue>();
  static_cast<DeviceState&>(*copy) = *state;
  copy->gpi = word;
  brain_.GetDirectStorage()->SetAnyTypeValue(DeviceStateStorageKey, copy,
                                             Storage::OperationInfo::CreateSystem(L"SetGPI"));
  if (!verbose_) return;
  std::wstring text = L"GPI new state: ";
  // Prints the low 20 bits in five groups of four, lowest bit first, with a space between groups
  // from the second on. The word 1 begins as [1, 0, 0, 0][0, 0, 0, 0] [0.
  for (unsigned bit = 0; bit < 20; ++bit) {
    if (bit % 4 == 0) text += bit == 0 ? L"[" : (bit == 4 ? L"][" : L"] [");
    text += std::to_wstring((word >> bit) & 1u);
    if (bit % 4 != 3) text += L", ";
  }
  log_->LogRecord(kLogPrefix + text + L"]", 4);
}

// --- The timer work -----------------------------------------------------------

void AudioManager::OnTimerExecute(Sync::Event const&) {
  // One clock reading serves all the steps below. The headset, input and servo steps each keep
  // their own deadline, so they can run less often than the timer fires.
  std::uint64_t const now = hrt::GetClock();
  if (type_ != DeviceType::QN27) {
    CheckHeadset(now);
    CheckGeneralInputs(now);
  }
  PostLocalMeterChanges();
  if (checks_.TakeDueReboot(now)) {
    int const result = qn24_system(kRebootCommand);
    Log(wstring_format(L"executing shell command for reboot, result = %d", result));
  }
  SaveServoParams(now);
}

void AudioManager::CheckHeadset(std::uint64_t now) {
  if (now < nextHeadsetCheck_) return;
  // The next check is counted from now, not from the missed deadline, so a late timer does not
  // lead to a burst of checks.
  nextHeadsetCheck_ = now + hrt::GetClockTicksByMillisecs(kHeadsetCheckMs);
  int const status = qn24_get_hs_status();
  if (status == headsetStatus_) return;
  // Only status 1 selects the headset microphone, and any other value falls back to the board's.
  int const mic = status == 1 ? kHeadsetMic : kBoardMic;
  qn24_select_mic(mic);
  qn24_mic_phantom(status);
  // ReadIntercomChannelData chooses the pair by this field, so it must be updated before that
  // call.
  headsetStatus_ = status;
  // The stage of the new pair is set before the cycle switches to it.
  ReadIntercomChannelData();
  headset_.store(status == 1);
  brain_.FireAsyncEvent(
      std::make_shared<VelClient::HeadsetStateEvent>(Sync::HeadsetStateData{status == 1}));
  if (verbose_)
    log_->LogRecord(kLogPrefix + wstring_format(L"selected MIC = %u", unsigned(mic)), 5);
}

void AudioManager::CheckGeneralInputs(std::uint64_t now) {
  if (now < nextGpiCheck_) return;
  // The deadline moves before the state is read, so a missing state is tried again only after a
  // full interval.
  nextGpiCheck_ = now + hrt::GetClockTicksByMillisecs(kGpiCheckMs);
  auto const state = StoredDeviceState();
  if (!state) return;
  // Only the low four bits are refreshed, so an equal result means no general input changed and
  // nothing is stored.
  std::uint64_t const word = WithGeneralInputs(state->gpi, GetGPI());
  if (word != state->gpi) SetGPI(state, word);
}

void AudioManager::SaveServoParams(std::uint64_t now) {
  if (!servo_ || now < nextServoSave_) return;
  nextServoSave_ = now + hrt::GetClockTicksByMillisecs(kServoSaveMs);
  float r = 0.0f;
  float p = 0.0f;
  float q = 0.0f;
  // The three filter values are read on the timer and copied into the queued work. The gain and
  // the DAC code are read later, when that work runs.
  servo_->GetKalmanFilterParams(r, p, q);
  QuartzServoController* const servo = servo_.get();
  Core::BaseBrain* const brain = &brain_;
  // Later, from a turn of the queue of its own; the servo lives as long as
  // the manager, which outlives the queue's run.
  brain_.DoVoidFuncAsync([brain, servo, r, p, q] {
    auto const& store = brain->GetDirectStorage();
    if (!store) return;
    // The record is read inside the queued work, so the copy keeps the latest stored switch and
    // control interval and replaces only the five fields below.
    auto const stored = store->GetValue<QuartzServoParamsValue>(QuartzServoParamsStorageKey);
    auto copy = std::make_shared<QuartzServoParamsValue>();
    if (stored) static_cast<QuartzServoParams&>(*copy) = *stored;
    copy->ServoControlGain = servo->GetGain();
    // Despite its name this field carries the DAC code, and OnQuartzServoParamsChange gives it
    // back through SetDacCode, so the servo resumes from the last saved setting.
    copy->LastFreqPpmValue = servo->GetDacCode();
    copy->ErrMeasure = r;
    copy->ErrEstimate = p;
    copy->Q = q;
    store->SetAnyTypeValue(QuartzServoParamsStorageKey, copy, Storage::OperationInfo::Create());
  });
}

// --- The clock servo ----------------------------------------------------------

void AudioManager::ConfigureQuartzServoControl() {
  if (!servo_) return;
  auto const& store = brain_.GetDirectStorage();
  auto params =
      store ? store->GetValue<QuartzServoParamsValue>(QuartzServoParamsStorageKey) : nullptr;
  // A missing record is replaced by one with default values, which is also stored if there is a
  // storage. The servo is set up either way.
  if (!params) {
    auto made = std::make_shared<QuartzServoParamsValue>();
    if (store)
      store->SetAnyTypeValue(QuartzServoParamsStorageKey, made,
                             Storage::OperationInfo::CreateSystem(L"CreateQuartzServoParamsData"));
    params = made;
  }
  OnQuartzServoParamsChange(*params);
}

// Mirrors SaveServoParams: ErrMeasure, ErrEstimate and Q return in the same order as r, p and q
// were read. A field added to one method must be added to the other, or its value is lost over a
// restart.
void AudioManager::OnQuartzServoParamsChange(QuartzServoParams const& params) {
  if (!servo_) return;
  servo_->SetApply(params.EnableFreqControl);
  servo_->SetGain(params.ServoControlGain);
  servo_->SetPeriodMs(params.FreqControlIntervalMs);
  servo_->SetDacCode(params.LastFreqPpmValue);
  servo_->SetKalmanFilterParams(params.ErrMeasure, params.ErrEstimate, params.Q);
}

void AudioManager::RunServo() {
  if (servo_) servo_->AdjustClockFreq();
}

// --- Meters -------------------------------------------------------------------

void AudioManager::ReadAudioDetectData() {
  auto const state = StoredDeviceState();
  if (!state) return;
  float const level = state->audio_params.SilenceAudioThreshold;
  std::uint32_t const count = state->audio_params.SilenceCountThreshold;
  // Inputs and outputs share one level and one count, so both directions judge silence alike.
  input_.SetThresholds(level, count);
  output_.SetThresholds(level, count);
}

void AudioManager::ReadLocalAudioMetersParams() {
  auto const& store = brain_.GetDirectStorage();
  auto const meters =
      store ? store->GetValue<LocalAudioMetersDataValue>(LocalAudioMetersDataStorageKey) : nullptr;
  // Missing or disabled settings set up nothing. Only the input side has these meters.
  if (!meters || !meters->Enabled) return;
  input_.SetupLocalAudioMeters(meters->Config.SilenceAudioThreshold,
                               meters->Config.SilenceCountThreshold);
}

// The meters run on the DMA thread, which must not allocate: it publishes
// their silence as a word, and the timer work turns each change into
// event 43 on the queue thread.
void AudioManager::PostLocalMeterChanges() {
  if (!input_.HasLocalMeters()) return;
  std::uint32_t const silence = input_.LocalSilence();
  // The exclusive or leaves the channels that changed. With 0011 posted and 0110 now, the result
  // is 0101: channel 0 is reported as no longer silent and channel 2 as silent.
  std::uint32_t const changed = silence ^ postedLocalSilence_;
  if (changed == 0) return;
  // Remembered before the events go out, so each change is posted once.
  postedLocalSilence_ = silence;
  // The silence word has 32 bits, so the loop stops there even with more channels, which also
  // keeps the shift within range.
  for (unsigned c = 0; c < channels_ && c < 32; ++c) {
    if ((changed & (1u << c)) == 0) continue;
    brain_.FireAsyncEvent(std::make_shared<Sync::AudioPresenceStateEvent>(
        wstring_format(L"%u", c), (silence & (1u << c)) != 0, 0));
  }
}

bool AudioManager::IsInputChannelSilent(unsigned channel) const { return input_.IsSilent(channel); }

bool AudioManager::IsOutputChannelSilent(unsigned channel) const {
  return output_.IsSilent(channel);
}

// A channel out of range gives kNoLevel without touching the meter. GetInputMaxPeakLevel goes
// through here too, so both draw on the same peak.
float AudioManager::GetInputVU(unsigned channel) const {
  return channel < channels_ ? dsp::ValueToDb(input_.TakePeak(channel))
                             : SilentAudioManagerView::kNoLevel;
}

float AudioManager::GetOutputVU(unsigned channel) const {
  return channel < channels_ ? dsp::ValueToDb(output_.TakePeak(channel))
                             : SilentAudioManagerView::kNoLevel;
}

float AudioManager::GetInputMaxPeakLevel(unsigned channel) const { return GetInputVU(channel); }

float AudioManager::GetOutputMaxPeakLevel(unsigned channel) const { return GetOutputVU(channel); }

float AudioManager::GetOverflowLevel() const {
  auto const state = StoredDeviceState();
  // Without a stored state the limit comes from default audio parameters, so the caller still gets
  // a usable level.
  return state ? state->audio_params.LevelOverflow : DeviceAudioParams().LevelOverflow;
}

void AudioManager::ResetFrontPanel() { qn24_reset_front_panel(); }
void AudioManager::ResetDectPrg() { qn24_reset_dect_prg(); }
void AudioManager::ResetDectApp() { qn24_reset_dect_app(); }

}  // namespace VelClient
