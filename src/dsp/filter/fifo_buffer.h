#pragma once
// A growable ring of samples: the stretch buffers queue audio in it between
// a push and a pull. Only EnsureMemorySize allocates; Write, WriteZeros,
// Read and Drop copy within the memory held and refuse (false, nothing
// done) what does not fit, so a caller that forgot to grow it loses a block
// instead of writing past the ring.
//
// The memory is zero pages (os::ZeroPages): a ring sized for the longest
// delay a stream may ask for is made without touching it, and becomes
// resident only where samples are written. The ring remembers how far it
// has ever written, so that silence appended to memory never written costs
// no write at all (WriteZeros), and reading it back reads no memory either;
// a ring that was never filled stays as cheap as it was made.
//
// Growing never moves a held sample, so that no call costs in proportion to
// the samples held (a ring of the longest delay holds tens of megabytes,
// mostly silence never written). Memory that nothing was ever written into
// grows in place. Otherwise the ring goes on in a new memory: the samples
// held stay where they were written and are read from there first, and the
// new memory gets its pages only as samples are written into it. The
// earlier memory, once read to its end, waits for its owner to take it
// (TakeDrained) and release it where the cost does not matter: giving its
// pages back costs in proportion to them.
//
// What a grow copies: nothing, unless kMaxEarlier (16) earlier memories
// still hold samples. Each new memory is made an eighth larger than asked,
// so each is more than 9/8 the size of the one before it (below the size
// limit), and the memory written now is then more than (9/8)^16, about 6.6
// times, the size of the oldest memory still read, and so of the ring's
// first size: a ring asked to hold less than that never copies. The
// stretch buffers ask for at most their target and a block (a push, or
// what the resampler made of a backlog no longer than their capacity):
// within twice their first size, whatever the sequence of rebuilds and
// backlogs. Beyond that bound a grow folds the memory written now into the
// new one: it copies the samples held there (at most that memory's size;
// over any run of folds, with the sizes growing so, at most nine times the
// last size in all), and the memory it leaves waits for TakeDrained like
// the others. However many grows come before the old memory is read out,
// none is refused for want of a place and no held sample is lost or
// reordered.
//
// Thread contract: owner thread (its owner serialises the calls; Write,
// WriteZeros, Read, Drop and the peeks are realtime-safe, though the first
// write to each page of the memory costs the kernel's page fault).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/core/zero_pages.h"

template <class T>
class TFifoBuffer {
  // Zero pages are zeros of T only for arithmetic types.
  static_assert(std::is_arithmetic_v<T>);

 public:
  static constexpr unsigned kMaxEarlier = 16;
  // Memories read to their end, and the one a fold left, for the owner to
  // release by letting this go. Nearly every call hands over none: such a
  // hand-over holds no place for one, so that making, moving and ending it
  // costs a test of one flag, not a pass over every place.
  class Drained {
   public:
    bool Empty() const { return !pages_.has_value(); }
    // The memory handed over in place i (earlier memories from 0, the one a
    // fold left at kMaxEarlier); null where none was.
    const void* Data(unsigned i) const { return pages_ ? (*pages_)[i].Data() : nullptr; }

   private:
    friend class TFifoBuffer;
    std::optional<std::array<os::ZeroPages, kMaxEarlier + 1>> pages_;
  };

  // Makes room for n samples (never shrinks); the positions added are
  // zeros. False, with nothing changed, when the memory cannot be had.
  bool EnsureMemorySize(unsigned n) {
    if (capacity_ >= n) return true;
    if (std::size_t(n) > std::size_t(-1) / sizeof(T)) return false;
    if (n <= ring_.size) {
      capacity_ = n;
      return true;
    }
    if (ring_.written == 0 && std::size_t(read_) + fill_ <= ring_.size) {
      // Nothing written, nothing wrapping: the held samples (silence, or
      // those of earlier memories) keep their places, and the kernel has
      // no page to move.
      if (!ring_.memory.Grow(std::size_t(n) * sizeof(T))) return false;
      ring_.size = capacity_ = n;
      return true;
    }
    return GoOnInNewMemory(n);
  }

  bool Write(const T* src, unsigned k) {
    if (capacity_ - fill_ < k) return false;
    if (k == 0) return true;
    const unsigned at = WriteIndex();
    const unsigned first = std::min(k, ring_.size - at);
    std::copy_n(src, first, ring_.Data() + at);
    std::copy_n(src + first, k - first, ring_.Data());
    MarkWritten(at, first, k - first);
    fill_ += k;
    return true;
  }

