#pragma once
// The edge-case tables of the catalogue tests: a message of the catalogue,
// read from a body (or left new), and written back; the written body
// (without "msg" and "msg_id") is what a case expects.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalogue_classes.h"
#include "msg_test_util.h"

namespace messages_test {

struct ReadWriteCase {
  const wchar_t* name;  // wire name of the catalogue
  const wchar_t* in;    // body read, or null for a new message
  const wchar_t* out;   // body written afterwards
};

inline void RunReadWriteCases(const std::vector<ReadWriteCase>& cases) {
  for (const ReadWriteCase& c : cases) {
    SCOPED_TRACE(Narrow(c.name) + " " + (c.in ? Narrow(c.in) : std::string("(new)")));
    std::unique_ptr<Network::JsonMsg> msg = MakeCatalogueMessage(c.name);
    ASSERT_NE(msg, nullptr);
    if (c.in != nullptr) {
      ASSERT_EQ(ReadInto(*msg, c.in), L"");
    }
    EXPECT_EQ(WrittenBody(*msg), c.out);
  }
}

}  // namespace messages_test
