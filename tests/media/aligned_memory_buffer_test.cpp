/*
 * Exercises a byte buffer that either owns 32-byte aligned memory or works over memory lent by a
 * caller. Tests build a starting buffer from a rising byte pattern, apply resizes, writes, pops,
 * copies or moves, then compare the contents, sizes, block addresses and logged lines with
 * worked-out values. The fixture supplies a log that can be read back and a block allocator that
 * counts requests and can be told to fail. Address comparisons show whether memory was kept,
 * replaced or handed over, and the request count shows whether the allocator was reached.
 */
#include "media/buffer/aligned_memory_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "buffer_test_support.h"
#include "support/test_environment.h"

namespace {

using media::AlignedMemoryBuffer;
using media_test::ScopedBlockAllocator;

// Values step by one from `first` and wrap after 255, so RampBytes(3, 50) gives 50, 51, 52. Calls
// such as RampBytes(n).data() pass a pointer into a temporary, which lives only until the end of
// that full expression.
std::vector<unsigned char> RampBytes(unsigned int n, unsigned char first = 1) {
  std::vector<unsigned char> bytes(n);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Returns a copy, so the result stays usable after the buffer reallocates or is emptied.
std::vector<unsigned char> Data(const AlignedMemoryBuffer& buffer) {
  return {buffer.GetMemoryPtr(), buffer.GetMemoryPtr() + buffer.GetDataSize()};
}

// Reads 32 bytes on each side of the usable memory: i = 1 checks memory[-1] and memory[size], i =
// 32 checks memory[-32] and memory[size + 31]. It may be called only on non-null memory the buffer
// owns, because attached memory has no such frame around it.
bool GuardsAreZero(const AlignedMemoryBuffer& buffer) {
  const unsigned char* memory = buffer.GetMemoryPtr();
  for (int i = 1; i <= 32; ++i)
    if (memory[-i] != 0 || memory[buffer.GetMemorySize() + i - 1] != 0) return false;
  return true;
}

// A buffer holding `n` bytes 1, 2, ... in memory of exactly `n` rounded up.
AlignedMemoryBuffer Holding(unsigned int n) {
  AlignedMemoryBuffer buffer;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns a buffer.
  EXPECT_TRUE(buffer.PushBack(RampBytes(n).data(), n));
  return buffer;
}

// Buffers local to a test body are destroyed before these members, so their blocks are given back
// while `allocator_` still exists.
class AlignedMemoryBufferTest : public ::testing::Test {
 protected:
  // Tests compare the whole list, so a surplus line fails them just as a missing one does.
  std::vector<std::wstring> Logged() { return env_.Log().Texts(); }

  ScopedTestEnvironment env_;
  ScopedBlockAllocator allocator_;
};

TEST_F(AlignedMemoryBufferTest, OwnedMemoryIsRoundedAlignedAndFramedByZeroedGuards) {
  for (const auto& [request, expected] :
       std::vector<std::pair<unsigned, unsigned>>{{1000, 1024}, {32, 32}, {1, 32}, {33, 64}}) {
    AlignedMemoryBuffer buffer;
    // A failure must stop the test here, since the guard check below would dereference null
    // memory.
    ASSERT_TRUE(buffer.SetMemorySize(request, false));
    EXPECT_EQ(buffer.GetMemorySize(), expected) << request;
    EXPECT_EQ(buffer.GetDataSize(), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.GetMemoryPtr()) % 32, 0u);
    EXPECT_TRUE(GuardsAreZero(buffer)) << request;  // the allocator filled them with 0xA5
  }
}

// The second argument selects the mode: false keeps memory that is already large enough, true
// reallocates to the rounded request even when that shrinks it.
TEST_F(AlignedMemoryBufferTest, MemorySizeGrowsOnlyOrReallocatesExactly) {
  AlignedMemoryBuffer buffer = Holding(128);
  ASSERT_EQ(buffer.GetMemorySize(), 128u);
  const unsigned char* memory = buffer.GetMemoryPtr();

  EXPECT_TRUE(buffer.SetMemorySize(100, false));
  EXPECT_EQ(buffer.GetMemoryPtr(), memory);
  EXPECT_EQ(allocator_.blocks, 1u);

  EXPECT_TRUE(buffer.SetMemorySize(100, true));  // a new block of 128, all data kept
  EXPECT_EQ(allocator_.blocks, 2u);
  EXPECT_EQ(buffer.GetMemorySize(), 128u);
  EXPECT_EQ(Data(buffer), RampBytes(128));

  // Shrinking below the data size cuts the data: of 128 bytes the first 64 survive.
  EXPECT_TRUE(buffer.SetMemorySize(64, true));
  EXPECT_EQ(buffer.GetMemorySize(), 64u);
  EXPECT_EQ(Data(buffer), RampBytes(64));
  EXPECT_TRUE(GuardsAreZero(buffer));

  // An exact size of zero releases the block and leaves the buffer as if newly made.
  EXPECT_TRUE(buffer.SetMemorySize(0, true));
  EXPECT_EQ(buffer.GetMemoryPtr(), nullptr);
  EXPECT_EQ(buffer.GetMemorySize(), 0u);
  EXPECT_EQ(buffer.GetDataSize(), 0u);
  EXPECT_FALSE(buffer.IsMemoryAttached());
}

TEST_F(AlignedMemoryBufferTest, AttachedMemoryNeverGrowsAndWritesWithinItWork) {
  std::vector<unsigned char> caller(64, 7);
  AlignedMemoryBuffer buffer;
  buffer.AttachMemoryToBuffer(caller.data(), 64, 10);
  EXPECT_TRUE(buffer.IsMemoryAttached());

  EXPECT_TRUE(buffer.SetMemorySize(0, true));  // answers only whether the size fits
  EXPECT_TRUE(buffer.SetMemorySize(64, true));
  EXPECT_FALSE(buffer.SetMemorySize(65, true));
  EXPECT_FALSE(buffer.SetMemorySize(65, false));
  EXPECT_EQ(buffer.GetMemoryPtr(), caller.data());

  // A refused size leaves the old data size of 10 in place.
  EXPECT_FALSE(buffer.SetDataSize(65));
  EXPECT_EQ(buffer.GetDataSize(), 10u);
  EXPECT_TRUE(buffer.SetDataSize(64));

  // 60 + 4 = 64 just fits. With the memory full, the push after it would need byte 65, and a write
  // at 61 would end at 65 as well.
  EXPECT_TRUE(buffer.PutDataToBuffer(60, RampBytes(4).data(), 4));
  EXPECT_FALSE(buffer.PushBack(RampBytes(1).data(), 1));
  EXPECT_FALSE(buffer.PutDataToBuffer(61, RampBytes(4).data(), 4));
  EXPECT_EQ(buffer.GetDataSize(), 61u);  // cut to the offset before the write failed
  EXPECT_EQ(allocator_.requests, 0u);
  // Of the refusals above only PushBack logs; the size setters and PutDataToBuffer just return
  // false.
  EXPECT_EQ(Logged(), std::vector<std::wstring>{
                          L"AlignedMemoryBuffer::PushBack() - SetMemorySize has failed"});

  buffer.DetachMemoryFromBuffer();  // the caller's memory is left alone
  EXPECT_EQ(buffer.GetMemoryPtr(), nullptr);
  EXPECT_EQ(caller[60], 1);
}

TEST_F(AlignedMemoryBufferTest, AttachingCutsTheDataToTheMemoryAndNullMemoryHasNoSize) {
  std::vector<unsigned char> caller(64);
  AlignedMemoryBuffer buffer;
  buffer.AttachMemoryToBuffer(caller.data(), 64, 100);
  EXPECT_EQ(buffer.GetDataSize(), 64u);
  std::vector<unsigned char> out(100);
  EXPECT_EQ(buffer.GetDataFromBuffer(0, out.data(), 100), 64u);

  // Null memory overrides both sizes passed with it, so 64 and 32 are reported as 0.
  buffer.AttachMemoryToBuffer(nullptr, 64, 32);
  EXPECT_EQ(buffer.GetMemorySize(), 0u);
  EXPECT_EQ(buffer.GetDataSize(), 0u);
  EXPECT_FALSE(buffer.PutDataToBuffer(0, RampBytes(1).data(), 1));
}

TEST_F(AlignedMemoryBufferTest, WritesPushesAndPops) {
  AlignedMemoryBuffer buffer = Holding(100);
  EXPECT_TRUE(buffer.PutDataToBuffer(10, RampBytes(5, 200).data(), 5));
  // A write sets the end of the data to offset + count, here 10 + 5 = 15, so the 85 bytes that
  // followed are dropped.
  EXPECT_EQ(buffer.GetDataSize(), 15u);
  EXPECT_EQ(buffer.GetMemoryPtr()[9], 10);
  EXPECT_EQ(buffer.GetMemoryPtr()[10], 200);

  EXPECT_TRUE(buffer.PushFront(RampBytes(3, 50).data(), 3));
  EXPECT_EQ(Data(buffer), (std::vector<unsigned char>{50, 51, 52, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                                      200, 201, 202, 203, 204}));
  EXPECT_TRUE(buffer.PopFront(3));
  EXPECT_TRUE(buffer.PopBack(5));
  EXPECT_EQ(Data(buffer), RampBytes(10));

  std::vector<unsigned char> out(4);
  // Reads are cut to what remains: from offset 8 of 10 bytes only 2 come back, and from offset 10
  // none.
  EXPECT_EQ(buffer.GetDataFromBuffer(8, out.data(), 4), 2u);
  EXPECT_EQ(out[1], 10);
  EXPECT_EQ(buffer.GetDataFromBuffer(10, out.data(), 4), 0u);
  EXPECT_EQ(buffer.GetDataFromBuffer(0, nullptr, 4), 0u);
  EXPECT_TRUE(Logged().empty());

  // Growth is exact: one byte more than the memory holds takes a new block
  // of the request rounded up to 32.
  AlignedMemoryBuffer exact = Holding(32);
  EXPECT_TRUE(exact.PushBack(RampBytes(1).data(), 1));
  EXPECT_EQ(exact.GetMemorySize(), 64u);
}

TEST_F(AlignedMemoryBufferTest, DroppingTooMuchEmptiesTheBuffer) {
  AlignedMemoryBuffer buffer = Holding(10);
  EXPECT_TRUE(buffer.PopFront(10));
  EXPECT_EQ(buffer.GetDataSize(), 0u);

  buffer = Holding(10);
  // Asking for more than there is returns false yet still empties the buffer. PopFront does so
  // silently, while PopBack logs a line.
  EXPECT_FALSE(buffer.PopFront(11));
  EXPECT_EQ(buffer.GetDataSize(), 0u);
  EXPECT_TRUE(Logged().empty());

  buffer = Holding(10);
  EXPECT_FALSE(buffer.PopBack(11));
  EXPECT_EQ(buffer.GetDataSize(), 0u);
  EXPECT_EQ(Logged(),
            std::vector<std::wstring>{L"AlignedMemoryBuffer::PopBack byte_size > _DataSize"});
}

TEST_F(AlignedMemoryBufferTest, NullSourcesAreRefusedWithTheirLogLines) {
  AlignedMemoryBuffer buffer = Holding(10);
  // A null source is accepted when the count is zero, and it adds no log line.
  EXPECT_TRUE(buffer.PushBack(nullptr, 0));
  EXPECT_FALSE(buffer.PushBack(nullptr, 1));
  EXPECT_FALSE(buffer.PushFront(nullptr, 1));
  EXPECT_FALSE(buffer.PutDataToBuffer(0, nullptr, 1));
  EXPECT_EQ(Logged(), (std::vector<std::wstring>{
                          L"AlignedMemoryBuffer::PushBack() - !buf",
                          L"AlignedMemoryBuffer::PushFront() !buf",
                          L"AlignedMemoryBuffer::PutDataToBuffer(): !pt_data",
                      }));
}

TEST_F(AlignedMemoryBufferTest, OneLogLinePerRunOfAllocationFailures) {
  const std::wstring line =
      L"AlignedMemoryBuffer::_AllocateBufferMemory - aligned_malloc() has failed to allocate 1000 "
      L"(0x3E8) bytes";
  AlignedMemoryBuffer buffer = Holding(10);
  const unsigned char* memory = buffer.GetMemoryPtr();
  allocator_.failing = true;
  // Five failures in a row yield one allocation line. The push that follows belongs to the same
  // run, so it adds only its own PushBack line.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(buffer.SetDataSize(1000));
  EXPECT_FALSE(buffer.PushBack(RampBytes(1000).data(), 1000));
  EXPECT_EQ(Logged(), (std::vector<std::wstring>{
                          line, L"AlignedMemoryBuffer::PushBack() - SetMemorySize has failed"}));
  // Memory and data are unchanged by a failure.
  EXPECT_EQ(buffer.GetMemoryPtr(), memory);
  EXPECT_EQ(Data(buffer), RampBytes(10));

  allocator_.failing = false;
  // Holding(10) has 32 bytes of memory, so 100 needs a real allocation; a size that already fitted
  // would not reach the allocator.
  EXPECT_TRUE(buffer.SetDataSize(100));  // a success re-arms the message
  env_.Log().Clear();
  allocator_.failing = true;
  EXPECT_FALSE(buffer.SetMemorySize(1000, true));
  EXPECT_FALSE(buffer.SetMemorySize(1000, true));
  EXPECT_EQ(Logged(), std::vector<std::wstring>{line});
  allocator_.failing = false;
}

TEST_F(AlignedMemoryBufferTest, SizesBeyondFourGibibytesFailInsteadOfWrapping) {
  AlignedMemoryBuffer buffer = Holding(100);
  const unsigned char* memory = buffer.GetMemoryPtr();
  // 0xFFFFFFF0 rounds to 2^32: with the guards no 32-bit size holds it.
  EXPECT_FALSE(buffer.SetDataSize(0xFFFFFFF0u));
  // 0xFFFFFFC1 rounds up to 0xFFFFFFE0, and 64 guard bytes bring that to 0x100000020, which would
  // wrap to 32 in 32 bits.
  EXPECT_FALSE(buffer.SetMemorySize(0xFFFFFFC1u, true));
  // offset + count and data size + count past 2^32.
  EXPECT_FALSE(buffer.PutDataToBuffer(0xFFFFFFF0u, RampBytes(32).data(), 32));
  // 100 + 0xFFFFFFF0 would wrap to 84 and seem to fit the 128 bytes held. The source has a single
  // byte, so the refusal has to come before anything is read.
  EXPECT_FALSE(buffer.PutDataToBuffer(100, RampBytes(1).data(), 0xFFFFFFF0u));
  EXPECT_FALSE(buffer.PushBack(RampBytes(1).data(), 0xFFFFFFF0u));
  EXPECT_FALSE(buffer.PushFront(RampBytes(1).data(), 0xFFFFFFF0u));
  EXPECT_EQ(allocator_.requests, 1u);  // Holding's only: nothing asked of the allocator
  EXPECT_EQ(buffer.GetMemoryPtr(), memory);
  EXPECT_EQ(Data(buffer), RampBytes(100));
  EXPECT_EQ(Logged(), (std::vector<std::wstring>{
                          L"AlignedMemoryBuffer::_AllocateBufferMemory - aligned_malloc() has "
                          L"failed to allocate 4294967280 (0xFFFFFFF0) bytes",
                          L"AlignedMemoryBuffer::PushBack() - SetMemorySize has failed",
                          L"AlignedMemoryBuffer::PushFront() - SetMemorySize has failed",
                      }));
}

TEST_F(AlignedMemoryBufferTest, CopiesOwnTheirMemoryAndMovesHandItOver) {
  std::vector<unsigned char> caller(4096, 9);
  AlignedMemoryBuffer attached;
  attached.AttachMemoryToBuffer(caller.data(), 4096, 100);
  const AlignedMemoryBuffer copy(attached);
  EXPECT_FALSE(copy.IsMemoryAttached());
  // A copy is sized by the data, not by the source's memory: 100 bytes round to 128, although 4096
  // were attached.
  EXPECT_EQ(copy.GetMemorySize(), 128u);
  EXPECT_EQ(Data(copy), std::vector<unsigned char>(100, 9));

  AlignedMemoryBuffer source = Holding(50);
  unsigned char* const memory = source.GetMemoryPtr();
  AlignedMemoryBuffer target = Holding(10);
  EXPECT_TRUE(target.MoveDataFromAnotherBuffer(source));
  // The same address shows that the block itself changed hands; the target's former 32 bytes are
  // replaced by the source's 64.
  EXPECT_EQ(target.GetMemoryPtr(), memory);
  EXPECT_EQ(target.GetMemorySize(), 64u);
  EXPECT_EQ(target.GetDataSize(), 50u);
  EXPECT_EQ(source.GetMemoryPtr(), nullptr);
  EXPECT_EQ(source.GetDataSize(), 0u);

  // From attached memory the data is copied and the caller's memory left.
  EXPECT_TRUE(target.MoveDataFromAnotherBuffer(attached));
  EXPECT_FALSE(target.IsMemoryAttached());
  EXPECT_EQ(Data(target), std::vector<unsigned char>(100, 9));
  EXPECT_FALSE(attached.IsMemoryAttached());
  EXPECT_EQ(attached.GetMemoryPtr(), nullptr);

  AlignedMemoryBuffer small;
  small.AttachMemoryToBuffer(caller.data(), 16, 0);
  // Assignment has no result to report failure with, so it throws when 100 bytes do not fit the 16
  // attached; the named copy returns false instead.
  EXPECT_THROW(small = copy, std::bad_alloc);
  EXPECT_FALSE(small.CopyDataFromAnotherBuffer(copy));
  EXPECT_TRUE(target.CopyDataFromAnotherBuffer(copy));
  EXPECT_EQ(Data(target), Data(copy));
}

TEST_F(AlignedMemoryBufferTest, ABufferGivenItselfKeepsItsData) {
  AlignedMemoryBuffer buffer = Holding(40);
  EXPECT_TRUE(buffer.CopyDataFromAnotherBuffer(buffer));
  EXPECT_TRUE(buffer.MoveDataFromAnotherBuffer(buffer));
  EXPECT_EQ(Data(buffer), RampBytes(40));

  // Its own bytes as the source of a write that grows the memory: they are
  // read before the old block is freed.
  EXPECT_TRUE(buffer.PushBack(buffer.GetMemoryPtr(), 40));
  // The push made 80 bytes in 96 of memory, and this write ends at 110, so the memory grows again
  // while the source still points into the old block.
  EXPECT_TRUE(buffer.PutDataToBuffer(80, buffer.GetMemoryPtr() + 10, 30));
  const std::vector<unsigned char> first = RampBytes(40);
  std::vector<unsigned char> expected = first;
  expected.insert(expected.end(), first.begin(), first.end());
  expected.insert(expected.end(), first.begin() + 10, first.end());
  EXPECT_EQ(Data(buffer), expected);

  // An offset beyond the memory grows it once, after which the source, in
  // the old block, is still there to read.
  AlignedMemoryBuffer far = Holding(40);
  ASSERT_EQ(far.GetMemorySize(), 64u);
  EXPECT_TRUE(far.PutDataToBuffer(100, far.GetMemoryPtr() + 5, 10));
  ASSERT_EQ(far.GetDataSize(), 110u);
  EXPECT_EQ(std::vector<unsigned char>(far.GetMemoryPtr(), far.GetMemoryPtr() + 40), first);
  // Offset 5 of the ramp holds the value 6, hence a ramp starting at 6. The bytes between 40 and
  // 100 are not compared.
  EXPECT_EQ(std::vector<unsigned char>(far.GetMemoryPtr() + 100, far.GetMemoryPtr() + 110),
            RampBytes(10, 6));
}

// Shifting the data before reading the source would give wrong bytes: after a shift by 5, offset
// 10 holds 6 instead of 11. The cases place the source at different spots relative to the data and
// also force growth, as 40 + 30 = 70 exceeds 64.
TEST_F(AlignedMemoryBufferTest, PushFrontTakesItsOwnBytesAsTheyWereBeforeTheMove) {
  struct Case {
    const char* what;
    unsigned int from, count;
    std::vector<unsigned char> front;  // what lands before the 40 bytes 1..40
  } cases[] = {
      {"inside the data", 10, 5, RampBytes(5, 11)},
      {"the whole data", 0, 40, RampBytes(40)},
      {"across the end of the data", 38, 4, RampBytes(4, 39)},
      {"behind the data", 41, 3, RampBytes(3, 42)},
      {"so much that the memory grows", 0, 30, RampBytes(30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 40 bytes of data in 64 bytes of memory, bytes 41.. 44 behind them.
    AlignedMemoryBuffer buffer = Holding(44);
    // Popping only lowers the data size. The values 41 to 44 stay in memory, where the cases that
    // read past the data expect them.
    ASSERT_TRUE(buffer.PopBack(4));
    EXPECT_TRUE(buffer.PushFront(buffer.GetMemoryPtr() + c.from, c.count));
    std::vector<unsigned char> expected = c.front;
    const std::vector<unsigned char> data = RampBytes(40);
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(Data(buffer), expected);
  }
}

}  // namespace
