// SPDX-License-Identifier: MIT
// Power loss at the journal's level, on the simulated host: the power goes
// after any write or sync of a run of commits over two files (checkpoints
// among them), any subset of the writes not yet synced reaches the disk,
// and the machine restarts. After recovery the files hold exactly the
// commits whose Append returned, and the one in flight whole or not at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/journal.h"
#include "tests/support/journal_fixture.h"
#include "tests/support/sim_host.h"

namespace tarnix::testing {
namespace {

using host::SimHost;

// The simulated host, whose power goes after the n-th write or sync: every
// write and sync after it fails and changes nothing.
class PowerHost : public SimHost {
 public:
  PowerHost(long lastOperation, std::string boot) : last_(lastOperation), boot_(std::move(boot)) {
    TrackDurability(true);
    SkipRealCommits(true);
  }
  bool WriteAt(int handle, std::uint64_t offset, const void* buffer, std::size_t n, int& err) override {
    if (Gone(err)) return false;
    return SimHost::WriteAt(handle, offset, buffer, n, err);
  }
  bool Commit(int handle, int& err) override {
    if (Gone(err)) return false;
    return SimHost::Commit(handle, err);
  }
  std::string BootId() override { return boot_; }
  long operations() const { return done_; }

 private:
  bool Gone(int& err) {
    if (last_ > 0 && done_ >= last_) {
      err = EIO;
      return true;
    }
    ++done_;
    return false;
  }
  long last_;
  std::string boot_;
  long done_ = 0;
};

// Each commit changes both files, overlapping the one before and growing
// them now and then; a checkpoint every third.
std::vector<std::vector<Change>> Workload(const std::string& a, const std::string& b) {
  std::vector<std::vector<Change>> commits;
  for (int i = 0; i < 7; ++i) {
    const char c = static_cast<char>('a' + i);
    commits.push_back({{a, static_cast<std::uint64_t>(300 * i), std::string(700, c)},
                       {b, static_cast<std::uint64_t>(i % 3 * 512), std::string(600, static_cast<char>(c - 32))},
                       {a, 5000, std::string(1 + i, c)}});
  }
  // One bigger than the whole journal, which grows it.
  commits[4].push_back({b, 2000, std::string(70000, 'z')});
  return commits;
}

// What the files hold after the first k commits.
std::vector<std::pair<std::string, std::string>> Model(const std::vector<std::vector<Change>>& commits) {
  std::vector<std::pair<std::string, std::string>> states{{"", ""}};
  for (const auto& commit : commits) {
    auto [a, b] = states.back();
    for (const Change& change : commit) {
      std::string& text = change.file == commits[0][0].file ? a : b;
      if (text.size() < change.offset + change.bytes.size()) text.resize(change.offset + change.bytes.size(), '\0');
      text.replace(change.offset, change.bytes.size(), change.bytes);
    }
    states.emplace_back(a, b);
  }
  return states;
}

// Puts a disk image in place: only the pages that differ are written, and
// the file is cut to its length.
void PutImage(const std::string& path, const std::string& image) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  struct stat st = {};
  fstat(fd, &st);
  std::string now(static_cast<std::size_t>(st.st_size), '\0');
  ASSERT_EQ(pread(fd, now.data(), now.size(), 0), static_cast<ssize_t>(now.size()));
  constexpr std::size_t kPage = 4096;
  for (std::size_t at = 0; at < image.size(); at += kPage) {
    const std::size_t n = std::min(kPage, image.size() - at);
    if (at + n <= now.size() && std::memcmp(now.data() + at, image.data() + at, n) == 0) continue;
    ASSERT_EQ(pwrite(fd, image.data() + at, n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
  }
  if (image.size() != now.size()) {
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(image.size())), 0);
  }
  close(fd);
}

struct Outcome {
  int returned = 0;       // commits whose Append returned
  bool inFlight = false;  // one more had begun
};

Outcome RunUntilThePowerGoes(const std::string& journalPath,
                         const std::vector<std::vector<Change>>& commits) {
  Outcome run;
  host::Journal j;
  j.SetCheckpointDue(0, 3);
  std::int16_t status = 0;
  std::string message;
  if (!j.Open(journalPath, status, message)) return run;
  for (const auto& changes : commits) {
    const Commit c = MakeCommit(changes);
    std::uint64_t seq = 0;
    run.inFlight = true;
    if (!j.Append(c.files, c.blocks, true, seq, status)) {
      j.Abandon(seq);
      break;
    }
    run.inFlight = false;
    ++run.returned;
    ApplyCommit(c);
    j.Applied(seq);
  }
  return run;
}

TEST(JournalPowerLoss, AfterRecoveryEveryReturnedCommitStandsAndNothingElse) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarnix-journal-power-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string a = (dir / "A").string(), b = (dir / "B").string(), journalPath = (dir / "J").string();
  // A small journal: the sweep copies its disk images thousands of times.
  host::SetJournalInitialSize(64 * 1024);
  const auto commits = Workload(a, b);
  const auto states = Model(commits);
  std::mt19937 random(20270102);
  long stops = 0, images = 0;
  for (long last = 1;; ++last) {
    for (const std::string& p : {a, b, journalPath}) std::filesystem::remove(p);
    PowerHost power(last, "before");
    host::SetHost(&power);
    const Outcome run = RunUntilThePowerGoes(journalPath, commits);
    host::SetHost(nullptr);
    const bool reachedTheEnd = power.operations() < last;
    ++stops;
    const std::string paths[] = {a, b, journalPath};
    for (std::size_t granularity : {std::size_t{512}, std::size_t{4096}}) {
      std::vector<SimHost::PendingPiece> pending[3];
      for (int f = 0; f < 3; ++f) pending[f] = power.PendingPieces(paths[f], granularity);
      // None, all, and subsets drawn at random.
      for (int choice = 0; choice < 8; ++choice) {
        SCOPED_TRACE("power gone after operation " + std::to_string(last) + ", granularity " +
                     std::to_string(granularity) + ", choice " + std::to_string(choice));
        for (int f = 0; f < 3; ++f) {
          std::vector<SimHost::PendingPiece> kept;
          for (const auto& piece : pending[f]) {
            if (choice == 1 || (choice > 1 && random() % 2 == 0)) kept.push_back(piece);
          }
          if (choice > 1) std::shuffle(kept.begin(), kept.end(), random);
          PutImage(paths[f], power.AfterPowerLoss(paths[f], kept));
        }
        ++images;
        PowerHost restarted(0, "after");
        host::SetHost(&restarted);
        host::RecoveryReport report;
        std::int16_t status = 0;
        const bool recovered = host::RecoverJournal(journalPath, report, status);
        host::SetHost(nullptr);
        ASSERT_TRUE(recovered) << report.message;
        const std::pair<std::string, std::string> now{FileText(a), FileText(b)};
        const bool asReturned = now == states[static_cast<std::size_t>(run.returned)];
        const bool withInFlight = run.inFlight && now == states[static_cast<std::size_t>(run.returned) + 1];
        ASSERT_TRUE(asReturned || withInFlight) << run.returned << " commits returned" << (run.inFlight ? ", one in flight" : "");
      }
    }
    if (reachedTheEnd) break;
  }
  host::SetJournalInitialSize(host::kJournalInitialSize);
  std::filesystem::remove_all(dir);
  EXPECT_GT(stops, 40);
  std::printf("%ld stops, %ld disk images recovered\n", stops, images);
}

}  // namespace
}  // namespace tarnix::testing
