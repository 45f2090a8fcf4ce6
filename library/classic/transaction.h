// SPDX-License-Identifier: MIT
// Transactions of a library: the journal it names, the running
// transaction's overlay of changes, and the files it has changed.
//
// While a transaction runs, the library's file table has the overlay set
// (host/overlay.h): every write of a file the transaction has taken in goes
// there, and every read of it looks there first, so this library sees its
// changes and nobody else sees any. A file is taken in at the start of the
// transaction's first changing call on it: its lock is taken as the sharing
// protocol takes it (LockKeyFile, LockDataHeader; retried while another
// holds it, up to lockTimeout, then 229), its header reloaded when another
// program changed the file since, and its slot kept as it was before (the
// header, the node or record buffer, the position). The locks are held to
// the transaction's end.
//
// Commit makes one record of every block and file the transaction wrote,
// has the journal write it (one write, one sync), then writes the blocks
// into their files the way a changing call does (with its marks on the
// change counters) and tells the journal they are applied. Rollback puts
// each slot back as it was kept and releases the locks: no byte of a file
// was written, so every file is as it was.
//
// A commit without a sync (syncCommits off) writes its record and leaves
// its blocks in memory, in the overlay of commits not yet brought in,
// which lies below the next transaction's and is read before the files;
// the files' locks stay held. No byte of it may reach a file before its
// record is durable, or a machine that stops could keep part of it with no
// record to complete it. So the commits waiting are brought in together,
// after one sync of the journal: at the next commit that syncs, when they
// pass a bound, before a call that works on the files otherwise (a change
// outside a transaction, a close, a lock, a checkpoint, the journal's
// close), and in any case a few milliseconds after the first of them, by
// a thread of the library's own, so that other programs do not wait long
// for the locks. While any are waiting, each call holds the library's
// mutex for its length (CallOnPending, library/classic/state.h), and the
// thread brings them in only between calls.
#ifndef TARNIX_LIBRARY_CLASSIC_TRANSACTION_H
#define TARNIX_LIBRARY_CLASSIC_TRANSACTION_H

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/journal.h"
#include "host/overlay.h"
#include "library/classic/state.h"

namespace tarnix {

// A file the running transaction has changed, and its slot as it was before.
struct TakenFile {
  bool key = false;
  std::int16_t number = 0;     // its key or data file number
  std::int16_t hostFile = 0;
  std::string path;            // absolute
  host::FileIdentity identity;
  KeyHeaderBytes keyHeader{};
  NodeBuffer nodeBuffer{};
  std::int32_t position = 0;
  DataHeaderBytes dataHeader{};
  RecordBuffer recordBuffer{};
  std::size_t recordBufferInUse = 0;
  std::uint64_t seen = 0;
  // Its lock is held for commits not yet brought in, which release it.
  bool lockedBefore = false;
};

struct Transactions {
  host::Journal journal;
  std::string journalPath;
  bool syncCommits = true;
  std::chrono::milliseconds lockTimeout{5000};

  bool running = false;
  bool failed = false;   // a call of it was left part way: it cannot commit
  host::FileOverlay overlay;
  std::vector<TakenFile> taken;   // the first `takenCount` stand for this transaction's files
  std::size_t takenCount = 0;

  // The commit record being made, kept for the next.
  std::vector<host::JournalFile> recordFiles;
  std::vector<host::JournalBlock> recordBlocks;

  // By host file number: which file it is and its absolute path, once a
  // transaction has taken it in (forgotten when the number is opened again).
  std::array<bool, host::FileOverlay::kNumbers> known{};
  std::array<host::FileIdentity, host::FileOverlay::kNumbers> identityOf{};
  std::array<std::string, host::FileOverlay::kNumbers> pathOf{};

  // By host file number: the files this library committed to since the
  // journal's last checkpoint, and which file each was.
  std::array<bool, host::FileOverlay::kNumbers> committed{};
  std::array<host::FileIdentity, host::FileOverlay::kNumbers> committedIdentity{};

