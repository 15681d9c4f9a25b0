// The frame parser against byte streams: the line's tables, noise and lost
// bytes, frames split anywhere, and frames too long for a Message.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/core/err_info.h"
#include "panel/link/front_panel_proto_parser.h"
#include "support/test_environment.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using DotMatrix::FrontPanelProtoParser;
using DotMatrix::Message;

// The outcome of one stream: completed frames cut to their length, and the texts of refused ones,
// each list in the order of the stream.
struct Parsed {
  std::vector<Bytes> frames;
  std::vector<std::wstring> errors;
};

// Feeds the stream in pieces of `piece` bytes (0: all at once) through a
// parser with the line's tables; an error is recorded and parsing goes on,
// as the serial link does.
Parsed Parse(Bytes const& stream, std::size_t piece = 0) {
  // A new parser for each stream, so no half frame is carried over from one call to the next.
  // Within a stream it is kept across the pieces.
  FrontPanelProtoParser parser;
  parser.SetTables(DotMatrix::LineRequestTable(), DotMatrix::LineAckTable());
  Parsed parsed;
  // With an empty stream the step is 0, but the loop below is not entered then, so it cannot run
  // forever.
  std::size_t const step = piece == 0 ? stream.size() : piece;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    for (std::size_t i = at; i < std::min(stream.size(), at + step); ++i) {
      // Made anew for every byte, so the parser has to gather a frame in its own storage and hand
      // it over whole with the last byte.
      Message out;
      unsigned length = 0;
      try {
        if (!parser.TryParseByte(stream[i], out, length)) continue;
      } catch (ErrInfo const& error) {
        error.Silent();
        parsed.errors.push_back(error.GetErrorStr());
        // After a refusal the parser must be looking for a start byte again, or the bytes that
        // follow would be taken as part of the refused frame.
        EXPECT_EQ(parser.GetState(), FrontPanelProtoParser::State::WaitStart);
        continue;
      }
      // A start byte and a type are the shortest frame. The upper bound keeps the copy below
      // inside the Message's bytes.
      EXPECT_GE(length, 2u);
      EXPECT_LE(length, Message::kMaxLength);
      parsed.frames.emplace_back(out.bytes.begin(), out.bytes.begin() + length);
    }
  }
  return parsed;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (Bytes const& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A request of type 0x10 carries its payload length in two bytes, high byte first: length 5 gives
// AA 10 00 05 and five fill bytes, 9 in all. The longest accepted payload, 1027, gives 1031.
Bytes Variable(std::uint16_t length, std::uint8_t fill = 0x11) {
  Bytes frame{0xAA, 0x10, static_cast<std::uint8_t>(length >> 8),
              static_cast<std::uint8_t>(length)};
  frame.insert(frame.end(), length, fill);
  return frame;
}

struct StreamCase {
  char const* name;
  Bytes stream;
  std::vector<Bytes> frames;
};

TEST(PanelParser, TheLineTablesCutTheseStreams) {
  Bytes const button{0xAA, 0x02, 0x07, 0x04, 0x01};
  Bytes const version{0xAA, 0x0E, 0x12, 'V', '1', '.', '2', '.', '3', ' ', ' '};
  // Traced for the doubled start byte: the second AA is read as an unknown type and dropped, 02 07
  // 04 01 then pass as noise, and the next AA starts the button that is found.
  std::vector<StreamCase> const cases = {
      {"ack of a device request", {0x55, 0x01}, {{0x55, 0x01}}},
      {"ack of a type the device never sends", {0x55, 0x02, 0x55, 0x0E}, {{0x55, 0x0E}}},
      {"request without payload", {0xAA, 0x14}, {{0xAA, 0x14}}},
      {"button", button, {button}},
      {"version answer with start bytes inside", version, {version}},
      {"variable, five bytes", Variable(5), {Variable(5)}},
      {"variable, empty", Variable(0), {Variable(0)}},
      {"variable, as long as a Message takes", Variable(1027), {Variable(1027)}},
      {"a second start byte is an unknown type; the frame after it is lost",
       Concat({{0xAA}, button, button}),
       {button}},
      {"noise between frames",
       Concat({{0x00, 0x13, 0xFF}, button, {0x42}, {0x55, 0x15}, {0x01}}),
       {button, {0x55, 0x15}}},
      {"unknown request types are dropped with their type byte",
       Concat({{0xAA, 0x01, 0xAA, 0x20, 0xAA, 0x40}, button}),
       {button}},
      {"DECT data of both protocols",
       {0xAA, 0x05, 1, 2, 3, 4, 5, 6, 7, 0xAA, 0x12, 1, 0x21, 1, 2, 3, 4, 5, 6, 7},
       {{0xAA, 0x05, 1, 2, 3, 4, 5, 6, 7}, {0xAA, 0x12, 1, 0x21, 1, 2, 3, 4, 5, 6, 7}}},
  };
  for (StreamCase const& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed const whole = Parse(c.stream);
    EXPECT_EQ(whole.frames, c.frames);
    EXPECT_TRUE(whole.errors.empty());
    // The same frames whatever the pieces the line delivers.
    for (std::size_t piece : {1u, 2u, 3u, 7u}) {
      Parsed const pieces = Parse(c.stream, piece);
      EXPECT_EQ(pieces.frames, c.frames) << "pieces of " << piece;
      EXPECT_TRUE(pieces.errors.empty());
    }
  }
}

// The frame's size is the declared length plus 4 for start, type and length bytes. For 0xFFFF that
// is 65539, which no longer fits in 16 bits; a sum kept that narrow would wrap to 3 and be
// accepted.
TEST(PanelParser, AFrameLongerThanAMessageIsRefusedWhenItsLengthIsKnown) {
  ScopedTestEnvironment env;
  Bytes const button{0xAA, 0x02, 0x00, 0x04, 0x01};
  struct Case {
    std::uint16_t declared;
    std::wstring text;
  };
  // 1028 payload bytes and two length bytes are a 1032-byte frame.
  for (Case const& c :
       {Case{1028, L"Message too long: 1032 bytes."}, Case{2044, L"Message too long: 2048 bytes."},
        Case{0xFFFF, L"Message too long: 65539 bytes."}}) {
    SCOPED_TRACE(c.declared);
    // Only the header comes before the refusal: the frame's bytes after it
    // are scanned as noise, and the next frame is found.
    Bytes const head{0xAA, 0x10, static_cast<std::uint8_t>(c.declared >> 8),
                     static_cast<std::uint8_t>(c.declared)};
    // The declared payload never comes. A parser that still waited for it would swallow the
    // button, so finding the button shows that the length was dropped.
    Parsed const parsed = Parse(Concat({head, {0x00, 0x33}, button}));
    EXPECT_EQ(parsed.errors, std::vector<std::wstring>{c.text});
    EXPECT_EQ(parsed.frames, std::vector<Bytes>{button});
  }
}

TEST(PanelParser, RandomFramesAmongNoiseComeBackWholeInAnyPieces) {
  // The fixed seed makes a build produce the same stream in each run, so a failure can be
  // repeated.
  std::mt19937 random(7);
  auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
  // Start bytes are left out of the noise, since one of them would open a frame and take the
  // beginning of the next expected one with it. Payload bytes have no such limit.
  auto noise = [&] {
    std::uint8_t b;
    do b = byte();
    while (b == 0xAA || b == 0x55);
    return b;
  };
  // Type and payload length, which must agree with the line's request table: type 2 with 3 bytes
  // is the button frame used above.
  std::vector<std::pair<std::uint8_t, unsigned>> const requests = {
      {2, 3}, {4, 1}, {5, 7}, {10, 1}, {12, 1}, {14, 9}, {18, 9}, {20, 0}};
  Bytes stream;
  std::vector<Bytes> expected;
  for (int n = 0; n < 400; ++n) {
    Bytes frame;
    switch (random() % 3) {
      case 0: {
        auto const& [type, length] = requests[random() % requests.size()];
        frame = {0xAA, type};
        for (unsigned i = 0; i < length; ++i) frame.push_back(byte());
        break;
      }
      case 1:
        // Lengths run from 0 to 1027, the longest that is accepted.
        frame = Variable(static_cast<std::uint16_t>(random() % 1028), byte());
        break;
      default:
        frame = {0x55, std::uint8_t{21}};
    }
    expected.push_back(frame);
    stream.insert(stream.end(), frame.begin(), frame.end());
    // Between none and three noise bytes, so some frames follow each other directly.
    for (unsigned i = random() % 4; i > 0; --i) stream.push_back(noise());
  }
  EXPECT_EQ(Parse(stream).frames, expected);
  EXPECT_EQ(Parse(stream, 1).frames, expected);
  // Pieces of 1000 bytes are shorter than the longest frames, so such a frame is always split.
  EXPECT_EQ(Parse(stream, 1000).frames, expected);
}

}  // namespace
