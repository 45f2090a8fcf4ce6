// SPDX-License-Identifier: MIT
// The journal file: records torn anywhere are no commits, journals that
// are damaged, cut short or not journals are refused with nothing applied,
// a writer killed in a commit is recovered (only its record on the same
// boot, every record since the checkpoint after a restart), checkpoints
// sync the files and empty the journal, and a record bigger than the
// journal grows it.
#include "host/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/crc32c.h"
#include "host/journal_format.h"
#include "tests/support/journal_fixture.h"
#include "tests/support/sim_host.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

using host::Journal;
using host::RecoverJournal;
using host::RecoveryReport;
namespace journal = host::journal;

journal::Header HeaderOf(const std::string& text) {
  journal::Header h[2];
  journal::SlotState s[2];
  for (int i = 0; i < 2; ++i) {
    s[i] = journal::DecodeHeader(reinterpret_cast<const std::uint8_t*>(text.data()) + journal::kCopyAt[i], h[i]);
  }
  if (s[0] != journal::SlotState::kWhole) return h[1];
  if (s[1] != journal::SlotState::kWhole) return h[0];
  return h[0].generation > h[1].generation ? h[0] : h[1];
}

// The checksum is CRC-32C whichever way it is computed, so that a journal
// moves between machines; a CRC continued over pieces is the CRC of all.
TEST(JournalFormat, TheChecksumIsCrc32c) {
  EXPECT_EQ(host::Crc32c(0, "123456789", 9), 0xE3069283u);
  const std::string text(1000, 'k');
  EXPECT_EQ(host::Crc32c(host::Crc32c(0, text.data(), 13), text.data() + 13, 987), host::Crc32c(0, text.data(), 1000));
}

// Every prefix of a record, the rest of its bytes as the journal held them
// before (zeros, or an older record's), is not a whole record.
TEST(JournalFormat, ARecordTornAtAnyPrefixIsNotWhole) {
  const std::string path = "/data/A.DAT";
  const std::string bytes(700, 'x');
  const std::string other(900, 'y');
  host::JournalFile f{path, {1, 2}, 4000, -1};
  const host::JournalBlock blocks[] = {{0, 0, 700, reinterpret_cast<const std::uint8_t*>(bytes.data())},
                                       {0, 3000, 900, reinterpret_cast<const std::uint8_t*>(other.data())}};
  journal::RecordHead head;
  head.seq = 7;
  std::vector<std::uint8_t> record;
  journal::BuildRecord(head, std::span(&f, 1), blocks, record);
  head.seq = 3;
  std::vector<std::uint8_t> older;
  journal::BuildRecord(head, std::span(&f, 1), std::span(blocks, 1), older);
  older.resize(record.size(), 0);

  journal::Record parsed;
  ASSERT_TRUE(journal::ParseRecord(record, parsed));
  EXPECT_EQ(parsed.head.seq, 7u);
  ASSERT_EQ(parsed.blocks.size(), 2u);
  EXPECT_EQ(std::memcmp(parsed.blocks[1].bytes, other.data(), 900), 0);
  const std::vector<std::uint8_t>* befores[] = {nullptr, &older};
  for (const std::vector<std::uint8_t>* before : befores) {
    for (std::size_t k = 0; k < record.size(); ++k) {
      std::vector<std::uint8_t> torn = before == nullptr ? std::vector<std::uint8_t>(record.size(), 0) : *before;
      std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(k), torn.begin());
      if (torn == record) continue;  // the rest was the same bytes already
      EXPECT_FALSE(journal::ParseRecord(torn, parsed)) << "prefix " << k << (before ? " over an older record" : "");
    }
  }
  // A block reaching past its file's length after the commit is cut there.
  f.lengthAfter = 3500;
  journal::BuildRecord(head, std::span(&f, 1), blocks, record);
  ASSERT_TRUE(journal::ParseRecord(record, parsed));
  EXPECT_EQ(parsed.blocks[1].length, 500u);
}

class JournalTest : public InTempDir {
 protected:
  void SetUp() override { host::SetHost(&host_); }
  void TearDown() override { host::SetHost(nullptr); }
  std::string At(const std::string& name) const { return dir_.path() + "/" + name; }

