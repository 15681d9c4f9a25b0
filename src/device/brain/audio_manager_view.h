#pragma once
// What the front panel's pages need of the audio manager and the board:
// the channels' levels and silence, the overflow level and the gain limits
// of the signal-level page, and the resets of the panel and DECT boards.
// The audio manager implements it; until it exists the program hands in a
// view whose levels are those of a silent device and whose resets go to
// the board.
//
//   float const peak = view.GetInputMaxPeakLevel(channel);   // dB
//   view.ResetFrontPanel();                                  // blocks ~100 ms
//
// Thread contract: the event-queue thread (the panel's pages).

#include "core/events/event.h"

namespace VelClient {

class IAudioManagerView {
 public:
  // Levels in dB; a channel beyond the analysers is silent at -100 dB.
  virtual bool IsInputChannelSilent(unsigned channel) const = 0;
  virtual bool IsOutputChannelSilent(unsigned channel) const = 0;
  virtual float GetInputMaxPeakLevel(unsigned channel) const = 0;
  virtual float GetOutputMaxPeakLevel(unsigned channel) const = 0;
  virtual float GetInputVU(unsigned channel) const = 0;
  virtual float GetOutputVU(unsigned channel) const = 0;
  // "LevelOverflow" of the stored audio parameters, dB.
  virtual float GetOverflowLevel() const = 0;
  // Gain limits, dB: a gain below the minimum means muted.
  virtual float GetMaxGain() const = 0;
  virtual float GetMinGain() const = 0;
  virtual float GetMuteValue() const = 0;

  // The panel board's reset line low for 100 ms (the caller waits).
  virtual void ResetFrontPanel() = 0;
  // The DECT programmer and application reset lines pulsed for 10 ms.
  virtual void ResetDectPrg() = 0;
  virtual void ResetDectApp() = 0;

 protected:
  ~IAudioManagerView() = default;
};

// A device without audio analysis: every channel silent at -100 dB, the
// audio manager's limits (12, -40, -64 dB), an overflow level of 0 dB, and
// resets that do nothing. Hardware resets come from a subclass.
class SilentAudioManagerView : public IAudioManagerView {
 public:
  static constexpr float kNoLevel = -100.0f;

  bool IsInputChannelSilent(unsigned) const override { return true; }
  bool IsOutputChannelSilent(unsigned) const override { return true; }
  float GetInputMaxPeakLevel(unsigned) const override { return kNoLevel; }
  float GetOutputMaxPeakLevel(unsigned) const override { return kNoLevel; }
  float GetInputVU(unsigned) const override { return kNoLevel; }
  float GetOutputVU(unsigned) const override { return kNoLevel; }
  float GetOverflowLevel() const override { return 0.0f; }
  float GetMaxGain() const override { return 12.0f; }
  float GetMinGain() const override { return -40.0f; }
  float GetMuteValue() const override { return -64.0f; }
  void ResetFrontPanel() override {}
  void ResetDectPrg() override {}
  void ResetDectApp() override {}
};

}  // namespace VelClient

namespace Sync {

// The board's headset socket as the audio manager last read it (event 28,
// posted when it changes).
struct HeadsetStateData {
  bool plugged = false;
};

}  // namespace Sync

namespace VelClient {

using HeadsetStateEvent = Sync::EventData<28u, Sync::HeadsetStateData>;

}  // namespace VelClient
