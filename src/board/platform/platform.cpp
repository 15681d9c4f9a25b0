#include "board/platform/platform.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace board {

namespace {

// The owner of the installed platform, and a pointer to it that the
// realtime readers of the ring positions load without taking the lock.
struct InstalledPlatform {
  std::mutex mutex;
  std::unique_ptr<Platform> owner;
  std::atomic<Platform*> current{nullptr};
};

InstalledPlatform& Installed() {
  static InstalledPlatform installed;
  return installed;
}

}  // namespace

Platform& CurrentPlatform() {
  InstalledPlatform& installed = Installed();
  if (Platform* platform = installed.current.load(std::memory_order_acquire)) return *platform;
  std::lock_guard<std::mutex> lock(installed.mutex);
  if (!installed.owner) {
    installed.owner = MakeDefaultPlatform();
    installed.current.store(installed.owner.get(), std::memory_order_release);
  }
  return *installed.owner;
}

std::unique_ptr<Platform> InstallPlatform(std::unique_ptr<Platform> platform) {
  InstalledPlatform& installed = Installed();
  std::lock_guard<std::mutex> lock(installed.mutex);
  std::unique_ptr<Platform> previous = std::exchange(installed.owner, std::move(platform));
  installed.current.store(installed.owner.get(), std::memory_order_release);
  return previous;
}

}  // namespace board
