/*
 * Checks the error record ErrInfo: its short and long texts, its nesting through +=, and its duty
 * to log a failure when it is destroyed unless silenced. That duty moves along with copies and
 * moves, so a failure gives one line however often it is passed on. ScopedTestEnvironment supplies
 * a capturing log, whose line separator also shapes multiline texts; tests that only read texts
 * therefore call Silent before their records die. The last tests cover ErrException, which carries
 * such a text as UTF-8, and the system error descriptions cut to a buffer.
 */
#include "base/core/err_info.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_environment.h"

namespace {

using Kind = CapturingDebugLog::Kind;

// The default path has folders, while the expected texts show only "init.cpp:55": the long form
// keeps just the file's name.
ErrInfo Made(char const* file = "src/core/init.cpp") { return ErrInfo("Init", file, 55); }

TEST(ErrInfo, TextFormsShortAndLong) {
  ScopedTestEnvironment env;
  struct Case {
    std::function<void(ErrInfo&)> mark;
    std::wstring shortForm;
  };
  // "Error:" or "Ok:" is put in front unless the text already starts with that word, so "Error
  // while reading" stays and "Err" becomes "Error: Err". Codes appear in decimal and hex, as
  // 300/12Ch, and unsigned, as 2147500037 for 0x80004005. Only the API error adds the system's
  // description.
  Case const cases[] = {
      {[](ErrInfo&) {}, L"Ok:"},
      {[](ErrInfo& e) { e.StrError("disk full"); }, L"Error: disk full"},
      {[](ErrInfo& e) { e.Fail(); }, L"Error:"},
      {[](ErrInfo& e) { e.StrError(L"Error while reading"); }, L"Error while reading"},
      {[](ErrInfo& e) { e.StrError(L"Error"); }, L"Error"},
      {[](ErrInfo& e) { e.StrError(L"Err"); }, L"Error: Err"},
      {[](ErrInfo& e) { e.ApiError(13, "open failed"); },
       L"ErrType: 1 ErrCode: 13/Dh (13: Permission denied) Error: open failed"},
      {[](ErrInfo& e) { e.GenericError(300, L"bad frame"); },
       L"ErrType: 6 ErrCode: 300/12Ch Error: bad frame"},
      {[](ErrInfo& e) { e.HResError(0x80004005u, std::string("com")); },
       L"ErrType: 2 ErrCode: 2147500037/80004005h Error: com"},
      {[](ErrInfo& e) { e.Data(true); }, L"ErrType: 0 ErrCode: 0/0h Error:"},
      {[](ErrInfo& e) { e.AddLog(L"started"); }, L"Ok: started"},
      {[](ErrInfo& e) { e.AddLog(L"Ok, started"); }, L"Ok, started"},
      {[](ErrInfo& e) { e.Data(false); }, L"Ok:"},
      // A text error set over a system error keeps the code but shows none.
      {[](ErrInfo& e) { e.ApiError(13, "x").StrError("later"); }, L"Error: later"},
      // Narrow texts are UTF-8; malformed bytes become "?".
      {[](ErrInfo& e) { e.StrError(std::string("\xD0\x9F\xFF")); }, L"Error: \u041F?"},
  };
  for (auto const& c : cases) {
    ErrInfo err = Made();
    c.mark(err);
    // Without this each failed record would log itself at the end of its round, and the check
    // after the loop would find lines.
    err.Silent();
    EXPECT_EQ(err.GetErrorTextShort(), c.shortForm);
    // The long form is the short one plus the method piece, whose file part ends with a space.
    EXPECT_EQ(err.GetErrorText(), c.shortForm + L" Method=Init File=init.cpp:55 ");
  }
  EXPECT_TRUE(env.Log().Records().empty());
}

TEST(ErrInfo, MethodPieceVariants) {
  struct Case {
    char const* method;
    char const* file;
    std::wstring longForm;
  };
  // A null file drops the line number and the closing space too. A null method still leaves its
  // separator, hence two spaces before File=. Both kinds of slash end a folder name.
  Case const cases[] = {
      {"Init", "init.cpp", L"Error: Method=Init File=init.cpp:7 "},
      {"Init", "C:\\src\\init.cpp", L"Error: Method=Init File=init.cpp:7 "},
      {"Init", nullptr, L"Error: Method=Init"},
      {nullptr, "a/b.cpp", L"Error:  File=b.cpp:7 "},
      {nullptr, nullptr, L"Error:"},
  };
  for (auto const& c : cases) {
    ErrInfo err(c.method, c.file, 7);
    err.Fail().Silent();
    EXPECT_EQ(err.GetErrorText(), c.longForm);
  }
}

// Each scenario ends with every record destroyed; the log then holds
// exactly the expected lines.
TEST(ErrInfo, AFailureIsLoggedOnceByItsLastHolder) {
  struct Case {
    char const* name;
    std::function<void()> run;
    std::vector<std::wstring> logged;
  };
  std::wstring const failed = L"Error: lost Method=Init File=init.cpp:55 ";
  // Returning what StrError hands back makes a new record from the local one. The duty to log goes
  // with it, so the local one dies quietly.
  auto fail = [] {
    ErrInfo err = Made();
    return err.StrError("lost");
  };
  Case const cases[] = {
      {"destroyed unhandled", [&] { fail(); }, {failed}},
      {"copied, both destroyed",
       [&] {
         // The duty passes to b; c is copied from an already silent record and gets none.
         ErrInfo a = fail();
         ErrInfo b(a);
         ErrInfo c(a);  // a was silenced by the first copy; c shares its data
       },
       {failed}},
      {"moved through a chain",
       [&] {
         // Each move hands the duty on, and push_back copies c into the vector, whose element logs
         // the one line.
         ErrInfo a = fail();
         ErrInfo b(std::move(a));
         ErrInfo c;
         c = std::move(b);
         std::vector<ErrInfo> held;
         held.push_back(c);
       },
       {failed}},
      {"silenced", [&] { fail().Silent(); }, {}},
      {"silenced through a const copy",
       [&] {
         // Silent works on a const record as well, so a receiver that cannot change the error can
         // still mark it handled.
         ErrInfo const a = fail();
         a.Silent();
       },
       {}},
      {"assignment over a failure drops it",
       [&] {
         // The old failure goes without a line, and the record that replaces it is OK, so nothing
         // is logged.
         ErrInfo a = fail();
         a = ErrInfo("Other", "o.cpp", 1);
       },
       {}},
      {"self assignment keeps the duty",
       [&] {
         // Unlike the assignment above, this one must not discard the failure along with its duty.
         ErrInfo a = fail();
         ErrInfo& same = a;
         a = same;
       },
       {failed}},
      {"ok stays quiet",
       [&] {
         ErrInfo ok = Made();
         ok.AddLog(L"fine");
       },
       {}},
      {"ok with SilentIfOk(false) logs",
       [&] {
         // An OK record is quiet by default; SilentIfOk(false) makes it log like a failure.
         ErrInfo ok = Made();
         ok.AddLog(L"fine").SilentIfOk(false);
       },
       {L"Ok: fine Method=Init File=init.cpp:55 "}},
      {"cleared", [&] { fail().ClearError(); }, {}},
      {"appended to a parent logs only as part of it",
       [&] {
         // The failed child turns the OK parent into an error. Both come out as one log record of
         // two lines, numbered by depth.
         ErrInfo parent("Load", "load.cpp", 9);
         parent += fail();
       },
       {L"0>Error: Method=Load File=load.cpp:9 \r\n1>Error: lost Method=Init File=init.cpp:55 "}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh environment for each scenario, so its log starts empty.
    ScopedTestEnvironment env;
    c.run();
    // Read after run() has returned, when the scenario's records are all destroyed and have logged
    // what they had to.
    auto const records = env.Log().Records();
    ASSERT_EQ(records.size(), c.logged.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].text, c.logged[i]);
      EXPECT_EQ(records[i].level, IDebugLog::kNoLevel);
      EXPECT_EQ(records[i].kind, Kind::Record);
    }
  }
}

