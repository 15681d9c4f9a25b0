/*
 * Ties the device's events and stored records to the pages on the panel. The constructor registers
 * handlers and store subscriptions, and the core-started event then builds the pages and the stack
 * that keys and redraws go through. Pages draw into the one shared screen; UpdateScreenArea clips,
 * packs and sends what changed. The screen saver is driven indirectly: handlers write a state
 * number and inputs into screenSaver_, and ScreenSaverStateMachine acts on them at the next
 * second. Incoming DECT events either change the stored device state or are passed on through the
 * manager, which may be null.
 */
#include "panel/gui/gui_controller.h"

#include <utility>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "core/brain/base_brain.h"
#include "core/events/framework_events.h"
#include "core/storage/operation_info.h"
#include "device/records/device_values.h"
#include "intercom/settings/storage_types.h"
#include "panel/manager/front_panel_events.h"
#include "panel/manager/front_panel_manager.h"
#include "panel/windows/dect_unit_reg_list_window.h"
#include "panel/windows/screen_saver_window.h"
#include "panel/windows/signal_level_window.h"

namespace VelClient {

namespace {

using Velmora::Core::DeviceType;

// The record of a notification's first change, when both its old and new
// values are there and of the type.
template <class V>
std::pair<typename V::ConstPtr, typename V::ConstPtr> OldAndNew(
    std::vector<Storage::NotifyStruct> const& changes) {
  // Both pointers come back set or both null, so callers need to test only the first. A change
  // without a usable old value is therefore ignored.
  if (changes.empty()) return {};
  auto before = V::Cast(changes.front().oldValue);
  auto after = V::Cast(changes.front().newValue);
  if (!before || !after) return {};
  return {std::move(before), std::move(after)};
}

// Eight one-byte characters, each widened, zeros kept.
std::wstring VersionText(DotMatrix::Message::VersionAnswerData const& answer) {
  std::wstring text;
  for (std::uint8_t character : answer.version) text.push_back(static_cast<wchar_t>(character));
  return text;
}

constexpr unsigned kInputBits = 64;

// The record of one of the DECT byte events: they carry the same record but
// each id is a class of its own, so the event is cast to its own class.
template <class... Events>
DotMatrix::Message::DectByteData const* DectByteRecordOf(Sync::Event const& event) {
  DotMatrix::Message::DectByteData const* found = nullptr;
  // The fold tries the event classes in order and stops at the first whose id matches. The id test
  // must stand before the cast, which is valid only for the event's own class; the comparison with
  // null just turns the assignment into a condition. With no match the result stays null.
  static_cast<void>(((event.GetEventId() == Events::kEventId &&
                      (found = &static_cast<Events const&>(event).GetData()) != nullptr) ||
                     ...));
  return found;
}

}  // namespace

GuiController::GuiController(IDeviceBrain& brain, FrontPanelManager* manager,
                             IAudioManagerView& audio, WindowMakers makers)
    : Core::BaseController(static_cast<unsigned int>(ControllerId::Gui)),
      brain_(brain),
      manager_(manager),
      audio_(audio),
      makers_(std::move(makers)),
      log_(Environment()->DebugLog()) {
  Core::BaseBrain& core = brain_.GetCore();
  // Pages are made only once the core has started; until then the stack is empty, and the handlers
  // that need a page return early or draw none.
  core.AddEventHandler(Sync::kCoreStartedEventId, [this](Sync::Event const&) {
    ErrInfo const done = OnInit();
    static_cast<void>(done);
  });
  // Must be read before HasPanel() is asked below: the member starts as QN24, so a QN27 would pass
  // for a device with a panel and get the screen saver's timer.
  gatewayType_ = brain_.GetGatewayDevType();
  ReadScreenSaverSettings();
  core.AddEventHandler(FrontPanelConnectedEvent::kEventId,
                       [this](Sync::Event const&) { OnFrontPanelConnect(); });
  core.AddEventHandler(FrontPanelButtonEvent::kEventId,
                       [this](Sync::Event const& event) { OnFrontPanelBtnAction(event); });
  core.AddEventHandler(FrontPanelFramesLostEvent::kEventId,
                       [this](Sync::Event const&) { OnFrontPanelFramesLost(); });
  core.AddEventHandler(FrontPanelVersionEvent::kEventId,
                       [this](Sync::Event const& event) { OnFrontPanelVersionReceived(event); });
  core.AddEventHandler(FrontPanelDectVersionEvent::kEventId,
                       [this](Sync::Event const& event) { OnDECTVersionReceived(event); });
  core.AddEventHandler(FrontPanelDect26MClientEvent::kEventId,
                       [this](Sync::Event const& event) { OnDectStateChanged(event); });
  core.AddEventHandler(DectUnitUnregistrationEvent::kEventId,
                       [this](Sync::Event const& event) { RelayDectByteData(event); });
  auto const& store = core.GetDirectStorage();
  // The callbacks capture this, so each subscription id is kept for the destructor to cancel; one
  // left behind would call into a destroyed controller.
  subscriptions_.push_back(
      store->SubscribeValueChangedByKey(IDeviceBrain::GetDeviceStateStorageKey(),
                                        [this](std::vector<Storage::NotifyStruct> const& changes) {
                                          OnDeviceStateChanged(changes);
                                        }));
  subscriptions_.push_back(store->SubscribeValueChangedByKey(
      IDeviceBrain::GetDeviceDataStorageKey(),
      [this](std::vector<Storage::NotifyStruct> const& changes) { OnDeviceDataChanged(changes); }));
  subscriptions_.push_back(
      store->SubscribeValueChangedByKey(IDeviceBrain::GetConnectionStateStorageKey(),
                                        [this](std::vector<Storage::NotifyStruct> const& changes) {
                                          OnConnectionStateChanged(changes);
                                        }));
  core.AddEventHandler(DectPartnerInfoChangedEvent::kEventId,
                       [this](Sync::Event const& event) { OnDectPartnerInfoChanged(event); });
  // These ids share one handler with the unregistration event above. An id added here must also be
  // added to the list in RelayDectByteData, or its event is dropped there.
  for (unsigned id : {DectAbonentOwnNameEvent::kEventId, DectAbonentRoamingParamEvent::kEventId,
                      DectRegistrationModeEvent::kEventId, DectRegistrationCtrlEvent::kEventId,
                      DectAudioPresenceEvent::kEventId})
    core.AddEventHandler(id, [this](Sync::Event const& event) { RelayDectByteData(event); });
  if (HasPanel())
    core.AddEventHandler(Sync::kNewSecondEventId,
                         [this](Sync::Event const&) { ScreenSaverStateMachine(); });
}

GuiController::~GuiController() {
  // The core drops the event handlers before it deletes its controllers;
  // the store's subscriptions go here.
  auto const& store = brain_.GetCore().GetDirectStorage();
  if (store)
    for (unsigned int subscription : subscriptions_) store->UnsubscribeValueChanged(subscription);
}

// Every gateway type but QN27 counts as having a panel.
bool GuiController::HasPanel() const { return gatewayType_ != DeviceType::QN27; }

void GuiController::Log(std::wstring const& text, int level) const {
  if (log_) log_->LogRecord(kLogPrefix + text, level);
}

// Fills the machine's inputs without touching its state, which starts at 1 and picks them up on
// the first steps. A missing record leaves the defaults: saver off, device disabled, 180 seconds.
void GuiController::ReadScreenSaverSettings() {
  auto const& store = brain_.GetCore().GetDirectStorage();
  if (auto const data =
          DeviceDataValue::Cast(store->GetAnyTypeValue(IDeviceBrain::GetDeviceDataStorageKey()))) {
    screenSaver_.useScreenSaver = data->ScreensaverConfig.UseScreensaver;
    screenSaver_.onTimeS = data->ScreensaverConfig.ScreensaverOnTimeS;
    screenSaver_.text = data->ScreensaverConfig.ScreensaverText;
  }
  if (auto const state =
          DeviceStateValue::Cast(store->GetAnyTypeValue(IDeviceBrain::GetDeviceStateStorageKey())))
    screenSaver_.deviceEnabled = state->Enabled;
}

ErrInfo GuiController::OnInit() {
  ErrInfo err(__func__, __FILE__, __LINE__);
  // Without a panel both DECT resets are done here and no page is made, so the stack stays empty
  // for the controller's life.
  if (!HasPanel()) {
    audio_.ResetDectPrg();
    audio_.ResetDectApp();
    return err;
  }
  for (WindowID id : kWindowOrder) {
    auto const maker = makers_.find(id);
    if (maker == makers_.end()) continue;
    windows_[id] = maker->second(*this);
  }
  // Pushed directly and not through OpenWindow, which would call Show() and draw before the panel
  // is ready.
  if (IWindow* const main = FindWindow(WindowID::Main)) stack_.push_back(main);
  // The panel starts again; its line's opening (event 22) draws the page.
  audio_.ResetFrontPanel();
  // The line may have opened before the core started, its event handled
  // while there was no page yet; the panel would stay dark until some page
  // redrew itself.
  if (manager_ != nullptr && manager_->IsConnected()) OnFrontPanelConnect();
  return err;
}

IWindow* GuiController::FindWindow(WindowID id) const {
  auto const found = windows_.find(id);
  return found != windows_.end() ? found->second.get() : nullptr;
}

IWindow* GuiController::GetActiveWindow() const {
  if (!HasPanel() || stack_.empty()) return nullptr;
  return stack_.back();
}

// Only the top of the stack is compared, so a page lying further down can be opened again and is
// then on the stack twice; each CloseWindow takes off one entry.
ErrInfo GuiController::OpenWindow(WindowID id) {
  ErrInfo err(__func__, __FILE__, __LINE__);
  IWindow* const window = FindWindow(id);
  if (window == nullptr) return err.StrError(L"No such window");
  if (!stack_.empty() && stack_.back() == window) return err.StrError(L"Window is already open");
  if (!stack_.empty()) stack_.back()->Hide();
  // Pushed before Show(), so that GetActiveWindow() already names the new page while it draws
  // itself.
  stack_.push_back(window);
  window->Show();
  return err;
}

ErrInfo GuiController::CloseWindow() {
  ErrInfo err(__func__, __FILE__, __LINE__);
  if (stack_.empty()) return err.StrError(L"No active windows present");
  stack_.back()->Hide();
  // Popped before the page beneath is shown, for the same reason as in OpenWindow. The last page
  // can be closed too; keys are then ignored until another page is opened.
  stack_.pop_back();
  if (!stack_.empty()) stack_.back()->Show();
  return err;
}

void GuiController::ClearScreen() {
  if (!HasPanel()) return;
  screen_.Clear();
  UpdateScreenArea(screen_.screenRect);
}

void GuiController::UpdateScreenArea(DotMatrix::Graphics::Rectangle const& area) {
  if (!HasPanel() || manager_ == nullptr) return;
  DotMatrix::Graphics::Rectangle const clipped = screen_.ClipToScreen(area);
  // Empty() wants both sides 0, which is enough here because the clip gives all zeros when nothing
  // overlaps.
  if (clipped.Empty()) return;
  std::vector<std::uint8_t> bytes;
  // GetData widens the area to the 8-pixel grid while the manager is given the unrounded one. An
  // area {3, 5, 10, 4} is packed as columns 0 to 15 and rows 0 to 15: two pages of 16 bytes, 32 in
  // all. The screen's sides are multiples of 8, so rounding a clipped area cannot pass its edge.
  screen_.GetData(bytes, clipped);
  manager_->SendScreenUpdate(clipped, bytes);
}

void GuiController::Bring(WindowID id) {
  IWindow* const window = FindWindow(id);
  if (window == nullptr) return;
  // OpenWindow refuses the page already on top, so that one is shown again directly to redraw it
  // with its new data.
  if (GetActiveWindow() == window) {
    window->Show();
    return;
  }
  static_cast<void>(OpenWindow(id));
}

void GuiController::SetActiveAbonent(unsigned int channel, int mode) {
  if (!HasPanel() || stack_.empty()) return;
  // The channel is set before the page is brought up, so that Show() runs with the new one. Before
  // the pages exist the call does nothing.
  if (auto* const page = dynamic_cast<SignalLevelWindow*>(FindWindow(WindowID::SignalLevel)))
    page->SetAbonentID(channel, static_cast<unsigned>(mode));
  Bring(WindowID::SignalLevel);
}

void GuiController::SetDectBoardNumber(unsigned int board) {
  if (!HasPanel() || stack_.empty()) return;
  if (auto* const page =
          dynamic_cast<DectUnitRegListWindow*>(FindWindow(WindowID::DectUnitRegList)))
    page->SetBoardNumber(board);
  Bring(WindowID::DectUnitRegList);
}

void GuiController::OnFrontPanelConnect() {
  if (!HasPanel()) return;
  // The dark screen goes out first, so pixels the page does not paint are not left over from
  // earlier content.
  ClearScreen();
  if (stack_.empty()) {
    if (log_) log_->LogRecord(std::wstring_view(L"No active windows present."));
  } else {
    stack_.back()->Show();
  }
  // Starts a chain: the answer arrives in OnFrontPanelVersionReceived, which in turn asks for the
  // DECT versions.
  if (manager_ != nullptr) manager_->SendVersionRequest();
}

void GuiController::OnFrontPanelBtnAction(Sync::Event const& event) {
  if (stack_.empty()) return;
  auto const& key = static_cast<FrontPanelButtonEvent const&>(event).GetData();
  // A key ends the screen saver on the next second and restarts the
  // countdown: the panel is in use, and a countdown that went on from where
  // it was would open the screen saver over the page being used.
  screenSaver_.state = 6;
  screenSaver_.secondsCounted = 0;
  screenSaver_.countdownDone = false;
  // The key still goes to the page on top, even when that is the screen saver, which closes only
  // when the machine next steps.
  stack_.back()->OnButtonAction(key.contact, key.action);
}

void GuiController::OnFrontPanelFramesLost() {
  // Nothing is known of what the panel shows but that it may not be the
  // screen: all of it goes again, as it is now, behind whatever is queued.
  if (!HasPanel() || stack_.empty()) return;
  Log(L"frames to the panel were lost: the whole screen again", 1);
  UpdateScreenArea(screen_.screenRect);
}

void GuiController::OnFrontPanelVersionReceived(Sync::Event const& event) {
  std::wstring const version =
      VersionText(static_cast<FrontPanelVersionEvent const&>(event).GetData());
  if (log_) log_->LogRecord(L"Received: Version _INFO from FP: [" + version + L"]");
  auto const& store = brain_.GetCore().GetDirectStorage();
  auto const stored = Velmora::Core::DeviceVersionValue::Cast(
      store->GetAnyTypeValue(IDeviceBrain::GetDeviceVersionStorageKey()));
  // Written only when the text differs, so a panel reporting the same version at each connection
  // causes no store change. Without a stored record nothing is written, but the DECT requests
  // below still go out.
  if (stored && stored->FpFirmware != version) {
    if (auto copy = stored->Clone()) {
      copy->FpFirmware = version;
      store->SetAnyTypeValue(IDeviceBrain::GetDeviceVersionStorageKey(), copy,
                             Storage::OperationInfo::CreateSystem(L"UpdateFrontPanelVersion"));
    }
  }
  if (manager_ != nullptr) manager_->SendDectVersionRequests();
  // The stored text keeps its zeros, while %ls stops at the first one, so the logged version can
  // be shorter than the stored one.
  Log(wstring_format(L"front panel version: %ls", version.c_str()), 1);
}

void GuiController::OnDECTVersionReceived(Sync::Event const& event) {
  auto const& answer = static_cast<FrontPanelDectVersionEvent const&>(event).GetData();
  Log(wstring_format(L"DECT version: %ls, slot %d", VersionText(answer).c_str(),
                     static_cast<int>(answer.id % 16)),
      1);
}

void GuiController::OnDectStateChanged(Sync::Event const& event) {
  auto const& data = static_cast<FrontPanelDect26MClientEvent const&>(event).GetData();
  // Code 1 switches the input on and 0 off; higher codes are ignored.
  if (data.code > 1) return;
  // The low four bits of the address count singly, the high part in steps of 4, and inputs start
  // at 3: address 18 gives 2 + 4 + 3 = 9, and 255 gives 15 + 60 + 3 = 78.
  unsigned const number = data.address % 16u + 4u * (data.address / 16u) + 3u;
  SwitchGPIFromDect(number, data.code == 1);
}

void GuiController::SwitchGPIFromDect(unsigned number, bool on) {
  // The address arithmetic reaches 78; a shift by 64 or more would be
  // undefined and set some other input.
  if (number >= kInputBits) {
    Log(wstring_format(L"GPI number %u from DECT ignored", number), 0);
    return;
  }
  auto const& store = brain_.GetCore().GetDirectStorage();
  auto const stored =
      DeviceStateValue::Cast(store->GetAnyTypeValue(IDeviceBrain::GetDeviceStateStorageKey()));
  if (!stored) return;
  // The 1 must be 64 bits wide before the shift, or inputs from 32 up could not be reached. Input
  // 9 gives the mask 512.
  std::uint64_t const bit = std::uint64_t{1} << number;
  std::uint64_t const inputs = on ? stored->gpi | bit : stored->gpi & ~bit;
  // An unchanged set is not written, so a repeated report from a unit notifies nobody.
  if (inputs == stored->gpi) return;
  // The change is made on a clone and stored as a new value; the record read from the store is
  // left as it was.
  auto copy = stored->Clone();
  if (!copy) return;
  copy->gpi = inputs;
  store->SetAnyTypeValue(IDeviceBrain::GetDeviceStateStorageKey(), copy,
                         Storage::OperationInfo::CreateSystem(L"SwitchGPIFromDect"));
  // Only inputs 0 to 19 are logged, though the set holds 64.
  auto b = [&](unsigned k) { return static_cast<unsigned long long>(inputs >> k & 1u); };
  Log(wstring_format(L"GPI new state: [%llu, %llu, %llu, %llu][%llu, %llu, %llu, %llu] [%llu, "
                     L"%llu, %llu, %llu] [%llu, %llu, %llu, %llu] [%llu, %llu, %llu, %llu]",
                     b(0), b(1), b(2), b(3), b(4), b(5), b(6), b(7), b(8), b(9), b(10), b(11),
                     b(12), b(13), b(14), b(15), b(16), b(17), b(18), b(19)),
      4);
}

void GuiController::RelayDectByteData(Sync::Event const& event) {
  if (manager_ == nullptr) return;
  auto const* data = DectByteRecordOf<DectAbonentOwnNameEvent, DectAbonentRoamingParamEvent,
                                      DectUnitUnregistrationEvent, DectRegistrationModeEvent,
                                      DectRegistrationCtrlEvent, DectAudioPresenceEvent>(event);
  if (data != nullptr) manager_->SendDectByteData(data->id, data->value, data->data);
}

void GuiController::OnDectPartnerInfoChanged(Sync::Event const& event) {
  if (manager_ == nullptr) return;
  auto const& info = static_cast<DectPartnerInfoChangedEvent const&>(event).GetData();
  // The server data goes first, then up to two optional records. Both are sent under the partner's
  // address, with only the id and data taken from the record itself.
  manager_->SendDect26MServerData(info.id, info.address, info.value);
  for (auto const* record : {&info.first, &info.second})
    if (record->has_value())
      manager_->SendDectByteData((*record)->id, info.address, (*record)->data);
}

void GuiController::OnDeviceStateChanged(std::vector<Storage::NotifyStruct> const& changes) {
  auto const [before, after] = OldAndNew<DeviceStateValue>(changes);
  if (!before || before->Enabled == after->Enabled) return;
  screenSaver_.deviceEnabled = after->Enabled;
  // State 7 chooses the saver's text again, since a disabled device shows the default one.
  screenSaver_.state = 7;
}

void GuiController::OnDeviceDataChanged(std::vector<Storage::NotifyStruct> const& changes) {
  auto const [before, after] = OldAndNew<DeviceDataValue>(changes);
  if (!before) return;
  auto const& was = before->ScreensaverConfig;
  auto const& is = after->ScreensaverConfig;
  // When several settings change at once the last state written wins. Nothing is lost by that: all
  // values are copied first, and states 8, 9 and 10 lead on to a state that reads useScreenSaver
  // again.
  if (was.UseScreensaver != is.UseScreensaver) {
    screenSaver_.useScreenSaver = is.UseScreensaver;
    screenSaver_.state = 8;
  }
  if (was.ScreensaverOnTimeS != is.ScreensaverOnTimeS) {
    screenSaver_.onTimeS = is.ScreensaverOnTimeS;
    // The seconds already counted are kept, so a shorter time may run out at once: 50 counted
    // against a new limit of 30 ends the countdown on its next step.
    screenSaver_.state = 10;
  }
  if (was.ScreensaverText != is.ScreensaverText) {
    screenSaver_.text = is.ScreensaverText;
    screenSaver_.state = 9;
  }
}

void GuiController::OnConnectionStateChanged(std::vector<Storage::NotifyStruct> const& changes) {
  auto const [before, after] = OldAndNew<ConnectionStateValue>(changes);
  if (!before || before->connected_to_server == after->connected_to_server) return;
  auto const data = DeviceDataValue::Cast(brain_.GetCore().GetDirectStorage()->GetAnyTypeValue(
      IDeviceBrain::GetDeviceDataStorageKey()));
  // The link state matters to the DECT side only while dect_active_control is set.
  if (!data || !data->dect_active_control) return;
  if (!after->connected_to_server) {
    if (manager_ != nullptr) manager_->SendConnectionState(false);
  } else if (!HasPanel()) {
    // With no panel, a restored server link pulses the DECT reset, where a device with one sends
    // the new state through the manager.
    audio_.ResetDectPrg();
  } else if (manager_ != nullptr) {
    manager_->SendConnectionState(true);
  }
}

void GuiController::CloseScreenSaverIfOnTop() {
  IWindow* const saver = FindWindow(WindowID::ScreenSaver);
  // Closing takes whatever is on top, so the check keeps a page in use from being closed instead.
  // It also makes repeated calls from successive states harmless.
  if (saver != nullptr && GetActiveWindow() == saver) static_cast<void>(CloseWindow());
}

void GuiController::SetScreenSaverText(std::wstring const& text) {
  if (auto* const saver = dynamic_cast<ScreenSaverWindow*>(FindWindow(WindowID::ScreenSaver)))
    saver->SetScreensaverText(text);
}

// Each call makes at most one transition, so every state costs a second. After a key with onTimeS
// = 2 the steps are 6 to 4, 4 to 2, 2 to 5, two counts, the end of the countdown back to 2, and
// the opening: the saver appears on the seventh step.
void GuiController::ScreenSaverStateMachine() {
  ScreenSaverData& s = screenSaver_;
  IWindow* const level = FindWindow(WindowID::SignalLevel);
  if (level != nullptr && GetActiveWindow() == level) {
    // Held at 4 while this page is on top, so no time is counted; once it leaves, the machine goes
    // on from there.
    s.state = 4;
    return;
  }
  switch (s.state) {
    case 1:
      s.state = 7;
      break;
    case 2:
      // State 2 is passed twice: first to send the machine into the countdown, then, with
      // countdownDone set, to open the page. The flag is cleared first so that the next round
      // counts again.
      if (s.countdownDone) {
        s.countdownDone = false;
        static_cast<void>(OpenWindow(WindowID::ScreenSaver));
        // Idle whether or not the page opened; without a screen-saver page the machine simply
        // rests here.
        s.state = 0;
      } else {
        s.returnState = 2;
        s.state = 5;
      }
      break;
    case 3:
      CloseScreenSaverIfOnTop();
      s.state = 0;
      break;
    case 4:
      CloseScreenSaverIfOnTop();
      // The common way back in after a key or a setting: 2 starts a countdown, 3 makes sure the
      // saver is closed and then idles.
      s.state = s.useScreenSaver ? 2 : 3;
      break;
    case 5:
      if (s.secondsCounted < s.onTimeS) {
        ++s.secondsCounted;
      } else {
        s.countdownDone = true;
        s.secondsCounted = 0;
        // The count is already back at 0 here, ready for the next countdown.
        s.state = s.returnState;
      }
      break;
    case 6:
      CloseScreenSaverIfOnTop();
      s.state = 4;
      break;
    case 7:
      SetScreenSaverText(s.deviceEnabled ? s.text : std::wstring(kDefaultScreenSaverText));
      // A disabled device skips state 8, but 4 makes the same choice by useScreenSaver, so its
      // saver still runs, with the default text.
      s.state = s.deviceEnabled ? 8 : 4;
      break;
    case 8:
      s.state = s.useScreenSaver ? 4 : 3;
      break;
    case 9:
      SetScreenSaverText(s.text);
      s.state = 4;
      break;
    case 10:
      s.state = 4;
      break;
    default:  // 0: idle until a key or a setting moves the state
      break;
  }
}

}  // namespace VelClient
