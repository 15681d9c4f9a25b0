/*
 * Translates between the panel's frames and the application's events and calls. Incoming frames
 * reach Received, which first lets Heard report earlier losses, then acknowledges a request and
 * posts its payload as an event. Outgoing calls each build a zero-filled request, fill in its
 * payload and pass it with its exact length to the link's queue. connected_ gates both the
 * acknowledgements and the sends: while it is false a send is dropped, not kept for later.
 */
#include "panel/manager/front_panel_manager.h"

#include <cstring>
#include <utility>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "panel/manager/front_panel_events.h"

namespace VelClient {

namespace {

using DotMatrix::Message;
using Type = Message::Type;

constexpr wchar_t kManagerLogPrefix[] = L"FrontPanelManager: ";
constexpr unsigned kDectSlots = 4;

Message Request(Type type) {
  Message message;
  message.SetHeader(Message::kRequest, type);
  return message;
}

// The record type is taken from what the event's GetData returns, stripped of const and reference,
// so an event and its payload cannot disagree. PayloadAs copies the whole record without looking
// at the frame's length.
template <class Event>
std::shared_ptr<Sync::Event> MakeEvent(Message const& message) {
  return std::make_shared<Event>(
      message.PayloadAs<std::remove_cvref_t<decltype(std::declval<Event>().GetData())>>());
}

}  // namespace

FrontPanelManager::FrontPanelManager(DotMatrix::IFrontPanelProto& link,
                                     Sync::IEventListener& events)
    : link_(link),
      events_(events),
      log_(Environment()->DebugLog()),
      verbose_(log_ != nullptr && log_->IsLogEnabled(L"FrontPanelManager")) {
  // Without the registration no frame would arrive, so construction fails. The destructor does not
  // run after this throw, so nothing tries to remove a listener that was not added.
  ErrInfo const err = link_.AddListener(this);
  if (!err.IsOk()) throw err;
}

// A destructor must not throw, so a failed removal is at most logged, unlike the failed
// registration in the constructor.
FrontPanelManager::~FrontPanelManager() {
  ErrInfo const err = link_.RemoveListener(this);
  if (err.IsOk()) return;
  err.Silent();
  if (verbose_) Log(err.GetErrorText(), 0);
}

void FrontPanelManager::Connected() {
  // The exchange returns the old state, so repeated calls post one event per change, even when two
  // threads call at once.
  if (connected_.exchange(true)) return;
  Post(std::make_shared<FrontPanelConnectedEvent>());
  if (verbose_) Log(L"connected to device", 1);
}

void FrontPanelManager::Disconnected() {
  if (!connected_.exchange(false)) return;
  Post(std::make_shared<FrontPanelDisconnectedEvent>());
  if (verbose_) Log(L"disconnected from device", 1);
}

void FrontPanelManager::Received(Message const& message, unsigned) {
  Heard();
  std::uint8_t const type = message.TypeByte();
  // An acknowledgement carries nothing to post; it has already served Heard as a sign of life.
  if (!message.IsRequest()) {
    if (verbose_) Log(wstring_format(L"Received ACK %u", type), 1);
    return;
  }
  if (verbose_) Log(wstring_format(L"Received REQUEST %u", type), 1);
  // Acknowledged before anything is made of it, whatever its type.
  if (connected_) {
    Message ack;
    ack.SetHeader(Message::kAck, type);
    // Two bytes, kind and type, with no payload. It does not wait, since an acknowledgement is not
    // itself acknowledged.
    link_.AddMessage(ack, 2, false);
  }
  switch (static_cast<Type>(type)) {
    case Type::Button:
      return Post(MakeEvent<FrontPanelButtonEvent>(message));
    case Type::DectClient:
      return Post(MakeEvent<FrontPanelDectClientEvent>(message));
    case Type::Version:
      // The first payload byte says who answers: 0 is the panel itself, anything else a DECT
      // board, matching the ids that the two version requests send.
      if (message.Payload()[0] != 0) return Post(MakeEvent<FrontPanelDectVersionEvent>(message));
      return Post(MakeEvent<FrontPanelVersionEvent>(message));
    case Type::Dect26MClient:
      return Post(MakeEvent<FrontPanelDect26MClientEvent>(message));
    case Type::Gpi:
      return Post(MakeEvent<FrontPanelGpiEvent>(message));
    case Type::TappedChannel:
      return Post(MakeEvent<FrontPanelTappedChannelEvent>(message));
    case Type::BoardTypes:
      return Post(MakeEvent<FrontPanelBoardTypesEvent>(message));
    default:
      break;
  }
  // These types are acknowledged like the others but carry no event, and are kept out of the
  // unknown-message log.
  if (type == 4 || type == 10 || type == 12 || type == 20) return;
  if (verbose_) Log(wstring_format(L"Unknown message %u", type), 1);
}

void FrontPanelManager::SendScreenUpdate(DotMatrix::Graphics::Rectangle const& rect,
                                         std::vector<std::uint8_t>& data) {
  if (!connected_) return;
  DotMatrix::Graphics::Rectangle const area = rect.GetRoundRect();
  // A frame whose data is not its rectangle's would make the panel read the
  // following frames from the wrong place; the line has no resync.
  std::int64_t const expected = std::int64_t{area.width} * (area.height / 8);
  // One byte covers eight pixel rows, so 128x64 needs 128 * 8 = 1024 bytes, exactly the maximum.
  // The product is formed in 64 bits because it is computed before the sides are range-checked.
  // Width and height must fit the single bytes they travel in.
  if (data.size() > Message::kMaxScreenData || area.width < 0 || area.width > 255 ||
      area.height < 0 || area.height > 255 || static_cast<std::int64_t>(data.size()) != expected) {
    Log(wstring_format(L"screen update refused: %u bytes for %dx%d at %d,%d",
                       static_cast<unsigned>(data.size()), area.width, area.height, area.x, area.y),
        0);
    return;
  }
  Message message = Request(Type::ScreenUpdate);
  std::uint8_t* payload = message.Payload();
  payload[0] = 0;
  payload[1] = static_cast<std::uint8_t>(area.x);
  payload[2] = static_cast<std::uint8_t>(area.y);
  payload[3] = static_cast<std::uint8_t>(area.width);
  payload[4] = static_cast<std::uint8_t>(area.height);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!data.empty()) std::memcpy(payload + 5, data.data(), data.size());
  // The 7 is two header bytes and five for the leading zero and the rectangle; with 1024 data
  // bytes the frame is 1031 long, which is kMaxLength.
  Queue(message, static_cast<unsigned>(data.size()) + 7, true);
}

