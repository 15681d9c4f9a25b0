/*
 * Picks a single manager or a pool by the requested count and passes the name, start flag and
 * post-processing choice on unchanged.
 */
#include "net/manager/net_factory.h"

#include "net/manager/net_manager.h"

namespace Network {

std::unique_ptr<INetManager> NetFactory::CreateNetManager(wchar_t const* name, bool start,
                                                          unsigned int count,
                                                          bool asyncPostProcessing) {
  // Counts 0 and 1 both fall through to the single manager; 2 is the smallest count that gives a
  // pool here.
  if (count > 1) return CreateNetManagerMulti(name, start, count, asyncPostProcessing);
  return std::make_unique<NetManager>(name, start, asyncPostProcessing);
}

std::unique_ptr<INetManagerMulti> NetFactory::CreateNetManagerMulti(wchar_t const* name, bool start,
                                                                    unsigned int count,
                                                                    bool asyncPostProcessing) {
  return std::make_unique<NetManagerMulti>(name, start, count, asyncPostProcessing);
}

}  // namespace Network
