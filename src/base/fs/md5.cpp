/*
 * Computes MD5 digests incrementally and offers one-call forms for memory, text and files. Input
 * enters through ProcessDataToHash, which gathers bytes in block_ until 64 are there; Transform
 * folds each full block into state_, and CompleteHash adds the padding and the bit length and
 * writes digest_. The required order is ResetHash, any number of ProcessDataToHash calls, then
 * CompleteHash. Until that last step complete_ is false, and the getters and comparisons go by it.
 * The CalculateHash overloads run the whole sequence, and the free functions do so on a local
 * object.
 */
#include "base/fs/md5.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/fs/file_system.h"
#include "base/text/num_format.h"

namespace cmn {
namespace {

fs::FsPointer fsys;

constexpr std::uint32_t kInitialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// The count must lie in 1 to 31, because shifting a 32-bit value by 32 is undefined; the steps
// below pass 4 to 23.
inline std::uint32_t Rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Goes through memcpy because p may have any alignment: ProcessBlocks hands the caller's memory
// straight to Transform. The bytes 01 02 03 04 give 0x04030201 on either kind of host.
inline std::uint32_t LoadLE32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline void StoreLE32(std::uint8_t* p, std::uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, 4);
}

// The four round functions, in forms that need the fewest operations.
#define MD5_F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
// A bitwise choice without a branch: where a bit of d is set the result takes the bit of b,
// elsewhere that of c.
#define MD5_G(b, c, d) ((c) ^ ((d) & ((b) ^ (c))))
#define MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))
// The macro changes only its a argument. Arguments are expanded more than once, so they must be
// free of side effects.
#define MD5_STEP(f, a, b, c, d, x, k, s) \
  (a) += f((b), (c), (d)) + (x) + (k);   \
  (a) = Rotl((a), (s)) + (b)

// Runs 64 steps in four rounds of 16. Instead of moving values between variables, successive steps
// pass a, b, c and d in shifted roles, so four steps update each of them once; reordering the
// lines would change the digest.
void Transform(std::uint32_t state[4], const std::uint8_t* block) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478u, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756u, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070dbu, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceeeu, 22);
  MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0fafu, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62au, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613u, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501u, 22);
  MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8u, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7afu, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1u, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7beu, 22);
  MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122u, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193u, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438eu, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821u, 22);

  // From here on the words are taken in strides modulo 16: 1 + 5i in this round, 5 + 3i in the
  // next and 7i in the last. For i = 3 this round gets 16 mod 16, which is x[0].
  MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562u, 5);
  MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340u, 9);
  MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51u, 14);
  MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aau, 20);
  MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105du, 5);
  MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453u, 9);
  MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681u, 14);
  MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8u, 20);
  MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6u, 5);
  MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6u, 9);
  MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87u, 14);
  MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14edu, 20);
  MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905u, 5);
  MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8u, 9);
  MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9u, 14);
  MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8au, 20);

  MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942u, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681u, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122u, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380cu, 23);
  MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44u, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9u, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60u, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70u, 23);
  MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6u, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fau, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085u, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05u, 23);
  MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039u, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5u, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8u, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665u, 23);

  MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244u, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97u, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7u, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039u, 21);
  MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3u, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92u, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47du, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1u, 21);
  MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4fu, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0u, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314u, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1u, 21);
  MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82u, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235u, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bbu, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391u, 21);

  // Adding to the previous state, rather than replacing it, chains this block to the ones before
  // it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef MD5_STEP
#undef MD5_I
#undef MD5_H
#undef MD5_G
#undef MD5_F

}  // namespace

MD5Hash::MD5Hash() { ResetHash(); }

void MD5Hash::ResetHash() {
  std::memcpy(state_, kInitialState, sizeof(state_));
  bit_count_ = 0;
  std::memset(digest_, 0, sizeof(digest_));
  std::memset(block_, 0, sizeof(block_));
  complete_ = false;
}

void MD5Hash::ProcessBlocks(const std::uint8_t* data, std::size_t blocks) {
  for (std::size_t i = 0; i < blocks; ++i) Transform(state_, data + 64 * i);
}

void MD5Hash::ProcessDataToHash(const void* data, unsigned int length) {
  if (length == 0) return;
  const auto* in = static_cast<const std::uint8_t*>(data);
  // The number of bytes waiting in block_ is derived from bit_count_, so it must be read before
  // the count grows. After 70 bytes the count is 560 bits, and (560 >> 3) & 63 gives 6.
  std::size_t used = static_cast<std::size_t>((bit_count_ >> 3) & 63);
  bit_count_ += static_cast<std::uint64_t>(length) << 3;
  std::size_t left = length;
  // With 60 bytes waiting and 10 arriving, 4 fill the block, it is transformed, and the other 6 go
  // to the start of block_ at the end.
  if (used != 0) {
    const std::size_t take = std::min<std::size_t>(64 - used, left);
    std::memcpy(block_ + used, in, take);
    in += take;
    left -= take;
    if (used + take < 64) return;
    Transform(state_, block_);
  }
  // Whole blocks are hashed directly from the caller's memory, without a copy through block_.
  ProcessBlocks(in, left / 64);
  in += left / 64 * 64;
  std::memcpy(block_, in, left % 64);
}

