#pragma once
// Makes socket managers: one manager, or a pool of them when more than one
// is asked for. The caller owns the result.
//
// Thread contract: any thread.

#include <memory>

#include "net/manager/net_manager_multi.h"
#include "net/sockets/net_manager_interfaces.h"

namespace Network {

class NetFactory {
 public:
  // count above 1: a pool of that many managers; otherwise one manager.
  static std::unique_ptr<INetManager> CreateNetManager(wchar_t const* name, bool start,
                                                       unsigned int count,
                                                       bool asyncPostProcessing);
  // A pool of at least two managers.
  static std::unique_ptr<INetManagerMulti> CreateNetManagerMulti(wchar_t const* name, bool start,
                                                                 unsigned int count,
                                                                 bool asyncPostProcessing);
};

}  // namespace Network