void FrontPanelManager::SendVersionRequest() {
  if (!connected_) return;
  Message message = Request(Type::Version);
  message.Payload()[0] = 0;
  Queue(message, 3, true);
}

void FrontPanelManager::SendDectVersionRequests() {
  if (!connected_) return;
  for (unsigned slot = 1; slot <= kDectSlots; ++slot) {
    Message message = Request(Type::Version);
    // Slots 1 to 4 become ids 0x11 to 0x14, so none collides with id 0, the panel's own.
    auto const id = static_cast<std::uint8_t>(0x10 | slot);
    message.Payload()[0] = id;
    if (log_ != nullptr)
      log_->LogRecord(wstring_format(L"DECT _INFO sent: [%u] id: %u", slot, unsigned{id}));
    Queue(message, 3, true);
  }
}

void FrontPanelManager::SendConnectionState(bool state) {
  if (!connected_) return;
  for (unsigned slot = 1; slot <= kDectSlots; ++slot) {
    Message message = Request(Type::ConnectionState);
    message.Payload()[0] = 1;
    // The slot goes in the high four bits and the state in the lowest: slot 2 connected gives
    // 0x21, slot 4 disconnected gives 0x40.
    message.Payload()[1] = static_cast<std::uint8_t>(slot << 4 | (state ? 1u : 0u));
    if (log_ != nullptr)
      log_->LogRecord(wstring_format(L"CONN STATE sent: [%u] byte_id: %u state: %u", slot, 1u,
                                     state ? 1u : 0u));
    Queue(message, 4, true);
  }
}

