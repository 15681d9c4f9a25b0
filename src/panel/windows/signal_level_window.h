#pragma once
// The signal-level page of one audio channel: its input and output level
// meters, its input and output gains (changed in 1 dB steps), and for a
// channel of the device's abonents the two dialogue switches "D->S"
// (dialogue with the server) and "D->A" (with the abonent).
//
// Two views: the abonent view (mode 1) shows a channel's entry of
// "abonents_data" in "DeviceState0"; the service view (mode 2) shows the
// device's own channel 16, whose gains are those of "DeviceData0"
// (microphone and speaker, or the headset's while it is plugged in).
// Every change goes to the store as a copy with its operation tag; the
// gains shown follow the store. While a gain of the abonent view is being
// edited the channel is the device's pre-fader listening channel on that
// side.
//
// Thread contract: the event-queue thread.

#include <array>
#include <string>
#include <vector>

#include "device/brain/audio_manager_view.h"
#include "device/brain/device_brain.h"
#include "panel/controls/bar.h"
#include "panel/controls/gain_edit.h"
#include "panel/controls/label.h"
#include "panel/windows/page_links.h"
#include "panel/windows/window.h"
#include "panel/windows/window_store.h"

namespace VelClient {

struct AbonentData;
struct DeviceState;

class SignalLevelWindow : public IWindow {
 public:
  enum class DialogMode : unsigned { Server = 0, Abonent = 1 };
  // The view modes of SetAbonentID.
  static constexpr unsigned kAbonentView = 1;
  static constexpr unsigned kServiceView = 2;
  static constexpr unsigned kLocalChannel = 16;
  // The fields, in the order the cursor walks them.
  static constexpr unsigned kServerSwitch = 0;
  static constexpr unsigned kAbonentSwitch = 1;
  static constexpr unsigned kInputGain = 2;
  static constexpr unsigned kOutputGain = 3;

  SignalLevelWindow(IGuiController& gui, IDeviceBrain& brain, IAudioManagerView& audio);
  ~SignalLevelWindow() override;

  // The channel and the view; drawn by the next Show().
  void SetAbonentID(unsigned channel, unsigned mode);
  void Show() override;
  void Hide() override;
  void OnButtonAction(Contact contact, Action action) override;

  unsigned GetSelected() const { return selected_; }
  bool IsEditing() const { return editing_; }
  GainEdit const& GetEdit(unsigned index) const { return edits_[index]; }
  std::wstring const& GetTitle() const { return title_.GetText(); }
  std::wstring const& GetOutputCaption() const { return outputCaption_.GetText(); }
  float GetMeterOffset() const { return meterOffset_; }
  Bar const& GetInputMeter() const { return inputMeter_; }

 private:
  bool IsActive() const { return gui_.GetActiveWindow() == this; }
  bool AbonentView() const { return (viewMode_ & kAbonentView) != 0; }
  bool ServiceView() const { return (viewMode_ & kServiceView) != 0; }
  // The channel's entry of the state, or null when it has none.
  AbonentData const* Entry(DeviceState const& state) const;
  void Send(RectArea const& control);
  void RedrawAndSend(RectArea& control);

  void SelectGain(Contact contact);
  void SetGainSelected(bool on);
  void SetGainEditState(bool on);
  void UpdateGainValue(Contact contact);
  void ResetGainValue();
  void UpdateKvsGainValue(float gain);
  void UpdateKvsPflChannelValue(int input, int output);
  void SetDialogFromMenu(bool on);
  void SetModeForDialog(bool on, DialogMode mode);
  void TurnOffDialoguesFromMenu();
  void LeavePage();
  void ShowServiceGains(bool send);
  void SetAbonentTitle(std::wstring const& name);

  void OnTimerExecute();
  void OnHeadsetStateChanged(bool plugged);
  void OnDeviceStateChanged(std::vector<Storage::NotifyStruct> const& changes);
  void OnDeviceDataChanged(std::vector<Storage::NotifyStruct> const& changes);

  IDeviceBrain& brain_;
  IAudioManagerView& audio_;
  float const gainStep_ = 1.0f;
  Label title_;
  Label inputCaption_;
  Label outputCaption_;
  Bar inputMeter_;
  Bar outputMeter_;
  std::array<GainEdit, 4> edits_;
  float meterOffset_ = 12.0f;
  unsigned selected_ = kInputGain;
  bool editing_ = false;
  unsigned channel_ = 0;
  unsigned viewMode_ = 0;
  bool headset_ = false;
  PageLinks links_;
};

}  // namespace VelClient
