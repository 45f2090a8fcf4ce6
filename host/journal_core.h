// SPDX-License-Identifier: MIT
// The work on an open journal file that Journal, RecoverJournal and the
// side-area hook share: the lock, the header and tail, reading records,
// bringing them into their files, checkpoints and recovery.
#ifndef TARNIX_HOST_JOURNAL_CORE_H
#define TARNIX_HOST_JOURNAL_CORE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/journal.h"
#include "host/journal_format.h"

namespace tarnix::host {

struct Journal::State {
  int handle = -1;
  std::string path;
  std::string boot;  // this boot's id
  journal::Header header;
  journal::Tail tail;
  journal::Tail tailRead;  // the tail as a commit last read it (its memory kept)
  std::uint8_t* tailMap = nullptr;  // the tail's file, mapped shared
  int tailFd = -1;
  std::vector<std::uint8_t> bytes;  // a record being written or read
  bool foreign = false;             // refused: another file, not a journal

  // The distinct files the records since the checkpoint name, as far as
  // they have been read (up to namedTo, the next expected namedSeq).
  std::uint64_t namedCheckpoint = ~std::uint64_t{0};
  std::uint64_t namedTo = 0;
  std::uint64_t namedSeq = 0;
  std::vector<JournalFile> named;

  // The commits appended and not yet applied or given up: from the record
  // at pendingPos, of sequence pendingFirst, to the one of pendingSeq, in
  // pendingLength bytes (one record unless they were appended without a
  // sync, one after the other), and the distinct files they name.
  std::uint64_t pendingFirst = 0;
  std::uint64_t pendingSeq = 0;
  std::uint64_t pendingPos = 0;
  std::uint64_t pendingLength = 0;
  std::vector<JournalFile> pendingFiles;  // the first pendingCount (the others' memory kept)
  std::size_t pendingCount = 0;
  // A record that failed behind others still pending, to be named given up
  // in the tail once they are applied.
  std::uint64_t abandonAfter = 0;
  bool pendingDurable = false;  // written (and synced when asked): a commit
  bool locked = false;

  std::uint64_t dueBytes = 0;  // 0: half the journal
  std::uint64_t dueCommits = 1000;
};

namespace journal {

using State = Journal::State;

// The files of the commit appended and not yet applied or given up.
inline std::span<const JournalFile> Pending(const State& s) { return {s.pendingFiles.data(), s.pendingCount}; }

// This program's process id and nonce (a fresh nonce after a fork).
void ProcessOwner(std::uint32_t& pid, std::uint64_t& nonce);

// The journal's lock: waiting (up to half a minute), or only when free.
bool LockJournal(State& s);
bool TryLockJournal(State& s);
void UnlockJournal(State& s);

// Opens the journal file (creating it when `create`) and maps its tail's
// file (making it when `makeTail`; a journal only looked at goes without
// when there is none); false with a status and message.
bool OpenFile(State& s, const std::string& path, bool create, std::int16_t& status, std::string& message,
              bool makeTail = true);
void CloseFile(State& s);

// The tail as it stands now (kSlot bytes); false when there is no tail file.
bool ReadTailSlot(const State& s, std::uint8_t* slot);

// Under the lock: checks the journal and brings into the files what they
// may lack (see host/journal.h), making a journal that is empty or whose
// making never finished. A checkpoint follows when anything was applied,
// the machine restarted, or `checkpoint`. False with a status and message
// when refused (nothing applied) or when a write failed.
bool Recover(State& s, bool checkpoint, RecoveryReport* report, std::int16_t& status, std::string& message);

// Under the lock: whether the tail read now still agrees with what `s`
// knows and no dead writer left a record; else Recover is needed.
bool TailCurrent(State& s);

// Under the lock: syncs the files named since the checkpoint, then the
// header; the tail goes back to the start.
bool Checkpoint(State& s, std::int16_t& status);

// Keeps `named` up to the tail's write position. False when a record the
// tail covers cannot be read.
bool ReadNamed(State& s);

// Reads the whole record at `pos` whose sequence is `seq` into s.bytes and
// `out`; false when there is none.
bool ReadRecord(State& s, std::uint64_t pos, std::uint64_t seq, Record& out);

bool WriteTail(State& s);

// The appending word beside the tail (journal_format.h's kAppendingAt):
// set to the sequence of the record about to be written, or cleared (0).
// One store each; nothing when there is no tail file.
void MarkAppending(State& s, std::uint64_t seq);

// Without changing anything: how many commits the file (by identity) may
// lack, as host/journal.h's UnappliedCommitsFor says; -1 when refused.
int Unapplied(State& s, const FileIdentity& file);

// Makes the journal at least `length` bytes long with zeros from `from`,
// synced.
bool Preallocate(State& s, std::uint64_t from, std::uint64_t length);

}  // namespace journal
}  // namespace tarnix::host

#endif  // TARNIX_HOST_JOURNAL_CORE_H
