/*
 * Answers payload-type questions from constant tables: number to format by direct index, format to
 * number by row search, and standard to legacy by a short pair list. The first two tables are
 * separate, so a new 16-bit PCM format must be entered in both. The row search yields no legacy
 * number.
 */
#include "intercom/rtp/payload_type_plan.h"

#include <array>
#include <utility>

namespace Network::RtpPayloadPlan {

namespace {

// Both widths suffice for the plan: its highest rate, 48000, is below 65535, and its highest
// channel count, 128, is below 255.
struct PlanEntry {
  std::uint16_t rate;
  std::uint8_t channels;
};

// Both bounds are inclusive, which gives 125 - 72 + 1 = 54 slots.
constexpr unsigned kFirst = 72;
constexpr unsigned kLast = 125;

// Indexed by payload type minus 72; unlisted types hold zeros. 74 holds
// 32000 Hz although its standard twin 101 is 44100 Hz: a received 74 is
// renumbered before a format is derived from it.
constexpr std::array<PlanEntry, kLast - kFirst + 1> kPlan = [] {
  std::array<PlanEntry, kLast - kFirst + 1> plan{};
  auto set = [&plan](unsigned type, std::uint16_t rate, std::uint8_t channels) {
    // There is no range check, but the table is built at compile time, so a type outside the
    // bounds stops the build.
    plan[type - kFirst] = {rate, channels};
  };
  set(72, 48000, 2);
  set(74, 32000, 2);
  set(84, 16000, 17);
  set(86, 16000, 1);
  set(88, 48000, 17);
  set(90, 16000, 64);
  set(91, 48000, 64);
  set(92, 16000, 128);
  set(93, 48000, 128);
  set(94, 16000, 2);
  set(95, 48000, 2);
  set(96, 16000, 4);
  set(97, 48000, 4);
  set(98, 16000, 6);
  set(99, 48000, 6);
  set(100, 48000, 2);
  set(101, 44100, 2);
  set(102, 16000, 5);
  set(103, 16000, 9);
  set(104, 16000, 13);
  set(105, 16000, 16);
  set(106, 16000, 17);
  set(107, 16000, 1);
  set(108, 48000, 17);
  set(109, 48000, 16);
  set(110, 48000, 1);
  set(111, 32000, 17);
  set(112, 32000, 16);
  set(113, 32000, 1);
  set(114, 16000, 96);
  set(115, 32000, 96);
  set(116, 48000, 96);
  set(117, 16000, 8);
  set(118, 32000, 8);
  set(119, 48000, 8);
  set(120, 16000, 24);
  set(121, 32000, 24);
  set(122, 48000, 24);
  set(123, 16000, 32);
  set(124, 32000, 32);
  set(125, 48000, 32);
  return plan;
}();

// Rows: channel count; columns: 16000, 32000, 48000 Hz; 0 for none.
struct ChannelRow {
  unsigned channels;
  std::uint8_t types[3];
};
// For example, 16 channels at 32000 Hz take the middle column of their row, 112, which kPlan maps
// back to the same format. Counts such as 5, 9 and 13 have types in kPlan but no row here, so
// asking for them gives None.
constexpr ChannelRow kPcm16ByChannels[] = {
    {1, {107, 113, 110}},  {2, {94, 0, 95}},      {4, {96, 0, 97}},      {6, {98, 0, 99}},
    {8, {117, 118, 119}},  {16, {105, 112, 109}}, {17, {106, 111, 108}}, {24, {120, 121, 122}},
    {32, {123, 124, 125}}, {64, {90, 0, 91}},     {96, {114, 115, 116}}, {128, {92, 0, 93}},
};

// The standard number comes first. The legacy one is its double cut to seven bits: 100 * 2 = 200,
// less 128, is 72.
constexpr std::pair<std::uint8_t, std::uint8_t> kLegacyPairs[] = {
    {100, 72}, {101, 74}, {106, 84}, {107, 86}, {108, 88}};

const PlanEntry* Entry(RtpPayloadType type) {
  const auto number = static_cast<unsigned>(type);
  // Null covers numbers outside the table; an unlisted number inside it, such as 80, gets an entry
  // of zeros, so the callers return 0 in both cases.
  if (number < kFirst || number > kLast) return nullptr;
  return &kPlan[number - kFirst];
}

}  // namespace

RtpPayloadType AudioGetPayloadType(unsigned int rate, unsigned int channels) {
  int column = -1;
  if (rate == 16000) column = 0;
  if (rate == 32000) column = 1;
  if (rate == 48000) column = 2;
  if (column < 0) return RtpPayloadType::None;
  for (const ChannelRow& row : kPcm16ByChannels) {
    if (row.channels == channels) return static_cast<RtpPayloadType>(row.types[column]);
  }
  return RtpPayloadType::None;
}

int AudioSampleRateFromPayloadType(RtpPayloadType type) {
  const PlanEntry* entry = Entry(type);
  return entry == nullptr ? 0 : entry->rate;
}

int AudioNumChannelsFromPayloadType(RtpPayloadType type) {
  const PlanEntry* entry = Entry(type);
  return entry == nullptr ? 0 : entry->channels;
}

RtpPayloadType ConvertToLegacy(RtpPayloadType type) {
  for (auto [standard, legacy] : kLegacyPairs) {
    if (static_cast<std::uint8_t>(type) == standard) return static_cast<RtpPayloadType>(legacy);
  }
  return type;
}

// No standard number in the pairs is also a legacy one, so converting a second time changes
// nothing.
RtpPayloadType ConvertToStandard(RtpPayloadType type) {
  for (auto [standard, legacy] : kLegacyPairs) {
    if (static_cast<std::uint8_t>(type) == legacy) return static_cast<RtpPayloadType>(standard);
  }
  return type;
}

}  // namespace Network::RtpPayloadPlan
