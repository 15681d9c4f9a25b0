/*
 * Turns Opus packets into the bytes of an Ogg file and back, wholly in memory. Writing builds two
 * header packets, and Page wraps every packet in a page of its own, sealed with OggCrc. Reading
 * walks the pages, joins segments into packets again and takes the channels and pre-skip from the
 * first.
 */
#include "support/ogg_opus_file.h"

#include <array>

namespace test_support {

namespace {

// Ogg's checksum: CRC-32 of polynomial 0x04C11DB7, most significant bit
// first, no inversion.
std::uint32_t OggCrc(const std::string& page) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      // Entry i is what byte i leaves after eight shifts: for 1, the bit reaches the top after
      // seven, so the eighth gives 0x04C11DB7.
      std::uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  std::uint32_t crc = 0;
  for (unsigned char c : page) crc = (crc << 8) ^ table[((crc >> 24) ^ c) & 0xFF];
  return crc;
}

// Lowest byte first on any machine: 48000 in 4 bytes becomes 80 BB 00 00.
void Put(std::string& s, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(char((value >> (8 * i)) & 0xFF));
}

std::uint64_t Get(const std::string& s, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

std::string Page(const std::string& packet, std::uint8_t flags, std::uint64_t granule,
                 std::uint32_t sequence) {
  std::string page = "OggS";
  page.push_back(0);
  page.push_back(char(flags));
  Put(page, granule, 8);
  Put(page, 0x4E4F4445, 4);  // serial number
  Put(page, sequence, 4);
  Put(page, 0, 4);  // checksum, filled in below
  // A segment below 255 ends the packet, so 510 bytes need 255, 255, 0. The count must fit one
  // byte, which limits a packet to 65024 bytes.
  const std::size_t segments = packet.size() / 255 + 1;
  page.push_back(char(segments));
  for (std::size_t i = 0; i + 1 < segments; ++i) page.push_back(char(255));
  page.push_back(char(packet.size() % 255));
  page += packet;
  // Summed while the checksum bytes, at offset 22, are still zero.
  const std::uint32_t crc = OggCrc(page);
  for (int i = 0; i < 4; ++i) page[22 + i] = char((crc >> (8 * i)) & 0xFF);
  return page;
}

}  // namespace

std::string WriteOggOpus(const OggOpusStream& stream) {
  std::string head = "OpusHead";
  head.push_back(1);
  head.push_back(char(stream.channels));
  Put(head, stream.preSkip, 2);
  Put(head, 48000, 4);
  Put(head, 0, 2);
  if (stream.mapping.empty()) {
    head.push_back(0);
  } else {
    head.push_back(char(255));
    head.push_back(char(stream.streams));
    head.push_back(char(stream.coupledStreams));
    for (std::uint8_t coded : stream.mapping) head.push_back(char(coded));
  }
  std::string tags = "OpusTags";
  Put(tags, 4, 4);
  tags += "test";
  Put(tags, 0, 4);
  std::string file = Page(head, 0x02, 0, 0) + Page(tags, 0, 0, 1);
  std::uint64_t granule = 0;
  for (std::size_t i = 0; i < stream.packets.size(); ++i) {
    // Includes this packet's own frames and the pre-skip: two packets of 960 give 960, then 1920.
    granule += stream.packetFrames[i];
    const std::string packet(stream.packets[i].begin(), stream.packets[i].end());
    file += Page(packet, i + 1 == stream.packets.size() ? 0x04 : 0, granule, std::uint32_t(i + 2));
  }
  return file;
}

bool ReadOggOpus(const std::string& bytes, OggOpusStream& stream) {
  std::vector<std::string> packets;
  std::string pending;
  std::size_t at = 0;
  while (at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0) {
    const std::size_t segments = static_cast<unsigned char>(bytes[at + 26]);
    std::size_t data = at + 27 + segments;
    for (std::size_t s = 0; s < segments; ++s) {
      const std::size_t length = static_cast<unsigned char>(bytes[at + 27 + s]);
      // Since data starts behind the whole segment table, this also rejects a table cut short.
      if (data + length > bytes.size()) return false;
      pending.append(bytes, data, length);
      data += length;
      // After a 255 the packet goes on, even into the next page, so pending outlives the page
      // loop.
      if (length < 255) {
        packets.push_back(std::move(pending));
        pending.clear();
      }
    }
    at = data;
  }
  // Nothing fails after this check, so a false return leaves stream untouched.
  if (packets.size() < 2 || packets[0].compare(0, 8, "OpusHead") != 0 || packets[0].size() < 19)
    return false;
  stream.channels = static_cast<unsigned char>(packets[0][9]);
  stream.preSkip = unsigned(Get(packets[0], 10, 2));
  stream.packets.clear();
  for (std::size_t i = 2; i < packets.size(); ++i)
    stream.packets.emplace_back(packets[i].begin(), packets[i].end());
  return true;
}

}  // namespace test_support
