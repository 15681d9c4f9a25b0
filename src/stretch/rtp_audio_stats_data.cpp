/*
 * Collects an object's statistics text and logs it; the collection runs even when there is no log.
 */
#include "stretch/rtp_audio_stats_data.h"

#include "base/core/environment.h"

namespace Network {

IRtpAudioStatsData::~IRtpAudioStatsData() = default;

void IRtpAudioStatsData::ToLog(const std::wstring& /*text*/) {
  std::wostringstream out;
  CollectStatistics(out);
  if (auto log = ProcessDebugLog()) log->LogRecord(out.str());
}

}  // namespace Network
