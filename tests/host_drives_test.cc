// SPDX-License-Identifier: MIT
// Drive letters of the POSIX host: C: is the current directory, further
// letters come from TARNIX_DRIVES, every other letter is no drive at all;
// and the DOS free-space figures of disks of every size.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "host/disk_figures.h"
#include "host/files.h"
#include "host/posix_host.h"
#include "tests/support/temp_dir.h"

namespace tarnix::host {
namespace {

// The numbered files of these tests: a table of their own, reporting
// through the process's failure reporting.
FileTable& Files() {
  static FileTable table(ProcessFailures());
  return table;
}

using tarnix::testing::InTempDir;

std::string Resolved(PosixHost& host, const char* path) {
  char out[512];
  return host.ResolvePath(path, out, sizeof out) ? std::string(out) : std::string("(no drive)");
}

TEST(DriveMapping, LettersResolveThroughTheSettingInEitherCase) {
  setenv("TARNIX_DRIVES", "D=/mnt/data;e=/srv/share;junk;F=;C=/elsewhere", 1);
  PosixHost host;
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"NAME", "NAME"},
      {"C:NAME", "./NAME"},
      {"c:NAME", "./NAME"},            // C: stays the current directory
      {"D:NAME", "/mnt/data/NAME"},
      {"d:KEYONE.I", "/mnt/data/KEYONE.I"},
      {"E:X", "/srv/share/X"},
      {"D:/SUB/X", "/mnt/data/SUB/X"},
      {"D:", "/mnt/data"},
      {"F:X", "(no drive)"},           // an empty directory maps nothing
      {"Q:NAME", "(no drive)"},
      {"A:NAME", "(no drive)"},
      {"1:NAME", "1:NAME"},            // not a drive letter: an ordinary name
  };
  for (const Case& c : cases) EXPECT_EQ(Resolved(host, c.path), c.expected) << c.path;
  EXPECT_STREQ(host.DriveDirectory(3), ".");
  EXPECT_EQ(host.DriveDirectory(17), nullptr);
  EXPECT_EQ(host.DriveDirectory(0), nullptr);
  EXPECT_EQ(host.DriveDirectory(27), nullptr);
}

TEST(DriveMapping, TheSettingIsReadAgainAtEachLookUp) {
  PosixHost host;
  unsetenv("TARNIX_DRIVES");
  EXPECT_EQ(host.DriveDirectory(4), nullptr);
  setenv("TARNIX_DRIVES", "D=/one", 1);
  EXPECT_EQ(Resolved(host, "D:X"), "/one/X");
  setenv("TARNIX_DRIVES", "D=/two", 1);
  EXPECT_EQ(Resolved(host, "D:X"), "/two/X");
}

TEST(DriveMapping, AResultThatDoesNotFitIsRefused) {
  setenv("TARNIX_DRIVES", "D=/a/rather/long/directory", 1);
  PosixHost host;
  char out[16];
  EXPECT_FALSE(host.ResolvePath("D:NAME", out, sizeof out));
  EXPECT_FALSE(host.ResolvePath("A-NAME-OF-SIXTEEN", out, sizeof out));
  EXPECT_TRUE(host.ResolvePath("FIFTEEN-LETTERS", out, sizeof out));
}

class MappedDrive : public InTempDir {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("mapped");
    mapped_ = std::filesystem::absolute("mapped").string();
    setenv("TARNIX_DRIVES", ("D=" + mapped_).c_str(), 1);
  }
  std::string mapped_;
};

TEST_F(MappedDrive, FilesOnAMappedDriveLiveInItsDirectory) {
  PosixHost host;
  SetHost(&host);
  Files().OpenFile(1, "D:DATA.II", ShareMode::kExclusive);
  Files().WriteNext(1, "S", 1);
  Files().CloseFile(1);
  EXPECT_EQ(access((mapped_ + "/DATA.II").c_str(), F_OK), 0);
  EXPECT_NE(access("DATA.II", F_OK), 0);

  EXPECT_TRUE(host.PathExists("D:DATA.II"));
  EXPECT_TRUE(host.PathExists("d:DATA.II"));
  EXPECT_FALSE(host.PathExists("C:DATA.II"));
  EXPECT_FALSE(host.PathExists("Q:DATA.II"));
  EXPECT_TRUE(host.PathExists("C:mapped"));  // a directory is an entry too

  Files().DeleteFile("D:DATA.II");
  EXPECT_FALSE(host.PathExists("D:DATA.II"));
  SetHost(nullptr);
}

TEST_F(MappedDrive, FreeSpaceExistsForMappedDrivesAndTheCurrentOneOnly) {
  PosixHost host;
  DiskFigures figures;
  EXPECT_TRUE(host.DiskFree(0, figures));
  EXPECT_TRUE(host.DiskFree(3, figures));
  EXPECT_TRUE(host.DiskFree(4, figures));
  for (int drive : {1, 2, 5, 17, 26}) {
    DiskFigures untouched{1, 2, 3, 4};
    EXPECT_FALSE(host.DiskFree(drive, untouched)) << drive;
    EXPECT_EQ(untouched.freeClusters, 2);  // left as it was
  }
  // A mapping to a directory that is not there is no drive either.
  setenv("TARNIX_DRIVES", "D=/no/such/directory/here", 1);
  EXPECT_FALSE(host.DiskFree(4, figures));
}

