/*
 * Turns a set of RTP parameter faults into one readable line and into an ErrInfo, both from a
 * table that pairs a bit with its text.
 */
#include "intercom/rtp/rtp_params_errors.h"

namespace VelmoraCommon {

namespace {

struct ErrorText {
  RtpParamsValidationErrors::RtpParamsValidationError error;
  const wchar_t* text;
};

// Row order is the order of the output. Bits 1 and 16 together give the first and fourth texts
// with "; " between them. A new fault bit needs a row here, or GetErrorsString passes over it
// silently.
constexpr ErrorText kTexts[] = {
    {RtpParamsValidationErrors::RecvDelayLessThanPacketLength,
     L"Receive delay is less than rtp packet length"},
    {RtpParamsValidationErrors::RecvDelayMaxLessThanRecvDelay,
     L"Max receive delay is less than receive delay"},
    {RtpParamsValidationErrors::RecvDelayMaxMoreThanQueueLength,
     L"Max receive delay is more than rtp queue length"},
    {RtpParamsValidationErrors::PacketLengthLessThanMinimal,
     L"Rtp packet length is less than minimal"},
    {RtpParamsValidationErrors::PacketLengthMoreThanMaximal,
     L"Rtp packet length is more than maximal"},
};

}  // namespace

std::wstring RtpParamsValidationErrors::GetErrorsString() const {
  std::wostringstream out;
  bool started = false;
  for (const ErrorText& entry : kTexts) {
    if ((bits_ & entry.error) == 0) continue;
    AddSplitIfNeeded(out, started);
    out << entry.text;
  }
  return out.str();
}

ErrInfo RtpParamsValidationErrors::GetErrInfo() const {
  ErrInfo err("GetErrInfo", __FILE__, __LINE__);
  // IsOk looks at all bits, not just those in the table, so an unlisted bit alone still leads to
  // the error path, with no text.
  if (IsOk()) return err;
  return err.StrError(GetErrorsString());
}

// The flag belongs to the caller and has to start false for each new string, so that no separator
// comes before the first text.
void RtpParamsValidationErrors::AddSplitIfNeeded(std::wostringstream& out, bool& started) {
  if (started) {
    out << L"; ";
  } else {
    started = true;
  }
}

}  // namespace VelmoraCommon