void FrontPanelManager::SendDectByteData(Message::DectDataByteId id, std::uint8_t value,
                                         std::uint8_t const* data) {
  if (!connected_) return;
  Message::DectByteData record{};
  record.id = id;
  record.value = value;
  // A null pointer sends zeros, from the record's initialisation; otherwise the caller must supply
  // as many bytes as record.data holds.
  if (data != nullptr) std::memcpy(record.data, data, sizeof(record.data));
  Message message = Request(Type::DectByte);
  message.SetPayload(record);
  Queue(message, 2 + sizeof(record), true);
}

void FrontPanelManager::SendDect26MServerData(Message::SetDectByteId id, std::uint8_t first,
                                              std::uint8_t second) {
  if (!connected_) return;
  Message message = Request(Type::Dect26MServer);
  std::uint8_t* payload = message.Payload();
  payload[0] = static_cast<std::uint8_t>(id);
  payload[1] = first;
  payload[2] = second;
  payload[3] = 0;
  Queue(message, 6, true);
}

void FrontPanelManager::SendDectServerData(Message::SetDectByteId id, std::uint8_t value) {
  if (!connected_) return;
  Message message = Request(Type::DectServer);
  message.Payload()[0] = static_cast<std::uint8_t>(id);
  message.Payload()[1] = value;
  Queue(message, 4, true);
}

void FrontPanelManager::SendGPI(std::uint64_t gpi) { SendBits(Type::Gpi, gpi); }

void FrontPanelManager::SendGPO(std::uint64_t gpo) { SendBits(Type::Gpo, gpo); }

void FrontPanelManager::SendBits(Type type, std::uint64_t bits) {
  if (!connected_) return;
  Message message = Request(type);
  // Each input or output takes a whole byte: bits 0101 go out as 1, 0, 1, 0, lowest bit first.
  // Bits above the fourth are not sent.
  for (unsigned k = 0; k < 4; ++k) message.Payload()[k] = static_cast<std::uint8_t>(bits >> k & 1);
  Queue(message, 6, true);
}

void FrontPanelManager::SendTappedChannel(std::uint64_t mask) {
  if (!connected_) return;
  Message message = Request(Type::TappedChannel);
  // Shifting writes the lowest byte first whatever the machine's byte order: 0x0102 gives 2, then
  // 1, then six zeros.
  for (unsigned k = 0; k < 8; ++k) message.Payload()[k] = static_cast<std::uint8_t>(mask >> 8 * k);
  Queue(message, 10, true);
}

void FrontPanelManager::SendACK(Type type) {
  if (!connected_) return;
  Message message;
  message.SetHeader(Message::kAck, type);
  Queue(message, 2, false);
}

void FrontPanelManager::Queue(Message const& message, unsigned length, bool waitForAck) {
  link_.AddMessage(message, length, waitForAck);
}

void FrontPanelManager::Heard() {
  // Frames the queue gave up on may or may not have reached the panel, and
  // those it cleared never went: once the panel answers again, what it
  // shows has to be sent anew, or it would show a stale screen for good.
  std::uint64_t const lost = link_.Queue().GetDroppedCount();
  // Storing the new total while comparing the old one reports each loss once: a rise from 2 to 5
  // posts a single event, and the next frame heard posts none unless more were lost.
  if (lostWhenHeard_.exchange(lost) == lost) return;
  if (verbose_) Log(L"heard again after lost frames", 1);
  Post(std::make_shared<FrontPanelFramesLostEvent>());
}

void FrontPanelManager::Post(std::shared_ptr<Sync::Event> event) { events_.OnEvent(event); }

void FrontPanelManager::Log(std::wstring&& text, int level) const {
  if (log_ != nullptr) log_->LogRecord(kManagerLogPrefix + text, level);
}

}  // namespace VelClient
