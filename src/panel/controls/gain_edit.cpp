/*
 * Limits a gain before storing it and derives the label's text from the stored value, so that the
 * number kept and the text shown agree.
 */
#include "panel/controls/gain_edit.h"

#include <algorithm>

namespace VelClient {

GainEdit::GainEdit(IScreen& screen) : Label(screen) {
  SetAlign(Font::Align::Center, Font::Align::Center);
}

GainEdit::~GainEdit() = default;

void GainEdit::SetLimits(float minimum, float maximum, float offValue) {
  minimum_ = minimum;
  maximum_ = maximum;
  off_ = offValue;
}

std::wstring GainEdit::GainText(float value, float offValue) {
  if (value == offValue) return L"OFF";
  // 6.7 gives "+6" and -12.5 gives "-12".
  int const whole = static_cast<int>(value);  // towards zero
  return value > 0.0f ? L"+" + std::to_wstring(whole) : std::to_wstring(whole);
}

void GainEdit::SetValue(float value) {
  // Not-a-number counts as muted too, so the text never converts it.
  if (!(value >= minimum_)) value = off_;
  // The off value passes through this cut too, so it must not exceed the maximum if "OFF" is to
  // appear.
  value_ = std::min(value, maximum_);
  SetText(GainText(value_, off_));
  Redraw();
}

void GainEdit::SetInverted(bool on) {
  SetBackgroundColor(on ? Color::White : Color::Black);
  SetTextColor(on ? Color::Black : Color::White);
}

}  // namespace VelClient
