#pragma once
// Checks JSON texts with an independent parser (python3's json module).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace metrics::test {

// Whether python3 accepts every one of the compact (single-line) texts as
// standard JSON (its NaN and Infinity extensions refused); one interpreter
// checks them all.
inline bool PythonAcceptsJson(const std::vector<std::string>& utf8_texts) {
  char path[] = "/tmp/metrics_json_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    for (const auto& text : utf8_texts) out << text << '\n';
  }
  const std::string command =
      std::string(
          "python3 -c 'import json,sys\n"
          "def refuse(name): raise ValueError(name)\n"
          "for line in open(sys.argv[1], \"rb\").read().split(b\"\\n\")[:-1]:\n"
          "    json.loads(line.decode(\"utf-8\"), parse_constant=refuse)' ") +
      path + " 2>/dev/null";
  const int status = std::system(command.c_str());
  std::remove(path);
  return status == 0;
}

inline bool PythonAcceptsJson(const std::string& utf8) {
  return PythonAcceptsJson(std::vector<std::string>{utf8});
}

}  // namespace metrics::test
