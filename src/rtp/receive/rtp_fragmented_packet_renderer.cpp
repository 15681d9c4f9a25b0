/*
 * Collects the fragments of one coded frame in assembly_ and hands the joined frame to the handler
 * that Init stored. Process passes a packet without the extension bit straight on; a fragment is
 * appended, and the one with the highest index closes the frame. fragmentSum_ and overgrown_
 * record whether the frame can leave whole or must leave as a bare header. Both belong to the
 * frame under assembly, so StartAssembly clears them through Reset.
 */
#include "rtp/receive/rtp_fragmented_packet_renderer.h"

#include <cstring>

#include "base/text/string_format.h"
#include "rtp/packet/rtp_header.h"

namespace Network {

namespace {

constexpr std::uint32_t kFragmentHeaderSize = 20;  // RTP, extension, index, count

std::uint16_t Be16(const std::uint8_t* b) { return std::uint16_t((b[0] << 8) | b[1]); }

}  // namespace

ErrInfo CheckRendererInit(const RtpTransportContext& context,
                          const IRtpAudioPacketRenderer::Handler& handler) {
  ErrInfo err("Init", __FILE__, __LINE__);
  const media::AudioFormat& format = context.audioFormat;
  if (!format.IsValidAudioFormat() || !format.IsCompressedAudioFormat())
    return err.StrError(wstring_format(
        L"RtpFragmentedPacketRenderer: Can't initialize - invalid audio format (%ls)",
        format.GetCodecDecriptionString().c_str()));
  if (!handler)
    return err.StrError(L"RtpFragmentedPacketRenderer: Can't initialize - callback is not set");
  return err;
}

RtpFragmentedPacketRenderer::RtpFragmentedPacketRenderer(const RtpTransportContext& context)
    : context_(context), maxBlockBytes_(context.GetMaxRtpBlockLengthBytes()) {}

void RtpFragmentedPacketRenderer::Reset() {
  assembly_.reset();
  assemblyTimestamp_ = 0;
  fragmentSum_ = 0;
  overgrown_ = false;
}

ErrInfo RtpFragmentedPacketRenderer::Init(Handler handler) {
  ErrInfo err = CheckRendererInit(context_, handler);
  // ErrInfo reads as true when the checks passed, so a refused Init leaves handler_ as it was.
  if (err) handler_ = std::move(handler);
  return err;
}

void RtpFragmentedPacketRenderer::StartAssembly(const Packet& fragment, std::uint32_t timestamp) {
  Reset();
  // Room for the largest block behind the header is reserved once; the size check in Process keeps
  // each Append within it.
  assembly_ = std::make_unique<Packet>(RtpHeader::kSize + maxBlockBytes_);
  assembly_->Append(fragment.GetDataPtr(), RtpHeader::kSize);
  RtpHeader::Over(assembly_->GetDataPtr()).SetExt(false);  // a whole frame again
  assemblyTimestamp_ = timestamp;
}

void RtpFragmentedPacketRenderer::Deliver(std::unique_ptr<Packet> packet) {
  (void)handler_(std::move(packet));
}

ErrInfo RtpFragmentedPacketRenderer::Process(std::unique_ptr<Packet> packet) {
  ErrInfo err("Process", __FILE__, __LINE__);
  if (!packet) {
    assembly_.reset();
    return err;
  }
  if (!handler_)
    return err.StrError(L"RtpPacketRenderer: Can't process packet - not initialized yet");
  if (packet->GetDataSize() < RtpHeader::kSize) return err;
  const RtpHeader& header = RtpHeader::Over(packet->GetDataPtr());
  if (!header.HasExt()) {
    Deliver(std::move(packet));
    return err;
  }
  if (packet->GetDataSize() < kFragmentHeaderSize) return err;
  const std::uint8_t* bytes = packet->GetDataPtr();
  // The RTP header takes 12 bytes and the extension header 4, so the index lies at 16, the count
  // at 18 and the data from 20 on.
  const std::uint32_t index = Be16(bytes + 16);
  const std::uint32_t count = Be16(bytes + 18);
  if (count == 0 || index >= count) return err;
  const std::uint32_t timestamp = header.Timestamp();
  // Fragments of another frame start that frame: the frame under assembly
  // lacks its last fragment and is dropped.
  if (!assembly_ || timestamp != assemblyTimestamp_) StartAssembly(*packet, timestamp);
  const std::uint32_t data = packet->GetDataSize() - kFragmentHeaderSize;
  // The sum is taken in 64 bits so that it cannot wrap. Once overgrown_ is set the frame is lost,
  // but its fragments are still counted until the last one closes it.
  if (assembly_->GetDataSize() - RtpHeader::kSize + std::uint64_t(data) > maxBlockBytes_) {
    overgrown_ = true;
  } else {
    assembly_->Append(bytes + kFragmentHeaderSize, data);
  }
  fragmentSum_ += index + 1;
  if (index + 1 < count) return err;
  // Moving the frame out leaves assembly_ null, so the next fragment starts a new assembly even if
  // it carries the same timestamp.
  std::unique_ptr<Packet> frame = std::move(assembly_);
  // With a count of 3 the sum must be 1 + 2 + 3 = 6. If the middle fragment is missing it is 4,
  // and the frame is cut down to its header.
  if (!overgrown_ && fragmentSum_ == std::uint64_t(count) * (count + 1) / 2) {
    fragmentSum_ = 0;
  } else {
    frame->SetDataSize(RtpHeader::kSize);  // taken for a lost frame
  }
  Deliver(std::move(frame));
  return err;
}

}  // namespace Network
