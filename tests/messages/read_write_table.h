#pragma once
// The edge-case tables of the catalogue tests: a message made by the
// factory, read from a body (or left new), and written back; the written
// body (without "msg" and "msg_id") is what a case expects.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "messages/factory/json_msg_factory.h"
#include "msg_test_util.h"

namespace messages_test {

struct ReadWriteCase {
  const wchar_t* name;  // wire name, made by the factory
  const wchar_t* in;    // body read, or null for a new message
  const wchar_t* out;   // body written afterwards
};

inline void RunReadWriteCases(const std::vector<ReadWriteCase>& cases) {
  for (const ReadWriteCase& c : cases) {
    SCOPED_TRACE(Narrow(c.name) + " " + (c.in ? Narrow(c.in) : std::string("(new)")));
    std::unique_ptr<Network::JsonMsg> msg(
        Network::Velmora::_globalJsonMsgFactory.CreateJsonMsg(c.name));
    ASSERT_NE(msg, nullptr);
    if (c.in != nullptr) {
      ASSERT_EQ(ReadInto(*msg, c.in), L"");
    }
    EXPECT_EQ(WrittenBody(*msg), c.out);
  }
}

}  // namespace messages_test
