#pragma once
// What the panel's pages see of the audio side on this device: the audio
// manager does not measure its channels for the panel yet, so every
// channel reads silent and the limits are the audio manager's; the resets
// of the panel and the DECT boards go to the board.
//
//   VelClient::BoardPanelView view;
//   view.ResetFrontPanel();   // the panel's reset line low for 100 ms
//
// Thread contract: the event-queue thread (the panel's pages).

#include "board/api/qn24_api.h"
#include "device/brain/audio_manager_view.h"

namespace VelClient {

class BoardPanelView final : public SilentAudioManagerView {
 public:
  // A board that cannot pulse a line has logged why; the panel simply
  // does not restart.
  void ResetFrontPanel() override { static_cast<void>(qn24_reset_front_panel()); }
  void ResetDectPrg() override { static_cast<void>(qn24_reset_dect_prg()); }
  void ResetDectApp() override { static_cast<void>(qn24_reset_dect_app()); }
};

}  // namespace VelClient
