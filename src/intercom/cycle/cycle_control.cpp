/*
 * Two table-driven machines work out the connection state and dialog mode that follow a key press;
 * applying the result is left to the caller. Each first checks that the mode has a cycle at all,
 * then scans its step table for the row that fits the current pair. When no row fits, the two-key
 * step hands back the current pair, while the one-key step logs a record and returns nothing. The
 * tables are constant and no state is kept between calls, so a result depends on the arguments
 * alone.
 */
#include "intercom/cycle/cycle_control.h"

#include <string>

#include "base/core/environment.h"

namespace VelmoraCommon {

namespace {

using S = IntercomConnectionState;
using M = IntercomOperationMode;
using DM = IntercomDialogMode;
using Key = IntercomStatePrimitiveEvent;

constexpr S O = S::Off;
constexpr S L = S::Listen;
constexpr S Sp = S::Speak;
constexpr S D = S::Dialog;
constexpr S T = S::Tap;
constexpr DM LD = DM::ListeningDialog;
constexpr DM TD = DM::TappingDialog;
constexpr Key kListen = Key::ListenEvent;
constexpr Key kSpeak = Key::SpeakEvent;
// As a source: any dialog mode. As a target: keep the current one.
constexpr std::optional<DM> kAny;

// The dialog mode counts only when the row names one. A row from D with TD fits a tapping Dialog
// but not a listening one, while a row from D with kAny fits both.
bool Matches(CycleStatePair current, S from, std::optional<DM> fromMode) {
  return current.state == from && (!fromMode || current.dialogMode == *fromMode);
}

// Two keys: where each key leads from each state of a mode's cycle.
struct KeyStep {
  M mode;
  Key key;
  S from;
  // Set only where the two dialog modes of one state lead to different places, as for D in
  // ListenTapDialog; such rows come in pairs, so that neither mode is left without a step.
  std::optional<DM> fromMode;
  S to;
  // A plain value, unlike the target mode of a BeltStep, so a key step sets the dialog mode even
  // when it does not lead to Dialog: in ListenTapDialog, the listen key takes T with TD to L with
  // LD.
  DM toMode;
};

// Must name each mode that has rows in kKeySteps: CycleControlStep gives up on a mode missing here
// before it looks at the rows.
constexpr M kTwoKeyModes[] = {
    M::ListenTap,
    M::ListenDialog,
    M::ListenTapDialog,
    M::OffListenDialog,
    M::OffTapDialog,
    M::OffListen,
    M::OffSpeak,
    M::OffDialog,
    M::OffTap,
    M::IndependentDialog,
    M::IndependentTapDialog,
};

// At most one row fits a given mode, key and pair, so the order of rows carries no meaning; a new
// row must keep it so, because the first match wins. Traced for OffTapDialog from O: listen gives
// L, listen again T with TD, speak then D with TD, and speak once more returns to T with TD.
constexpr KeyStep kKeySteps[] = {
    {M::ListenTap, kListen, L, kAny, T, LD},
    {M::ListenTap, kListen, T, kAny, L, LD},

    {M::ListenDialog, kSpeak, L, kAny, D, LD},
    {M::ListenDialog, kSpeak, D, kAny, L, LD},

    {M::ListenTapDialog, kListen, L, kAny, T, TD},
    {M::ListenTapDialog, kListen, T, kAny, L, LD},
    {M::ListenTapDialog, kListen, D, LD, D, TD},
    {M::ListenTapDialog, kListen, D, TD, D, LD},
    {M::ListenTapDialog, kSpeak, L, kAny, D, LD},
    {M::ListenTapDialog, kSpeak, T, kAny, D, TD},
    {M::ListenTapDialog, kSpeak, D, LD, L, LD},
    {M::ListenTapDialog, kSpeak, D, TD, T, TD},

    {M::OffListenDialog, kListen, O, kAny, L, LD},
    {M::OffListenDialog, kListen, L, kAny, O, LD},
    {M::OffListenDialog, kListen, D, kAny, O, LD},
    {M::OffListenDialog, kSpeak, O, kAny, D, LD},
    {M::OffListenDialog, kSpeak, L, kAny, D, LD},
    {M::OffListenDialog, kSpeak, D, kAny, L, LD},

    {M::OffTapDialog, kListen, O, kAny, L, LD},
    {M::OffTapDialog, kListen, L, kAny, T, TD},
    {M::OffTapDialog, kListen, T, kAny, O, LD},
    {M::OffTapDialog, kListen, D, LD, D, TD},
    {M::OffTapDialog, kListen, D, TD, O, LD},
    {M::OffTapDialog, kSpeak, O, kAny, D, LD},
    {M::OffTapDialog, kSpeak, L, kAny, D, LD},
    {M::OffTapDialog, kSpeak, T, kAny, D, TD},
    {M::OffTapDialog, kSpeak, D, LD, L, LD},
    {M::OffTapDialog, kSpeak, D, TD, T, TD},

    {M::OffListen, kListen, O, kAny, L, LD},
    {M::OffListen, kListen, L, kAny, O, LD},

    {M::OffSpeak, kSpeak, O, kAny, Sp, LD},
    {M::OffSpeak, kSpeak, Sp, kAny, O, LD},

    {M::OffDialog, kListen, O, kAny, D, LD},
    {M::OffDialog, kListen, D, kAny, O, LD},
    {M::OffDialog, kSpeak, O, kAny, D, LD},
    {M::OffDialog, kSpeak, D, kAny, O, LD},

    {M::OffTap, kListen, O, kAny, T, LD},
    {M::OffTap, kListen, T, kAny, O, LD},

    {M::IndependentDialog, kListen, O, kAny, L, LD},
    {M::IndependentDialog, kListen, L, kAny, O, LD},
    {M::IndependentDialog, kListen, Sp, kAny, D, LD},
    {M::IndependentDialog, kListen, D, kAny, Sp, LD},
    {M::IndependentDialog, kSpeak, O, kAny, Sp, LD},
    {M::IndependentDialog, kSpeak, L, kAny, D, LD},
    {M::IndependentDialog, kSpeak, Sp, kAny, O, LD},
    {M::IndependentDialog, kSpeak, D, kAny, L, LD},

    {M::IndependentTapDialog, kListen, O, kAny, L, LD},
    {M::IndependentTapDialog, kListen, L, kAny, T, TD},
    {M::IndependentTapDialog, kListen, Sp, kAny, D, LD},
    {M::IndependentTapDialog, kListen, T, kAny, O, LD},
    {M::IndependentTapDialog, kListen, D, LD, D, TD},
    {M::IndependentTapDialog, kListen, D, TD, Sp, LD},
    {M::IndependentTapDialog, kSpeak, O, kAny, Sp, TD},
    {M::IndependentTapDialog, kSpeak, L, kAny, D, LD},
    {M::IndependentTapDialog, kSpeak, Sp, kAny, O, LD},
    {M::IndependentTapDialog, kSpeak, T, kAny, D, TD},
    {M::IndependentTapDialog, kSpeak, D, LD, L, LD},
    {M::IndependentTapDialog, kSpeak, D, TD, T, TD},
};

// Tells a mode without a cycle from a cycle that merely lacks a step for this key. The first must
// yield nothing, the second the current pair, and a failed table scan alone could not tell them
// apart.
bool HasTwoKeyCycle(M mode) {
  for (M m : kTwoKeyModes) {
    if (m == mode) return true;
  }
  return false;
}

// One key: the next pair of each state of a mode's cycle.
struct BeltStep {
  M mode;
  S from;
  std::optional<DM> fromMode;
  S to;
  // Empty keeps the dialog mode the connection already has. Rows that enter D always name one,
  // because the mode decides which step comes next.
  std::optional<DM> toMode;
};

// The rows of each mode close into a ring, so repeated presses return to the start. OffTapDialog
// runs O, L, T, D with TD, D with LD, and O again; entering D with LD instead would skip the
// tapping step. IndependentTapDialog passes the two Dialog steps the other way round, LD before
// TD.
constexpr BeltStep kBeltSteps[] = {
    {M::ListenTap, L, kAny, T, kAny},
    {M::ListenTap, T, kAny, L, kAny},

    {M::ListenDialog, L, kAny, D, LD},
    {M::ListenDialog, D, kAny, L, kAny},

    {M::ListenTapDialog, L, kAny, T, kAny},
    {M::ListenTapDialog, T, kAny, D, TD},
    {M::ListenTapDialog, D, TD, D, LD},
    {M::ListenTapDialog, D, LD, L, kAny},

    {M::OffListenDialog, O, kAny, L, kAny},
    {M::OffListenDialog, L, kAny, D, LD},
    {M::OffListenDialog, D, kAny, O, kAny},

    {M::OffTapDialog, O, kAny, L, kAny},
    {M::OffTapDialog, L, kAny, T, kAny},
    {M::OffTapDialog, T, kAny, D, TD},
    {M::OffTapDialog, D, TD, D, LD},
    {M::OffTapDialog, D, LD, O, kAny},

    {M::OffListen, O, kAny, L, kAny},
    {M::OffListen, L, kAny, O, kAny},

    {M::OffSpeak, O, kAny, Sp, kAny},
    {M::OffSpeak, Sp, kAny, O, kAny},

    {M::OffDialog, O, kAny, D, LD},
    {M::OffDialog, D, kAny, O, kAny},

    {M::OffTap, O, kAny, T, kAny},
    {M::OffTap, T, kAny, O, kAny},

    {M::IndependentDialog, O, kAny, L, kAny},
    {M::IndependentDialog, L, kAny, Sp, kAny},
    {M::IndependentDialog, Sp, kAny, D, LD},
    {M::IndependentDialog, D, kAny, O, kAny},

    {M::IndependentTapDialog, O, kAny, L, kAny},
    {M::IndependentTapDialog, L, kAny, T, kAny},
    {M::IndependentTapDialog, T, kAny, Sp, kAny},
    {M::IndependentTapDialog, Sp, kAny, D, LD},
    {M::IndependentTapDialog, D, LD, D, TD},
    {M::IndependentTapDialog, D, TD, O, kAny},
};

// The resolver of each beltpack cycle with the place its consistency check
// names; the record texts stay fixed so that log readers keep matching them.
struct Resolver {
  M mode;
  const wchar_t* name;
  // Goes into the record as fixed text and does not follow the position of code here.
  int line;
};

// Doubles as the list of modes that have a beltpack cycle: a mode without an entry is turned down
// silently, before any step is tried or logged.
constexpr Resolver kResolvers[] = {
    {M::ListenTap, L"ResolveListenTap", 29},
    {M::ListenDialog, L"ResolveListenDialog", 45},
    {M::ListenTapDialog, L"ResolveListenTapDialog", 72},
    {M::OffListenDialog, L"ResolveOffListenDialog", 91},
    {M::OffTapDialog, L"ResolveOffTapDialog", 120},
    {M::OffListen, L"ResolveOffListen", 136},
    {M::OffSpeak, L"ResolveOffSpeak", 152},
    {M::OffDialog, L"ResolveOffDialog", 168},
    {M::OffTap, L"ResolveOffTap", 184},
    {M::IndependentDialog, L"ResolveIndependentDialog", 206},
    {M::IndependentTapDialog, L"ResolveIndependentTapDialog", 238},
};

void LogStateOutsideCycle(const Resolver& resolver) {
  std::wstring text = L"ASSERT(!L\"Invalid connection state\") Method=";
  text += resolver.name;
  text += L" File='velmora_common/src/intercom/BeltpackCycleStateControlMode.cpp' Line=";
  text += std::to_wstring(resolver.line);
  // Without a process log the record is dropped, and the step still returns nothing.
  if (auto log = ProcessDebugLog()) log->LogRecord(std::move(text), 0);
}

}  // namespace

std::optional<CycleStatePair> CycleControlStep(IntercomOperationMode mode, CycleStatePair current,
                                               IntercomStatePrimitiveEvent event) {
  if (!HasTwoKeyCycle(mode)) return std::nullopt;
  // Another event would match no row and come back as the current pair, which would make the
  // caller run its setters for a press that never happened.
  if (event != kListen && event != kSpeak) return std::nullopt;
  for (const KeyStep& step : kKeySteps) {
    if (step.mode == mode && step.key == event && Matches(current, step.from, step.fromMode)) {
      return CycleStatePair{step.to, step.toMode};
    }
  }
  // For example, the speak key has no rows in OffListen, so L with LD comes back unchanged.
  return current;
}

std::optional<CycleStatePair> BeltpackCycleControlStep(IntercomOperationMode mode,
                                                       CycleStatePair current) {
  const Resolver* resolver = nullptr;
  for (const Resolver& r : kResolvers) {
    if (r.mode == mode) resolver = &r;
  }
  if (resolver == nullptr) return std::nullopt;
  for (const BeltStep& step : kBeltSteps) {
    if (step.mode != mode || !Matches(current, step.from, step.fromMode)) continue;
    // In ListenTap, L with TD becomes T with TD, since that row names no target mode.
    const CycleStatePair next{step.to, step.toMode.value_or(current.dialogMode)};
    if (next == current) return std::nullopt;
    return next;
  }
  // Reached only when the mode has a cycle but the current state is no part of it, such as Sp in
  // ListenTap.
  LogStateOutsideCycle(*resolver);
  return std::nullopt;
}

}  // namespace VelmoraCommon
