#pragma once
// Whether sending a message should also signal the device's state: true in
// a new message, cleared by a sender that reports the state itself. Never
// travels on the wire.
// Thread contract: as the message that carries it.

namespace Network::Velmora {

class QnxxDeviceStateNotify {
 public:
  void ShouldNotSignalQnxxDeviceState() { signalQnxxDeviceState_ = false; }
  bool DoesSignalQnxxDeviceState() const { return signalQnxxDeviceState_; }

 private:
  bool signalQnxxDeviceState_ = true;
};

}  // namespace Network::Velmora
