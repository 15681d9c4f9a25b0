/*
 * Turns one folder into a filtered collection of full paths. A List constructor stores its
 * arguments and runs _FillContainer, which walks a finder from the shared file-system object,
 * drops entries by kind and then by name, and passes the rest to the container wrapper. The
 * wrapper holds its container by shared pointer, so the result can outlive the List.
 */
#include "base/fs/dir_list.h"

// GCC 12 reports a false "may be used uninitialized" inside <regex>'s
// std::function use at some optimisation levels.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include "base/core/sys_error.h"
#include "base/fs/paths.h"

namespace Dir {
namespace {

fs::FsPointer fsys;

// Until the listing has run.
const std::uint32_t kNotListed = static_cast<std::uint32_t>(os::getInvalidSysErrCode());

// The folder must come without a trailing slash; an empty one gives the separator plus the name,
// the form an entry of the root needs.
std::wstring FullPath(const std::wstring& folder, const std::wstring& name) {
  std::wstring path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder).append(1, fs::GetFilePathSlashCharW()).append(name);
  return path;
}

bool IsDotName(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

}  // namespace

// Names that compare equal count as one key, so the map and the set keep the first of them.
bool wstring_lessy::operator()(const std::wstring& a, const std::wstring& b) const {
  return fs::CompareFileNames(a.c_str(), b.c_str()) < 0;
}

// Defined here so that the header needs no <regex>; copies of a filter share one compiled
// expression.
struct AddByRegexFilter::Compiled {
  explicit Compiled(const std::wstring& expression)
      : regex(expression, std::regex_constants::ECMAScript | std::regex_constants::icase) {}
  std::wregex regex;
};

AddByRegexFilter::AddByRegexFilter() : AddByRegexFilter(std::wstring()) {}

AddByRegexFilter::AddByRegexFilter(const std::wstring& expression)
    : regex_(std::make_shared<const Compiled>(expression)) {}

// The whole name must match: "b.*" accepts "bcd" but not "abc".
bool AddByRegexFilter::CheckToAddName(const std::wstring& name) const {
  return std::regex_match(name, regex_->regex);
}

MapContainerWrapper::MapContainerWrapper() : container_(std::make_shared<Type>()) {}
bool MapContainerWrapper::AddEntryToContainer(const std::wstring& folder, const std::wstring& name,
                                              const fs::FileDescription& description) {
  return container_->emplace(FullPath(folder, name), description).second;
}

SetContainerWrapper::SetContainerWrapper() : container_(std::make_shared<Type>()) {}
bool SetContainerWrapper::AddEntryToContainer(const std::wstring& folder, const std::wstring& name,
                                              const fs::FileDescription&) {
  return container_->insert(FullPath(folder, name)).second;
}

VectorContainerWrapper::VectorContainerWrapper() : container_(std::make_shared<Type>()) {}
bool VectorContainerWrapper::AddEntryToContainer(const std::wstring& folder,
                                                 const std::wstring& name,
                                                 const fs::FileDescription&) {
  container_->push_back(FullPath(folder, name));
  return true;
}

template <class Filter, class Container>
List<Filter, Container>::List(const std::wstring& folder, std::uint32_t flags)
    : folder_(folder), flags_(flags), last_error_(kNotListed) {
  _FillContainer();
}

template <class Filter, class Container>
List<Filter, Container>::List(const wchar_t* folder, std::uint32_t flags)
    : List(std::wstring(folder), flags) {}

// filter_ is declared first, so a bad expression throws before the folder is touched.
template <class Filter, class Container>
List<Filter, Container>::List(const std::wstring& folder, const std::wstring& filter,
                              std::uint32_t flags)
    : filter_(filter), folder_(folder), flags_(flags), last_error_(kNotListed) {
  _FillContainer();
}

template <class Filter, class Container>
List<Filter, Container>::List(const wchar_t* folder, const wchar_t* filter, std::uint32_t flags)
    : List(std::wstring(folder), std::wstring(filter), flags) {}

template <class Filter, class Container>
void List<Filter, Container>::_FillContainer() {
  fs::EnsureNormalizedFilePath(folder_);
  // Taken before the slash is stripped, since afterwards "/" could no longer be told from an empty
  // path.
  const bool root = folder_ == L"/";
  fs::EnsureNoTrailingSlash(folder_);
  fs::FindFileInfoW info;
  std::unique_ptr<fs::IFileFinder> finder =
      fsys->OpenFileFinder(root ? L"/" : folder_.c_str(), info);
  last_error_ = 0;
  if (!finder) {
    // Read at once on this thread, because the next file-system call may reset it.
    last_error_ = fsys->GetLastError();
    return;
  }
  // Opening has already put the first entry into info, so the body runs before FindNext. A
  // continue still goes through the loop condition and moves on.
  do {
    const bool folder = (info.attributes & fs::kAttrFolder) != 0;
    std::uint32_t kind = kListFiles;
    if (folder) kind = IsDotName(info.name) ? kListDotEntries : kListFolders;
    // With files and folders wanted (0x1 | 0x2 = 0x3), ".." has kind 0x4, and 0x3 & 0x4 is 0, so
    // it is skipped.
    if ((flags_ & kind) == 0) continue;
    const std::wstring name(info.name);
    if (!filter_.CheckToAddName(name)) continue;
    container_.AddEntryToContainer(folder_, name, info);
  } while (finder->FindNext(info));
  // Zero at the normal end of the folder. It must be read before the finder is destroyed, as the
  // finder holds it.
  last_error_ = finder->GetLastError();
  fs::Destroy(finder);
}

// The member definitions are visible only here, so a new pairing needs a line both here and among
// the extern declarations of the header.
template class List<AddAllNamesFilter, MapContainerWrapper>;
template class List<AddAllNamesFilter, SetContainerWrapper>;
template class List<AddAllNamesFilter, VectorContainerWrapper>;
template class List<AddByRegexFilter, MapContainerWrapper>;
template class List<AddByRegexFilter, SetContainerWrapper>;
template class List<AddByRegexFilter, VectorContainerWrapper>;

}  // namespace Dir