// The failure of the innermost record turns middle and top into errors, though neither was marked
// as failed. The OK record appended last stays "Ok:" at depth 1.
TEST(ErrInfo, NestedRecordsPrintTheirDepth) {
  auto build = [] {
    ErrInfo inner("Read", "read.cpp", 3);
    inner.ApiError(2, "open");
    ErrInfo middle("Parse", "parse.cpp", 4);
    middle.AddLog(L"parsing");
    middle += inner;
    ErrInfo top("Load", "load.cpp", 5);
    top += middle;
    top += ErrInfo("Check", "check.cpp", 6);  // OK without data but with a method
    top.Silent();
    return top;
  };
  {
    ScopedTestEnvironment env;
    ErrInfo const top = build();
    EXPECT_FALSE(top.IsOk());
    // The top record has a type of its own and does not take over the API error of the record two
    // levels below.
    EXPECT_EQ(top.GetErrorType(), ErrInfo::kStrError);
    EXPECT_EQ(top.GetErrorTextShort(),
              L"0>Error:\r\n"
              L"1>Error: parsing\r\n"
              L"2>ErrType: 1 ErrCode: 2/2h (2: No such file or directory) Error: open\r\n"
              L"1>Ok:");
    // The separator is taken from the log when the text is made, so changing it here changes the
    // next text of the same record. The 37 spaces indent the following lines.
    env.Log().lineSeparator = L"\r\n" + std::wstring(37, L' ');
    EXPECT_EQ(top.GetErrorText(),
              L"0>Error: Method=Load File=load.cpp:5 \r\n" + std::wstring(37, L' ') +
                  L"1>Error: parsing Method=Parse File=parse.cpp:4 \r\n" + std::wstring(37, L' ') +
                  L"2>ErrType: 1 ErrCode: 2/2h (2: No such file or directory) Error: open "
                  L"Method=Read File=read.cpp:3 \r\n" +
                  std::wstring(37, L' ') + L"1>Ok: Method=Check File=check.cpp:6 ");
    // The old entry is replaced, not added to. The text "open" of the deepest record, an API
    // error, is not in the list.
    std::vector<std::wstring> list{L"stale"};
    EXPECT_EQ(top.GetErrorsStrList(list), 3u);
    EXPECT_EQ(list, (std::vector<std::wstring>{L"", L"parsing", L""}));
    EXPECT_TRUE(top.IsMultiline());
  }
  {
    // With no log to ask for a separator, the lines are joined by a plain "\n".
    ScopedTestEnvironment env(ScopedTestEnvironment::WithLog::No);
    EXPECT_EQ(build().GetErrorTextShort(),
              L"0>Error:\n1>Error: parsing\n2>ErrType: 1 ErrCode: 2/2h (2: No such file or "
              L"directory) Error: open\n1>Ok:");
  }
}

