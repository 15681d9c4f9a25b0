#pragma once
// The screen saver's page: a dark screen on which one line of text jumps
// to the next of nine places every five seconds while the page is on top.
// The GUI controller's screen-saver machine opens and closes it and sets
// its text; the page ignores keys (a key reaches that machine instead).
//
// Thread contract: the event-queue thread.

#include <array>
#include <string>

#include "device/brain/device_brain.h"
#include "panel/controls/label.h"
#include "panel/windows/page_links.h"
#include "panel/windows/window.h"

namespace VelClient {

class ScreenSaverWindow : public IWindow {
 public:
  static constexpr unsigned kPositions = 9;
  // Seconds between two moves.
  static constexpr unsigned kPeriod = 5;

  // Registers the page's handler of the new second with the core; built
  // after the controller, its handler runs after the controller's.
  ScreenSaverWindow(IGuiController& gui, IDeviceBrain& brain);
  ~ScreenSaverWindow() override;

  void Show() override;
  void OnButtonAction(Contact, Action) override {}
  // Drawn at the next Show().
  void SetScreensaverText(std::wstring const& text) { text_ = text; }
  void OneSecondTimerHandler();

  std::wstring const& GetText() const { return text_; }
  unsigned GetPositionIndex() const { return position_; }
  DotMatrix::Graphics::Rectangle const& GetPosition(unsigned index) const {
    return positions_[index];
  }

 private:
  Label label_;
  std::array<DotMatrix::Graphics::Rectangle, kPositions> positions_;
  unsigned position_ = 0;
  std::wstring text_;
  // Seconds on top since the last move; it keeps its count while the page
  // is hidden, so a page opened again moves when it reaches the period.
  unsigned timerCount_ = 0;
  PageLinks links_;
};

}  // namespace VelClient
