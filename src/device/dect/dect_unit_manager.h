#pragma once
// The registry of the device's DECT population: the base boards present in
// the extension slots with their radio identity (RFPI), the wireless units
// registered on them with their base, unit number and audio channel, and the
// roaming parameters the servers gave each unit. It turns a unit's radio
// identity (IPEI, 5 bytes) into the unit id used towards the servers (10
// lower-case hexadecimal digits) and back, writes a starting base's RFPI and
// registration mode into the working state "DeviceState0", and on a QN27
// blinks the LEDs of the bases present.
//
// Channels: base b (from 0) serves the units 1 to 4 on channels 4b to 4b+3.
//
//   VelClient::DectUnitManager dect(brain, Velmora::Core::DeviceType::QN27, {qn24_dect_led});
//   if (dect.AddUnit(L"0123456789", VelmoraCommon::DectCtrlType::QN26, 1, 2))
//     SendPresences(dect.GetDectUnitPrecenses());   // unit on channel 5
//
// The registry is not persisted: after a restart the panel's DECT events
// rebuild it.
//
// Thread contract: everything on the brain's event-queue thread (or its
// lifecycle owner while no queue thread runs); no lock. The static
// conversions: any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/events/event_interfaces.h"
#include "intercom/board/board_types.h"
#include "intercom/board/dect_registration_mode.h"
#include "intercom/board/dect_roaming_params.h"
#include "intercom/device/device_type.h"
#include "messages/dect/dect_unit_presence.h"

class IDebugLog;

namespace Core {
class BaseBrain;
}

namespace VelClient {

struct DectUnitManagerSetup {
  // Switches LED `led` of a base board on or off: the board layer's
  // qn24_dect_led (0 when done, -1 for a board without an LED). Empty: no
  // LEDs are switched.
  std::function<int(unsigned led, bool on)> switchLed;
  // Base boards the device can hold: a unit on a base from this number on is
  // refused.
  std::uint32_t boardCount = 4;
  // The monotonic clock in nanoseconds; empty: hrt::GetClock.
  std::function<std::uint64_t()> clock;
};

class DectUnitManager {
 public:
  static constexpr std::size_t kIpeiSize = 5;
  static constexpr std::uint32_t kUnitsPerBase = 4;
  // Each LED state lasts this long while blinking.
  static constexpr std::uint64_t kLedPeriodMs = 500;

  // One registered unit.
  struct DectInfo {
    VelmoraCommon::DectCtrlType ctrlType = VelmoraCommon::DectCtrlType::QN26;
    std::uint32_t baseNum = 0;
    std::uint32_t unitNum = 0;  // 1 to 4
    std::uint32_t channel = 0;

    DectInfo() = default;
    DectInfo(VelmoraCommon::DectCtrlType type, std::uint32_t base, std::uint32_t unit,
             std::uint32_t chan)
        : ctrlType(type), baseNum(base), unitNum(unit), channel(chan) {}
  };
  // Units by unit id, in text order.
  using UnitTable = std::map<std::wstring, DectInfo>;
  // RFPI by base number.
  using BaseTable = std::unordered_map<std::uint32_t, std::wstring>;
  using RoamingTable = std::unordered_map<std::wstring, VelmoraCommon::DectRoamingParamType>;

  // Registers the handler of the timer tick (event 7) and switches LEDs 0
  // and 1 off.
  DectUnitManager(Core::BaseBrain& brain, Velmora::Core::DeviceType type,
                  DectUnitManagerSetup setup = {});
  ~DectUnitManager();
  DectUnitManager(const DectUnitManager&) = delete;
  DectUnitManager& operator=(const DectUnitManager&) = delete;

