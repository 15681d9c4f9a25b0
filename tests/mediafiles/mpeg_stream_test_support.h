#pragma once
// Helpers of the MPEG stream tests: a reader over bytes in memory that
// records how far it was read, frames built from their header fields
// (silent payload: the parser looks at headers only), random bytes, and
// the packets the reference tool lists for a file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "file_test_support.h"
#include "media/graph/media_file_iface.h"

namespace mpeg_test {

using Bytes = std::string;

class MemoryReader final : public media::IAbstractFileReader {
 public:
  explicit MemoryReader(Bytes bytes) : bytes_(std::move(bytes)) {}

  void Lock() override { ++locks_; }
  void Unlock() override { --locks_; }
  bool IsFileOpened() const override { return open_; }
  bool SetFilePointer(std::uint64_t offset, int method, std::uint64_t& reached) override {
    EXPECT_EQ(locks_, 1) << "a seek outside Lock/Unlock";
    if (method != 0 || offset > bytes_.size()) return false;
    pointer_ = reached = offset;
    return true;
  }
  std::uint64_t GetFilePointer() const override { return pointer_; }
  bool ReadRawFileBytes(void* buffer, unsigned length, unsigned& read) override {
    EXPECT_EQ(locks_, 1) << "a read outside Lock/Unlock";
    read = 0;
    if (failReads_) return false;
    const std::uint64_t end = std::min<std::uint64_t>(bytes_.size(), pointer_ + length);
    read = static_cast<unsigned>(end - pointer_);
    std::memcpy(buffer, bytes_.data() + pointer_, read);
    if (read != 0) furthest_ = std::max(furthest_, end);
    pointer_ = end;
    return true;
  }

  const Bytes& bytes() const { return bytes_; }
  // One past the last byte any read returned.
  std::uint64_t furthest() const { return furthest_; }
  void SetOpen(bool open) { open_ = open; }
  void FailReads(bool fail) { failReads_ = fail; }

 private:
  Bytes bytes_;
  std::uint64_t pointer_ = 0;
  std::uint64_t furthest_ = 0;
  int locks_ = 0;
  bool open_ = true;
  bool failReads_ = false;
};

// An MPEG-1 layer III frame header: bit-rate index 9 is 128 kbit/s, rate
// index 0 44.1 kHz, 1 48 kHz, 2 32 kHz; mode 3 is one channel.
inline Bytes Layer3Frame(unsigned bitRateIndex, unsigned rateIndex, bool padded,
                         unsigned mode = 1) {
  static constexpr unsigned kRates[] = {44100, 48000, 32000};
  static constexpr unsigned kBitRates[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                           112, 128, 160, 192, 224, 256, 320};
  const unsigned length =
      144 * kBitRates[bitRateIndex] * 1000 / kRates[rateIndex] + (padded ? 1 : 0);
  Bytes frame(length, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = static_cast<char>((bitRateIndex << 4) | (rateIndex << 2) | (padded ? 2 : 0));
  frame[3] = static_cast<char>(mode << 6);
  return frame;
}

// An MPEG-1 layer I frame of silence (no bits allocated): bit-rate index 4
// is 128 kbit/s, rate index 1 48 kHz (128 bytes a frame there).
inline Bytes Layer1Frame(unsigned bitRateIndex, unsigned rateIndex, unsigned mode = 1) {
  static constexpr unsigned kRates[] = {44100, 48000, 32000};
  static constexpr unsigned kBitRates[] = {0,   32,  64,  96,  128, 160, 192, 224,
                                           256, 288, 320, 352, 384, 416, 448};
  const unsigned length = 12 * kBitRates[bitRateIndex] * 1000 / kRates[rateIndex] * 4;
  Bytes frame(length, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFF';
  frame[2] = static_cast<char>((bitRateIndex << 4) | (rateIndex << 2));
  frame[3] = static_cast<char>(mode << 6);
  return frame;
}

// `count` frames at 128 kbit/s: at 48 kHz all 384 bytes long, at 44.1 kHz
// 417 or 418 bytes with the padding an encoder spreads to keep the rate.
inline std::vector<Bytes> ConstantFrames(unsigned count, unsigned rateIndex) {
  std::vector<Bytes> frames;
  long long rest = 0;
  for (unsigned i = 0; i < count; ++i) {
    bool padded = false;
    if (rateIndex == 0) {
      rest += 128000LL * 1152 / 8 % 44100;  // the bytes' fraction per frame, in 1/44100
      padded = rest >= 44100;
      if (padded) rest -= 44100;
    }
    frames.push_back(Layer3Frame(9, rateIndex, padded));
  }
  return frames;
}

// `count` random bytes, the same for the same seed: junk around a stream
// holds chance headers of every format.
inline Bytes RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

inline Bytes Join(const std::vector<Bytes>& frames) {
  Bytes out;
  for (const Bytes& f : frames) out += f;
  return out;
}

// An encoder's information frame ("Info" in a first frame of silence).
inline Bytes InfoFrame(unsigned rateIndex) {
  Bytes frame = Layer3Frame(9, rateIndex, false);
  std::memcpy(&frame[4 + 32], "Info", 4);
  return frame;
}

struct Packet {
  std::uint64_t pos = 0;
  std::uint64_t size = 0;
};

// The packets ffprobe lists for the file's first audio stream.
inline std::vector<Packet> ProbePackets(const std::string& path) {
  std::istringstream lines(file_test::Output(
      "ffprobe -v error -select_streams a:0 -show_entries packet=pos,size -of csv=p=0 " +
      file_test::Quote(path)));
  std::vector<Packet> packets;
  for (std::string line; std::getline(lines, line);) {
    Packet p;
    char comma = 0;
    std::istringstream fields(line);
    if (fields >> p.size >> comma >> p.pos) packets.push_back(p);
  }
  return packets;
}

}  // namespace mpeg_test
