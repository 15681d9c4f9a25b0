#pragma once
// Helpers shared by the RTP tests.

#include "intercom/rtp/payload_type_plan.h"

namespace rtp_test {

inline Network::RtpPayloadType Pt(unsigned n) { return static_cast<Network::RtpPayloadType>(n); }

}  // namespace rtp_test
