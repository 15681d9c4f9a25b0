// The network shares mounted on this machine ("//host/share" devices of the
// kernel's mount table) and where they are mounted, so that a path given in
// the share's own form can be opened through the local mount point.
//
// Thread contract: any thread (ReloadFrom only while no other thread uses the table).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fs {

class IProcMounts {
 public:
  virtual ~IProcMounts() = default;
  // Normalises `path` in place and replaces a leading share name (matched
  // without regard to letter case) by its mount point.
  virtual void GetLocalPath(std::string& path) const = 0;
  // True when at least one network share is mounted.
  virtual bool MountsExists() const = 0;
};

class ProcMounts : public IProcMounts {
 public:
  static constexpr const char* kDefaultMountsFile = "/proc/mounts";

  // Reads the mount table at once; a file that cannot be read gives no share.
  ProcMounts();
  explicit ProcMounts(std::string mountsFile);

  void GetLocalPath(std::string& path) const override;
  bool MountsExists() const override;

  // The first two space-separated fields of a mount line, or an empty list
  // when either space is missing.
  static std::vector<std::string> GetSplitPath(const std::string& line);

 private:
  void ReadMountsFile();

  std::string mounts_file_;
  // Lower-case normalised share name -> mount point.
  std::map<std::string, std::string> shares_;
};

// Handle to the process-wide mount table, read on first use.
template <class I>
class IProcMountsPtrBase;

template <>
class IProcMountsPtrBase<IProcMounts> {
 public:
  IProcMountsPtrBase();
  IProcMountsPtrBase(const IProcMountsPtrBase&);
  IProcMountsPtrBase& operator=(const IProcMountsPtrBase&) { return *this; }
  ~IProcMountsPtrBase();

  IProcMounts* operator->();
  const IProcMounts* operator->() const;
  void Finalize();

  // Re-reads the process-wide table from another file. Meant for tests: no
  // other thread may use the table meanwhile.
  static void ReloadFrom(const std::string& mountsFile);

 private:
  bool registered_ = false;
};

using ProcMountsPtr = IProcMountsPtrBase<IProcMounts>;

}  // namespace fs
