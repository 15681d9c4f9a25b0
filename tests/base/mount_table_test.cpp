/*
 * Checks the table that reads a mounts file and turns share paths into paths below their local
 * mount points. The tests that need a table write a small mounts file of their own, so the result
 * does not hang on what the machine has mounted. GetLocalPath works in place and normalises the
 * path even when no share matches.
 */
#include "base/fs/mount_table.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using test_support::TempDir;

TEST(MountTable, MapsSharePathsToTheirMountPoints) {
  TempDir dir;
  // The fourth line normalises to //SRV/Docs before it is stored, since x/.. cancels out. The one
  // for //srv/broken has no mount point, so paths below it must stay unmapped.
  const std::string mounts = dir.Write("mounts",
                                       "/dev/sda1 / ext4 rw 0 0\n"
                                       "//srv/music /mnt/old cifs rw 0 0\n"
                                       "//srv/music /mnt/music cifs rw 0 0\n"
                                       "//SRV/Docs/./x/.. /mnt/docs cifs rw 0 0\n"
                                       "//srv/broken\n"
                                       "//srv/nofield2 \n"
                                       "proc /proc proc rw 0 0\n");
  fs::ProcMounts table(mounts);
  ASSERT_TRUE(table.MountsExists());

  struct Case {
    std::string in, expected;
  };
  const Case cases[] = {
      {"//srv/music/a/b.wav", "/mnt/music/a/b.wav"},  // the later line wins
      {"//SRV/Music/A/B.wav", "/mnt/music/A/B.wav"},  // looked up ignoring case, rest kept
      {"//srv/docs/r.txt", "/mnt/docs/r.txt"},        // share written in capitals and unnormalised
      {"//srv/music", "//srv/music"},                 // no separator after the share name
      {"/home/x", "/home/x"},
      {"/x/./y", "/x/y"},  // normalised even when not mapped
      {"//srv/broken/f", "//srv/broken/f"},
      {"//srv/music/sub/../f", "/mnt/music/f"},
  };
  for (const auto& c : cases) {
    std::string path = c.in;
    table.GetLocalPath(path);
    EXPECT_EQ(path, c.expected) << c.in;
  }
}

TEST(MountTable, LinesThatAreNotSharesGiveNoMapping) {
  TempDir dir;
  fs::ProcMounts local(dir.Write("mounts", "/dev/sda1 / ext4 rw 0 0\n//srv/x\n"));
  EXPECT_FALSE(local.MountsExists());
  fs::ProcMounts missing(dir / "absent");
  EXPECT_FALSE(missing.MountsExists());
  std::string path = "/a/./b";
  missing.GetLocalPath(path);
  EXPECT_EQ(path, "/a/b");
}

TEST(MountTable, SplitLine) {
  EXPECT_EQ(fs::ProcMounts::GetSplitPath("//h/s /mnt/s cifs"),
            (std::vector<std::string>{"//h/s", "/mnt/s"}));
  // A mounts file writes a space inside a name as \040. Splitting leaves that escape undecoded in
  // both fields.
  EXPECT_EQ(fs::ProcMounts::GetSplitPath("//h/s\\040x /mnt/a\\040b rest"),
            (std::vector<std::string>{"//h/s\\040x", "/mnt/a\\040b"}));
  // The second field counts only when a space ends it, so a line that stops after the mount point
  // gives nothing.
  EXPECT_TRUE(fs::ProcMounts::GetSplitPath("//h/s /mnt/s").empty());
  EXPECT_TRUE(fs::ProcMounts::GetSplitPath("nospace").empty());
}

TEST(MountTable, ProcessWideTableCanBeReadFromAnotherFile) {
  TempDir dir;
  fs::ProcMountsPtr handle;
  fs::ProcMountsPtr::ReloadFrom(dir.Write("mounts", "//nas/media /srv/media cifs rw 0 0\n"));
  std::string path = "//nas/media/x";
  // The handle was made before the reload and must still see the new content.
  handle->GetLocalPath(path);
  EXPECT_EQ(path, "/srv/media/x");
  // The table lives as long as the process, so the default file is loaded again to keep this
  // mapping out of later tests.
  fs::ProcMountsPtr::ReloadFrom(fs::ProcMounts::kDefaultMountsFile);
}

}  // namespace
