#pragma once
// PCM RTP packets built and read by hand, as the general RTP channel
// managers do: allocation for a payload type, and float samples to and from
// the interleaved payload one channel at a time (with a stride on the float
// side) or whole frames. The payload type in the packet's own header decides
// the sample width w and channel count c; the payload holds
// F = (data size - 12) / (w x c) frames, 16-bit samples least significant
// byte first and 24-bit samples most significant byte first. Only the types
// with a fixed width and channel count (72, 74, 84, 86, 88, 90-125) have
// frames: for every other type, and for a packet shorter than its header, F
// is 0 and nothing is read or written.
//
//   auto packet = Network::AllocateAudioRtpPacket(RtpPayloadType(107), 160);
//   Network::RtpPacket::SetAudioPayloadChan(*packet, samples, 0, 1);
//
// Channel arguments at or past c change nothing and read nothing.
// Thread contract: one thread at a time per packet.

#include <cstdint>
#include <memory>

#include "intercom/rtp/payload_type_plan.h"
#include "net/sockets/packet.h"
#include "rtp/packet/rtp_header.h"

namespace Network {

class RtpPacket {
 public:
  // The largest datagram the RTP paths send or receive.
  static constexpr unsigned int kMaxDatagramBytes = 1472;
  // The largest packet a binary frame of the server link carries (its
  // length is 16 bits).
  static constexpr unsigned int kMaxLinkPacketBytes = 65535;

  RtpPacket() = default;
  explicit RtpPacket(std::shared_ptr<Packet> packet) : packet_(std::move(packet)) {}
  virtual ~RtpPacket() = default;

  const std::shared_ptr<Packet>& GetPacket() const { return packet_; }
  // The header over the first 12 bytes; null for an empty holder or a
  // packet shorter than a header.
  RtpHeader* GetHeader() const;
  void SetHeader(const RtpHeader& header);
  std::uint8_t* PayloadPtr() const;
  unsigned int PayloadSize() const;
  unsigned int AudioPayloadSmplSize() const;
  // Zeroes `count` samples of `channel` from frameOffset (cut at F);
  // returns F.
  unsigned int ClrAudioPayloadChan(unsigned int channel, unsigned int frameOffset,
                                   unsigned int count);
  // Writes `count` samples of `channel` from frameOffset (cut at F),
  // reading floats `step` apart.
  void AddAudioPayloadChan(const float* samples, unsigned int channel, unsigned int step,
                           unsigned int frameOffset, unsigned int count);
  // Writes all F samples of `channel`.
  void SetAudioPayloadChan(const float* samples, unsigned int channel, unsigned int step);
  // Reads `count` samples (0 or more than remain: all remaining) of
  // `channel` from frameOffset into floats `step` apart; returns
  // F - frameOffset, 0 when frameOffset >= F.
  unsigned int GetAudioPayloadChan(float* destination, unsigned int channel, unsigned int step,
                                   unsigned int frameOffset, unsigned int count) const;
  // Every sample from frameOffset to the end, interleaved.
  void GetAudioPayload(float* destination, unsigned int frameOffset) const;

  // The same on a bare packet.
  static unsigned int AudioPayloadSmplSize(const Packet& packet);
  static unsigned int ClrAudioPayloadChan(Packet& packet, unsigned int channel,
                                          unsigned int frameOffset, unsigned int count);
  static void AddAudioPayloadChan(Packet& packet, const float* samples, unsigned int channel,
                                  unsigned int step, unsigned int frameOffset, unsigned int count);
  static void SetAudioPayloadChan(Packet& packet, const float* samples, unsigned int channel,
                                  unsigned int step);
  static unsigned int GetAudioPayloadChan(const Packet& packet, float* destination,
                                          unsigned int channel, unsigned int step,
                                          unsigned int frameOffset, unsigned int count);
  // Data size = size + 12 when that is at most 1472 (true); otherwise 1472
  // (false).
  static bool SetPayloadSize(Packet* packet, unsigned int size);
  // `count` frames (0 or too many: all remaining) of interleaved floats,
  // all channels, from payload frame frameOffset; the frames written. The
  // 24-bit form writes full scale unclipped.
  static unsigned int SetAudioPayload(const float* samples, Packet* packet,
                                      unsigned int frameOffset, unsigned int count);
  static unsigned int GetAudioPayload(const Packet* packet, float* destination,
                                      unsigned int frameOffset, unsigned int count);
  // The first `channels` channels (at most c) of every frame, interleaved
  // with `channels` floats per frame.
  static void GetAudioPayload(const Packet& packet, float* destination, unsigned int channels);

 private:
  std::shared_ptr<Packet> packet_;
};

// A zeroed packet of 12 + samples x w x c bytes with a version-2 header
// carrying `type`; a legacy type is written in the legacy form, so that the
// packet reaches a legacy peer as its standard type. Null for a type outside
// the audio set.
std::unique_ptr<Packet> AllocateAudioRtpPacket(RtpPayloadType type, unsigned int samples);

}  // namespace Network
