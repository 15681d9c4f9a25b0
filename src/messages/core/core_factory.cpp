/*
 * Creates a default-built core message for a wire name, compared exactly with each class's
 * NameString, so L"Login" matches nothing. The object comes from plain new and the factory keeps
 * no pointer to it.
 */
#include "messages/core/core_factory.h"

#include "messages/core/basic_connect.h"
#include "messages/core/basic_login.h"
#include "messages/core/link_state_msgs.h"

namespace Network::Velmora::Core {

JsonMsgFactoryVelmoraCore _velmoraCoreJsonMsgFactory;

Network::JsonMsg* JsonMsgFactoryVelmoraCore::CreateJsonMsg(const std::wstring& name) {
  if (name == JsonMsgBasicLogin::NameString) return new JsonMsgBasicLogin;
  if (name == JsonMsgBasicConnect::NameString) return new JsonMsgBasicConnect;
  if (name == JsonMsgBasicSetup::NameString) return new JsonMsgBasicSetup;
  if (name == JsonMsgServerMode::NameString) return new JsonMsgServerMode;
  return nullptr;
}

}  // namespace Network::Velmora::Core
