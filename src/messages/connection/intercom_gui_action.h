#pragma once
// What a user did on a panel to one connection: the connection and its two
// abonents, and every change that is there: the own talk and listen state,
// dialog mode and call state, the gains, automatic muting, the call-state
// indicator, ignoring the connection, and the slot. "intercom-gui-action"
// carries one such record in the message object itself,
// "intercom-gui-actions" a list of them.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <optional>
#include <string>
#include <vector>

#include "intercom/abonent/abonent_ref.h"
#include "intercom/abonent/intercom_slot.h"
#include "intercom/common/call_state.h"
#include "intercom/common/connection_states.h"
#include "messages/connection/qnxx_device_state_notify.h"
#include "net/json/json_msg.h"

namespace Network::Velmora {

struct IntercomGuiAction {
  std::wstring connectionId;
  VelmoraCommon::IntercomAbonentRef abonent;
  VelmoraCommon::IntercomAbonentRef partner;
  std::optional<VelmoraCommon::IntercomConnectionState> selfState;
  std::optional<VelmoraCommon::IntercomDialogMode> selfDialogMode;
  std::optional<VelmoraCommon::IntercomCallState> selfCallState;
  std::optional<float> abonentInGain;
  std::optional<float> abonentOutGain;
  std::optional<bool> partnerAutoMuteState;
  std::optional<bool> selfAutoMuteState;
  std::optional<bool> doShowCallStateIndicator;
  std::optional<bool> ignoreConnection;
  std::optional<VelmoraCommon::IntercomSlot> slot;

  // The id and the two references always, every optional that is there;
  // other members of the object `out` stay.
  void GetToJson(JSON::Value& out) const;
  // The id is emptied and the references cleared unless given. A state,
  // dialog mode or call state is read only when its key is there, and a
  // name outside its table reads as 0; a gain or flag that is missing or
  // of the wrong kind becomes absent; a missing slot stays as it was.
  // Raises JSON::Exception when `in` is no object or when the id, state,
  // dialog mode or call state is there but no text. Always true.
  bool SetFromJson(const JSON::Value& in);
};

class JsonMsgIntercomGuiAction : public Network::JsonMsg,
                                 public IntercomGuiAction,
                                 public QnxxDeviceStateNotify {
 public:
  static const std::wstring NameString;

  JsonMsgIntercomGuiAction() : JsonMsg(NameString) {}

  // The record's keys beside the envelope's.
  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;
};

class JsonMsgIntercomGuiActions : public Network::JsonMsg, public QnxxDeviceStateNotify {
 public:
  static const std::wstring NameString;

  JsonMsgIntercomGuiActions() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // An action that cannot be read ends the list there; never fails on its
  // own.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::vector<IntercomGuiAction> actions;
};

}  // namespace Network::Velmora
