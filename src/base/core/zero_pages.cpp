#include "base/core/zero_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace os {

namespace {

std::size_t PageBytes() {
  static const std::size_t page = [] {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? std::size_t(size) : std::size_t(4096);
  }();
  return page;
}

// Whole pages for `bytes`; 0 when the rounding would pass the address space.
std::size_t PagesFor(std::size_t bytes) {
  const std::size_t page = PageBytes();
  if (bytes > std::size_t(-1) - page) return 0;
  return (bytes + page - 1) / page * page;
}

// Anonymous private pages: zero until written. No swap or commit is
// charged up front (MAP_NORESERVE), so an unwritten ring costs no memory
// the device could use otherwise.
void* Map(std::size_t mapped) {
  void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return at == MAP_FAILED ? nullptr : at;
}

}  // namespace

ZeroPages::ZeroPages(std::size_t bytes) {
  const std::size_t mapped = PagesFor(bytes);
  if (mapped == 0) return;
  data_ = Map(mapped);
  if (data_ == nullptr) return;
  size_ = bytes;
  mapped_ = mapped;
}

ZeroPages::~ZeroPages() { Release(); }

ZeroPages::ZeroPages(ZeroPages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

ZeroPages& ZeroPages::operator=(ZeroPages&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

bool ZeroPages::Grow(std::size_t bytes) {
  if (bytes <= size_) return true;
  if (bytes <= mapped_) {
    // The rest of the last page was never handed out: still zeros.
    size_ = bytes;
    return true;
  }
  const std::size_t mapped = PagesFor(bytes);
  if (mapped == 0) return false;
  if (data_ == nullptr) {
    *this = ZeroPages(bytes);
    return data_ != nullptr;
  }
  // The kernel moves the page tables, not the bytes; the pages added are
  // zero pages like the first ones.
  void* moved = mremap(data_, mapped_, mapped, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return false;
  data_ = moved;
  size_ = bytes;
  mapped_ = mapped;
  return true;
}

void ZeroPages::Release() {
  if (data_ != nullptr) munmap(data_, mapped_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

}  // namespace os
