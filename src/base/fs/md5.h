// MD5 digests (RFC 1321) of memory, narrow and wide text and whole files.
//
// Thread contract: any thread for the functions; a hash object belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>

namespace cmn {

class MD5Hash {
 public:
  MD5Hash();
  virtual ~MD5Hash() = default;

  void ResetHash();
  void ProcessDataToHash(const void* data, unsigned int length);
  void CompleteHash();

  // Reset, add, complete; always true. Wide text is hashed as its 32-bit
  // units, four little-endian bytes each, without a terminator.
  bool CalculateHash(const void* data, unsigned int length);
  bool CalculateHash(const std::string& text);
  bool CalculateHash(const std::wstring& text);
  // False for a file that cannot be opened or read, an empty file, and a file
  // that shrinks while it is read.
  [[nodiscard]] bool CalculateFileHash(const wchar_t* path);

  // Null until the hash is complete.
  const std::uint8_t* GetHashDataPtr() const;
  // 32 upper-case hexadecimal digits; empty until the hash is complete.
  std::string GetHashAsString() const;

  bool operator==(const MD5Hash& other) const;
  bool operator!=(const MD5Hash& other) const { return !(*this == other); }
  // Incomplete hashes order first; complete ones by their digest bytes.
  bool operator<(const MD5Hash& other) const;

 private:
  void ProcessBlocks(const std::uint8_t* data, std::size_t blocks);

  std::uint32_t state_[4];
  std::uint64_t bit_count_;
  std::uint8_t digest_[16];
  std::uint8_t block_[64];
  bool complete_;
};

// Each on a fresh hash; the text of the digest. A null text throws
// std::invalid_argument.
std::string CalculateMD5StringHash(const wchar_t* text);
std::string CalculateMD5BufferHash(const void* data, unsigned int length);
// Empty when the file cannot be hashed.
std::string CalculateMD5FileHash(const wchar_t* path);

}  // namespace cmn
