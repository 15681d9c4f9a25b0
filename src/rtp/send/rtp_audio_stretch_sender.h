#pragma once
// A sender whose outgoing stream follows a rate ratio handed to it before
// each send.
// Thread contract: SetIoRatio from any thread; the rest as IRtpAudioSender.

#include "rtp/send/rtp_audio_sender.h"

namespace Network {

class IRtpAudioStretchSender : public virtual IRtpAudioSender {
 public:
  // The ratio (input frames per output frame) and a ramp length in frames.
  // A ratio that is not a finite positive number is refused.
  virtual void SetIoRatio(double ratio, unsigned int rampFrames) = 0;
};

}  // namespace Network
