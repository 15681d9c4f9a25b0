#pragma once
// The faults found in a stream's RTP parameters, as one bit set with a text
// per fault.
// Thread contract: one thread at a time per object.

#include <cstdint>
#include <sstream>
#include <string>

#include "base/core/err_info.h"

namespace VelmoraCommon {

class RtpParamsValidationErrors {
 public:
  enum RtpParamsValidationError : std::uint32_t {
    None = 0,
    RecvDelayLessThanPacketLength = 1,
    RecvDelayMaxLessThanRecvDelay = 2,
    RecvDelayMaxMoreThanQueueLength = 4,
    // 8 is not used.
    PacketLengthLessThanMinimal = 16,
    PacketLengthMoreThanMaximal = 32,
  };

  RtpParamsValidationErrors(RtpParamsValidationError error = None) : bits_(error) {}

  bool IsOk() const { return bits_ == 0; }
  std::uint32_t GetBits() const { return bits_; }

  // Both forms add to the left operand itself.
  RtpParamsValidationErrors& operator+=(RtpParamsValidationErrors other) {
    bits_ |= other.bits_;
    return *this;
  }
  RtpParamsValidationErrors& operator+(RtpParamsValidationErrors other) { return *this += other; }

  bool operator==(const RtpParamsValidationErrors&) const = default;

  // The texts of the known set bits in bit order, "; " between them.
  std::wstring GetErrorsString() const;
  // OK when no bit is set, else a text error carrying GetErrorsString().
  ErrInfo GetErrInfo() const;

  // Writes "; " when `started`, else sets it.
  static void AddSplitIfNeeded(std::wostringstream& out, bool& started);

 private:
  std::uint32_t bits_;
};

}  // namespace VelmoraCommon
