#pragma once
// Checks JSON text with an independent parser (python3's json module).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace metrics::test {

inline bool PythonAcceptsJson(const std::string& utf8) {
    char path[] = "/tmp/metrics_json_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    std::ofstream(path, std::ios::binary) << utf8;
    const std::string command =
        std::string("python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding=\"utf-8\"))' ") + path +
        " 2>/dev/null";
    const int status = std::system(command.c_str());
    std::remove(path);
    return status == 0;
}

}  // namespace metrics::test