  // By host file number: the file's change counter when this library last
  // synced it or brought a commit into it; kNotSynced until then. A count
  // that moved since means changes made in place (by this program or
  // another) that may not be on the disk yet.
  static constexpr std::uint64_t kNotSynced = ~std::uint64_t{0};
  std::array<std::uint64_t, host::FileOverlay::kNumbers> syncedAt = [] {
    std::array<std::uint64_t, host::FileOverlay::kNumbers> all;
    all.fill(kNotSynced);
    return all;
  }();

  // Commits made without a sync, not yet brought into their files: their
  // blocks, the files they hold locked, the last one's sequence (0: none)
  // and how many.
  host::FileOverlay waiting;
  std::vector<TakenFile> waitingFiles;
  std::uint64_t waitingSeq = 0;
  std::size_t waitingCommits = 0;
  std::chrono::steady_clock::time_point firstWaiting;
  // They are brought in at the latest this long after the first of them
  // (max: only at the other occasions, and no thread), or once there are
  // this many, or this many blocks.
  std::chrono::microseconds bringInAfter{2000};
  std::size_t mostWaitingCommits = 1000;
  std::size_t mostWaitingBlocks = 2048;

  // The thread that brings them in, and what it and the calls share.
  std::mutex mutex;
  std::condition_variable wake;
  // The last commit whose record the thread synced without the mutex, and
  // whether the ones waiting are due to be brought in by the next call.
  std::atomic<std::uint64_t> syncedSeq{0};
  std::atomic<bool> due{false};
  std::thread bringer;
  bool stopping = false;
};

// A host file number is opened anew: what the transactions knew of the
// file it held is forgotten.
inline void ForgetHostFile(Library& lib, int hostFile) {
  if (lib.transactions != nullptr && hostFile > 0 && hostFile < host::FileOverlay::kNumbers) {
    lib.transactions->known[static_cast<std::size_t>(hostFile)] = false;
    lib.transactions->syncedAt[static_cast<std::size_t>(hostFile)] = Transactions::kNotSynced;
  }
}

// Whether the running transaction has taken in the file open as host file
// `hostFile` (false when none runs).
bool TransactionHolds(const Library& lib, int hostFile);

// Takes files into the running transaction in the order given, the key
// files then the data file, as their first change would (229 when one is
// held past the timeout); kOk at once when no transaction runs. A change
// over several files (the layer's Table) takes them all first, in one
// fixed order, so that two programs changing the same files never wait on
// each other in turn, and reads them under their locks.
std::int16_t TakeIntoTransaction(Library& lib, const std::vector<std::int16_t>& keyFiles, std::int16_t dataFile);

// A lock call outside a transaction has locked the file open as host file
// `hostFile`: when the journal holds commits naming it since its last
// checkpoint (of this program or another that shares it), the checkpoint
// is taken now, before the lock holder changes the file in place. kOk, or
// kJournalFailed when the checkpoint failed.
std::int16_t CheckpointForLock(Library& lib, int hostFile);

// The calls, on a library (the classic ones work on the default library).
// `message` (when not null) gets the journal's words on a refusal.
std::int16_t OpenJournal(Library& lib, const std::string& pathname, std::string* message = nullptr);
std::int16_t CloseJournal(Library& lib);
std::int16_t BeginTransaction(Library& lib);
std::int16_t CommitTransaction(Library& lib);
std::int16_t RollbackTransaction(Library& lib);
// Brings in the commits made without a sync that are waiting (one sync of
// the journal, then their blocks into their files); the caller holds the
// library's mutex, or no thread was started.
void BringInWaiting(Library& lib);
// Stops the thread that brings waiting commits in, when there is one.
void StopBringer(Library& lib);
// Whether the library has a journal open, and the running transaction's.
bool JournalOpen(const Library& lib);
bool TransactionRunning(const Library& lib);

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_CLASSIC_TRANSACTION_H
