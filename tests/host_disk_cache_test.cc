// SPDX-License-Identifier: MIT
// The free-space figures the insertion check uses: kept for a bounded time
// and a bounded number of bytes written, asked afresh near a full disk, and
// never kept by the simulated host.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "host/disk_cache.h"
#include "host/posix_host.h"
#include "tests/support/sim_host.h"
#include "tests/support/temp_dir.h"

namespace tarnix::host {
namespace {

constexpr DiskFigures kRoomy{8, 60000, 512, 65000};  // about 234 MiB free
constexpr DiskFigures kNearlyFull{8, 100, 512, 65000};  // 400 KiB free

TEST(DiskCache, FiguresExpireAfterTheTimeOrTheBytesBound) {
  struct Case {
    const char* what;
    std::uint64_t later;    // nanoseconds after the figures were taken
    std::uint64_t written;  // bytes written since
    bool kept;
  };
  const Case cases[] = {
      {"at once", 0, 0, true},
      {"just inside both bounds", kDiskCacheTime - 1, kDiskCacheBytes - 1, true},
      {"time bound reached", kDiskCacheTime, 0, false},
      {"bytes bound reached", 0, kDiskCacheBytes, false},
      {"long after", 10 * kDiskCacheTime, 0, false},
  };
  for (const Case& c : cases) {
    DiskCache cache;
    const std::uint64_t taken = 5'000'000'000;
    const std::uint64_t writtenBefore = 1'000'000;
    cache.Keep(3, ".", taken, writtenBefore, kRoomy);
    DiskFigures out{};
    EXPECT_EQ(cache.Find(3, ".", taken + c.later, writtenBefore + c.written, out), c.kept) << c.what;
    if (c.kept) {
      EXPECT_EQ(out.freeClusters, kRoomy.freeClusters) << c.what;
    }
  }
}

TEST(DiskCache, OtherDrivesDirectoriesAndNearlyFullDisksAreNotAnsweredFromIt) {
  DiskCache cache;
  DiskFigures out{};
  EXPECT_FALSE(cache.Find(3, ".", 0, 0, out)) << "nothing kept yet";
  cache.Keep(4, "/mnt/data", 0, 0, kRoomy);
  EXPECT_TRUE(cache.Find(4, "/mnt/data", 1, 1, out));
  EXPECT_FALSE(cache.Find(5, "/mnt/data", 1, 1, out)) << "another drive";
  EXPECT_FALSE(cache.Find(4, "/mnt/other", 1, 1, out)) << "the drive was mapped elsewhere";

  cache.Keep(4, "/mnt/data", 10, 0, kNearlyFull);
  EXPECT_FALSE(cache.Find(4, "/mnt/data", 10, 0, out)) << "near a full disk every check asks";
  // A clock that seems to go back, or a counter that restarted, expires them too.
  cache.Keep(3, ".", 1000, 500, kRoomy);
  EXPECT_FALSE(cache.Find(3, ".", 999, 500, out));
  EXPECT_FALSE(cache.Find(3, ".", 1000, 499, out));
}

// A POSIX host whose file system and clock the test sets.
class FakeDiskHost : public PosixHost {
 public:
  DiskFigures figures = kRoomy;
  std::uint64_t now = 1'000'000'000;
  int stats = 0;