  BootHost host_;
};

// A killed writer's commit, and what recovery brings back: on the same boot
// only that record (a change made since to an earlier commit's bytes
// stays), after a restart every record since the checkpoint, in order (the
// second commit overwrites part of the first).
TEST_F(JournalTest, RecoveryAfterAKillAppliesTheDeadWritersRecordAndAfterARestartEveryRecord) {
  struct Case {
    const char* name;
    const char* bootAtRecovery;
    const char* firstFileHead;  // the first 4 bytes of A after recovery
    int commitsApplied;
  };
  const Case cases[] = {
      {"kill", "boot-one", "ZZbb", 1},
      {"restart", "boot-two", "AAbb", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = At(std::string("A-") + c.name), b = At(std::string("B-") + c.name);
    const std::string journalPath = At(std::string("J-") + c.name);
    host_.boot = "boot-one";
    PutText(a, std::string(200, '.'));
    ASSERT_TRUE(DieInCommit(journalPath, {{{a, 0, "AAAA"}}}, {{a, 100, "BBBB"}, {b, 0, "CCCC"}, {a, 2, "bb"}}, 1));
    // The first commit is in A; the second only in part (B lacks it).
    EXPECT_EQ(FileText(a).substr(0, 4), "AAAA");
    EXPECT_EQ(FileText(a).substr(100, 4), "BBBB");
    EXPECT_EQ(FileText(b), "");
    // Bytes of the first commit changed since (as only a later commit may).
    {
      std::string text = FileText(a);
      text.replace(0, 4, "ZZZZ");
      PutText(a, text);
    }
    host_.boot = c.bootAtRecovery;
    RecoveryReport report;
    std::int16_t status = 0;
    ASSERT_TRUE(RecoverJournal(journalPath, report, status)) << report.message;
    EXPECT_EQ(report.commitsApplied, c.commitsApplied);
    EXPECT_EQ(FileText(a).substr(0, 4), c.firstFileHead);
    EXPECT_EQ(FileText(a).substr(100, 4), "BBBB");
    EXPECT_EQ(FileText(a).size(), 200u);
    EXPECT_EQ(FileText(b), "CCCC");
    // The recovery took a checkpoint: nothing is left to bring in.
    RecoveryReport again;
    ASSERT_TRUE(RecoverJournal(journalPath, again, status));
    EXPECT_EQ(again.commitsApplied, 0);
    const journal::Header h = HeaderOf(FileText(journalPath));
    EXPECT_EQ(h.checkpointSeq, 2u);
    EXPECT_EQ(h.recordsStart, host::kJournalHeaderSize);
    EXPECT_EQ(h.boot, c.bootAtRecovery);
  }
}

// The record a killed writer left is cut at a prefix (the rest zeros, as
// the journal was made): no commit, nothing of it applied. (The zeros that
// pad a record to its 512-byte boundary are no part of it.)
TEST_F(JournalTest, ARecordCutShortIsNoCommit) {
  const std::string a = At("A"), journalPath = At("J");
  const std::string big(1500, 'q');
  ASSERT_TRUE(DieInCommit(journalPath, {}, {{a, 0, big}, {a, 5000, "lastbyte"}}, 0));
  const std::string whole = FileText(journalPath);
  journal::RecordHead head;
  ASSERT_TRUE(journal::DecodeRecordHead(reinterpret_cast<const std::uint8_t*>(whole.data()) + 4096, head));
  const std::size_t length = static_cast<std::size_t>(head.length);
  for (std::size_t k : {std::size_t{0}, std::size_t{8}, std::size_t{63}, std::size_t{64}, std::size_t{511},
                        std::size_t{512}, static_cast<std::size_t>(head.content) - 1, length}) {
    SCOPED_TRACE(k);
    std::string torn = whole;
    std::fill(torn.begin() + 4096 + static_cast<std::ptrdiff_t>(k), torn.begin() + 4096 + static_cast<std::ptrdiff_t>(length), '\0');
    PutText(journalPath, torn);
    PutText(a, "");
    RecoveryReport report;
    std::int16_t status = 0;
    ASSERT_TRUE(RecoverJournal(journalPath, report, status)) << report.message;
    EXPECT_EQ(report.commitsApplied, k == length ? 1 : 0);
    EXPECT_EQ(FileText(a).size(), k == length ? 5008u : 0u);
  }
}

// Journals that cannot be trusted are refused, and nothing is applied;
// one damaged header copy leaves the other.
TEST_F(JournalTest, ADamagedShortOrForeignJournalIsRefusedWithNothingApplied) {
  struct Case {
    const char* name;
    void (*spoil)(std::string&);
    bool refused;
  };
  const Case cases[] = {
      {"both header copies damaged", [](std::string& j) { j[30] ^= 1; j[512 + 30] ^= 1; }, true},
      {"cut short in the header", [](std::string& j) { j.resize(3000); }, true},
      {"cut short in the records", [](std::string& j) { j.resize(8192); }, true},
      {"another file", [](std::string& j) { j = "name,phone\nAda,1815\n" + std::string(8000, ' '); }, true},
      {"one header copy damaged", [](std::string& j) { j[40] ^= 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = At("A"), journalPath = At("J");
    PutText(a, "");
    std::filesystem::remove(journalPath);
    ASSERT_TRUE(DieInCommit(journalPath, {}, {{a, 0, "left by the dead"}}, 0));
    std::string text = FileText(journalPath);
    c.spoil(text);
    PutText(journalPath, text);

    RecoveryReport report;
    std::int16_t status = 0;
    EXPECT_EQ(RecoverJournal(journalPath, report, status), !c.refused) << report.message;
    if (c.refused) {
      EXPECT_EQ(status, host::kJournalDamaged);
      EXPECT_NE(report.message.find(journalPath), std::string::npos) << report.message;
      EXPECT_EQ(FileText(a), "");
      EXPECT_EQ(FileText(journalPath), text);
      Journal j;
      std::string message;
      EXPECT_FALSE(j.Open(journalPath, status, message));
      EXPECT_EQ(status, host::kJournalDamaged);
      EXPECT_EQ(FileText(journalPath), text);
    } else {
      EXPECT_EQ(report.commitsApplied, 1);
      EXPECT_EQ(FileText(a), "left by the dead");
    }
  }
}

// Checkpoints by count: the files are synced, the header records the last
// sequence and the records begin again after the header; a file named by a
// commit since is pending until the next.
TEST_F(JournalTest, ACheckpointSyncsTheFilesAndEmptiesTheJournal) {
  host::SimHost sim;
  host::SetHost(&sim);
  sim.TrackDurability(true);
  const std::string a = At("A"), b = At("B"), journalPath = At("J");
  PutText(a, "");
  PutText(b, "");
  Journal j;
  j.SetCheckpointDue(0, 3);
  std::int16_t status = 0;
  std::string message;
  ASSERT_TRUE(j.Open(journalPath, status, message)) << message;
  struct stat st = {};
  stat(a.c_str(), &st);
  const host::FileIdentity idA{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  stat(b.c_str(), &st);
  const host::FileIdentity idB{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};

  EXPECT_FALSE(j.CheckpointPending(idA));
  ASSERT_TRUE(CommitThrough(j, {{a, 0, "one"}}));
  EXPECT_TRUE(j.CheckpointPending(idA));
  EXPECT_FALSE(j.CheckpointPending(idB));
  ASSERT_TRUE(CommitThrough(j, {{b, 0, "two"}}));
  EXPECT_FALSE(sim.PendingPieces(a, 512).empty());
  ASSERT_TRUE(CommitThrough(j, {{a, 3, "three"}}));  // the third: a checkpoint
  EXPECT_TRUE(sim.PendingPieces(a, 512).empty());
  EXPECT_TRUE(sim.PendingPieces(b, 512).empty());
  EXPECT_FALSE(j.CheckpointPending(idA));
  journal::Header h = HeaderOf(FileText(journalPath));
  EXPECT_EQ(h.checkpointSeq, 3u);
  EXPECT_EQ(h.recordsStart, host::kJournalHeaderSize);

  ASSERT_TRUE(CommitThrough(j, {{b, 3, "four"}}));
  EXPECT_TRUE(j.CheckpointPending(idB));
  ASSERT_TRUE(j.Checkpoint(status));
  EXPECT_FALSE(j.CheckpointPending(idB));
  EXPECT_TRUE(sim.PendingPieces(b, 512).empty());
  EXPECT_EQ(HeaderOf(FileText(journalPath)).checkpointSeq, 4u);
  // Sequences only grow: the next record is the fifth, at the start.
  ASSERT_TRUE(CommitThrough(j, {{a, 0, "five"}}));
  journal::RecordHead head;
  ASSERT_TRUE(journal::DecodeRecordHead(reinterpret_cast<const std::uint8_t*>(FileText(journalPath).data()) + 4096, head));
  EXPECT_EQ(head.seq, 5u);
  j.Close();
  EXPECT_EQ(HeaderOf(FileText(journalPath)).checkpointSeq, 5u);
  EXPECT_EQ(FileText(a), "fivehree");
  EXPECT_EQ(FileText(b), "twofour");
}

// A record bigger than the whole journal grows it, and is recovered.
TEST_F(JournalTest, ARecordBiggerThanTheJournalGrowsIt) {
  const std::string a = At("A"), journalPath = At("J");
  const std::string big(5 * 1024 * 1024 + 77, 'g');
  ASSERT_TRUE(DieInCommit(journalPath, {{{a, 0, "small"}}}, {{a, 10, big}}, 0));
  EXPECT_GT(std::filesystem::file_size(journalPath), big.size());
  RecoveryReport report;
  std::int16_t status = 0;
  ASSERT_TRUE(RecoverJournal(journalPath, report, status)) << report.message;
  EXPECT_EQ(report.commitsApplied, 1);
  EXPECT_EQ(FileText(a), "small" + std::string(5, '\0') + big);
}

// A commit whose Append returned stands even when its caller never applied
// it (a failure part way): Close brings it in. One whose Append failed and
// was given up never counts.
TEST_F(JournalTest, CloseBringsInACommitLeftUnappliedAndAnAbandonedOneNeverCounts) {
  host::SimHost sim;
  host::SetHost(&sim);
  const std::string a = At("A"), journalPath = At("J");
  Journal j;
  std::int16_t status = 0;
  std::string message;
  ASSERT_TRUE(j.Open(journalPath, status, message)) << message;
  const Commit failed = MakeCommit({{a, 0, "never"}});
  std::uint64_t seq = 0;
  sim.SetCommitFails(true);
  EXPECT_FALSE(j.Append(failed.files, failed.blocks, true, seq, status));
  EXPECT_EQ(status, host::kJournalWriteFailed);
  sim.SetCommitFails(false);
  j.Abandon(seq);
  const Commit left = MakeCommit({{a, 2, "stands"}});
  ASSERT_TRUE(j.Append(left.files, left.blocks, true, seq, status));
  j.Close();
  EXPECT_EQ(FileText(a), std::string(2, '\0') + "stands");
  RecoveryReport report;
  host::SetHost(&host_);
  host_.boot = "boot-two";  // even after a restart: every record since the checkpoint
  ASSERT_TRUE(RecoverJournal(journalPath, report, status)) << report.message;
  EXPECT_EQ(report.commitsApplied, 0);
  EXPECT_EQ(FileText(a), std::string(2, '\0') + "stands");
}

// Two programs (two opens of one journal) commit in turn: each learns of
// the other's records, checkpoints and growth from the tail, so that no
// record overwrites another's; after a restart every commit is replayed in
// order.
TEST_F(JournalTest, TwoWritersOfOneJournalSeeEachOthersRecordsCheckpointsAndGrowth) {
  const std::string a = At("A"), journalPath = At("J");
  Journal one, two;
  one.SetCheckpointDue(std::uint64_t{1} << 40, 3);  // by count only: after its commits 3 and 7
  two.SetCheckpointDue(std::uint64_t{1} << 40, 1000);
  std::int16_t status = 0;
  std::string message;
  ASSERT_TRUE(one.Open(journalPath, status, message)) << message;
  ASSERT_TRUE(two.Open(journalPath, status, message)) << message;
  std::string expected;
  const auto commit = [&](Journal& j, std::uint64_t offset, const std::string& bytes) {
    ASSERT_TRUE(CommitThrough(j, {{a, offset, bytes}}));
    if (expected.size() < offset + bytes.size()) expected.resize(offset + bytes.size(), '\0');
    expected.replace(offset, bytes.size(), bytes);
  };
  for (int i = 0; i < 8; ++i) {
    commit(i % 2 == 0 ? one : two, static_cast<std::uint64_t>(10 * i), std::string(15, static_cast<char>('a' + i)));
  }
  EXPECT_EQ(HeaderOf(FileText(journalPath)).checkpointSeq, 7u);
  // The second grows the journal (a checkpoint first, after commit 8); the
  // first's next record goes after the big one.
  const std::string big(5 * 1024 * 1024, 'G');
  commit(two, 100, big);
  commit(one, 105, "after the growth");
  commit(two, 0, "last");
  EXPECT_TRUE(FileText(a) == expected);
  EXPECT_GT(std::filesystem::file_size(journalPath), big.size());
  EXPECT_EQ(HeaderOf(FileText(journalPath)).checkpointSeq, 8u);

  // Neither closes (a kill of both); the machine restarts, and what the
  // three commits since the checkpoint wrote is lost from the file.
  std::string spoiled = expected;
  spoiled.replace(100, big.size(), big.size(), '?');
  spoiled.replace(0, 4, "????");
  PutText(a, spoiled);
  host_.boot = "boot-two";
  RecoveryReport report;
  ASSERT_TRUE(RecoverJournal(journalPath, report, status)) << report.message;
  EXPECT_EQ(report.commitsApplied, 3);
  EXPECT_TRUE(FileText(a) == expected);
}

// A program with the journal open commits after another program died in
// a commit, its record written and none of it applied: the live commit
// brings the dead one into the file first and puts its own record after
// it; nothing is left for a recovery to bring in.
TEST_F(JournalTest, ACommitAfterADeadWriterBringsItsRecordInFirst) {
  const std::string a = At("A"), journalPath = At("J");
  Journal live;
  std::int16_t status = 0;
  std::string message;
  ASSERT_TRUE(live.Open(journalPath, status, message)) << message;
  ASSERT_TRUE(CommitThrough(live, {{a, 0, "live one"}}));
  ASSERT_TRUE(DieInCommit(journalPath, {}, {{a, 4, "DEAD"}, {a, 20, "dead end"}}, 0));
  EXPECT_EQ(FileText(a), "live one");
  ASSERT_TRUE(CommitThrough(live, {{a, 30, "two"}}));
  const std::string expected = "liveDEAD" + std::string(12, '\0') + "dead end" + std::string(2, '\0') + "two";
  EXPECT_EQ(FileText(a), expected);
  live.Close();
  RecoveryReport report;
  ASSERT_TRUE(RecoverJournal(journalPath, report, status)) << report.message;
  EXPECT_EQ(report.commitsApplied, 0);
  EXPECT_EQ(FileText(a), expected);
}

// Open makes a journal (preallocated, synced once) and a second Open of
// the same object is refused.
TEST_F(JournalTest, OpenMakesAJournalAndRefusesASecondOpen) {
  const std::string journalPath = At("J");
  Journal j;
  std::int16_t status = 0;
  std::string message;
  ASSERT_TRUE(j.Open(journalPath, status, message)) << message;
  EXPECT_EQ(std::filesystem::file_size(journalPath), host::kJournalInitialSize);
  EXPECT_EQ(j.Path(), journalPath);
  EXPECT_FALSE(j.Open(journalPath, status, message));
  EXPECT_EQ(status, host::kJournalAlreadyOpen);
  Journal missing;
  EXPECT_FALSE(missing.Open(At("no/such/dir/J"), status, message));
  EXPECT_EQ(status, host::kJournalCannotOpen);
}

}  // namespace
}  // namespace tarnix::testing
