/*
 * Moves float samples into and out of the interleaved PCM payload of an RTP packet. Each static
 * sample method first derives a PayloadLayout from the packet's size and the payload type in its
 * header, cuts the requested range with CutCount and then converts sample by sample. The member
 * forms forward to the static ones when a packet is held and otherwise do nothing or return 0.
 * Since the layout comes from the header, type and data size must be set before samples are
 * written.
 */
#include "rtp/packet/rtp_packet.h"

#include <algorithm>
#include <cstring>

#include "rtp/internal/pcm_samples.h"

namespace Network {

namespace {

namespace s = rtp_samples;

// How the payload of a packet lies: width, channels and frames held.
struct PayloadLayout {
  unsigned width = 0;
  unsigned channels = 0;
  unsigned frames = 0;
  std::uint8_t* payload = nullptr;

  unsigned FrameBytes() const { return width * channels; }
  // For 16-bit stereo, frame 10 of channel 1 lies at byte 2 x (10 x 2 + 1) = 42 of the payload.
  std::uint8_t* Sample(unsigned frame, unsigned channel) const {
    return payload + std::size_t{width} * (std::size_t{frame} * channels + channel);
  }
};

PayloadLayout LayoutOf(const Packet& packet) {
  PayloadLayout layout;
  if (packet.GetDataSize() < RtpHeader::kSize || packet.GetDataPtr() == nullptr) return layout;
  const RtpPayloadType type = RtpHeader::Over(packet.GetDataPtr()).PayloadType();
  layout.width = static_cast<unsigned>(RtpHeader::AudioBytePerSampleFromPayloadType(type));
  layout.channels = static_cast<unsigned>(RtpHeader::AudioNumChannelsFromPayloadType(type));
  // A type without fixed width or channels would divide by zero below. The fresh layout also
  // resets the channel count to 0, so every channel check in the callers fails.
  if (layout.FrameBytes() == 0) return PayloadLayout{};
  // Bytes that do not fill a frame are left out: 24-bit stereo in 300 bytes gives 288 / 6 = 48
  // frames, and 303 bytes still give 48.
  layout.frames = (packet.GetDataSize() - RtpHeader::kSize) / layout.FrameBytes();
  // The payload is read through a const packet as well; the writers only
  // ever get here with a packet of their own.
  layout.payload = const_cast<std::uint8_t*>(packet.GetDataPtr()) + RtpHeader::kSize;
  return layout;
}

// The frames [offset, offset + count) cut at F (count 0: to the end); 0
// when the offset is at or past F.
unsigned CutCount(const PayloadLayout& layout, unsigned offset, unsigned count) {
  if (offset >= layout.frames) return 0;
  // Comparing with the remainder avoids offset + count, which could wrap. With 48 frames and
  // offset 40, a count of 16 or of 0 both give 8.
  const unsigned remain = layout.frames - offset;
  return count == 0 || count > remain ? remain : count;
}

void WriteSample(const PayloadLayout& layout, std::uint8_t* p, float v) {
  if (layout.width == 2) s::Store16(p, s::FloatTo16(v));
  if (layout.width == 3) s::Store24(p, s::FloatTo24(v), true);
}

// Two cases are enough, because a layout that holds frames has width 2 or 3.
float ReadSample(const PayloadLayout& layout, const std::uint8_t* p) {
  return layout.width == 2 ? s::From16(s::Load16(p)) : s::From24(s::Load24(p, true));
}

}  // namespace

// The pointer leads into the held packet's own bytes, so writes through it change the packet.
RtpHeader* RtpPacket::GetHeader() const {
  if (!packet_ || packet_->GetDataSize() < RtpHeader::kSize) return nullptr;
  return &RtpHeader::Over(packet_->GetDataPtr());
}

void RtpPacket::SetHeader(const RtpHeader& header) {
  if (!packet_) return;
  // A packet too short for a header is brought to exactly 12 bytes; a longer one keeps its size
  // and payload.
  if (packet_->GetDataSize() < RtpHeader::kSize) packet_->SetDataSize(RtpHeader::kSize);
  std::memcpy(packet_->GetDataPtr(), header.Bytes(), RtpHeader::kSize);
}

std::uint8_t* RtpPacket::PayloadPtr() const {
  RtpHeader* header = GetHeader();
  return header == nullptr ? nullptr : header->PayloadPtr();
}

unsigned int RtpPacket::PayloadSize() const {
  // The header check comes first, as the subtraction would wrap for a packet under 12 bytes.
  return GetHeader() == nullptr ? 0 : packet_->GetDataSize() - RtpHeader::kSize;
}

unsigned int RtpPacket::AudioPayloadSmplSize() const {
  return packet_ ? AudioPayloadSmplSize(*packet_) : 0;
}

unsigned int RtpPacket::ClrAudioPayloadChan(unsigned int channel, unsigned int frameOffset,
                                            unsigned int count) {
  return packet_ ? ClrAudioPayloadChan(*packet_, channel, frameOffset, count) : 0;
}

void RtpPacket::AddAudioPayloadChan(const float* samples, unsigned int channel, unsigned int step,
                                    unsigned int frameOffset, unsigned int count) {
  if (packet_) AddAudioPayloadChan(*packet_, samples, channel, step, frameOffset, count);
}

void RtpPacket::SetAudioPayloadChan(const float* samples, unsigned int channel, unsigned int step) {
  if (packet_) SetAudioPayloadChan(*packet_, samples, channel, step);
}

unsigned int RtpPacket::GetAudioPayloadChan(float* destination, unsigned int channel,
                                            unsigned int step, unsigned int frameOffset,
                                            unsigned int count) const {
  return packet_ ? GetAudioPayloadChan(*packet_, destination, channel, step, frameOffset, count)
                 : 0;
}

void RtpPacket::GetAudioPayload(float* destination, unsigned int frameOffset) const {
  // Passing the pointer selects the overload that takes an offset and a count, where 0 means to
  // the end. The overload taking a reference would read the third argument as a number of
  // channels.
  if (packet_) GetAudioPayload(packet_.get(), destination, frameOffset, 0);
}

unsigned int RtpPacket::AudioPayloadSmplSize(const Packet& packet) {
  return LayoutOf(packet).frames;
}

unsigned int RtpPacket::ClrAudioPayloadChan(Packet& packet, unsigned int channel,
                                            unsigned int frameOffset, unsigned int count) {
  const PayloadLayout layout = LayoutOf(packet);
  if (channel >= layout.channels) return layout.frames;
  // CutCount takes 0 as "to the end", so a count of 0 is caught here and clears nothing. The
  // return value is the frame count of the payload, not the number cleared.
  const unsigned n = count == 0 ? 0 : CutCount(layout, frameOffset, count);
  for (unsigned k = 0; k < n; ++k)
    std::memset(layout.Sample(frameOffset + k, channel), 0, layout.width);
  return layout.frames;
}

void RtpPacket::AddAudioPayloadChan(Packet& packet, const float* samples, unsigned int channel,
                                    unsigned int step, unsigned int frameOffset,
                                    unsigned int count) {
  const PayloadLayout layout = LayoutOf(packet);
  // A count of 0 writes nothing and must be stopped before CutCount, which would turn it into all
  // remaining frames.
  if (samples == nullptr || channel >= layout.channels || count == 0) return;
  const unsigned n = CutCount(layout, frameOffset, count);
  // With step 2 the floats read are samples[0], samples[2], samples[4], so one channel can be
  // taken from an interleaved stereo buffer by passing a pointer to its first sample.
  for (unsigned k = 0; k < n; ++k)
    WriteSample(layout, layout.Sample(frameOffset + k, channel), samples[std::size_t{k} * step]);
}

void RtpPacket::SetAudioPayloadChan(Packet& packet, const float* samples, unsigned int channel,
                                    unsigned int step) {
  // A payload without frames yields count 0, which AddAudioPayloadChan ignores.
  AddAudioPayloadChan(packet, samples, channel, step, 0, AudioPayloadSmplSize(packet));
}

unsigned int RtpPacket::GetAudioPayloadChan(const Packet& packet, float* destination,
                                            unsigned int channel, unsigned int step,
                                            unsigned int frameOffset, unsigned int count) {
  const PayloadLayout layout = LayoutOf(packet);
  if (frameOffset >= layout.frames) return 0;
  if (destination != nullptr && channel < layout.channels) {
    // Here a count of 0 does mean all remaining, so the destination must have room for them at the
    // given step.
    const unsigned n = CutCount(layout, frameOffset, count);
    for (unsigned k = 0; k < n; ++k)
      destination[std::size_t{k} * step] =
          ReadSample(layout, layout.Sample(frameOffset + k, channel));
  }
  // Tells what remained from the offset, not what was copied: with 48 frames, offset 40 and count
  // 4, four floats are written and 8 is returned. A null destination gets the same answer without
  // a copy.
  return layout.frames - frameOffset;
}

bool RtpPacket::SetPayloadSize(Packet* packet, unsigned int size) {
  if (packet == nullptr) return false;
  // Tested before the 12 is added, so a huge size cannot wrap into a small one. The largest
  // payload that fits is 1460 bytes.
  const bool fits = size <= kMaxDatagramBytes - RtpHeader::kSize;
  packet->SetDataSize(fits ? size + RtpHeader::kSize : kMaxDatagramBytes);
  return fits;
}

unsigned int RtpPacket::SetAudioPayload(const float* samples, Packet* packet,
                                        unsigned int frameOffset, unsigned int count) {
  if (samples == nullptr || packet == nullptr) return 0;
  const PayloadLayout layout = LayoutOf(*packet);
  const unsigned n = CutCount(layout, frameOffset, count);
  const std::size_t values = std::size_t{n} * layout.channels;
  std::uint8_t* p = layout.Sample(frameOffset, 0);
  // Whole frames lie back to back, so stepping by one sample width passes through all channels in
  // order; 8 stereo frames take 16 floats.
  for (std::size_t i = 0; i < values; ++i, p += layout.width) {
    if (layout.width == 2) s::Store16(p, s::FloatTo16(samples[i]));
    // Uses FloatTo24Frame where the per-channel writers use FloatTo24, so the two paths can differ
    // at full scale.
    if (layout.width == 3) s::Store24(p, s::FloatTo24Frame(samples[i]), true);
  }
  return n;
}

unsigned int RtpPacket::GetAudioPayload(const Packet* packet, float* destination,
                                        unsigned int frameOffset, unsigned int count) {
  if (packet == nullptr || destination == nullptr) return 0;
  const PayloadLayout layout = LayoutOf(*packet);
  const unsigned n = CutCount(layout, frameOffset, count);
  const std::size_t values = std::size_t{n} * layout.channels;
  // With no frames to read there may be no payload pointer to start from, and the loop below does
  // not run.
  const std::uint8_t* p = n == 0 ? nullptr : layout.Sample(frameOffset, 0);
  for (std::size_t i = 0; i < values; ++i, p += layout.width)
    destination[i] = ReadSample(layout, p);
  return n;
}

void RtpPacket::GetAudioPayload(const Packet& packet, float* destination, unsigned int channels) {
  const PayloadLayout layout = LayoutOf(packet);
  // Asking for more channels than the payload has leaves the destination untouched instead of
  // filling part of it.
  if (destination == nullptr || channels > layout.channels) return;
  for (unsigned k = 0; k < layout.frames; ++k)
    for (unsigned j = 0; j < channels; ++j)
      destination[std::size_t{k} * channels + j] = ReadSample(layout, layout.Sample(k, j));
}

std::unique_ptr<Packet> AllocateAudioRtpPacket(RtpPayloadType type, unsigned int samples) {
  if (!RtpHeader::IsAudioPayloadType(type)) return nullptr;
  const int size = RtpHeader::GetPacketSizeInBytes(type, samples);
  // Also catches the 0 that GetPacketSizeInBytes returns for a size beyond an int.
  if (size <= 0) return nullptr;
  auto packet = std::make_unique<Packet>(static_cast<std::uint32_t>(size));
  packet->SetDataSize(static_cast<std::uint32_t>(size));
  RtpHeader& header = RtpHeader::Over(packet->GetDataPtr());
  // Has to precede the payload type, since Clear zeroes the byte that holds it.
  header.Clear(2);
  if (RtpHeader::IsLegacyPayloadType(type))
    SetLegacyPayloadType(header, type);
  else
    header.SetPayloadType(type);
  return packet;
}

}  // namespace Network
