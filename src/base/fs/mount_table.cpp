#include "base/fs/mount_table.h"

#include <fstream>
#include <memory>
#include <utility>

#include "base/core/shared_instance.h"
#include "base/fs/paths.h"
#include "base/text/text.h"

namespace fs {

ProcMounts::ProcMounts() : ProcMounts(kDefaultMountsFile) {}

ProcMounts::ProcMounts(std::string mountsFile) : mounts_file_(std::move(mountsFile)) {
  ReadMountsFile();
}

std::vector<std::string> ProcMounts::GetSplitPath(const std::string& line) {
  const std::size_t first = line.find(' ');
  if (first == std::string::npos) return {};
  const std::size_t second = line.find(' ', first + 1);
  if (second == std::string::npos) return {};
  return {line.substr(0, first), line.substr(first + 1, second - first - 1)};
}

void ProcMounts::ReadMountsFile() {
  std::ifstream in(mounts_file_);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 2, "//") != 0) continue;
    std::vector<std::string> fields = GetSplitPath(line);
    if (fields.size() != 2) continue;
    EnsureNormalizedFilePath(fields[0]);
    // The lookup lower-cases the path, so the share names are kept in lower
    // case too; otherwise a share written with capitals could never match.
    shares_[text::ToLowerUtf8(fields[0])] = std::move(fields[1]);
  }
}

bool ProcMounts::MountsExists() const { return !shares_.empty(); }

void ProcMounts::GetLocalPath(std::string& path) const {
  EnsureNormalizedFilePath(path);
  if (shares_.empty()) return;
  // Longest prefix first. Lower-casing may change the byte length of a
  // prefix, so each candidate prefix of the original path is lowered on its
  // own rather than taking positions from a lowered copy of the whole path.
  std::size_t p = path.size();
  while (p > 1) {
    p = path.rfind('/', p - 1);
    if (p == std::string::npos || p == 0) return;
    const auto hit = shares_.find(text::ToLowerUtf8(std::string_view(path).substr(0, p)));
    if (hit != shares_.end()) {
      path = hit->second + path.substr(p);
      return;
    }
  }
}

// --- the process-wide table ---------------------------------------------

namespace {

constinit base_detail::SharedInstance<ProcMounts> g_table;

std::unique_ptr<ProcMounts> MakeTable() { return std::make_unique<ProcMounts>(); }

}  // namespace

IProcMountsPtrBase<IProcMounts>::IProcMountsPtrBase() {
  g_table.AddUser(false);
  registered_ = true;
}

IProcMountsPtrBase<IProcMounts>::IProcMountsPtrBase(const IProcMountsPtrBase&)
    : IProcMountsPtrBase() {}

IProcMountsPtrBase<IProcMounts>::~IProcMountsPtrBase() { Finalize(); }

void IProcMountsPtrBase<IProcMounts>::Finalize() {
  if (!registered_) return;
  registered_ = false;
  g_table.Release();
}

IProcMounts* IProcMountsPtrBase<IProcMounts>::operator->() { return g_table.Get(MakeTable); }

const IProcMounts* IProcMountsPtrBase<IProcMounts>::operator->() const {
  return g_table.Get(MakeTable);
}

void IProcMountsPtrBase<IProcMounts>::ReloadFrom(const std::string& mountsFile) {
  g_table.Replace(std::make_unique<ProcMounts>(mountsFile));
}

}  // namespace fs
