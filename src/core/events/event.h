#pragma once
// Events: small typed records that carry work to the event-queue thread.
// Any thread creates one (always as a shared object) and fires it; from then
// on it is read-only. Handlers receive `const Sync::Event&` and downcast it
// by reference to the class they expect, so a mismatch raises std::bad_cast.
//
//   using ButtonEvent = Sync::EventData<24, ButtonData>;
//   brain.FireAsyncEvent(std::make_shared<ButtonEvent>(data));
//   ...
//   auto const& button = dynamic_cast<ButtonEvent const&>(event).GetData();
//
// Thread contract: any thread (immutable once built).

#include <cstdint>
#include <utility>

namespace Sync {

class Event {
 public:
  explicit Event(std::uint32_t id) : id_(id) {}
  virtual ~Event() = default;
  Event(Event const&) = delete;
  Event& operator=(Event const&) = delete;

  std::uint32_t GetEventId() const { return id_; }

 private:
  std::uint32_t const id_;
};

// An event with the fixed id N and no payload.
template <std::uint32_t N>
class EventBase : public Event {
 public:
  static constexpr std::uint32_t kEventId = N;
  EventBase() : Event(N) {}
};

// An event with the fixed id N carrying a copy of one record.
template <std::uint32_t N, class T>
class EventData : public EventBase<N> {
 public:
  explicit EventData(T const& data) : data_(data) {}
  explicit EventData(T&& data) : data_(std::move(data)) {}

  T const& GetData() const { return data_; }

 private:
  T const data_;
};

}  // namespace Sync
