// SPDX-License-Identifier: MIT
#include "host/journal.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/journal_core.h"
#include "host/journal_hook.h"

namespace tarnix::host {

// Carries commits through the journal using the functions of journal_core: Append writes a record,
// the caller changes the files, and Applied or Abandon ends the commit. A successful Append keeps
// the journal lock until that end. Between the calls State holds the pending span: pendingPos and
// pendingLength cover the records not yet applied, pendingFirst and pendingSeq are their first and
// last sequences. The tail passes them only in Applied, so a record still lying at the tail shows
// others that its writer died.
static_assert(kJournalMaxPath + 1 == detail::journal_mark::kPathRoom, "a journal's path and its zero byte fill the room");

namespace {

// Folds "." and ".." by text alone, so "/a/b/../j" becomes "/a/j" and links stay unresolved; if
// the path cannot be made absolute it is used as given.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

// Close keeps state_ for a later Open, so it is freed here.
Journal::~Journal() {
  Close();
  delete state_;
}

// The lock is held from before recovery until the named files are read, then released, so an idle
// open journal blocks nobody. handle_ is set last: after a failure IsOpen stays false, and
// CloseFile has dropped the lock with the handle.
bool Journal::Open(const std::string& path, std::int16_t& status, std::string& message) {
  if (IsOpen()) {
    status = kJournalAlreadyOpen;
    message = "journal " + path_ + " is open already";
    return false;
  }
  if (state_ == nullptr) state_ = new State;
  State& s = *state_;
  const std::string absolute = Absolute(path);
  if (absolute.size() > kJournalMaxPath) {
    status = kJournalCannotOpen;
    message = "journal " + absolute + ": its path is longer than the " + std::to_string(kJournalMaxPath) +
              " bytes its files can name";
    return false;
  }
  if (!journal::OpenFile(s, absolute, true, status, message)) return false;
  if (!journal::LockJournal(s)) {
    status = kJournalCannotOpen;
    message = "journal " + absolute + " is held by another program";
    journal::CloseFile(s);
    return false;
  }
  if (!journal::Recover(s, false, nullptr, status, message)) {
    journal::CloseFile(s);
    return false;
  }
  // The files the records since the checkpoint name (usually none: a close
  // takes a checkpoint), so that each commit from now on adds its own and
  // no checkpoint has to read the records back. A record that cannot be
  // read leaves it to the checkpoint to try again.
  journal::ReadNamed(s);
  journal::UnlockJournal(s);
  handle_ = s.handle;
  path_ = absolute;
  status = 0;
  return true;
}

void Journal::Close() {
  if (!IsOpen()) return;
  State& s = *state_;
  // A record written and synced stands even when its caller never said it
  // was applied: the recovery below brings it in. One that failed is given
  // up.
  if (s.pendingSeq != 0 && !s.pendingDurable) Abandon(s.pendingSeq);
  if (journal::LockJournal(s)) {
    std::int16_t status = 0;
    // A commit still pending here has its record at the tail and the appending word set, so
    // TailCurrent answers false and Recover applies it. Otherwise a checkpoint is needed only when
    // something was committed: with checkpointSeq 7, nextSeq 8 means nothing was.
    if (journal::TailCurrent(s)) {
      if (s.tail.nextSeq != s.header.checkpointSeq + 1) journal::Checkpoint(s, status);
    } else {
      std::string message;
      journal::Recover(s, true, nullptr, status, message);
    }
  }
  for (const JournalFile& f : journal::Pending(s)) {
    if (f.handle >= 0) ClearApplying(f.handle);
  }
  s.pendingSeq = 0;
  s.pendingCount = 0;
  journal::CloseFile(s);
  handle_ = -1;
}

// May come before Open, and the values outlast Close. With bytes 0 Applied uses half the record
// space; with commits 0 its count test always holds, so each completed Applied attempts a
// checkpoint.
void Journal::SetCheckpointDue(std::uint64_t bytes, std::uint64_t commits) {
  if (state_ == nullptr) state_ = new State;
  state_->dueBytes = bytes;
  state_->dueCommits = commits;
}

bool Journal::Append(std::span<const JournalFile> files, std::span<const JournalBlock> blocks, bool sync,
                     std::uint64_t& seq, std::int16_t& status) {
  seq = 0;
  status = kJournalWriteFailed;
  if (!IsOpen()) return false;
  State& s = *state_;
  if (s.pendingSeq != 0 && s.pendingDurable) return AppendFollowing(files, blocks, sync, seq, status);
  if (!journal::LockJournal(s)) return false;
  std::string message;
  // Another program's checkpoint, or a record a dead writer left: the
  // journal is brought up to date first.
  if (!journal::TailCurrent(s) && !journal::Recover(s, false, nullptr, status, message)) {
    journal::UnlockJournal(s);
    status = kJournalWriteFailed;
    return false;
  }
  const std::uint64_t length = journal::RecordLength(files, blocks);
  // A journal of 4,194,304 bytes has room for 4,190,208 bytes of records. A record of 5,000,192
  // makes it grow to 4,096 + 2 * 5,000,192 = 10,004,480.
  if (length > s.header.length - kJournalHeaderSize) {
    // Bigger than the whole journal: it grows, once, to hold it twice.
    if (!journal::Checkpoint(s, status)) {
      journal::UnlockJournal(s);
      return false;
    }
    const std::uint64_t grown = kJournalHeaderSize + 2 * length;
    // The added zeros are written and synced before a header names the new length. LoadHeader
    // refuses a file shorter than its header says, so a crash under the opposite order could make
    // the journal unusable.
    if (!journal::Preallocate(s, s.header.length, grown)) {
      journal::UnlockJournal(s);
      status = kJournalWriteFailed;
      return false;
    }
    s.header.length = grown;
    if (!journal::Checkpoint(s, status)) {
      journal::UnlockJournal(s);
      return false;
    }
  } else if (s.tail.writePos + length > s.header.length) {
    // The checkpoint moves writePos back to the start of the records, where the test above has
    // shown that this one fits.
    if (!journal::Checkpoint(s, status)) {
      journal::UnlockJournal(s);
      return false;
    }
  }
  journal::RecordHead head;
  head.seq = s.tail.nextSeq;
  journal::ProcessOwner(head.pid, head.nonce);
  journal::BuildRecord(head, files, blocks, s.bytes);
  // From here a failure returns with seq set and the lock still held. The pending fields are
  // filled before the write so that Abandon knows which place to clear.
  seq = head.seq;
  s.pendingFirst = head.seq;
  s.pendingSeq = head.seq;
  s.pendingPos = s.tail.writePos;
  s.pendingLength = length;
  // The vector never shrinks here; entries past pendingCount are leftovers of earlier commits.
  if (s.pendingFiles.size() < files.size()) s.pendingFiles.resize(files.size());
  std::copy(files.begin(), files.end(), s.pendingFiles.begin());
  s.pendingCount = files.size();
  s.pendingDurable = false;
  status = kJournalWriteFailed;
  // A record given up here before: this one, of the same sequence, counts.
  if (s.tail.abandoned != 0) {
    // Abandon does not advance nextSeq, so a given-up 8 is followed by another 8. Were the old
    // value left in the tail, recovery would skip this record if its writer died applying it.
    s.tail.abandoned = 0;
    if (!journal::WriteTail(s)) return false;
  }
  // Set before the write because TailCurrent looks for a left record only while this word is
  // nonzero.
  journal::MarkAppending(s, head.seq);
  int err = 0;
  if (!CurrentHost().WriteAt(s.handle, s.pendingPos, s.bytes.data(), s.bytes.size(), err)) return false;
  if (sync && !CurrentHost().Commit(s.handle, err)) return false;
  // Means written, and synced only if the caller asked for it.
  s.pendingDurable = true;
  for (const JournalFile& f : files) {
    if (f.handle >= 0 && NameJournal(f.handle, path_)) MarkApplying(f.handle, head.seq, head.pid, head.nonce);
  }
  status = 0;
  return true;
}

void Journal::Applied(std::uint64_t seq) {
  if (!IsOpen()) return;
  State& s = *state_;
  // With 8, 9 and 10 pending, Applied(8) changes nothing and keeps the lock; Applied(10) ends all
  // three.
  if (seq == 0 || seq != s.pendingSeq) return;
  s.tail.writePos = s.pendingPos + s.pendingLength;
  s.tail.nextSeq = seq + 1;
  // If 9 is the last good commit and 10 failed behind it, the tail now points at the remains of 10
  // and must name it as given up.
  s.tail.abandoned = s.abandonAfter == seq + 1 ? s.abandonAfter : 0;
  s.abandonAfter = 0;
  // The tail moves before the appending word is cleared. A death between the opposite steps would
  // leave the old tail looking current, and the next commit could overwrite a record whose files
  // are not yet synced.
  journal::WriteTail(s);
  journal::MarkAppending(s, 0);
  // The list is extended from memory only if it ends exactly where this batch began; otherwise
  // ReadNamed fills the gap from the journal.
  if (s.namedCheckpoint == s.header.checkpointSeq && s.namedTo == s.pendingPos && s.namedSeq == s.pendingFirst) {
    for (const JournalFile& f : journal::Pending(s)) {
      bool known = false;
      for (const JournalFile& n : s.named) known = known || (n.identity.device == f.identity.device &&
                                                             n.identity.inode == f.identity.inode && n.path == f.path);
      if (!known) s.named.push_back(JournalFile{f.path, f.identity, 0, -1});
    }
    s.namedTo = s.tail.writePos;
    s.namedSeq = seq + 1;
  }
  for (const JournalFile& f : journal::Pending(s)) {
    if (f.handle >= 0) ClearApplying(f.handle);
  }
  s.pendingSeq = 0;
  s.pendingCount = 0;
  const std::uint64_t dueBytes = s.dueBytes != 0 ? s.dueBytes : (s.header.length - kJournalHeaderSize) / 2;
  // With checkpointSeq 7 and dueCommits 3, the count makes a checkpoint due at commit 10.
  if (s.tail.writePos - s.header.recordsStart >= dueBytes || seq - s.header.checkpointSeq >= s.dueCommits) {
    std::int16_t status = 0;
    journal::Checkpoint(s, status);  // failed: the next commit's turn
  }
  journal::UnlockJournal(s);
}

bool Journal::AppendFollowing(std::span<const JournalFile> files, std::span<const JournalBlock> blocks, bool sync,
                              std::uint64_t& seq, std::int16_t& status) {
  State& s = *state_;
  if (!Follows(files, blocks)) {
    // Status 0 with a false result means no room, not a failed write: the pending commits must be
    // applied before this one is tried again.
    status = 0;
    return false;
  }
  journal::RecordHead head;
  head.seq = s.pendingSeq + 1;
  journal::ProcessOwner(head.pid, head.nonce);
  journal::BuildRecord(head, files, blocks, s.bytes);
  const std::uint64_t pos = s.pendingPos + s.pendingLength;
  int err = 0;
  if (!CurrentHost().WriteAt(s.handle, pos, s.bytes.data(), s.bytes.size(), err) ||
      (sync && !CurrentHost().Commit(s.handle, err))) {
    // Given up at once: the commits before it stand, and the next record
    // takes its place.
    const std::array<std::uint8_t, journal::kRecordHead> zeros{};
    CurrentHost().WriteAt(s.handle, pos, zeros.data(), zeros.size(), err);
    // Remembered here because the tail has not reached this place yet; Applied copies it there,
    // and a successful retry clears it.
    s.abandonAfter = head.seq;
    status = kJournalWriteFailed;
    return false;
  }
  s.abandonAfter = 0;
  s.pendingSeq = head.seq;
  s.pendingLength += s.bytes.size();
  for (const JournalFile& f : files) {
    const bool named = std::ranges::any_of(journal::Pending(s), [&](const JournalFile& p) {
      return p.identity.device == f.identity.device && p.identity.inode == f.identity.inode;
    });
    if (!named) {
      if (s.pendingFiles.size() == s.pendingCount) s.pendingFiles.emplace_back();
      s.pendingFiles[s.pendingCount++] = f;
    }
    if (f.handle >= 0 && NameJournal(f.handle, path_)) MarkApplying(f.handle, head.seq, head.pid, head.nonce);
  }
  seq = head.seq;
  status = 0;
  return true;
}

bool Journal::Follows(std::span<const JournalFile> files, std::span<const JournalBlock> blocks) const {
  const State& s = *state_;
  // With nothing pending, Append is free to take a checkpoint or grow the journal, so room does
  // not matter.
  if (s.pendingSeq == 0) return true;
  return s.pendingPos + s.pendingLength + journal::RecordLength(files, blocks) <= s.header.length;
}

bool Journal::Sync() {
  int err = 0;
  return Sync(err);
}

bool Journal::Sync(int& err) {
  err = 0;
  return IsOpen() && CurrentHost().Commit(state_->handle, err);
}

void Journal::Abandon(std::uint64_t seq) {
  if (!IsOpen()) return;
  State& s = *state_;
  if (seq == 0 || seq != s.pendingSeq) {
    journal::UnlockJournal(s);
    return;
  }
  // Clearing the head is enough, since a record is recognised by its head before the rest is read.
  const std::array<std::uint8_t, journal::kRecordHead> zeros{};
  int err = 0;
  CurrentHost().WriteAt(s.handle, s.pendingPos, zeros.data(), zeros.size(), err);
  // Should the zeros not have reached it, the tail still tells the record
  // apart from a dead writer's.
  s.tail.abandoned = seq;
  journal::WriteTail(s);
  journal::MarkAppending(s, 0);
  for (const JournalFile& f : journal::Pending(s)) {
    if (f.handle >= 0) ClearApplying(f.handle);
  }
  s.pendingSeq = 0;
  s.pendingCount = 0;
  journal::UnlockJournal(s);
}

bool Journal::CheckpointPending(const FileIdentity& file) const {
  if (!IsOpen()) return false;
  State& s = *state_;
  const bool wasLocked = s.locked;
  // Read without the lock: a tail or header met in the middle of another
  // program's write answers yes, and the checkpoint taken then sorts it out.
  std::array<std::uint8_t, journal::kSlot> slot;
  journal::Tail tail;
  if (!journal::ReadTailSlot(s, slot.data()) || !journal::DecodeTail(slot.data(), tail)) {
    return true;
  }
  if (tail.nextSeq == tail.checkpointSeq + 1) return false;
  // Another program has taken a checkpoint since this header was loaded, so the list of named
  // files no longer matches.
  if (tail.checkpointSeq != s.header.checkpointSeq) return true;
  // ReadNamed reads up to s.tail, so the fresh tail is borrowed; under our own lock s.tail is
  // already the one to use.
  if (!wasLocked) s.tail = tail;
  if (!journal::ReadNamed(s)) return true;
  for (const JournalFile& n : s.named) {
    if (n.identity.device == file.device && n.identity.inode == file.inode) return true;
  }
  return false;
}

bool Journal::Checkpoint(std::int16_t& status) {
  status = kJournalWriteFailed;
  if (!IsOpen()) return false;
  State& s = *state_;
  // A caller in the middle of a commit keeps its lock; one that held none gets it released below.
  const bool wasLocked = s.locked;
  if (!journal::LockJournal(s)) return false;
  std::string message;
  bool ok = true;
  // Recover ends in a checkpoint of its own here, so no second one follows. A current tail with no
  // commits succeeds without a sync.
  if (!journal::TailCurrent(s)) {
    ok = journal::Recover(s, true, nullptr, status, message);
  } else if (s.tail.nextSeq != s.header.checkpointSeq + 1) {
    ok = journal::Checkpoint(s, status);
  }
  if (ok) status = 0;
  if (!wasLocked) journal::UnlockJournal(s);
  return ok;
}

bool RecoverJournal(const std::string& path, RecoveryReport& report, std::int16_t& status) {
  journal::State s;
  if (!journal::OpenFile(s, Absolute(path), false, status, report.message)) return false;
  if (!journal::LockJournal(s)) {
    status = kJournalWriteFailed;
    report.message = "journal " + s.path + " is held by another program";
    journal::CloseFile(s);
    return false;
  }
  std::string message;
  // Recover adds its counts, files and any problems to the report; the separate message replaces
  // the report's only when recovery fails.
  const bool ok = journal::Recover(s, true, &report, status, message);
  journal::CloseFile(s);
  if (!ok) {
    report.message = message;
    report.foreign = s.foreign;
    return false;
  }
  return true;
}

int UnappliedCommitsFor(const std::string& journalPath, const FileIdentity& file) {
  journal::State s;
  std::int16_t status = 0;
  std::string message;
  // The last argument keeps a missing tail file from being created or being an error. Without a
  // tail Unapplied counts every record since the checkpoint that names the file, as after a
  // restart.
  if (!journal::OpenFile(s, Absolute(journalPath), false, status, message, false)) return -1;
  const int count = journal::Unapplied(s, file);
  journal::CloseFile(s);
  return count;
}

}  // namespace tarnix::host
