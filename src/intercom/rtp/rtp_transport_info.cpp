/*
 * Fills, compares and checks the place an RTP direction sends to or receives from. Each Init puts
 * the object into one of two modes, UDP or packet pipe, by setting the pipe flag and dropping the
 * other mode's addresses or manager. IsValid then looks at the fields of the mode in force, so
 * Init comes first.
 */
#include "intercom/rtp/rtp_transport_info.h"

namespace Network {

namespace {

void SetOrClear(SockAddr& addr, const std::wstring& text, unsigned int port) {
  if (text.empty()) {
    addr.Clear();
    return;
  }
  // A text that does not resolve leaves the address unset, which IsValid
  // then reports; Set logs the cause.
  (void)addr.Set(text, static_cast<int>(port));
}

}  // namespace

bool RtpTransportInfo::operator==(const RtpTransportInfo& other) const {
  return addr == other.addr && addr2 == other.addr2 && recvDelayMs == other.recvDelayMs &&
         recvDelayMaxMs == other.recvDelayMaxMs && viaPacketPipe == other.viaPacketPipe &&
         pipeName == other.pipeName && pipeManager == other.pipeManager;
}

bool RtpTransportInfo::IsValid() const {
  if (viaPacketPipe) return pipeManager != nullptr && !pipeName.empty();
  return addr.IsSet() || addr2.IsSet();
}

void RtpTransportInfo::Init(const std::wstring& address, const std::wstring& redundantAddress,
                            unsigned int port) {
  Init(address, redundantAddress, port, port);
}

void RtpTransportInfo::Init(const std::wstring& address, const std::wstring& redundantAddress,
                            unsigned int port, unsigned int redundantPort) {
  SetOrClear(addr, address, port);
  SetOrClear(addr2, redundantAddress, redundantPort);
  // pipeName keeps its text and still counts in operator==, so an object that once named a pipe
  // differs from a fresh one with the same addresses.
  viaPacketPipe = false;
  pipeManager = nullptr;
}

void RtpTransportInfo::Init(PacketPipeManager* manager, const std::wstring& name) {
  addr.Clear();
  addr2.Clear();
  pipeManager = manager;
  viaPacketPipe = true;
  pipeName = name;
}

ErrInfo RtpManagerInfo::IsValid() const {
  ErrInfo err("IsValid", __FILE__, __LINE__);
  // The first failing number is reported alone; an err returned untouched means success.
  if (sampleFreq == 0) return err.StrError("SampleFreq con not be 0");
  if (packetSmplSize == 0) return err.StrError("PacketSmplSize rate con not be 0");
  return err;
}

}  // namespace Network
