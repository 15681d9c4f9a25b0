/*
 * Converts the redundancy enumerations to and from text. Four of them share EnumTexts, a table
 * indexed by the numeric value with one extra slot for unknown values; the role has just two texts
 * and is handled by hand. Writing an unknown value gives the extra text, while reading an unknown
 * text gives the fallback named in each Str2 function. The returned references point to
 * function-local statics, so they stay valid after the call.
 */
#include "core/storage/redundancy_enums.h"

#include <array>
#include <cstddef>

namespace Redundancy {

namespace {

// The texts of an enumeration's values 0 to N-1, then the text of every
// other value; built on first use, so callers in other units' start-up code
// find them ready.
template <std::size_t N>
class EnumTexts {
 public:
  // Copied into wstrings so that Text can hand out references instead of building a string per
  // call.
  explicit EnumTexts(std::array<wchar_t const*, N + 1> const& texts) {
    for (std::size_t i = 0; i <= N; ++i) texts_[i] = texts[i];
  }

  template <class E>
  std::wstring const& Text(E value) const {
    // The enumerations are unsigned, so an out-of-range value can only be too large: with N = 5,
    // value 7 falls to slot 5.
    auto const index = static_cast<std::size_t>(value);
    return texts_[index < N ? index : N];
  }

  template <class E>
  std::optional<E> Find(std::wstring const& text) const {
    // Stops before slot N, so the text for unknown values never reads back as an enumerator.
    for (std::size_t i = 0; i < N; ++i)
      if (texts_[i] == text) return static_cast<E>(i);
    return std::nullopt;
  }

 private:
  std::array<std::wstring, N + 1> texts_;
};

EnumTexts<5> const& RunningStateTexts() {
  // The order must follow the enumerators, as the position is the value. All N + 1 texts are
  // needed: a shorter list still compiles but leaves null pointers, from which no wstring may be
  // built.
  static EnumTexts<5> const texts(
      {wsos_Stopped, wsos_Selection, wsos_Standby, wsos_Active, wsos_Failure, wsos_Invalid});
  return texts;
}

EnumTexts<3> const& ServicesControlTexts() {
  static EnumTexts<3> const texts({wsco_Inactive, wsco_Standby, wsco_Active, wsco_Invalid});
  return texts;
}

EnumTexts<3> const& ModeTexts() {
  static EnumTexts<3> const texts({wsmo_Offline, wsmo_Standalone, wsmo_Redundancy, wsmo_Invalid});
  return texts;
}

EnumTexts<4> const& ConnectionStateTexts() {
  static EnumTexts<4> const texts({wscs_StateDisconnected, wscs_StateConnectSent, wscs_WaitConnect,
                                   wscs_StateConnected, wscs_Unknown});
  return texts;
}

}  // namespace

std::wstring const& ServerOpState2Str(ServerRunningState state) {
  return RunningStateTexts().Text(state);
}

ServerRunningState Str2ServerOpState(std::wstring const& text) {
  // "Invalid" is not found either, so a state written as 7 comes back as Failure.
  return RunningStateTexts().Find<ServerRunningState>(text).value_or(ServerRunningState::Failure);
}

std::wstring const& ServicesControl2Str(ServicesControl control) {
  return ServicesControlTexts().Text(control);
}

ServicesControl Str2ServicesControl(std::wstring const& text) {
  return ServicesControlTexts().Find<ServicesControl>(text).value_or(ServicesControl::Inactive);
}

std::wstring const& RedundancyRole2Str(RedundancyRole role) {
  static std::wstring const a = wsrr_A;
  static std::wstring const b = wsrr_B;
  return role == RedundancyRole::B ? b : a;
}

RedundancyRole Str2RedundancyRole(std::wstring const& text) {
  return Str2RedundancyRoleOpt(text).value_or(RedundancyRole::A);
}

// Lets a caller tell an unknown text from a real "A", which Str2RedundancyRole folds together.
std::optional<RedundancyRole> Str2RedundancyRoleOpt(std::wstring const& text) {
  if (text == wsrr_A) return RedundancyRole::A;
  if (text == wsrr_B) return RedundancyRole::B;
  return std::nullopt;
}

std::wstring const& ServerOpMode2Str(ServerRunningMode mode) { return ModeTexts().Text(mode); }

ServerRunningMode Str2ServerOpMode(std::wstring const& text) {
  return ModeTexts().Find<ServerRunningMode>(text).value_or(ServerRunningMode::Offline);
}

std::wstring const& RedundancyConnState2Str(RedundancyConnectionState state) {
  return ConnectionStateTexts().Text(state);
}

RedundancyConnectionState Str2RedundancyConnState(std::wstring const& text) {
  return ConnectionStateTexts().Find<RedundancyConnectionState>(text).value_or(
      RedundancyConnectionState::StateDisconnected);
}

}  // namespace Redundancy
