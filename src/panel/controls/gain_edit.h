#pragma once
// One field of the signal-level page: a gain in dB shown as "OFF", "+6",
// "0" or "-12", or a dialogue switch ("D->S", "D->A") with its flag. A
// gain below the minimum means muted and shows "OFF"; a gain above the
// maximum is cut to it.
//
// Thread contract: owner thread (the event-queue thread).

#include <string>

#include "panel/controls/label.h"

namespace VelClient {

class GainEdit : public Label {
 public:
  explicit GainEdit(IScreen& screen);
  ~GainEdit() override;

  void SetLimits(float minimum, float maximum, float offValue);
  // Stores the value (muted below the minimum, cut at the maximum), sets
  // its text and redraws; nothing is sent.
  void SetValue(float value);
  float GetValue() const { return value_; }
  float GetMinimum() const { return minimum_; }
  float GetMaximum() const { return maximum_; }
  float GetOffValue() const { return off_; }

  // Inverted (lit, dark text) while switched on or being edited.
  void SetInverted(bool on);
  bool IsInverted() const { return GetBackgroundColor() == Color::White; }
  void SetSelected(bool on) { SetBorderColor(on ? Color::White : Color::Black); }
  bool IsSelected() const { return GetBorderColor() == Color::White; }
  void SetDialogue(bool on) { dialogue_ = on; }
  bool IsDialogue() const { return dialogue_; }

  // The text of a gain: "OFF" for the muted value, "+n" above 0, else the
  // integer part.
  static std::wstring GainText(float value, float offValue);

 private:
  float value_ = 0.0f;
  float minimum_ = 0.0f;
  float maximum_ = 0.0f;
  float off_ = 0.0f;
  bool dialogue_ = false;
};

}  // namespace VelClient
