#pragma once
// The Opus vocabulary: application, signal, frame-size and bandwidth
// enumerations with their names, bit-rate text, the choices of bandwidth and
// bit rate by sample rate, frame durations, and the exception the Opus coder
// wrappers raise. The application, frame-size, bandwidth and bit-rate
// numbers are libopus's own, so they pass to it unchanged.
// Thread contract: any thread (the name tables are built on first use and
// only read afterwards).

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace opus {

enum class AppType : std::int32_t {
  Voip = 2048,
  Audio = 2049,
  RestrictedDelay = 2051,
};

// Own numbering; no parameter carries it.
enum class SignalType : std::int32_t { Auto = 0, Voice = 1, Music = 2 };

enum class FrameSize : std::int32_t {
  Default = 5000,  // the frame size argument decides
  Ms2_5 = 5001,
  Ms5 = 5002,
  Ms10 = 5003,
  Ms20 = 5004,
  Ms40 = 5005,
  Ms60 = 5006,
  Ms80 = 5007,
  Ms100 = 5008,
  Ms120 = 5009,
};

enum class Bandwidth : std::int32_t {
  Narrow = 1101,
  Medium = 1102,
  Wide = 1103,
  Super = 1104,
  Full = 1105,
};

// Bit rates besides bits per second.
inline constexpr std::int32_t kBitrateAuto = -1000;
inline constexpr std::int32_t kBitrateMax = -1;

// Names; the empty text for a value without one.
const std::wstring& AppTypeToName(AppType type);
const std::wstring& SignalTypeToName(SignalType type);
const std::wstring& FrameSizeToName(FrameSize size);
std::wstring BandwithTypeToName(Bandwidth bandwidth);
// Values of exactly equal names; 0 for any other text.
AppType AppTypeNameToValue(const std::wstring& name);
SignalType SignalTypeNameToValue(const std::wstring& name);
FrameSize FrameSizeNameToValue(const std::wstring& name);
Bandwidth BandwithNameToValue(const std::wstring& name);

// "Auto", "Max" or the number in decimal.
std::wstring BitrateToString(int bitrate);
// -1000 for exactly "Auto", -1 for exactly "Max", otherwise the leading
// decimal number (white space and a sign before it accepted, anything after
// it ignored). Raises std::invalid_argument "stoi" when there is no number
// and std::out_of_range "stoi" when it passes 32 bits.
int StringToBitrate(const std::wstring& text);

// Microseconds of frame sizes 2.5 to 120 ms; 4294967295 for any other value.
std::uint32_t GetFrameSizeMks(FrameSize size);
// The widest bandwidth a sample rate carries.
Bandwidth OpusMaxBandwidth(unsigned rateHz);
// 12000, 20000 or 32000 bit/s per channel by rate (saturated at the largest
// 32-bit bit rate).
int CalculateDefaultBitrate(unsigned rateHz, unsigned channels);
// The default without a value; a value clamped to 6000..510000.
int CalculateBitrate(unsigned rateHz, unsigned channels, std::optional<unsigned> bitrate);

// libopus refused something; what() is libopus's text of the code.
class ErrorException : public virtual std::exception {
 public:
  explicit ErrorException(int code) noexcept : code_(code) {}
  const char* what() const noexcept override;
  int GetCode() const noexcept { return code_; }

 private:
  std::int32_t code_;
};

}  // namespace opus