TEST(ErrInfo, AppendingAndAddingLines) {
  ScopedTestEnvironment env;
  env.Log().lineSeparator = L"\n";

  ErrInfo twice = Made();
  // The second AddError adds a line to the first text, whereas StrError further down replaces the
  // whole text.
  twice.AddError(L"first").AddError(L"second").Silent();
  EXPECT_EQ(twice.GetErrorType(), ErrInfo::kStrError);
  EXPECT_EQ(twice.GetErrorStr(), L"first\nsecond");
  EXPECT_TRUE(twice.IsMultiline());

  ErrInfo logThenFail = Made();
  logThenFail.AddLog(L"note");
  EXPECT_TRUE(logThenFail.IsOk());
  // The note from the OK phase is kept as the first line when the record turns into a failure.
  logThenFail.AddError(L"broke");
  EXPECT_FALSE(logThenFail.IsOk());
  EXPECT_EQ(logThenFail.GetErrorStr(), L"note\nbroke");
  logThenFail.AddLog(L"more");
  EXPECT_FALSE(logThenFail.IsOk()) << "AddLog leaves a failure failed";
  logThenFail.StrError(L"replaced").Silent();
  EXPECT_EQ(logThenFail.GetErrorStr(), L"replaced");

  ErrInfo keepsType = Made();
  // Neither a further text nor Fail changes the type once a system error has set it.
  keepsType.ApiError(5, "io").AddError(L"context").Fail().Silent();
  EXPECT_EQ(keepsType.GetErrorType(), ErrInfo::kApiError);

  ErrInfo parent = Made();
  ErrInfo anonymous;
  // An OK record without method or data adds nothing to the parent, yet it is silenced like any
  // appended one. The parent, which names a method and a file, is OK but does not count as empty.
  parent += anonymous;
  EXPECT_TRUE(anonymous.IsSilent());
  EXPECT_TRUE(parent.IsOk());
  EXPECT_EQ(parent.GetErrorType(), 0) << "no data was made";
  EXPECT_TRUE(anonymous.IsOkAndEmpty());
  EXPECT_FALSE(parent.IsOkAndEmpty());

  ErrInfo self = Made();
  self.StrError("loop");
  // Appending a record to itself must add its state from before the call; a link to itself would
  // make the text endless.
  self += self;
  self.Silent();
  EXPECT_EQ(self.GetErrorTextShort(), L"0>Error: loop\n1>Error: loop");

  EXPECT_TRUE(env.Log().Records().empty());
  EXPECT_EQ(ErrInfo().GetErrorStr(), L"");
  // The address may be compared although the temporary records are short-lived: an empty record
  // returns a reference to the shared static string, not to a member.
  EXPECT_EQ(&ErrInfo().GetErrorStr(), &ErrInfo::_EmptyString);
}

