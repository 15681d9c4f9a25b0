#pragma once
// The device's user of the panel link: it turns the line's coming up and
// going down (edges only) and every request of the panel into events on the
// application's queue, acknowledging each request before it is posted, and
// offers one send operation per kind of frame the device sends to the panel:
//
//   VelClient::FrontPanelManager manager(*link, brain.GetEventQueue());
//   ...                                      // on the queue thread:
//   std::vector<std::uint8_t> bytes;
//   screen.GetData(bytes, area);
//   manager.SendScreenUpdate(area, bytes);   // queued, acknowledged by the panel
//
// Events posted (front_panel_events.h): 22 and 23 the line's edges, 24 a
// key, 25 the panel's version, 26 GPI, 29 and 30 DECT data, 37 a DECT
// board's version, 39 tapped channels, 40 board types, 41 the panel heard
// again after the link's send queue lost frames to it (before the frame
// heard is handled). Every send does nothing while the line is down.
//
// Thread contract: the listener calls come on the link's port thread; the
// send operations any thread. Build it before the link starts and destroy
// it after the link has stopped.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/events/event_interfaces.h"
#include "panel/graphics/rectangle.h"
#include "panel/link/front_panel_proto.h"

class IDebugLog;

namespace VelClient {

class FrontPanelManager : public DotMatrix::IFrontPanelListener {
 public:
  using Message = DotMatrix::Message;

  // Registers with the link; throws the link's ErrInfo when it cannot.
  FrontPanelManager(DotMatrix::IFrontPanelProto& link, Sync::IEventListener& events);
  ~FrontPanelManager() override;
  FrontPanelManager(FrontPanelManager const&) = delete;
  FrontPanelManager& operator=(FrontPanelManager const&) = delete;

  void Connected() override;
  void Disconnected() override;
  void Received(Message const& message, unsigned length) override;

  bool IsConnected() const { return connected_.load(); }

  // One screen frame of the area `rect` widened to the 8-pixel grid, with
  // its packed bytes (the screen's GetData of the same area). Data that is
  // not exactly that area, or more than the 1024 bytes of the display, is
  // refused and logged.
  void SendScreenUpdate(DotMatrix::Graphics::Rectangle const& rect,
                        std::vector<std::uint8_t>& data);
  void SendVersionRequest();
  // The version requests of the four DECT boards.
  void SendDectVersionRequests();
  // The server connection state, once per DECT slot.
  void SendConnectionState(bool state);
  // `data` holds 32 bytes; null sends zeros.
  void SendDectByteData(Message::DectDataByteId id, std::uint8_t value, std::uint8_t const* data);
  void SendDect26MServerData(Message::SetDectByteId id, std::uint8_t first, std::uint8_t second);
  void SendDectServerData(Message::SetDectByteId id, std::uint8_t value);
  void SendGPI(std::uint64_t gpi);
  void SendGPO(std::uint64_t gpo);
  void SendTappedChannel(std::uint64_t mask);
  void SendACK(Message::Type type);

 private:
  void Queue(Message const& message, unsigned length, bool waitForAck);
  // The panel said something: event 41 when the send queue has lost frames
  // since it was last heard.
  void Heard();
  void SendBits(Message::Type type, std::uint64_t bits);
  void Post(std::shared_ptr<Sync::Event> event);
  void Log(std::wstring&& text, int level) const;

  DotMatrix::IFrontPanelProto& link_;
  Sync::IEventListener& events_;
  std::shared_ptr<IDebugLog> const log_;
  bool const verbose_;
  std::atomic<bool> connected_{false};
  // The send queue's count of lost frames when the panel was last heard.
  std::atomic<std::uint64_t> lostWhenHeard_{0};
};

}  // namespace VelClient