// Hashes the padding into state_ itself, so a new message needs ResetHash first.
void MD5Hash::CompleteHash() {
  const std::uint64_t bits = bit_count_;
  std::size_t used = static_cast<std::size_t>((bits >> 3) & 63);
  block_[used++] = 0x80;
  // The length needs the last 8 bytes of a block. A 55-byte message gives used = 56 and fits; at
  // 56 bytes used is 57, so this block is zero-filled and hashed, and the length goes into another
  // one.
  if (used > 56) {
    std::memset(block_ + used, 0, 64 - used);
    Transform(state_, block_);
    used = 0;
  }
  std::memset(block_ + used, 0, 56 - used);
  StoreLE32(block_ + 56, static_cast<std::uint32_t>(bits));
  StoreLE32(block_ + 60, static_cast<std::uint32_t>(bits >> 32));
  Transform(state_, block_);
  for (int i = 0; i < 4; ++i) StoreLE32(digest_ + 4 * i, state_[i]);
  complete_ = true;
}

bool MD5Hash::CalculateHash(const void* data, unsigned int length) {
  ResetHash();
  ProcessDataToHash(data, length);
  CompleteHash();
  return true;
}

bool MD5Hash::CalculateHash(const std::string& text) {
  ResetHash();
  // Longer than 4 GiB only on 64-bit hosts; feed it in pieces.
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const unsigned int n = static_cast<unsigned int>(std::min<std::size_t>(left, 1u << 30));
    ProcessDataToHash(p, n);
    p += n;
    left -= n;
  }
  CompleteHash();
  return true;
}

bool MD5Hash::CalculateHash(const std::wstring& text) {
  ResetHash();
  // Converts 256 units at a time, so a text of 300 units is fed as 1024 and then 176 bytes.
  std::uint8_t chunk[4 * 256];
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = std::min<std::size_t>(256, text.size() - i);
    for (std::size_t j = 0; j < n; ++j) {
      StoreLE32(chunk + 4 * j, static_cast<std::uint32_t>(text[i + j]));
    }
    ProcessDataToHash(chunk, static_cast<unsigned int>(4 * n));
    i += n;
  }
  CompleteHash();
  return true;
}

bool MD5Hash::CalculateFileHash(const wchar_t* path) {
  constexpr std::uint32_t kReadSize = 64 * 1024;
  ResetHash();
  std::unique_ptr<fs::IFile> file = fsys->OpenFile(path, fs::kOpenRead, 0);
  if (!file) return false;
  std::uint64_t size = 0;
  // The size taken here bounds the reading, so bytes appended meanwhile are not hashed. On any
  // early return complete_ is still false from ResetHash, and the getters give null or an empty
  // string.
  if (!file->GetSize(size) || size == 0) return false;
  std::vector<std::uint8_t> buffer(kReadSize);
  std::uint64_t done = 0;
  while (done < size) {
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(kReadSize, size - done));
    std::uint32_t got = 0;
    if (!file->Read(buffer.data(), want, got) || got == 0) return false;
    ProcessDataToHash(buffer.data(), got);
    done += got;
  }
  CompleteHash();
  return true;
}

const std::uint8_t* MD5Hash::GetHashDataPtr() const { return complete_ ? digest_ : nullptr; }

std::string MD5Hash::GetHashAsString() const {
  if (!complete_) return {};
  char text[2 * sizeof(digest_) + 1];
  cmn::bytes2hex(digest_, sizeof(digest_), text, sizeof(text));
  return std::string(text, 2 * sizeof(digest_));
}

bool MD5Hash::operator==(const MD5Hash& other) const {
  if (complete_ != other.complete_) return false;
  // Two incomplete hashes are equal whatever data they were fed, and operator< likewise puts
  // neither first.
  return !complete_ || std::memcmp(digest_, other.digest_, sizeof(digest_)) == 0;
}

bool MD5Hash::operator<(const MD5Hash& other) const {
  if (complete_ != other.complete_) return !complete_;
  return complete_ && std::memcmp(digest_, other.digest_, sizeof(digest_)) < 0;
}

std::string CalculateMD5StringHash(const wchar_t* text) {
  if (text == nullptr) throw std::invalid_argument("CalculateMD5StringHash: null text");
  MD5Hash hash;
  hash.CalculateHash(std::wstring(text));
  return hash.GetHashAsString();
}

std::string CalculateMD5BufferHash(const void* data, unsigned int length) {
  MD5Hash hash;
  hash.CalculateHash(data, length);
  return hash.GetHashAsString();
}

std::string CalculateMD5FileHash(const wchar_t* path) {
  MD5Hash hash;
  return hash.CalculateFileHash(path) ? hash.GetHashAsString() : std::string();
}

}  // namespace cmn