  // Appends k zeros; memory never written already holds them and is left
  // untouched.
  bool WriteZeros(unsigned k) {
    if (capacity_ - fill_ < k) return false;
    const unsigned at = WriteIndex();
    const unsigned first = std::min(k, ring_.size - at);
    const unsigned written = ring_.written;
    if (at < written) std::fill(ring_.Data() + at, ring_.Data() + std::min(at + first, written), T{});
    std::fill(ring_.Data(), ring_.Data() + std::min(k - first, written), T{});
    fill_ += k;
    return true;
  }

  bool Read(T* dst, unsigned k) {
    if (fill_ < k) return false;
    if (k == 0) return true;
    const unsigned early = TakeEarlier(dst, k);
    const unsigned at = unsigned((std::size_t(read_) + early) % ring_.size);
    const unsigned first = std::min(k - early, ring_.size - at);
    ring_.CopyOut(at, first, dst + early);
    ring_.CopyOut(0, k - early - first, dst + early + first);
    Advance(k);
    return true;
  }

  // Where the next k samples go, for a writer that fills them in place: a
  // first run behind the held samples and, when they wrap, a second one at
  // the start of the memory (secondCount 0 otherwise). False when k does
  // not fit. Nothing is held until CommitWrite.
  bool PeekWrite(unsigned k, T*& first, unsigned& firstCount, T*& second, unsigned& secondCount) {
    if (capacity_ - fill_ < k) return false;
    const unsigned at = WriteIndex();
    firstCount = std::min(k, ring_.size - at);
    secondCount = k - firstCount;
    first = ring_.Data() + at;
    second = ring_.Data();
    // The writer may write all of it.
    MarkWritten(at, firstCount, secondCount);
    return true;
  }
  // Makes the k samples after the held ones held (after PeekWrite).
  bool CommitWrite(unsigned k) {
    if (capacity_ - fill_ < k) return false;
    fill_ += k;
    return true;
  }

  // Forgets the k oldest samples.
  bool Drop(unsigned k) {
    if (fill_ < k) return false;
    if (k == 0) return true;
    (void)TakeEarlier(nullptr, k);
    Advance(k);
    return true;
  }

  void Clear() {
    if (fill_ != 0) (void)Drop(fill_);
    read_ = 0;
  }

  // The earlier memories read to their end, handed over; the owner
  // releases them outside any lock a realtime reader waits for.
  Drained TakeDrained() {
    Drained drained;
    unsigned taken = 0;
    while (taken < earlierCount_ && earlier_[taken].left == 0) ++taken;
    if (taken == 0 && folded_.Data() == nullptr) return drained;
    auto& pages = drained.pages_.emplace();
    pages[kMaxEarlier] = std::move(folded_);
    for (unsigned i = 0; i < taken; ++i) pages[i] = std::move(earlier_[i].pages.memory);
    if (taken == 0) return drained;
    std::move(earlier_.begin() + taken, earlier_.begin() + earlierCount_, earlier_.begin());
    for (unsigned i = earlierCount_ - taken; i < earlierCount_; ++i) earlier_[i] = Earlier{};
    earlierCount_ -= taken;
    return drained;
  }

  unsigned GetFill() const { return fill_; }
  unsigned GetMemorySize() const { return capacity_; }
  unsigned GetFreeSpace() const { return capacity_ - fill_; }
  // Where the oldest sample is, or would be were it not held in an
  // earlier memory, in the memory written now.
  unsigned ReadIndex() const { return read_; }
  const T* Memory() const { return ring_.Data(); }
  // Samples still to be read from earlier memories, and how many of those
  // memories the ring keeps (read out or not yet taken).
  unsigned GetEarlierFill() const { return earlierFill_; }
  unsigned GetEarlierMemories() const { return earlierCount_; }

 private:
  // A memory and how far it was ever written: positions from `written` on
  // hold zeros.
  struct Pages {
    os::ZeroPages memory;
    unsigned size = 0;
    unsigned written = 0;

    T* Data() const { return static_cast<T*>(memory.Data()); }
    // `count` samples from position `at`. Those never written are zeros and
    // are not read: some kernels make a page resident at its first read too.
    void CopyOut(unsigned at, unsigned count, T* dst) const {
      const unsigned held = CopyWritten(at, count, dst);
      std::fill_n(dst + held, count - held, T{});
    }
    // The part of those that was ever written, into a `dst` whose other
    // positions hold zeros already; how many were copied.
    unsigned CopyWritten(unsigned at, unsigned count, T* dst) const {
      const unsigned held = at < written ? std::min(count, written - at) : 0;
      std::copy_n(Data() + at, held, dst);
      return held;
    }
  };
  // Samples a grow left in the memory they were written to: `left` of them
  // from `read`, wrapping at that memory's size.
  struct Earlier {
    Pages pages;
    unsigned read = 0;
    unsigned left = 0;
  };

