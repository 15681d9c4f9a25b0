// The slot a realtime thread reads its object from while other threads
// replace it: a replaced object lives on while a pin holds it, whatever its
// other owners do, and ends on the thread that lets it go, never on the
// reader's; a reader pinning on and on beside a replacing thread never
// finds an object ended and allocates nothing.

#include "base/thread/pinned_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "support/allocation_counter.h"

namespace {

// Objects that note their end (and the thread it ran on) by their number.
struct Ends {
  explicit Ends(std::size_t count) : ended(count), on(count) {}
  std::vector<std::atomic<bool>> ended;
  std::vector<std::thread::id> on;
};

struct Tracked {
  Tracked(Ends& ends, std::size_t id) : ends(ends), id(id) {}
  ~Tracked() {
    ends.on[id] = std::this_thread::get_id();
    ends.ended[id].store(true);
  }
  Ends& ends;
  std::size_t const id;
};

TEST(PinnedSlot, AReplacedObjectOutlivesThePinThatHoldsIt) {
  Ends ends(2);
  os::PinnedSlot<Tracked> slot;
  EXPECT_FALSE(slot.Pin());
  (void)slot.Exchange(std::make_shared<Tracked>(ends, 0));
  {
    auto const pin = slot.Pin();
    ASSERT_TRUE(pin);
    std::shared_ptr<Tracked> replaced = slot.Exchange(std::make_shared<Tracked>(ends, 1));
    ASSERT_EQ(replaced.get(), pin.get());
    replaced.reset();  // its other owner lets go
    slot.LetGoIdle();
    EXPECT_FALSE(ends.ended[0].load()) << "ended under the pin";
    EXPECT_EQ(pin->id, 0u);
    EXPECT_EQ(slot.Pin()->id, 1u) << "a later pin reads the new object";
    EXPECT_EQ(slot.Get()->id, 1u);
  }
  slot.LetGoIdle();
  EXPECT_TRUE(ends.ended[0].load()) << "not let go once no pin held it";
  EXPECT_FALSE(ends.ended[1].load());
}

// Run it under ThreadSanitizer too: the reader's use of an object and its
// end on the replacing thread must be ordered.
TEST(PinnedSlot, AReaderBesideAReplacerNeverFindsAnObjectEnded) {
  constexpr std::size_t kObjects = 20000;
  Ends ends(kObjects);
  auto slot = std::make_unique<os::PinnedSlot<Tracked>>();
  (void)slot->Exchange(std::make_shared<Tracked>(ends, 0));
  std::atomic<bool> stop{false};
  std::uint64_t reads = 0;
  std::uint64_t foundEnded = 0;
  std::uint64_t allocated = 0;
  std::thread reader([&] {
    test_support::AllocationCounter allocations;
    while (!stop.load()) {
      auto const pin = slot->Pin();
      if (!pin) continue;
      // The object is looked at twice, with a moment between.
      foundEnded += ends.ended[pin->id].load() ? 1 : 0;
      for (int spin = 0; spin < 20; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
      foundEnded += ends.ended[pin->id].load() ? 1 : 0;
      ++reads;
    }
    allocated = allocations.Count();
  });
  std::thread::id const readerId = reader.get_id();
  for (std::size_t i = 1; i < kObjects; ++i) {
    (void)slot->Exchange(std::make_shared<Tracked>(ends, i));
    slot->LetGoIdle();
  }
  stop.store(true);
  reader.join();
  slot.reset();  // lets the rest go
  std::size_t notEnded = 0;
  std::size_t endedOnReader = 0;
  for (std::size_t i = 0; i < kObjects; ++i) {
    notEnded += ends.ended[i].load() ? 0 : 1;
    endedOnReader += ends.on[i] == readerId ? 1 : 0;
  }
  std::printf("%llu reads beside %zu replacements\n", static_cast<unsigned long long>(reads),
              kObjects - 1);
  EXPECT_EQ(foundEnded, 0u) << "reads of an object already ended";
  EXPECT_EQ(endedOnReader, 0u) << "objects ended on the reader's thread";
  EXPECT_EQ(notEnded, 0u) << "objects never let go";
  EXPECT_EQ(allocated, 0u) << "allocations on the reader's thread";
  EXPECT_GT(reads, 0u);
}

}  // namespace