 protected:
  bool StatDrive(const char*, DiskFigures& out) override {
    ++stats;
    out = figures;
    return true;
  }
  std::uint64_t MonotonicNanoseconds() override { return now; }
};

class PosixDiskCache : public tarnix::testing::InTempDir {
 protected:
  std::uint16_t RecentFree() {
    DiskFigures out{};
    EXPECT_TRUE(host_.RecentDiskFree(0, out));
    return out.freeClusters;
  }
  FakeDiskHost host_;
};

TEST_F(PosixDiskCache, TheInsertionCheckAsksAgainOnlyAfterTheBounds) {
  EXPECT_EQ(RecentFree(), 60000);
  EXPECT_EQ(host_.stats, 1);
  host_.figures.freeClusters = 59000;
  EXPECT_EQ(RecentFree(), 60000) << "kept";
  EXPECT_EQ(host_.stats, 1);

  host_.now += kDiskCacheTime;
  EXPECT_EQ(RecentFree(), 59000) << "after the time bound";
  EXPECT_EQ(host_.stats, 2);

  // Bytes a file grows by through the host count towards the other bound.
  int err = 0;
  const int handle = host_.Open("GROW.DAT", ShareMode::kShared, err);
  ASSERT_GE(handle, 0);
  const std::vector<std::uint8_t> chunk(kDiskCacheBytes / 2, 'x');
  host_.figures.freeClusters = 58000;
  ASSERT_TRUE(host_.WriteAt(handle, 0, chunk.data(), chunk.size(), err));
  EXPECT_EQ(RecentFree(), 59000);
  ASSERT_TRUE(host_.WriteAt(handle, chunk.size(), chunk.data(), chunk.size(), err));
  EXPECT_EQ(RecentFree(), 58000) << "after the bytes bound";
  // Overwriting bytes the file holds takes no room: only growth counts.
  host_.figures.freeClusters = 57500;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(host_.WriteAt(handle, 0, chunk.data(), chunk.size(), err));
  EXPECT_EQ(RecentFree(), 58000) << "overwrites do not age the figures";
  host_.Close(handle, err);

  // The plain query always asks, and its answer is kept for the check.
  host_.figures.freeClusters = 57000;
  DiskFigures out{};
  ASSERT_TRUE(host_.DiskFree(3, out));
  EXPECT_EQ(out.freeClusters, 57000);
  EXPECT_EQ(RecentFree(), 57000);
}

TEST_F(PosixDiskCache, ANearlyFullDiskIsAskedEveryTimeAndMissingDrivesStayMissing) {
  host_.figures = kNearlyFull;
  EXPECT_EQ(RecentFree(), 100);
  host_.figures.freeClusters = 1;
  EXPECT_EQ(RecentFree(), 1) << "the disk filled up: refused at once";

  setenv("TARNIX_DRIVES", "D=.", 1);
  DiskFigures out{};
  EXPECT_TRUE(host_.RecentDiskFree(4, out));
  unsetenv("TARNIX_DRIVES");
  EXPECT_FALSE(host_.RecentDiskFree(4, out)) << "the drive is gone though its figures were kept";
  EXPECT_FALSE(host_.RecentDiskFree(5, out));
}

// A POSIX host with its own clock whose file system the test sets: the
// inline answer for the current drive holds for it.
class FiguresHost : public PosixHost {
 public:
  DiskFigures figures = kRoomy;

 protected:
  bool StatDrive(const char*, DiskFigures& out) override {
    out = figures;
    return true;
  }
};

class PosixFreshFigures : public tarnix::testing::InTempDir {
 protected:
  // Figures asked for and then answered inline; retried, as the time bound
  // may pass between two calls on a slow machine.
  bool KeptAndFresh(DiskFigures& out) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      EXPECT_TRUE(host_.RecentDiskFree(0, out));
      if (host_.FreshFigures(3, out)) return true;
    }
    return false;
  }
  FiguresHost host_;
};

TEST_F(PosixFreshFigures, AnswerOnlyFromFiguresTheCheckWouldNotAskAgain) {
  DiskFigures out{};
  EXPECT_FALSE(host_.FreshFigures(0, out)) << "nothing kept yet";
  ASSERT_TRUE(KeptAndFresh(out));
  EXPECT_EQ(out.freeClusters, 60000);
  EXPECT_FALSE(host_.FreshFigures(4, out)) << "only the current drive";

  // Growing a file by the bytes bound ages them.
  int err = 0;
  const int handle = host_.Open("GROW.DAT", ShareMode::kShared, err);
  ASSERT_GE(handle, 0);
  const std::vector<std::uint8_t> chunk(kDiskCacheBytes, 'x');
  ASSERT_TRUE(host_.WriteAt(handle, 0, chunk.data(), chunk.size(), err));
  host_.Close(handle, err);
  EXPECT_FALSE(host_.FreshFigures(0, out)) << "after the bytes bound";

  // Figures near a full disk are never kept, so never answered inline.
  host_.figures = kNearlyFull;
  ASSERT_TRUE(host_.RecentDiskFree(0, out));
  EXPECT_FALSE(host_.FreshFigures(0, out));

  // Another host used on this thread drops what this one kept.
  host_.figures = kRoomy;
  ASSERT_TRUE(KeptAndFresh(out));
  PosixHost other;
  ASSERT_TRUE(other.RecentDiskFree(0, out));
  EXPECT_FALSE(host_.FreshFigures(0, out));
}

TEST(SimDiskFree, TheSimulatedHostAnswersExactlyWhatIsSet) {
  SimHost sim;
  DiskFigures out{};
  ASSERT_TRUE(sim.RecentDiskFree(0, out));
  EXPECT_EQ(out.freeClusters, 60000);
  sim.SetFreeClusters('C', 1);
  ASSERT_TRUE(sim.RecentDiskFree(0, out));
  EXPECT_EQ(out.freeClusters, 1);
}

}  // namespace
}  // namespace tarnix::host