  unsigned WriteIndex() const {
    const std::size_t at = std::size_t(read_) + fill_;
    return unsigned(at >= ring_.size ? at - ring_.size : at);
  }
  // A write of `first` samples from `at` and `second` more from the start.
  void MarkWritten(unsigned at, unsigned first, unsigned second) {
    ring_.written = second != 0 ? ring_.size : std::max(ring_.written, at + first);
  }
  void Advance(unsigned k) {
    read_ = unsigned((std::size_t(read_) + k) % ring_.size);
    fill_ -= k;
  }

  // The held samples, all of them, count from read_ as before, but those
  // not yet read stay in the memory written so far, which is read out
  // first. The new memory has an eighth more room than n: the next grows
  // of a block like this one's cost nothing, and a run of new memories
  // grows geometrically, which bounds how many can be read out at once
  // (see the top). Its size is where it wraps, and it is resident only
  // where written. With no place left for another earlier memory, the
  // samples of the memory written now move into the new one behind those
  // of the earlier ones.
  bool GoOnInNewMemory(unsigned n) {
    const std::size_t room = n / 8;
    const std::size_t limit = std::min<std::size_t>(unsigned(-1), std::size_t(-1) / sizeof(T));
    const auto size = unsigned(std::min(std::size_t(n) + room, limit));
    os::ZeroPages memory(std::size_t(size) * sizeof(T));
    if (memory.Data() == nullptr) return false;
    Pages next{std::move(memory), size, 0};
    if (earlierCount_ == kMaxEarlier) {
      FoldInto(next);
    } else {
      Earlier& earlier = earlier_[earlierCount_++];
      earlier.read = OwnStart();
      earlier.left = fill_ - earlierFill_;
      earlier.pages = std::move(ring_);
      earlierFill_ = fill_;
    }
    ring_ = std::move(next);
    capacity_ = n;
    read_ = 0;
    return true;
  }

  // Where the first sample held in the memory written now lies in it.
  unsigned OwnStart() const {
    return unsigned((std::size_t(read_) + earlierFill_) % ring_.size);
  }

  // Copies the samples held in the memory written now to where they lie in
  // `next` once read_ is 0 there: behind the earlier memories' samples.
  // Positions never written hold zeros in both and are not touched. The
  // memory left waits for TakeDrained; one a fold before left, not taken
  // since, is released here.
  void FoldInto(Pages& next) {
    const unsigned own = fill_ - earlierFill_;
    const unsigned at = OwnStart();
    const unsigned first = std::min(own, ring_.size - at);
    T* to = next.Data() + earlierFill_;
    const unsigned copied =
        ring_.CopyWritten(at, first, to) + ring_.CopyWritten(0, own - first, to + first);
    if (copied != 0) next.written = fill_;
    folded_ = std::move(ring_.memory);
  }

  // Reads (dst not null) or drops up to k of the samples held in earlier
  // memories, oldest first; how many.
  unsigned TakeEarlier(T* dst, unsigned k) {
    unsigned done = 0;
    for (unsigned i = 0; i < earlierCount_ && done < k; ++i) {
      Earlier& e = earlier_[i];
      const unsigned count = std::min(k - done, e.left);
      if (count == 0) continue;
      if (dst != nullptr) {
        const unsigned first = std::min(count, e.pages.size - e.read);
        e.pages.CopyOut(e.read, first, dst + done);
        e.pages.CopyOut(0, count - first, dst + done + first);
      }
      e.read = unsigned((std::size_t(e.read) + count) % e.pages.size);
      e.left -= count;
      done += count;
    }
    earlierFill_ -= done;
    return done;
  }

  Pages ring_;
  // The most the ring holds: at most ring_.size.
  unsigned capacity_ = 0;
  unsigned read_ = 0;
  unsigned fill_ = 0;
  // Oldest first; the first earlierFill_ samples of the fill are theirs.
  std::array<Earlier, kMaxEarlier> earlier_;
  unsigned earlierCount_ = 0;
  unsigned earlierFill_ = 0;
  // The memory the last fold left, for TakeDrained.
  os::ZeroPages folded_;
};
