/*
 * Feeds JsonStreamDemux byte streams that mix JSON units with binary frames and checks which units
 * reach the sink, and in what order. A stream is built in memory, cut into pieces by FeedInChunks
 * and passed to Feed, while a Recorder turns the callbacks into strings that are compared as one
 * list. The demux keeps its place between Feed calls, so every run starts with a new demux and a
 * new Recorder. The tests cover cuts at arbitrary places, text that does not parse, and sizes that
 * make Feed fail.
 */
#include "net/json/json_stream_demux.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "json_test_util.h"
#include "net/sockets/packet.h"

namespace {

using json_test::AddJson;
using json_test::Bytes;
using Network::JsonStreamDemux;

// Records every unit as text: "J:<json>|<attachment>", "B:<bytes>", "E".
struct Recorder : Network::IJsonStreamSink {
  bool OnJsonUnit(JSON::Value const& value, std::vector<char>& attachment) override {
    std::wstring const text = value.GetString();
    // The wide text is narrowed one character at a time, which is exact only while the JSON is
    // ASCII, as it is in these tests.
    units.push_back("J:" + std::string(text.begin(), text.end()) + "|" +
                    std::string(attachment.begin(), attachment.end()));
    return true;
  }
  bool OnBinaryPacket(std::unique_ptr<Network::Packet> packet) override {
    units.push_back("B:" + std::string(reinterpret_cast<char const*>(packet->GetDataPtr()),
                                       packet->GetDataSize()));
    return true;
  }
  bool OnUnitDropped(ErrInfo const&) override {
    units.push_back("E");
    return true;
  }
  std::vector<std::string> units;
};

void Add(Bytes& out, std::string const& text) { out.insert(out.end(), text.begin(), text.end()); }

// Writes 0xFF, the second byte and the body length, low byte first: 300 bytes give 0x2C, 0x01. Two
// bytes hold at most 65535, so the body must not be longer.
void AddTextFrame(Bytes& out, std::string const& body, std::uint8_t second = 0) {
  out.push_back(0xFF);
  out.push_back(second);
  out.push_back(static_cast<std::uint8_t>(body.size() & 0xFF));
  out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
  Add(out, body);
}

// Feeds the stream in the given chunk sizes (cycled); false once Feed fails.
bool FeedInChunks(JsonStreamDemux& demux, Bytes const& stream, Recorder& sink,
                  std::vector<std::uint32_t> const& chunks) {
  std::size_t pos = 0;
  std::size_t turn = 0;
  while (pos < stream.size()) {
    // Sizes {2, 3} cut 7 bytes into 2, 3 and 2. The list must not be empty, and a list of zeros
    // alone would never end the loop.
    std::uint32_t const want = chunks[turn++ % chunks.size()];
    auto const n = static_cast<std::uint32_t>(std::min<std::size_t>(want, stream.size() - pos));
    ErrInfo error("test", __FILE__, __LINE__);
    if (!demux.Feed(stream.data() + pos, n, sink, error)) {
      error.Silent();
      return false;
    }
    pos += n;
  }
  return true;
}

TEST(JsonStreamDemuxTest, MessagesAndFramesInAnyPiecesGiveTheSameUnits) {
  Bytes stream;
  AddJson(stream, "{\"msg\":\"a\",\"msg_id\":1,\"att\":3}", "xyz");
  AddTextFrame(stream, "\xAA\xBB");
  AddTextFrame(stream, "");  // carries nothing
  AddTextFrame(stream, "any second byte", 0x7E);
  AddJson(stream, "{\"msg\":\"b\",\"msg_id\":2}");
  // The explicit length keeps the NUL byte in the attachment. Its first byte is 0xFF, as at a
  // frame's start, so the demux has to count attachment bytes, not look for a marker.
  AddJson(stream, "{\"msg\":\"c\",\"msg_id\":3,\"att\":2}", std::string("\xFF\0", 2));
  AddTextFrame(stream, std::string(70000 % 65536, 'q'));
  // Seven units go in and six come out, since the empty frame is not reported. The keys come back
  // in alphabetical order, not in the order sent.
  std::vector<std::string> const expected = {
      "J:{\"att\":3,\"msg\":\"a\",\"msg_id\":1}|xyz",
      "B:\xAA\xBB",
      "B:any second byte",
      "J:{\"msg\":\"b\",\"msg_id\":2}|",
      std::string("J:{\"att\":2,\"msg\":\"c\",\"msg_id\":3}|\xFF") + '\0',
      "B:" + std::string(70000 % 65536, 'q'),
  };

  std::mt19937 random(7);
  std::vector<std::uint32_t> randomChunks(50);
  for (auto& c : randomChunks) c = 1 + random() % 40;
  for (auto const& chunks : std::vector<std::vector<std::uint32_t>>{
           {static_cast<std::uint32_t>(stream.size())}, {1}, {2, 3}, randomChunks}) {
    JsonStreamDemux demux(nullptr);
    Recorder sink;
    ASSERT_TRUE(FeedInChunks(demux, stream, sink, chunks));
    EXPECT_EQ(sink.units, expected) << "first chunk " << chunks[0];
    EXPECT_EQ(demux.GetState(), JsonStreamDemux::kUnitStart);
  }
}

TEST(JsonStreamDemuxTest, AUnitThatDoesNotParseLeavesTheNextFrameAFrame) {
  Bytes stream;
  AddJson(stream, "{\"msg\":oops}");
  AddTextFrame(stream, "\x01\x02");
  AddJson(stream, "{\"msg\":\"after\",\"msg_id\":1}");
  for (std::uint32_t chunk : {1u, 100u}) {
    JsonStreamDemux demux(nullptr);
    Recorder sink;
    // A unit that does not parse is reported as dropped but does not fail Feed.
    ASSERT_TRUE(FeedInChunks(demux, stream, sink, {chunk}));
    EXPECT_EQ(sink.units,
              (std::vector<std::string>{"E", "B:\x01\x02", "J:{\"msg\":\"after\",\"msg_id\":1}|"}));
  }
}

TEST(JsonStreamDemuxTest, SizeViolationsStopTheStreamWithBoundedMemory) {
  struct Case {
    std::string text;
    char const* why;
  };
  for (Case const& c : std::vector<Case>{
           {"{\"msg\":\"a\",\"msg_id\":1,\"att\":-5}", "negative"},
           {"{\"msg\":\"a\",\"msg_id\":1,\"att\":5000000000}", "beyond 32 bits"},
           {"{\"msg\":\"a\",\"msg_id\":1,\"att\":1048577}", "above the limit"},
           {"{\"msg\":\"" + std::string(5000, 'x') + "\"}", "text above the limit"},
       }) {
    JsonStreamDemux demux(nullptr);
    demux.Parser().SetMaxAttachmentSize(1024 * 1024);
    demux.Parser().SetMaxTextSize(4096);
    Recorder sink;
    Bytes stream;
    // Only 64 attachment bytes follow, so a refused attachment is judged by the size announced,
    // not by what arrived.
    AddJson(stream, c.text, std::string(64, 'a'));
    ErrInfo error("test", __FILE__, __LINE__);
    EXPECT_FALSE(demux.Feed(stream.data(), static_cast<std::uint32_t>(stream.size()), sink, error))
        << c.why;
    EXPECT_FALSE(error.IsOk()) << c.why;
    error.Silent();
    // A size violation is not a dropped unit: Feed fails and the sink does not even get an "E".
    EXPECT_TRUE(sink.units.empty()) << c.why;
    EXPECT_EQ(demux.GetState(), JsonStreamDemux::kUnitStart) << c.why;
    EXPECT_LT(demux.HeldBytes(), 64u * 1024) << c.why;
  }

  // A big announced attachment holds only what arrived.
  JsonStreamDemux demux(nullptr);
  Recorder sink;
  Bytes stream;
  AddJson(stream, "{\"msg\":\"a\",\"msg_id\":1,\"att\":60000000}", std::string(1000, 'a'));
  ErrInfo error("test", __FILE__, __LINE__);
  EXPECT_TRUE(demux.Feed(stream.data(), static_cast<std::uint32_t>(stream.size()), sink, error));
  EXPECT_LT(demux.HeldBytes(), 128u * 1024);
}

}  // namespace
