/*
 * Keeps three tables in memory (units by id, bases by number, roaming parameters by unit id) and
 * answers queries straight from them. AddUnit and RemoveUnit first pass IsInRange, then reduce
 * base and unit number to one channel; comparing it with the stored channel tells a new, moved,
 * unchanged or already departed unit apart. AddBase also carries a base's identity and mode into
 * the shared device state. The timer handler set up in the constructor drives DectLedBlink, which
 * walks the base table, so a base blinks only once AddBase has recorded it.
 */
#include "device/dect/dect_unit_manager.h"

#include <string_view>
#include <utility>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/text/text.h"
#include "base/time/hrt.h"
#include "core/brain/base_brain.h"
#include "device/records/device_values.h"
#include "intercom/timer/timer_manager.h"

namespace VelClient {

namespace {

constexpr wchar_t kRegistryLogPrefix[] = L"DectUnitManager: ";

// Digits of an IPEI written as a unit id.
constexpr std::size_t kUnitIdLength = 2 * DectUnitManager::kIpeiSize;

// The value of a hexadecimal digit; -1 for any other character.
int HexDigit(char c) {
  // A valid digit gives 0 to 15, so callers can recognise a bad character by the sign alone; 'b'
  // gives 98 - 97 + 10 = 11.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A failed internal check, as every component of the device logs one.
void LogAssert(const char* condition, const char* method, int line) {
  // Fetched on each call because the static conversions that report here have no object and so no
  // log_ member to use.
  std::shared_ptr<IDebugLog> log = ProcessDebugLog();
  if (!log) return;
  log->LogRecord(text::UTF8_UTF16(std::string("ASSERT(") + condition + ") Method=" + method +
                                  " File='" + __FILE__ + "' Line=" + std::to_string(line)),
                 0);
}

std::uint64_t MonotonicClock() { return hrt::GetClock(); }

}  // namespace

DectUnitManager::DectUnitManager(Core::BaseBrain& brain, Velmora::Core::DeviceType type,
                                 DectUnitManagerSetup setup)
    : brain_(brain),
      deviceType_(type),
      switchLed_(std::move(setup.switchLed)),
      boardCount_(setup.boardCount),
      clock_(setup.clock ? std::move(setup.clock) : MonotonicClock),
      log_(Environment()->DebugLog()) {
  // The handler captures this, so its id is kept for the destructor to take it off again.
  tickHandler_ = brain_.AddEventHandler(
      Sync::kTimerEventId, [this](const Sync::Event& event) { OnTimerExecute(event); });
  // Calling an empty std::function throws, so each use of the switch is guarded.
  if (switchLed_) {
    switchLed_(0, false);
    switchLed_(1, false);
  }
}

// Without the removal, a later tick would call into a destroyed object.
DectUnitManager::~DectUnitManager() { brain_.RemoveEventHandler(tickHandler_); }

std::wstring DectUnitManager::GetUnitIdFromIpei(const std::uint8_t* ipei) {
  std::wstring id;
  // The two-digit padding keeps the id at 10 characters, the length GetIpeiFromUnitId demands:
  // bytes 01 23 45 67 89 give "0123456789", where unpadded output would lose the leading zero.
  for (std::size_t i = 0; i < kIpeiSize; ++i) id += wstring_format(L"%02x", ipei[i]);
  return id;
}

void DectUnitManager::GetIpeiFromUnitId(const std::wstring& unitId, std::uint8_t* ipei) {
  const std::string digits = text::UTF16_W1251(unitId);
  // The exact length also keeps the digit indexes below, up to 2 * 4 + 1 = 9, inside the string.
  if (digits.size() != kUnitIdLength) {
    LogAssert("!L\"EPEI must be a 10 symbols!\"", "GetIpeiFromUnitId", __LINE__);
    return;
  }
  for (std::size_t pair = 0; pair < kIpeiSize; ++pair) {
    const int high = HexDigit(digits[2 * pair]);
    const int low = HexDigit(digits[2 * pair + 1]);
    if (high < 0 || low < 0) {
      LogAssert("!L\"Convert error!\"", "GetIpeiFromUnitId", __LINE__);
      return;
    }
    // For "0123456789" the first pair "01" lands in ipei[4] and the last pair "89" in ipei[0], as
    // 8 * 16 + 9 = 137.
    ipei[kIpeiSize - 1 - pair] = static_cast<std::uint8_t>(high * 16 + low);
  }
}

std::wstring DectUnitManager::GetFirmwareVerFromIpei(const std::uint8_t* ipei) {
  std::wstring version;
  // A zero byte is skipped rather than ending the text, so '1', '.', 0, '2', 0 gives "1.2".
  for (std::size_t i = 0; i < kIpeiSize; ++i)
    if (ipei[i] != 0) version += static_cast<wchar_t>(ipei[i]);
  return version;
}

std::uint32_t DectUnitManager::GetChannelFromBaseAndDectNum(std::uint32_t base,
                                                            std::uint32_t unit) {
  // Units count from 1 and channels from 0, hence the minus one: base 1, unit 2 gives 1 * 4 + 2 -
  // 1 = 5. Unit 0 on base 0 would wrap to the largest 32-bit value, so callers check the range
  // first.
  return base * kUnitsPerBase + unit - 1;
}

void DectUnitManager::GetBaseAndDectNumFromChannel(std::uint32_t channel, std::uint32_t& base,
                                                   std::uint32_t& unit) {
  // The inverse of GetChannelFromBaseAndDectNum: channel 5 gives base 5 / 4 = 1 and unit 5 % 4 + 1
  // = 2.
  base = channel / kUnitsPerBase;
  unit = channel % kUnitsPerBase + 1;
}

VelmoraCommon::DectRegistrationModeType DectUnitManager::GetDectRegTypeFromUserVal(
    std::uint8_t value) {
  using Mode = VelmoraCommon::DectRegistrationModeType;
  if (value == 0) return Mode::Roaming;
  if (value == 1) return Mode::Direct;
  return Mode::Unknown;
}

bool DectUnitManager::IsInRange(const std::wstring& unitId, std::uint32_t base,
                                std::uint32_t unit) const {
  // The upper unit limit keeps channels unique per place: unit 5 on base 0 would compute channel
  // 4, which belongs to unit 1 on base 1.
  if (unit >= 1 && unit <= kUnitsPerBase && base < boardCount_) return true;
  Log(0, wstring_format(L"DECT unit \"%ls\" (%u) at base %u refused: units are numbered 1 to "
                        L"%u on bases 0 to %u",
                        unitId.c_str(), unit, base, kUnitsPerBase, boardCount_ - 1));
  return false;
}

bool DectUnitManager::AddUnit(const std::wstring& unitId, VelmoraCommon::DectCtrlType type,
                              std::uint32_t base, std::uint32_t unit) {
  if (!IsInRange(unitId, base, unit)) return false;
  const std::uint32_t channel = GetChannelFromBaseAndDectNum(base, unit);
  auto found = units_.find(unitId);
  if (found == units_.end()) {
    units_.emplace(unitId, DectInfo(type, base, unit, channel));
    Log(4, wstring_format(L"DECT unit \"%ls\" (%u) is now available at base %u (channel %u)",
                          unitId.c_str(), unit, base, channel));
    return true;
  }
  DectInfo& info = found->second;
  // Within the checked range a channel stands for exactly one base and unit number, so an equal
  // channel means a repeated report and nothing to change.
  if (info.channel == channel) return false;
  info.baseNum = base;
  info.unitNum = unit;
  info.channel = channel;
  Log(4, wstring_format(L"DECT unit \"%ls\" (%u) jumped to base %u (channel %u)", unitId.c_str(),
                        unit, base, channel));
  return true;
}

bool DectUnitManager::RemoveUnit(const std::wstring& unitId, std::uint32_t base,
                                 std::uint32_t unit) {
  if (!IsInRange(unitId, base, unit)) return false;
  const std::uint32_t channel = GetChannelFromBaseAndDectNum(base, unit);
  auto found = units_.find(unitId);
  if (found == units_.end()) {
    Log(0, wstring_format(
               L"Unknown DECT unit \"%ls\" (%u) is now out of range on base %u (channel %u)",
               unitId.c_str(), unit, base, channel));
    return false;
  }
  // After a move from base 0 to base 1 the old base may report the loss last. With unit 2 the
  // report computes channel 1 while the table holds 5, so the newer registration survives.
  if (found->second.channel != channel) {
    Log(4, wstring_format(L"Late DECT unit \"%ls\" (%u) dissapear event at base %u (channel %u)",
                          unitId.c_str(), unit, base, channel));
    return false;
  }
  units_.erase(found);
  Log(4, wstring_format(L"DECT unit \"%ls\" (%u) is now out of range of base %u (channel %u)",
                        unitId.c_str(), unit, base, channel));
  return true;
}

void DectUnitManager::Reset() { units_.clear(); }

bool DectUnitManager::AddBase(const std::wstring& rfpi, std::uint32_t base, std::uint8_t mode) {
  // Recorded before the state is looked up, so the base counts as present and blinks even when the
  // call then returns false.
  bases_.emplace(base, rfpi);
  const std::shared_ptr<Storage::IKeyStorage>& store = brain_.GetDirectStorage();
  const DeviceStateValue::ConstPtr state =
      DeviceStateValue::Cast(store->GetAnyTypeValue(DeviceStateStorageKey));
  if (!state || base >= state->audio_board_info.size()) return false;
  // The stored state is held as const; the edits go into a clone, which replaces it as a whole.
  const DeviceStateValue::Ptr copy = state->Clone();
  if (!copy) return false;
  VelmoraCommon::DeviceBoardInfo& board = copy->audio_board_info[base];
  const VelmoraCommon::DectRegistrationModeType regMode = GetDectRegTypeFromUserVal(mode);
  bool changed = false;
  if (board.RFPI != rfpi) {
    board.RFPI = rfpi;
    changed = true;
  }
  if (board.DectRegMode != regMode) {
    board.DectRegMode = regMode;
    changed = true;
  }
  // A base that reports the same values again causes no store write, yet the call still returns
  // true.
  if (changed) {
    store->SetAnyTypeValue(DeviceStateStorageKey, copy, nullptr);
    Log(4, wstring_format(L"DECT board %u (RFPI: \"%ls\"; DECT mode: \"%ls\") initialized", base,
                          rfpi.c_str(), VelmoraCommon::ToWstring(regMode).c_str()));
  }
  return true;
}

bool DectUnitManager::AddDectUnitRoamingParam(const std::wstring& unitId,
                                              const VelmoraCommon::DectRoamingParamType& params) {
  // The unit table is not consulted, so parameters may arrive before their unit registers, and
  // they outlast its removal.
  roaming_.insert_or_assign(unitId, params);
  return true;
}

bool DectUnitManager::DectUnitRoamingParamExist(const std::wstring& unitId) const {
  return roaming_.count(unitId) != 0;
}

std::vector<Network::Velmora::DectUnitPresenceInfo> DectUnitManager::GetDectUnitPrecenses() const {
  std::vector<Network::Velmora::DectUnitPresenceInfo> presences;
  presences.reserve(units_.size());
  for (const auto& [unitId, info] : units_) {
    Network::Velmora::DectUnitPresenceInfo presence;
    presence.ctrlType = info.ctrlType;
    presence.unitId = unitId;
    presence.channelNum = info.channel;
    presences.push_back(std::move(presence));
  }
  return presences;
}

DectUnitManager::DectInfo DectUnitManager::GetDectInfoById(const std::wstring& unitId) const {
  auto found = units_.find(unitId);
  // Base 0 and channel 0 are valid places, so only unitNum 0 marks the default record as an
  // unknown unit.
  return found != units_.end() ? found->second : DectInfo();
}

bool DectUnitManager::DoesDectUnitExist(const std::wstring& unitId) const {
  return units_.count(unitId) != 0;
}

void DectUnitManager::EnumerateDectUnits(
    const std::function<void(const std::wstring&, const DectInfo&)>& visit) const {
  // The visitor must not remove the unit it is handed or call Reset, since the loop still needs
  // that entry to step on.
  for (const auto& [unitId, info] : units_) visit(unitId, info);
}

std::uint32_t DectUnitManager::GetNumOfUnitOnBase(std::uint32_t base) const {
  std::uint32_t count = 0;
  for (const auto& entry : units_)
    if (entry.second.baseNum == base) ++count;
  return count;
}

void DectUnitManager::OnTimerExecute(const Sync::Event&) {
  // Only the QN27 shows its bases by blinking; elsewhere the LEDs stay off.
  if (deviceType_ != Velmora::Core::DeviceType::QN27) return;
  DectLedBlink();
}

void DectUnitManager::DectLedBlink() {
  const std::uint64_t now = clock_();
  // The toggle time starts at 0 and ledOn_ at false, so the first tick normally passes at once and
  // switches the LEDs off; they first light up a period later.
  if (now < nextLedToggle_) return;
  if (switchLed_) {
    for (const auto& entry : bases_) switchLed_(entry.first, ledOn_);
  }
  // Counted from now rather than from the missed deadline, so a late tick stretches one phase
  // instead of causing a burst of catch-up toggles.
  nextLedToggle_ = now + hrt::GetClockTicksByMillisecs(kLedPeriodMs);
  ledOn_ = !ledOn_;
}

void DectUnitManager::Log(int level, const std::wstring& text) const {
  if (log_) log_->LogRecord(kRegistryLogPrefix + text, level);
}

}  // namespace VelClient
