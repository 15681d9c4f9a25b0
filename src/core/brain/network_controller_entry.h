#pragma once
// The network controller as an entry of the core's controller table: it
// owns the controller, whose mirror is the stored value "NetworkState"
// reached through the core's proxy store. The entry's own handlers come
// first, so its clean-up runs before the controller stops monitoring.
//
// Thread contract: as Core::Controller (made and deleted on the core's
// lifecycle thread).

#include "core/brain/base_brain.h"
#include "core/brain/controller.h"
#include "core/network/net_controller.h"

namespace Core {

class NetworkControllerEntry : public Controller<BaseBrain, unsigned int> {
 public:
  NetworkControllerEntry(BaseBrain& brain, unsigned int id);
  ~NetworkControllerEntry() override;

  NetController& GetController() { return controller_; }

 private:
  NetController controller_;
};

}  // namespace Core
