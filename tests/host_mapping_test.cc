// SPDX-License-Identifier: MIT
// Files served through a shared mapping: what the mapped handle reads and
// writes agrees with plain reads and writes of the same file on another
// descriptor and in another process, the file grows to exactly the end of a
// write and no further, reads past the end give zero bytes, and a file cut
// short by someone else is survived, by copies and by looks in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/mapped_files.h"
#include "host/posix_host.h"
#include "tests/support/temp_dir.h"

namespace tarnix::host {
namespace {

using tarnix::testing::InTempDir;

std::int64_t SizeOnDisk(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? st.st_size : -1;
}

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t value) { return std::vector<std::uint8_t>(n, value); }

// Runs of equal bytes one after the other: {{10, 'a'}, {10, 0}}.
std::vector<std::uint8_t> Runs(std::initializer_list<std::pair<std::size_t, std::uint8_t>> runs) {
  std::vector<std::uint8_t> bytes;
  for (const auto& [n, value] : runs) bytes.insert(bytes.end(), n, value);
  return bytes;
}

// One file opened twice: through the host (mapped) and with a plain
// descriptor that stands for another program's reads and writes.
class MappedFile : public InTempDir {
 protected:
  void SetUp() override {
    int err = 0;
    handle_ = host_.Open("FILE.DAT", ShareMode::kShared, err);
    ASSERT_GE(handle_, 0);
    ASSERT_TRUE(IsMapped(handle_));
    plain_ = open("FILE.DAT", O_RDWR);
    ASSERT_GE(plain_, 0);
  }
  void TearDown() override {
    int err = 0;
    if (handle_ >= 0) host_.Close(handle_, err);
    close(plain_);
  }

