/*
 * Edits the gains and dialogue switches of one audio channel and runs its two level meters.
 * SetAbonentID picks the channel and view, and Show then draws them from the stored records. A
 * gain key does not touch the field: it writes a changed record to the store, and the store's
 * notification brings the new value back to the screen. The switches work differently, updating
 * their field and the store in the same call. Timer events feed the meters, and the handlers check
 * that the page is on top before they draw.
 */
#include "panel/windows/signal_level_window.h"

#include "core/brain/base_brain.h"
#include "device/records/device_values.h"
#include "intercom/timer/timer_manager.h"
#include "panel/windows/menu_navigation.h"

namespace VelClient {

namespace {

using DotMatrix::Graphics::Rectangle;

constexpr wchar_t kInputCaption[] = L"Вход";
constexpr wchar_t kOutputCaption[] = L"Выход";
constexpr wchar_t kMicrophoneCaption[] = L"Микрофон";
constexpr wchar_t kSpeakerCaption[] = L"Динамик";
constexpr wchar_t kHeadsetCaption[] = L"Гарнитура";
constexpr wchar_t kServiceTitle[] = L": Служебная связь";
constexpr wchar_t kServerSwitchText[] = L"D->S";
constexpr wchar_t kAbonentSwitchText[] = L"D->A";
constexpr wchar_t kGainTag[] = L"UpdateKvsGainValue";

// The abonent view keeps the right-hand column for the switches.
Rectangle const kAbonentTitle{4, 0, 78, 12};
// Runs from x 4 to 124, across the column at x 92 where the first switch sits; the local channel
// draws no switches, which leaves that room free.
Rectangle const kWideTitle{4, 0, 120, 12};
// Indexed by the field constants: D->S, D->A, input gain, output gain. The order must stay the
// same as theirs.
Rectangle const kEditPlaces[] = {
    {92, 0, 32, 12}, {92, 14, 32, 12}, {92, 26, 32, 12}, {92, 49, 32, 12}};

float InputGainOf(DeviceData const& data, bool headset) {
  return headset ? data.headset_mic_gain : data.mic_gain;
}
float OutputGainOf(DeviceData const& data, bool headset) {
  return headset ? data.headset_gain : data.speaker_gain;
}

}  // namespace

SignalLevelWindow::SignalLevelWindow(IGuiController& gui, IDeviceBrain& brain,
                                     IAudioManagerView& audio)
    : IWindow(gui),
      brain_(brain),
      audio_(audio),
      title_(gui.GetScreen(), kAbonentTitle),
      inputCaption_(gui.GetScreen(), {4, 16, 48, 10}, kInputCaption, Font::Type::Normal),
      outputCaption_(gui.GetScreen(), {4, 39, 54, 9}, kOutputCaption, Font::Type::Normal),
      inputMeter_(gui.GetScreen()),
      outputMeter_(gui.GetScreen()),
      edits_{GainEdit(gui.GetScreen()), GainEdit(gui.GetScreen()), GainEdit(gui.GetScreen()),
             GainEdit(gui.GetScreen())},
      links_(brain.GetCore()) {
  for (unsigned i = 0; i < edits_.size(); ++i) {
    edits_[i].SetLimits(audio_.GetMinGain(), audio_.GetMaxGain(), audio_.GetMuteValue());
    edits_[i].SetRectangle(kEditPlaces[i]);
  }
  inputMeter_.SetRectangle({4, 28, 80, 8});
  outputMeter_.SetRectangle({4, 50, 80, 10});
  // Matches the initial value of selected_; the two must agree, because SetGainSelected later
  // clears the mark on whichever field selected_ names.
  edits_[kInputGain].SetSelected(true);
  for (Bar* meter : {&inputMeter_, &outputMeter_}) meter->SetScaleValues({6, 0, -6, -12, -20, -30});
  links_.OnEvent(Sync::kTimerEventId, [this](Sync::Event const&) { OnTimerExecute(); });
  links_.OnEvent(HeadsetStateEvent::kEventId, [this](Sync::Event const& event) {
    OnHeadsetStateChanged(static_cast<HeadsetStateEvent const&>(event).GetData().plugged);
  });
  links_.OnChange(IDeviceBrain::GetDeviceStateStorageKey(),
                  [this](auto const& changes) { OnDeviceStateChanged(changes); });
  links_.OnChange(IDeviceBrain::GetDeviceDataStorageKey(),
                  [this](auto const& changes) { OnDeviceDataChanged(changes); });
}

SignalLevelWindow::~SignalLevelWindow() = default;

void SignalLevelWindow::SetAbonentID(unsigned channel, unsigned mode) {
  channel_ = channel;
  viewMode_ = mode;
}

AbonentData const* SignalLevelWindow::Entry(DeviceState const& state) const {
  // A channel the servers have not described has no entry: it shows no
  // name, gains of 0, and its gains are not written.
  if (channel_ >= state.abonents_data.size()) return nullptr;
  // Points into the caller's record, so the caller has to keep that record alive while it uses the
  // entry.
  return &state.abonents_data[channel_];
}

void SignalLevelWindow::Send(RectArea const& control) {
  // Store and headset notifications can arrive while another page is on top, and the controller
  // accepts areas from the top page alone.
  if (IsActive()) gui_.UpdateScreenArea(control.GetRectangle());
}

void SignalLevelWindow::RedrawAndSend(RectArea& control) {
  control.Redraw();
  Send(control);
}

void SignalLevelWindow::SetAbonentTitle(std::wstring const& name) {
  // Channels count from 0 inside and from 1 on the screen: channel 4 with the name "X" reads "5:
  // X".
  title_.SetText(std::to_wstring(channel_ + 1) + L": " + name);
}

void SignalLevelWindow::Show() {
  gui_.GetScreen().Clear();
  auto const state = ReadStored<DeviceStateValue>(brain_, IDeviceBrain::GetDeviceStateStorageKey());
  // The abonent bit is tested first, here and in UpdateKvsGainValue, so it wins if a mode has both
  // bits set.
  if (AbonentView()) {
    title_.SetRectangle(kAbonentTitle);
    inputCaption_.SetText(kInputCaption);
    outputCaption_.SetText(kOutputCaption);
    AbonentData const* const entry = state ? Entry(*state) : nullptr;
    // With no state record the title keeps its earlier text; with a record but no entry it shows
    // the bare number, such as "5: ".
    if (state) SetAbonentTitle(entry ? entry->name : std::wstring());
    edits_[kInputGain].SetValue(entry ? entry->input_gain : 0.0f);
    edits_[kOutputGain].SetValue(entry ? entry->output_gain : 0.0f);
  } else {
    title_.SetRectangle(kWideTitle);
    if (ServiceView()) {
      inputCaption_.SetText(kMicrophoneCaption);
      outputCaption_.SetText(headset_ ? kHeadsetCaption : kSpeakerCaption);
      title_.SetText(std::to_wstring(channel_ + 1) + kServiceTitle);
      // Not sent here, because the whole screen goes out at the end of Show.
      ShowServiceGains(false);
    }
  }
  inputCaption_.Redraw();
  inputMeter_.Redraw();
  outputCaption_.Redraw();
  outputMeter_.Redraw();
  title_.Redraw();
  if (channel_ != kLocalChannel) {
    edits_[kServerSwitch].SetText(kServerSwitchText);
    edits_[kAbonentSwitch].SetText(kAbonentSwitchText);
    edits_[kServerSwitch].Redraw();
    edits_[kAbonentSwitch].Redraw();
  }
  gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

// Shows the microphone and speaker gains, or the headset pair while one is plugged in; without a
// device record both read 0.
void SignalLevelWindow::ShowServiceGains(bool send) {
  auto const data = ReadStored<DeviceDataValue>(brain_, IDeviceBrain::GetDeviceDataStorageKey());
  float const input = data ? InputGainOf(*data, headset_) : 0.0f;
  float const output = data ? OutputGainOf(*data, headset_) : 0.0f;
  edits_[kInputGain].SetValue(input);
  edits_[kOutputGain].SetValue(output);
  if (send) {
    Send(edits_[kInputGain]);
    Send(edits_[kOutputGain]);
  }
}

void SignalLevelWindow::Hide() {
  IWindow::Hide();
  inputMeter_.Reset();
  outputMeter_.Reset();
}

// Works in two modes. While editing_ is set, Up and Down change the gain, Enter resets it and Left
// ends the edit; otherwise the keys move the cursor or act on the selected field. Editing starts
// on gain fields alone and the cursor cannot move meanwhile, so the gain methods may rely on
// selected_ being a gain.
void SignalLevelWindow::OnButtonAction(Contact contact, Action action) {
  if (!IsPressed(action)) return;
  bool const onSwitch = selected_ == kServerSwitch || selected_ == kAbonentSwitch;
  if (editing_) {
    switch (contact) {
      case Contact::Up:
      case Contact::Down:
        UpdateGainValue(contact);
        break;
      case Contact::Enter:
        ResetGainValue();
        break;
      case Contact::Left:
        SetGainEditState(false);
        break;
      default:
        break;
    }
    return;
  }
  switch (contact) {
    case Contact::Up:
    case Contact::Down:
      SelectGain(contact);
      break;
    case Contact::Right:
    case Contact::Enter:
      if (onSwitch) {
        SetDialogFromMenu(true);
      } else {
        SetGainEditState(true);
      }
      break;
    case Contact::Left:
      // Left on a switch with a running dialogue ends the dialogue and stays on the page; the next
      // Left leaves.
      if (onSwitch && edits_[selected_].IsDialogue()) {
        SetDialogFromMenu(false);
      } else {
        LeavePage();
      }
      break;
    default:
      break;
  }
}

// Dialogues end with the page. The cursor goes back to the input gain for the next opening, and
// closing comes last because Send does nothing once the page is no longer on top.
void SignalLevelWindow::LeavePage() {
  TurnOffDialoguesFromMenu();
  // Must run before selected_ changes, since it clears the mark on the field selected_ names at
  // that moment.
  SetGainSelected(false);
  selected_ = kInputGain;
  SetGainSelected(true);
  static_cast<void>(gui_.CloseWindow());
}

void SignalLevelWindow::SetGainSelected(bool on) {
  edits_[selected_].SetSelected(on);
  RedrawAndSend(edits_[selected_]);
}

void SignalLevelWindow::SelectGain(Contact contact) {
  SetGainSelected(false);
  if (channel_ == kLocalChannel) {
    // The local channel has no switches: up and down swap the two gains.
    if (selected_ == kInputGain || selected_ == kOutputGain)
      selected_ = selected_ == kInputGain ? kOutputGain : kInputGain;
  } else if (contact == Contact::Down) {
    selected_ = (selected_ + 1) % 4;
  } else if (contact == Contact::Up) {
    // Adding 3 modulo 4 is one step back: 2 gives 1, and 0 gives 3.
    selected_ = (selected_ + 3) % 4;
  }
  SetGainSelected(true);
}

// Besides inverting the field, this sets the listening channel in the abonent view, where -1 means
// none. Editing the input gain of channel 5 writes (5, -1), its output gain (-1, 5), and ending
// the edit (-1, -1).
void SignalLevelWindow::SetGainEditState(bool on) {
  edits_[selected_].SetInverted(on);
  RedrawAndSend(edits_[selected_]);
  editing_ = on;
  if (!AbonentView()) return;
  int const channel = static_cast<int>(channel_);
  if (!on) {
    UpdateKvsPflChannelValue(-1, -1);
  } else if (selected_ == kInputGain) {
    UpdateKvsPflChannelValue(channel, -1);
  } else {
    UpdateKvsPflChannelValue(-1, channel);
  }
}

// Steps the gain by 1 within the limits, with the off value as an extra position below the
// minimum. Suppose limits of -30 to 10 and an off value of -99: down from -30 gives -31, which
// becomes -99; up from -99 gives -30 rather than -98; up from 10 stays at 10.
void SignalLevelWindow::UpdateGainValue(Contact contact) {
  GainEdit const& edit = edits_[selected_];
  float const delta = contact == Contact::Up ? gainStep_ : -gainStep_;
  float const current = edit.GetValue();
  float gain;
  if (current == edit.GetOffValue() && delta > 0.0f) {
    // Should the minimum lie above the maximum, there is no range to enter and the gain stays off.
    gain = edit.GetMinimum() <= edit.GetMaximum() ? edit.GetMinimum() : edit.GetOffValue();
  } else {
    gain = std::min(current + delta, edit.GetMaximum());
    if (gain < edit.GetMinimum()) gain = edit.GetOffValue();
  }
  // The next key press starts from the value in the field, which follows the store, not from a
  // value kept here.
  UpdateKvsGainValue(gain);
}

void SignalLevelWindow::ResetGainValue() { UpdateKvsGainValue(0.0f); }

void SignalLevelWindow::UpdateKvsGainValue(float gain) {
  bool const input = selected_ == kInputGain;
  if (AbonentView()) {
    auto const state =
        ReadStored<DeviceStateValue>(brain_, IDeviceBrain::GetDeviceStateStorageKey());
    // The change below indexes abonents_data without a check of its own, so the entry has to be
    // confirmed first.
    if (!state || Entry(*state) == nullptr) return;
    unsigned const channel = channel_;
    ChangeStored<DeviceStateValue>(brain_, IDeviceBrain::GetDeviceStateStorageKey(), kGainTag,
                                   [&](DeviceState& s) {
                                     AbonentData& entry = s.abonents_data[channel];
                                     (input ? entry.input_gain : entry.output_gain) = gain;
                                   });
  } else if (ServiceView()) {
    bool const headset = headset_;
    // A missing device record is created from defaults here, so the first gain change in the
    // service view is kept. The abonent view has no such case, as it needs an existing entry.
    ChangeStored<DeviceDataValue>(
        brain_, IDeviceBrain::GetDeviceDataStorageKey(), kGainTag,
        [&](DeviceData& d) {
          if (input) {
            (headset ? d.headset_mic_gain : d.mic_gain) = gain;
          } else {
            (headset ? d.headset_gain : d.speaker_gain) = gain;
          }
        },
        WhenMissing::StartFromDefault);
  }
}

void SignalLevelWindow::UpdateKvsPflChannelValue(int input, int output) {
  ChangeStored<DeviceStateValue>(
      brain_, IDeviceBrain::GetDeviceStateStorageKey(), kGainTag,
      [&](DeviceState& s) {
        s.pfl_channel_in = input;
        s.pfl_channel_out = output;
      },
      WhenMissing::StartFromDefault);
}

// Expects selected_ to be on one of the switches. The field is set here as well as in
// SetModeForDialog, which returns without touching it when there is no state record or the stored
// flag already has the wanted value.
void SignalLevelWindow::SetDialogFromMenu(bool on) {
  GainEdit& edit = edits_[selected_];
  edit.SetInverted(on);
  RedrawAndSend(edit);
  edit.SetDialogue(on);
  // At most one dialogue is on: the other one goes off first.
  if (selected_ == kServerSwitch) {
    // Going from D->S to D->A therefore takes two store writes: the server flag off, then the
    // abonent flag on.
    if (edits_[kAbonentSwitch].IsDialogue()) SetModeForDialog(false, DialogMode::Abonent);
    SetModeForDialog(on, DialogMode::Server);
  } else {
    if (edits_[kServerSwitch].IsDialogue()) SetModeForDialog(false, DialogMode::Server);
    SetModeForDialog(on, DialogMode::Abonent);
  }
}

void SignalLevelWindow::SetModeForDialog(bool on, DialogMode mode) {
  auto const state = ReadStored<DeviceStateValue>(brain_, IDeviceBrain::GetDeviceStateStorageKey());
  if (!state) return;
  bool const server = mode == DialogMode::Server;
  // Skipping a flag that already has this value avoids a write, and with it a notification, that
  // changes nothing.
  if ((server ? state->EnableDialWithServFromMenu : state->EnableDialWithAboFromMenu) == on) return;
  std::uint32_t const channel = channel_;
  ChangeStored<DeviceStateValue>(
      brain_, IDeviceBrain::GetDeviceStateStorageKey(),
      server ? L"EnableDialWithServFromMenu" : L"EnableDialWithAboFromMenu", [&](DeviceState& s) {
        if (server) {
          s.EnableDialWithServFromMenu = on;
          // The channel number is written when switching off too, so the record names the channel
          // the last change came from.
          s.CurNumOfChanForDialWithServ = channel;
        } else {
          s.EnableDialWithAboFromMenu = on;
          s.CurNumOfChanForDialWithAbo = channel;
        }
      });
  // For the switch that is not selected, this is where its field is turned off and sent.
  GainEdit& edit = edits_[server ? kServerSwitch : kAbonentSwitch];
  edit.SetInverted(on);
  edit.Redraw();
  edit.SetDialogue(on);
  Send(edit);
}

// Clears both switches whatever the store holds. They are redrawn but not sent, since LeavePage
// closes the page right after.
void SignalLevelWindow::TurnOffDialoguesFromMenu() {
  for (unsigned index : {kServerSwitch, kAbonentSwitch}) {
    edits_[index].SetInverted(false);
    edits_[index].Redraw();
    edits_[index].SetDialogue(false);
  }
  auto const state = ReadStored<DeviceStateValue>(brain_, IDeviceBrain::GetDeviceStateStorageKey());
  if (!state || !(state->EnableDialWithServFromMenu || state->EnableDialWithAboFromMenu)) return;
  std::uint32_t const channel = channel_;
  // Both flags go off in one write, so subscribers see a single change; when neither is on, the
  // check above skips it.
  ChangeStored<DeviceStateValue>(brain_, IDeviceBrain::GetDeviceStateStorageKey(),
                                 L"DisableDialFromMenu", [&](DeviceState& s) {
                                   s.EnableDialWithServFromMenu = false;
                                   s.EnableDialWithAboFromMenu = false;
                                   s.CurNumOfChanForDialWithServ = channel;
                                   s.CurNumOfChanForDialWithAbo = channel;
                                 });
}

void SignalLevelWindow::OnTimerExecute() {
  if (!IsActive()) return;
  // The offset shifts the measured level onto the meter's scale: a level of -12 with the initial
  // offset of 12 shows as 0. SetValue returns the area to send.
  gui_.UpdateScreenArea(inputMeter_.SetValue(audio_.GetInputVU(channel_) + meterOffset_));
  gui_.UpdateScreenArea(outputMeter_.SetValue(audio_.GetOutputVU(channel_) + meterOffset_));
}

void SignalLevelWindow::OnHeadsetStateChanged(bool plugged) {
  // Stored before the checks, so a page that is hidden now picks the right gains and caption at
  // its next Show.
  headset_ = plugged;
  if (!IsActive() || !ServiceView()) return;
  // Without a record the gains on screen stay as they are; ShowServiceGains would set them to 0.
  if (ReadStored<DeviceDataValue>(brain_, IDeviceBrain::GetDeviceDataStorageKey()))
    ShowServiceGains(true);
  outputCaption_.SetText(headset_ ? kHeadsetCaption : kSpeakerCaption);
  RedrawAndSend(outputCaption_);
}

// Brings the gains written by UpdateKvsGainValue back to the screen, along with changes made
// elsewhere. Fields that already hold the stored value are not sent again, so a change of the
// listening channel alone sends no gain.
void SignalLevelWindow::OnDeviceStateChanged(std::vector<Storage::NotifyStruct> const& changes) {
  if (!IsActive()) return;
  auto const after = PageLinks::NewValue<DeviceStateValue>(changes);
  if (!after) return;
  AbonentData const* const entry = Entry(*after);
  if (AbonentView() && entry != nullptr) {
    if (edits_[kInputGain].GetValue() != entry->input_gain) {
      edits_[kInputGain].SetValue(entry->input_gain);
      Send(edits_[kInputGain]);
    }
    if (edits_[kOutputGain].GetValue() != entry->output_gain) {
      edits_[kOutputGain].SetValue(entry->output_gain);
      Send(edits_[kOutputGain]);
    }
  }
  // Taken in both views, and used from the next timer event on.
  meterOffset_ = after->audio_params.NominalLevel;
  auto const before = PageLinks::OldValue<DeviceStateValue>(changes);
  AbonentData const* const was = before ? Entry(*before) : nullptr;
  std::wstring const name = entry ? entry->name : std::wstring();
  // The service view keeps its own title.
  if (AbonentView() && (was == nullptr || was->name != name)) {
    SetAbonentTitle(name);
    RedrawAndSend(title_);
  }
}

void SignalLevelWindow::OnDeviceDataChanged(std::vector<Storage::NotifyStruct> const& changes) {
  // Device gains belong to the service view of the local channel; elsewhere the gain fields show
  // an abonent's values, which this record must not overwrite.
  if (!IsActive() || channel_ != kLocalChannel || !ServiceView()) return;
  auto const after = PageLinks::NewValue<DeviceDataValue>(changes);
  if (!after) return;
  // The pair is picked by headset_, so a change to the gains not in use leaves the fields as they
  // are.
  float const gains[] = {InputGainOf(*after, headset_), OutputGainOf(*after, headset_)};
  unsigned const fields[] = {kInputGain, kOutputGain};
  for (unsigned k = 0; k < 2; ++k) {
    if (edits_[fields[k]].GetValue() == gains[k]) continue;
    edits_[fields[k]].SetValue(gains[k]);
    Send(edits_[fields[k]]);
  }
}

}  // namespace VelClient