TEST(ErrInfo, ApiLastErrorTakesErrno) {
  ScopedTestEnvironment env;
  ErrInfo err = Made();
  // Set only after the record is built, so that building it cannot change the value.
  errno = EACCES;
  err.ApiLastError(L"denied").Silent();
  EXPECT_EQ(err.GetErrorCode(), static_cast<unsigned>(EACCES));
  EXPECT_EQ(err.GetErrorType(), ErrInfo::kApiError);
}

TEST(ErrException, CarriesUtf8Text) {
  ScopedTestEnvironment env;
  ErrInfo err = Made();
  err.StrError(L"\u0434\u0438\u0441\u043a");
  // The temporary exception lives until the end of this statement, which keeps the pointer from
  // what() valid for the comparison.
  EXPECT_STREQ(ErrException(err).what(),
               "Error: \xD0\xB4\xD0\xB8\xD1\x81\xD0\xBA Method=Init File=init.cpp:55 ");
  EXPECT_FALSE(err.IsSilent()) << "the record keeps its duty to log";
  err.Silent();
  EXPECT_STREQ(ErrException(std::wstring(L"\u00e9")).what(), "\xC3\xA9");
  EXPECT_STREQ(ErrException(std::string("plain")).what(), "plain");
  try {
    throw ErrException(std::string("thrown"));
  } catch (std::exception const& e) {
    EXPECT_STREQ(e.what(), "thrown");
  }
}

TEST(SystemErrCodeText, NumberedDescriptionCutToTheBuffer) {
  struct Case {
    int err;
    std::size_t size;
    char const* expected;
  };
  // The number is written only if the buffer has at least 13 characters, enough for the longest
  // one: "-2147483648:" takes 12 and the zero one more. So size 13 gives "13: Permissi", while
  // size 12 leaves the number out and gives "Permission ".
  Case const cases[] = {
      {13, 64, "13: Permission denied"},
      {13, 13, "13: Permissi"},
      {13, 12, "Permission "},
      {2, 5, "No s"},
      {-2147483647 - 1, 13, "-2147483648:"},  // the terminating zero still fits
      {13, 1, ""},
  };
  for (auto const& c : cases) {
    char buffer[80];
    // The filler makes a write past the given size visible; the largest size, 64, stays below the
    // buffer's 80.
    std::memset(buffer, 'X', sizeof(buffer));
    EXPECT_STREQ(os::SystemErrCodeText(c.err, buffer, c.size), c.expected) << c.size;
    EXPECT_EQ(buffer[c.size], 'X') << "nothing written past the size";
  }
  // The wide form keeps the number even at size 8, where the narrow one would leave it out: seven
  // characters and the zero.
  wchar_t wide[8];
  EXPECT_STREQ(os::SystemErrCodeText(13, wide, 8), L"13: Per");
  EXPECT_EQ(os::SystemErrCodeTextW(13), L"13: Permission denied");
  EXPECT_EQ(os::SystemErrCodeText(13), "13: Permission denied");
  std::string narrow;
  std::wstring wideOut;
  // For a number without a description the system's text repeats the number, so it appears twice.
  EXPECT_EQ(os::SystemErrCodeText(9999, narrow), "9999: Unknown error 9999");
  EXPECT_EQ(os::SystemErrCodeText(2, wideOut), L"2: No such file or directory");
}

}  // namespace