TEST_F(MappedDrive, FiguresOfTheRealDiskAreDosShapedAndNeverOverstate) {
  PosixHost host;
  DiskFigures figures;
  ASSERT_TRUE(host.DiskFree(3, figures));
  struct statvfs fs;
  ASSERT_EQ(statvfs(".", &fs), 0);
  const std::uint64_t actualFree = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;

  EXPECT_EQ(figures.bytesPerSector, 512);
  ASSERT_GT(figures.sectorsPerCluster, 0);
  EXPECT_EQ(figures.sectorsPerCluster & (figures.sectorsPerCluster - 1), 0) << "a power of two";
  EXPECT_LE(figures.freeClusters, figures.totalClusters);
  const std::uint64_t reported =
      std::uint64_t{figures.sectorsPerCluster} * figures.freeClusters * figures.bytesPerSector;
  EXPECT_LE(reported, std::uint64_t{std::numeric_limits<std::int32_t>::max()});
  EXPECT_LE(reported, actualFree + (64u << 20));  // others may free some space meanwhile
}

// --- The scaling rule ----------------------------------------------------------

TEST(DosDiskFigures, SmallDisksKeepTheirBlockAsTheCluster) {
  struct Case {
    std::uint64_t block, freeBlocks, totalBlocks;
    DiskFigures expected;  // spc, free, bps, total
  };
  const Case cases[] = {
      {512, 100, 200, {1, 100, 512, 200}},
      {1024, 10, 65535, {2, 10, 512, 65535}},
      {4096, 1000, 5000, {8, 1000, 512, 5000}},
      {100, 7, 9, {1, 1, 512, 1}},              // odd blocks: whole sectors only
      {0, 5, 5, {1, 0, 512, 0}},                // a file system that reports nothing
      {4096, 0, 5000, {8, 0, 512, 5000}},       // a full disk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    const DiskFigures got = DosDiskFigures(c.block, c.freeBlocks, c.totalBlocks);
    EXPECT_EQ(got.sectorsPerCluster, c.expected.sectorsPerCluster);
    EXPECT_EQ(got.freeClusters, c.expected.freeClusters);
    EXPECT_EQ(got.bytesPerSector, c.expected.bytesPerSector);
    EXPECT_EQ(got.totalClusters, c.expected.totalClusters);
  }
}

TEST(DosDiskFigures, BigDisksGrowTheClusterThenClampTheCounts) {
  // 100 MB of 1 KiB blocks: 2 KiB clusters bring the count under 65,536.
  DiskFigures got = DosDiskFigures(1024, 60000, 100000);
  EXPECT_EQ(got.sectorsPerCluster, 4);
  EXPECT_EQ(got.totalClusters, 50000);
  EXPECT_EQ(got.freeClusters, 30000);

  // 4 TiB with 2 TiB free: the largest figures that fit.
  got = DosDiskFigures(4096, std::uint64_t{1} << 29, std::uint64_t{1} << 30);
  EXPECT_EQ(got.sectorsPerCluster, 64);
  EXPECT_EQ(got.totalClusters, 65535);
  EXPECT_EQ(got.freeClusters, 65535);
  const std::uint32_t freebytes = std::uint32_t{got.sectorsPerCluster} * got.freeClusters * got.bytesPerSector;
  EXPECT_EQ(freebytes, 2147450880u);
  EXPECT_GT(static_cast<std::int32_t>(freebytes), 0);

  // Blocks larger than the largest cluster are counted in 32 KiB clusters.
  got = DosDiskFigures(65536, 3, 10);
  EXPECT_EQ(got.sectorsPerCluster, 64);
  EXPECT_EQ(got.freeClusters, 6);
  EXPECT_EQ(got.totalClusters, 20);
}

TEST(DosDiskFigures, FreeBytesNeverWrapNorExceedTheDisk) {
  for (const std::uint64_t block : {512u, 1024u, 4096u, 16384u, 65536u, 1048576u}) {
    for (const std::uint64_t total :
         {std::uint64_t{1}, std::uint64_t{65535}, std::uint64_t{65536}, std::uint64_t{1} << 20,
          std::uint64_t{1} << 28, std::uint64_t{1} << 36}) {
      for (const std::uint64_t freeBlocks : {std::uint64_t{0}, total / 3, total}) {
        const DiskFigures got = DosDiskFigures(block, freeBlocks, total);
        const std::uint64_t cluster = std::uint64_t{got.sectorsPerCluster} * got.bytesPerSector;
        const std::uint64_t reported = cluster * got.freeClusters;
        const std::uint64_t actual = freeBlocks * block;
        SCOPED_TRACE(::testing::Message() << block << " " << total << " " << freeBlocks);
        EXPECT_LE(reported, std::uint64_t{std::numeric_limits<std::int32_t>::max()});
        EXPECT_LE(reported, actual);
        // Unless the counts had to be cut, at most one cluster is lost.
        if (got.freeClusters < 65535) {
          EXPECT_LT(actual - reported, cluster);
        }
        EXPECT_LE(got.freeClusters, got.totalClusters);
      }
    }
  }
}

}  // namespace
}  // namespace tarnix::host
