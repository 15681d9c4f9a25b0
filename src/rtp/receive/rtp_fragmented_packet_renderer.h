#pragma once
// Reassembles the coded frames that a compressed sender split into
// fragments (Opus, G.726 and other compressed streams) and passes
// unfragmented packets through. A fragment is a packet whose header
// extension bit is set, followed by a 4-byte extension header, its index
// and the fragment count (16-bit, big-endian each) and its data; the
// fragments of one frame share the RTP timestamp.
//
// A frame leaves whole, with the first fragment's header and the extension
// bit cleared, when its last fragment arrives after every other one; a frame
// with a fragment missing leaves as its bare 12-byte header, which the
// decoder takes for a lost frame. A frame whose last fragment never comes is
// dropped when a fragment of another frame or a lost position arrives.
//
// Fragments come from the network: one shorter than its 20 header bytes,
// with a count of 0 or an index at or past its count is dropped, and a
// frame never grows past the stream's largest RTP block (it then leaves as
// a lost frame).
//
// Thread contract: owner thread (the receiver's packet thread); no lock.

#include <cstdint>
#include <memory>

#include "intercom/rtp/rtp_transport_context.h"
#include "rtp/receive/rtp_audio_packet_renderer.h"

namespace Network {

class RtpFragmentedPacketRenderer : public IRtpAudioPacketRenderer {
 public:
  explicit RtpFragmentedPacketRenderer(const RtpTransportContext& context);

  // Drops the frame under assembly.
  void Reset() override;
  // Refuses a format that is not a valid compressed one, and an empty
  // handler.
  ErrInfo Init(Handler handler) override;
  ErrInfo Process(std::unique_ptr<Packet> packet) override;

 private:
  void StartAssembly(const Packet& fragment, std::uint32_t timestamp);
  void Deliver(std::unique_ptr<Packet> packet);

  const RtpTransportContext context_;
  const std::uint32_t maxBlockBytes_;
  Handler handler_;
  std::unique_ptr<Packet> assembly_;
  std::uint32_t assemblyTimestamp_ = 0;
  // The sum of index + 1 over the fragments taken: count x (count + 1) / 2
  // when each index came once.
  std::uint64_t fragmentSum_ = 0;
  bool overgrown_ = false;
};

// The Init checks both renderers share.
ErrInfo CheckRendererInit(const RtpTransportContext& context,
                          const IRtpAudioPacketRenderer::Handler& handler);

}  // namespace Network
