#pragma once
// The ids and classes of the events the event core itself fires: running a
// function on the queue thread, start and stop of the core, the error list
// and the wall-clock ticks. Application events use ids below 110000.
// Thread contract: any thread (immutable once built).

#include <cstdint>
#include <functional>
#include <string>

#include "core/events/event.h"

namespace Sync {

inline constexpr std::uint32_t kDoVoidFuncEventId = 110001;
inline constexpr std::uint32_t kCoreStartedEventId = 110002;
inline constexpr std::uint32_t kCoreStoppingEventId = 110003;
inline constexpr std::uint32_t kErrorDetectedEventId = 110004;
inline constexpr std::uint32_t kErrorFixedEventId = 110005;
inline constexpr std::uint32_t kErrorNotifyEventId = 110006;
inline constexpr std::uint32_t kNewSecondEventId = 110007;
inline constexpr std::uint32_t kNewMinuteEventId = 110008;
inline constexpr std::uint32_t kNewHourEventId = 110009;
inline constexpr std::uint32_t kRedundancyControlEventId = 110011;
inline constexpr std::uint32_t kCoreFlagsEventId = 110012;

// A function to run on the queue thread.
class DoVoidFuncEvent : public Event {
 public:
  explicit DoVoidFuncEvent(std::function<void()> function)
      : Event(kDoVoidFuncEventId), function_(std::move(function)) {}

  std::function<void()> const& GetFunction() const { return function_; }

 private:
  std::function<void()> const function_;
};

// An error entered the error list.
class ErrorDetectedEvent : public Event {
 public:
  ErrorDetectedEvent(std::uint32_t code, std::wstring text)
      : Event(kErrorDetectedEventId), code_(code), text_(std::move(text)) {}
  std::uint32_t GetCode() const { return code_; }
  std::wstring const& GetText() const { return text_; }

 private:
  std::uint32_t const code_;
  std::wstring const text_;
};

// An error left the error list.
class ErrorFixedEvent : public Event {
 public:
  explicit ErrorFixedEvent(std::uint32_t code) : Event(kErrorFixedEventId), code_(code) {}
  std::uint32_t GetCode() const { return code_; }

 private:
  std::uint32_t const code_;
};

// A one-off error report; the error list is not touched.
class ErrorNotifyEvent : public Event {
 public:
  ErrorNotifyEvent(std::uint32_t code, std::wstring text)
      : Event(kErrorNotifyEventId), code_(code), text_(std::move(text)) {}
  std::uint32_t GetCode() const { return code_; }
  std::wstring const& GetText() const { return text_; }

 private:
  std::uint32_t const code_;
  std::wstring const text_;
};

// A new wall-clock second began (minute and second 0 to 59).
class NewSecondEvent : public Event {
 public:
  NewSecondEvent(std::int32_t minute, std::int32_t second)
      : Event(kNewSecondEventId), minute_(minute), second_(second) {}
  std::int32_t GetMinute() const { return minute_; }
  std::int32_t GetSecond() const { return second_; }

 private:
  std::int32_t const minute_;
  std::int32_t const second_;
};

// A new wall-clock minute began (0 to 59).
class NewMinuteEvent : public Event {
 public:
  explicit NewMinuteEvent(std::int32_t minute) : Event(kNewMinuteEventId), minute_(minute) {}
  std::int32_t GetMinute() const { return minute_; }

 private:
  std::int32_t const minute_;
};

// A new wall-clock hour began (0 to 23).
class NewHourEvent : public Event {
 public:
  explicit NewHourEvent(std::int32_t hour) : Event(kNewHourEventId), hour_(hour) {}
  std::int32_t GetHour() const { return hour_; }

 private:
  std::int32_t const hour_;
};

}  // namespace Sync
