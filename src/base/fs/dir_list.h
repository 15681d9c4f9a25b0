// One-step, non-recursive listings of a folder: the entries of the wanted
// kinds whose names pass a filter, collected as full paths into a shared
// container that the caller may keep.
//
// Thread contract: owner thread (a listing and its container); filters any thread once built.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/fs/file_system.h"

namespace Dir {

// Kind flags.
inline constexpr std::uint32_t kListFiles = 0x1;
inline constexpr std::uint32_t kListFolders = 0x2;     // without "." and ".."
inline constexpr std::uint32_t kListDotEntries = 0x4;  // "." and ".."

// Code-unit order, case sensitive.
struct wstring_lessy {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};

class AddAllNamesFilter {
 public:
  AddAllNamesFilter() = default;
  explicit AddAllNamesFilter(const std::wstring&) {}
  bool CheckToAddName(const std::wstring&) const { return true; }
};

// Names that match a regular expression as a whole (ECMAScript, ignoring
// case). An empty expression matches no name. An invalid one throws
// std::regex_error.
class AddByRegexFilter {
 public:
  AddByRegexFilter();
  explicit AddByRegexFilter(const std::wstring& expression);
  bool CheckToAddName(const std::wstring& name) const;

 private:
  struct Compiled;
  std::shared_ptr<const Compiled> regex_;
};

class MapContainerWrapper {
 public:
  using Type = std::map<std::wstring, fs::FileDescription, wstring_lessy>;
  MapContainerWrapper();
  // True when a new key was added.
  bool AddEntryToContainer(const std::wstring& folder, const std::wstring& name,
                           const fs::FileDescription& description);
  const std::shared_ptr<Type>& GetContainer() const { return container_; }

 private:
  std::shared_ptr<Type> container_;
};

class SetContainerWrapper {
 public:
  using Type = std::set<std::wstring, wstring_lessy>;
  SetContainerWrapper();
  bool AddEntryToContainer(const std::wstring& folder, const std::wstring& name,
                           const fs::FileDescription& description);
  const std::shared_ptr<Type>& GetContainer() const { return container_; }

 private:
  std::shared_ptr<Type> container_;
};

// Keeps the order in which the folder gave the entries.
class VectorContainerWrapper {
 public:
  using Type = std::vector<std::wstring>;
  VectorContainerWrapper();
  bool AddEntryToContainer(const std::wstring& folder, const std::wstring& name,
                           const fs::FileDescription& description);
  const std::shared_ptr<Type>& GetContainer() const { return container_; }

 private:
  std::shared_ptr<Type> container_;
};

// The listing runs in the constructor. Afterwards GetLastError is 0 when the
// whole folder was read, the error of the folder's opening (ENOENT, ENOTDIR,
// ...) or the error that stopped the reading; the container holds what was
// collected. An entry that vanishes during the listing (or a dangling link)
// is left out and the listing goes on.
template <class Filter, class Container>
class List {
 public:
  List(const std::wstring& folder, std::uint32_t flags);
  List(const wchar_t* folder, std::uint32_t flags);
  List(const std::wstring& folder, const std::wstring& filter, std::uint32_t flags);
  List(const wchar_t* folder, const wchar_t* filter, std::uint32_t flags);

  std::shared_ptr<typename Container::Type> GetContainer() const {
    return container_.GetContainer();
  }
  std::uint32_t GetLastError() const { return last_error_; }

 private:
  void _FillContainer();

  Filter filter_;
  Container container_;
  std::wstring folder_;
  std::uint32_t flags_;
  std::uint32_t last_error_;
};

extern template class List<AddAllNamesFilter, MapContainerWrapper>;
extern template class List<AddAllNamesFilter, SetContainerWrapper>;
extern template class List<AddAllNamesFilter, VectorContainerWrapper>;
extern template class List<AddByRegexFilter, MapContainerWrapper>;
extern template class List<AddByRegexFilter, SetContainerWrapper>;
extern template class List<AddByRegexFilter, VectorContainerWrapper>;

}  // namespace Dir
