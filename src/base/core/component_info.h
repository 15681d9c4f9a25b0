#pragma once
// The caller's description of a component it creates. The name labels the
// component's log lines; a component given an empty name falls back to its
// own class name.

#include <string>

struct ComponentInfo {
  std::wstring name;
};