  // The unit id of an IPEI: "%02x" of each byte, byte 0 first.
  static std::wstring GetUnitIdFromIpei(const std::uint8_t* ipei);
  // The IPEI of a unit id, its first digit pair into byte 4 and its last
  // into byte 0, so an IPEI turned into an id and back comes out reversed.
  // An id that is not 10 characters long leaves `ipei` as it was; a pair
  // that is not hexadecimal stops there, the bytes written so far staying;
  // either is logged as an assertion.
  static void GetIpeiFromUnitId(const std::wstring& unitId, std::uint8_t* ipei);
  // The 5 bytes of the field as characters, a zero byte adding nothing: a
  // base board reports its firmware version in the IPEI field.
  static std::wstring GetFirmwareVerFromIpei(const std::uint8_t* ipei);
  static std::uint32_t GetChannelFromBaseAndDectNum(std::uint32_t base, std::uint32_t unit);
  static void GetBaseAndDectNumFromChannel(std::uint32_t channel, std::uint32_t& base,
                                           std::uint32_t& unit);
  // 0 Roaming, 1 Direct, anything else Unknown.
  static VelmoraCommon::DectRegistrationModeType GetDectRegTypeFromUserVal(std::uint8_t value);

  // Registers the unit on the base's unit number, or moves it there (its
  // controller type staying); true when the table changed. A unit number
  // outside 1 to 4 or a base beyond the board count is logged and refused.
  bool AddUnit(const std::wstring& unitId, VelmoraCommon::DectCtrlType type, std::uint32_t base,
               std::uint32_t unit);
  // Removes the unit when it is still on that base's unit number; true when
  // removed. A unit that moved on since stays; an unknown unit, and numbers
  // out of range as for AddUnit, are logged.
  bool RemoveUnit(const std::wstring& unitId, std::uint32_t base, std::uint32_t unit);
  // Forgets every unit; bases and roaming parameters stay.
  void Reset();
  // Records the base (a known base keeps its first RFPI) and writes the
  // RFPI and registration mode into the base's board of "DeviceState0" when
  // they differ. False when "DeviceState0" is missing, of another type or
  // has no board for the base.
  bool AddBase(const std::wstring& rfpi, std::uint32_t base, std::uint8_t mode);

  // Stores or replaces the unit's roaming parameters; true.
  bool AddDectUnitRoamingParam(const std::wstring& unitId,
                               const VelmoraCommon::DectRoamingParamType& params);
  bool DectUnitRoamingParamExist(const std::wstring& unitId) const;
  const RoamingTable& GetDectUnitsRoamingParam() const { return roaming_; }

  // One presence per unit, in unit-id order.
  std::vector<Network::Velmora::DectUnitPresenceInfo> GetDectUnitPrecenses() const;
  const UnitTable& GetMapDectUnitPrecenses() const { return units_; }
  const BaseTable& GetDectBasePrecenses() const { return bases_; }
  // The unit's record; all zero for an unknown unit.
  DectInfo GetDectInfoById(const std::wstring& unitId) const;
  bool DoesDectUnitExist(const std::wstring& unitId) const;
  // Calls `visit` for each unit in unit-id order.
  void EnumerateDectUnits(
      const std::function<void(const std::wstring&, const DectInfo&)>& visit) const;
  std::uint32_t GetNumOfUnitOnBase(std::uint32_t base) const;

  // The timer tick: one LED step on a QN27, nothing on other devices.
  void OnTimerExecute(const Sync::Event& event);
  // One LED step whatever the device: when the toggle time has come, every
  // base present gets the current state, which then inverts.
  void DectLedBlink();

 private:
  // Numbers a panel event can carry that would wrap the channel.
  bool IsInRange(const std::wstring& unitId, std::uint32_t base, std::uint32_t unit) const;
  void Log(int level, const std::wstring& text) const;

  Core::BaseBrain& brain_;
  const Velmora::Core::DeviceType deviceType_;
  const std::function<int(unsigned, bool)> switchLed_;
  const std::uint32_t boardCount_;
  const std::function<std::uint64_t()> clock_;
  std::shared_ptr<IDebugLog> log_;
  UnitTable units_;
  BaseTable bases_;
  RoamingTable roaming_;
  std::uint64_t nextLedToggle_ = 0;
  bool ledOn_ = false;
  Sync::EventHandlerId tickHandler_;
};

}  // namespace VelClient
