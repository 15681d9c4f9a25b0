#pragma once
// The RTP payload-type plan: which numbers name 16- and 24-bit PCM at a
// given rate and channel count, the numbers of the any-PCM, Opus and
// compressed-PCM payloads, and the renumbering of the five types that legacy
// peers write one bit to the left. The RTP header's lookups rest on it.
// Thread contract: any thread (constant tables, pure functions).

#include <cstdint>

namespace Network {

// The generation of the payload plan a stream uses; 0 to 5 are known, the
// payload functions refuse 6 and above.
enum class RtpPayloadProtocolVersion : std::uint32_t {
  Ver0 = 0,
  Ver1 = 1,
  Ver2 = 2,
  Ver3 = 3,
  Ver4 = 4,
  Ver5 = 5,
  Default = Ver5,
};

constexpr unsigned int ToNumber(RtpPayloadProtocolVersion version) {
  return static_cast<unsigned int>(version);
}

// An RTP payload type, 0 to 127; 0 stands for none.
enum class RtpPayloadType : std::uint8_t {
  None = 0,
  Pcm = 80,  // any PCM format: the stream description carries the rest
  Opus = 81,
  CompressedPcm = 82,
};

namespace RtpPayloadPlan {

// The 16-bit PCM payload type of a rate and channel count; None when the
// pair has none (44100 Hz included).
RtpPayloadType AudioGetPayloadType(unsigned int rate, unsigned int channels);
// The table's rate and channel count for 72 to 125; 0 otherwise.
int AudioSampleRateFromPayloadType(RtpPayloadType type);
int AudioNumChannelsFromPayloadType(RtpPayloadType type);
// 100, 101, 106, 107, 108 to 72, 74, 84, 86, 88 and back; any other number
// passes unchanged.
RtpPayloadType ConvertToLegacy(RtpPayloadType type);
RtpPayloadType ConvertToStandard(RtpPayloadType type);

}  // namespace RtpPayloadPlan
}  // namespace Network