  void Write(std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    int err = 0;
    ASSERT_TRUE(host_.WriteAt(handle_, offset, bytes.data(), bytes.size(), err)) << err;
  }
  std::vector<std::uint8_t> Read(std::uint64_t offset, std::size_t n) {
    std::vector<std::uint8_t> bytes(n, 0xEE);  // stale contents the read must replace
    int err = 0;
    EXPECT_TRUE(host_.ReadAt(handle_, offset, bytes.data(), n, err)) << err;
    return bytes;
  }
  void PlainWrite(std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(pwrite(plain_, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
  }
  std::vector<std::uint8_t> PlainRead(std::uint64_t offset, std::size_t n) {
    std::vector<std::uint8_t> bytes(n, 0xEE);
    const ssize_t got = pread(plain_, bytes.data(), n, static_cast<off_t>(offset));
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
  }

  PosixHost host_;
  int handle_ = -1;
  int plain_ = -1;
};

TEST_F(MappedFile, WritesAndReadsAgreeWithAPlainDescriptorBothWays) {
  Write(0, Bytes(4096, 'a'));  // grows the file
  Write(512, Bytes(512, 'b'));  // inside it: through the mapping
  EXPECT_EQ(PlainRead(512, 512), Bytes(512, 'b'));
  EXPECT_EQ(PlainRead(0, 512), Bytes(512, 'a'));

  PlainWrite(1024, Bytes(100, 'c'));
  EXPECT_EQ(Read(1024, 100), Bytes(100, 'c'));
  EXPECT_EQ(Read(1124, 10), Bytes(10, 'a'));
}

TEST_F(MappedFile, WritesAndReadsAgreeWithAnotherProcess) {
  Write(0, Bytes(2048, 'a'));
  Write(100, Bytes(50, 'p'));  // in the mapping before the child starts
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child uses only plain descriptors of its own.
    const int fd = open("FILE.DAT", O_RDWR);
    std::uint8_t seen[50];
    const bool sawParent = fd >= 0 && pread(fd, seen, 50, 100) == 50 && std::memcmp(seen, Bytes(50, 'p').data(), 50) == 0;
    const auto mine = Bytes(300, 'k');
    const bool wrote = fd >= 0 && pwrite(fd, mine.data(), 300, 1000) == 300 &&  // inside the file
                       pwrite(fd, mine.data(), 300, 2048) == 300;                // and past its end
    _exit(sawParent && wrote ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not see the parent's write";
  EXPECT_EQ(Read(1000, 300), Bytes(300, 'k'));
  EXPECT_EQ(Read(2048, 300), Bytes(300, 'k'));  // past the length the parent knew of
  int err = 0;
  EXPECT_EQ(host_.Length(handle_, err), 2348);
}

TEST_F(MappedFile, TheFileGrowsToExactlyTheEndOfTheFarthestWrite) {
  struct Case {
    std::uint64_t offset;
    std::size_t size;
    std::int64_t lengthAfter;
  };
  const Case cases[] = {
      {0, 62, 62},        // a key file's header
      {512, 512, 1024},   // node 1, past the end: the gap stays zero
      {512, 512, 1024},   // rewritten in place
      {100, 16, 1024},    // inside: no growth
      {1000, 48, 1048},   // straddling the end
      {4096, 1, 4097},    // one byte well past it
      {32, 16, 4097},
  };
  for (const Case& c : cases) {
    Write(c.offset, Bytes(c.size, 'x'));
    EXPECT_EQ(SizeOnDisk("FILE.DAT"), c.lengthAfter) << c.offset;
    int err = 0;
    EXPECT_EQ(host_.Length(handle_, err), c.lengthAfter) << c.offset;
  }
  EXPECT_EQ(PlainRead(62, 38), Bytes(38, 0));
  EXPECT_EQ(PlainRead(1048, 3048), Bytes(3048, 0));
}

TEST_F(MappedFile, ReadsPastTheEndGiveZeroBytes) {
  Write(0, Bytes(700, 'a'));
  const std::vector<std::uint8_t> straddling = Read(512, 512);
  EXPECT_EQ(std::vector<std::uint8_t>(straddling.begin(), straddling.begin() + 188), Bytes(188, 'a'));
  EXPECT_EQ(std::vector<std::uint8_t>(straddling.begin() + 188, straddling.end()), Bytes(324, 0));
  EXPECT_EQ(Read(4096, 512), Bytes(512, 0));          // wholly past the end, past the page too
  EXPECT_EQ(Read(kMapSpan + 10, 16), Bytes(16, 0));   // beyond the mapping's reach
  EXPECT_EQ(SizeOnDisk("FILE.DAT"), 700);             // reading grows nothing

  // Another program grows the file: the bytes it wrote are there at once.
  PlainWrite(700, Bytes(400, 'g'));
  EXPECT_EQ(Read(600, 600), [] {
    std::vector<std::uint8_t> expected = Bytes(100, 'a');
    const auto grown = Bytes(400, 'g');
    expected.insert(expected.end(), grown.begin(), grown.end());
    expected.resize(600, 0);
    return expected;
  }());
}

TEST_F(MappedFile, OffsetsBeyondTheMappingUsePlainTransfers) {
  const std::uint64_t far = kMapSpan - 8;  // straddles the end of the mapped span
  Write(far, Bytes(16, 'f'));
  EXPECT_EQ(SizeOnDisk("FILE.DAT"), static_cast<std::int64_t>(far + 16));
  EXPECT_EQ(Read(far, 16), Bytes(16, 'f'));
  EXPECT_EQ(PlainRead(far, 16), Bytes(16, 'f'));
}

TEST_F(MappedFile, AFileCutShortByAnotherProgramIsReadAndWrittenSafely) {
  Write(0, Bytes(3 * 4096, 'a'));
  ASSERT_EQ(Read(2 * 4096, 16), Bytes(16, 'a'));  // the known length covers the third page
  ASSERT_EQ(ftruncate(plain_, 100), 0);           // not something the library does

  // Reading the vanished pages gives zeros, without a crash.
  EXPECT_EQ(Read(2 * 4096, 16), Bytes(16, 0));
  EXPECT_EQ(Read(90, 20), Runs({{10, 'a'}, {10, 0}}));
  // Writing there grows the file again to exactly the end of the write.
  Write(4096 + 10, Bytes(10, 'w'));
  EXPECT_EQ(SizeOnDisk("FILE.DAT"), 4096 + 20);
  EXPECT_EQ(PlainRead(4096, 20), Runs({{10, 0}, {10, 'w'}}));
  int err = 0;
  EXPECT_EQ(host_.Length(handle_, err), 4096 + 20);

  // A write into pages that vanished before anything was read there.
  Write(0, Bytes(3 * 4096, 'b'));
  ASSERT_EQ(ftruncate(plain_, 10), 0);
  Write(2 * 4096, Bytes(8, 'z'));
  EXPECT_EQ(SizeOnDisk("FILE.DAT"), 2 * 4096 + 8);
  EXPECT_EQ(PlainRead(2 * 4096 - 4, 12), Runs({{4, 0}, {8, 'z'}}));
  EXPECT_EQ(Read(0, 12), Runs({{10, 'b'}, {2, 0}}));
}

// A changing call writes the nodes and headers it found inside the known
// length straight into the mapping (WriteFileInside): a file cut short
// since still grows back to exactly the end of the write, for a node's 512
// bytes and for a header's few.
TEST_F(MappedFile, AWriteFoundInsideTheKnownLengthSurvivesAFileCutShort) {
  for (const std::size_t n : {std::size_t{512}, std::size_t{12}}) {
    Write(0, Bytes(3 * 4096, 'a'));
    std::uint8_t* const base = detail::mappings[handle_].Base();
    ASSERT_NE(base, nullptr);
    int err = 0;
    const std::vector<std::uint8_t> node = Bytes(n, 'n');
    ASSERT_TRUE(WriteFileInside(handle_, base, 4096, node.data(), n, err)) << err;
    EXPECT_EQ(PlainRead(4096, n), node);
    ASSERT_EQ(ftruncate(plain_, 100), 0);
    ASSERT_TRUE(WriteFileInside(handle_, base, 2 * 4096, node.data(), n, err)) << err;
    EXPECT_EQ(SizeOnDisk("FILE.DAT"), static_cast<std::int64_t>(2 * 4096 + n)) << n;
    EXPECT_EQ(PlainRead(2 * 4096 - 4, n + 4), Runs({{4, 0}, {n, 'n'}})) << n;
    EXPECT_EQ(Read(2 * 4096, n), node) << n;
  }
}

// A look in place (a search's read of a node without a copy) sees the file's
// bytes as they are now; on a file cut short under it, it gets zeros, not a
// crash, and is told to drop what it saw; the mapping is whole again after,
// and shows what is written to the file.
TEST_F(MappedFile, ALookInPlaceSurvivesAFileCutShortUnderIt) {
  Write(0, Bytes(3 * 4096, 'a'));
  std::uint64_t length = 0;
  const std::uint8_t* base = BeginLook(handle_, length);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(length, 3u * 4096);
  PlainWrite(2 * 4096, Bytes(1, 'p'));
  EXPECT_EQ(base[2 * 4096], 'p');
  EXPECT_TRUE(EndLook(handle_));

  base = BeginLook(handle_, length);
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(ftruncate(plain_, 100), 0);  // not something the library does
  EXPECT_EQ(*static_cast<const volatile std::uint8_t*>(base + 2 * 4096), 0);
  EXPECT_FALSE(EndLook(handle_));

  base = BeginLook(handle_, length);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(length, 100u);  // the file's length, learned after the fault
  EXPECT_TRUE(EndLook(handle_));
  PlainWrite(2 * 4096, Bytes(8, 'q'));
  EXPECT_EQ(Read(2 * 4096, 8), Bytes(8, 'q'));
  base = BeginLook(handle_, length);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base[2 * 4096], 'q');  // the file's page again, not the zeros put in its place
  EXPECT_TRUE(EndLook(handle_));
}

TEST_F(MappedFile, TwoOpensOfOnePathInOneProcessSeeEachOther) {
  int err = 0;
  const int second = host_.Open("FILE.DAT", ShareMode::kShared, err);
  ASSERT_GE(second, 0);
  ASSERT_TRUE(IsMapped(second));
  Write(0, Bytes(1024, 'a'));
  std::uint8_t seen[1024];
  ASSERT_TRUE(host_.ReadAt(second, 0, seen, sizeof seen, err));
  EXPECT_EQ(std::vector<std::uint8_t>(seen, seen + 1024), Bytes(1024, 'a'));

  const auto mine = Bytes(200, 's');
  ASSERT_TRUE(host_.WriteAt(second, 300, mine.data(), mine.size(), err));
  EXPECT_EQ(Read(300, 200), mine);
  // Closing one leaves the other's mapping in place.
  ASSERT_TRUE(host_.Close(second, err));
  EXPECT_FALSE(IsMapped(second));
  EXPECT_EQ(Read(300, 200), mine);
}

TEST_F(MappedFile, ADuplicateAndItsCloseLeaveTheMappingAlone) {
  Write(0, Bytes(512, 'a'));
  int err = 0;
  const int copy = host_.Duplicate(handle_, err);
  ASSERT_GE(copy, 0);
  ASSERT_TRUE(host_.Commit(copy, err));
  ASSERT_TRUE(host_.Close(copy, err));
  EXPECT_TRUE(IsMapped(handle_));
  Write(0, Bytes(16, 'b'));
  EXPECT_EQ(PlainRead(0, 16), Bytes(16, 'b'));

  ASSERT_TRUE(host_.Close(handle_, err));
  EXPECT_FALSE(IsMapped(handle_));
  handle_ = -1;
}

TEST(MappingSwitch, TheSettingAndTheEnvironmentTurnMappingOff) {
  tarnix::testing::TempDir dir;
  PosixHost host;
  int err = 0;
  const int mapped = host.Open("A.DAT", ShareMode::kShared, err);
  EXPECT_TRUE(IsMapped(mapped));

  host.SetMapping(false);
  const int plainBySetting = host.Open("A.DAT", ShareMode::kShared, err);
  EXPECT_FALSE(IsMapped(plainBySetting));
  EXPECT_TRUE(IsMapped(mapped));  // files already open keep theirs

  host.SetMapping(true);
  setenv("TARNIX_MAP", "0", 1);
  const int plainByEnvironment = host.Open("A.DAT", ShareMode::kShared, err);
  unsetenv("TARNIX_MAP");
  EXPECT_FALSE(IsMapped(plainByEnvironment));

  // Unmapped handles still read and write the same file.
  const char text[] = "shared";
  ASSERT_TRUE(host.WriteAt(plainBySetting, 10, text, sizeof text, err));
  char seen[sizeof text] = {};
  ASSERT_TRUE(host.ReadAt(mapped, 10, seen, sizeof seen, err));
  EXPECT_STREQ(seen, "shared");
  for (int handle : {mapped, plainBySetting, plainByEnvironment}) host.Close(handle, err);
}

}  // namespace
}  // namespace tarnix::host
