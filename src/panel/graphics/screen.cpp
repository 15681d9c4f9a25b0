/*
 * Gives the frame image its fixed size and one-bit depth.
 */
#include "panel/graphics/screen.h"

namespace VelClient {

IScreen::IScreen() {
  frame_.SetSize(kWidth, kHeight);
  frame_.SetBitDepth(1);
}

IScreen::~IScreen() = default;

}  // namespace VelClient
