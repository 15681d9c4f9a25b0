#pragma once
// The process-wide locale used for case mapping, chosen once on first use:
// "C.UTF-8" when it exists, else the environment's locale.
//
// Thread contract: any thread.

#include <locale>
#include <string>

namespace text {

struct UtfLocale {
  bool utf8 = false;
  std::locale locale;
  std::string message;  // one line describing the choice, for the log
};

const UtfLocale& GetUtfLocale();
const std::locale& GetStdUtf8Locale();

}  // namespace text
