// SPDX-License-Identifier: MIT
// The journal's calls and the transactions of a library
// (library/classic/transaction.h).
#include "library/classic/transaction.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "host/change_counters.h"
#include "host/files.h"
#include "host/side_area.h"
#include "library/classic/calls.h"
#include "library/classic/file_slots.h"
#include "library/classic/request.h"
#include "tarnix/status.h"
#include "tarnix/tarnix.h"

namespace tarnix {

// The journal answers the library's own statuses.
static_assert(host::kJournalDamaged == kJournalDamaged && host::kJournalCannotOpen == kJournalUnavailable &&
              host::kJournalWriteFailed == kJournalFailed && host::kJournalAlreadyOpen == kJournalOpen);

namespace {

using Clock = std::chrono::steady_clock;

// The ranges the lock calls lock (library/classic/locking.cc).
constexpr std::uint32_t kKeyFileRange = 2147483647;
constexpr std::uint32_t kDataHeaderRange = 32;

Transactions* Of(Library& lib) { return lib.transactions.get(); }

std::int16_t NumberOf(const Library& lib, const KeyFileSlot* slot) {
  return static_cast<std::int16_t>(slot - lib.keyFiles.get());
}
std::int16_t NumberOf(const Library& lib, const DataFileSlot* slot) {
  return static_cast<std::int16_t>(slot - lib.dataFiles.get());
}

// The hook is needed while a transaction runs or a commit awaits its
// checkpoint.
void SetHook(Library& lib) {
  const Transactions* t = Of(lib);
  lib.changeHook = t != nullptr && (t->running || t->waitingSeq != 0 ||
                                    std::ranges::any_of(t->committed, [](bool c) { return c; }));
}

// Makes the lock call until it succeeds; while another program holds the
// range (229) again after a pause that grows, up to the timeout.
template <typename Lock>
std::int16_t LockWaiting(std::chrono::milliseconds timeout, Lock lock) {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::chrono::milliseconds pause{1};
  for (;;) {
    const std::int16_t status = lock();
    if (status != kLocked) return status;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return kLocked;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds{16});
  }
}

void Unlock(Library& lib, const TakenFile& file) {
  host::CurrentHost().Lock(lib.files.HandleOf(file.hostFile), 1, 0, file.key ? kKeyFileRange : kDataHeaderRange);
}

// Which file a host file is, and its path from the root, for the journal:
// found once for each opening of the number.
void Identify(Library& lib, Transactions& t, TakenFile& file) {
  const auto h = static_cast<std::size_t>(file.hostFile);
  if (!t.known[h]) {
    int err = 0;
    t.identityOf[h] = {};
    host::CurrentHost().Identify(lib.files.HandleOf(file.hostFile), t.identityOf[h], err);
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(lib.files.PathOf(file.hostFile), error);
    t.pathOf[h] = error ? std::string(lib.files.PathOf(file.hostFile)) : absolute.lexically_normal().string();
    t.known[h] = true;
  }
  file.identity = t.identityOf[h];
  file.path = t.pathOf[h];
}

TakenFile& NextTaken(Transactions& t) {
  if (t.takenCount == t.taken.size()) t.taken.emplace_back();
  return t.taken[t.takenCount];
}

// What the end of a transaction puts back of a file's slot, and the calls
// that lock the file and read its header afresh, by kind of file.
void Save(TakenFile& file, const KeyFileSlot& slot) {
  file.key = true;
  file.keyHeader = slot.header;
  file.nodeBuffer = slot.nodeBuffer;
  file.position = slot.position;
}
void Save(TakenFile& file, const DataFileSlot& slot) {
  file.key = false;
  file.dataHeader = slot.header;
  file.recordBuffer = slot.recordBuffer;
  file.recordBufferInUse = slot.recordBufferInUse;
}
std::int16_t LockOf(Library& lib, const KeyFileSlot&, std::int16_t n) { return LockKeyFile(lib, n); }
std::int16_t LockOf(Library& lib, const DataFileSlot&, std::int16_t n) { return LockDataHeader(lib, n); }
std::int16_t ReloadOf(Library& lib, const KeyFileSlot&, std::int16_t n) { return LoadKeyHeader(lib, n); }
std::int16_t ReloadOf(Library& lib, const DataFileSlot&, std::int16_t n) { return LoadDataHeader(lib, n); }

void BringIn(Library& lib, Transactions& t, bool synced);

// Takes a file into the running transaction.
template <typename Slot>
std::int16_t Take(Library& lib, Transactions& t, Slot& slot) {
  if (t.overlay.Holds(slot.hostFile)) return kOk;
  TakenFile& file = NextTaken(t);
  Save(file, slot);
  file.number = NumberOf(lib, &slot);
  file.hostFile = slot.hostFile;
  file.seen = slot.seen;
  // A file of commits still waiting is locked already, and nobody else
  // has changed it since.
  file.lockedBefore = t.waiting.Holds(slot.hostFile);
  if (file.lockedBefore) {
    ++t.takenCount;
    Identify(lib, t, file);
    // Its length is the one the commits waiting gave it.
    lib.files.HoldInOverlay(slot.hostFile, false);
    return kOk;
  }
  const std::int16_t n = file.number;
  std::int16_t locked = LockOf(lib, slot, n);
  if (locked == kLocked) {
    // Another holds it, and may be waiting for a file of the commits still
    // waiting here: those go in first, letting go of their files' locks
    // (the call holds the mutex: they were waiting when it began).
    BringIn(lib, t, false);
    locked = LockWaiting(t.lockTimeout, [&] { return LockOf(lib, slot, n); });
  }
  if (locked != kOk) return locked;
  // From here the end of the transaction puts the slot back and unlocks.
  ++t.takenCount;
  // Another program changed the file since this one read the header: the
  // header is read afresh (a key file's position reset), as after a lock.
  const bool unchanged = host::CounterValue(slot.counter) == slot.seen;
  if (!unchanged) {
    const std::int16_t reloaded = ReloadOf(lib, slot, n);
    if (reloaded != kOk) {
      Unlock(lib, file);
      --t.takenCount;
      return reloaded;
    }
  }
  Identify(lib, t, file);
  lib.files.HoldInOverlay(slot.hostFile, unchanged);
  return kOk;
}

// The first change outside a transaction of a file with commits since the
// journal's last checkpoint: the checkpoint first, so that a later replay
// of the journal's older images cannot undo the change.
template <typename Slot>
std::int16_t CheckpointBefore(Library& lib, Transactions& t, Slot* slot) {
  if (slot == nullptr || !t.committed[slot->hostFile]) return kOk;
  host::FileIdentity identity;
  int err = 0;
  const bool known = host::CurrentHost().Identify(lib.files.HandleOf(slot->hostFile), identity, err);
  const host::FileIdentity& was = t.committedIdentity[slot->hostFile];
  if (known && (identity.device != was.device || identity.inode != was.inode)) {
    t.committed[slot->hostFile] = false;   // the number holds another file now
    return kOk;
  }
  if (t.journal.IsOpen() && t.journal.CheckpointPending(was)) {
    std::int16_t status = kOk;
    if (!t.journal.Checkpoint(status)) return status != kOk ? status : kJournalFailed;
  }
  // A checkpoint brings every file to the disk.
  t.committed.fill(false);
  return kOk;
}

// Which file a host file is, found once for each opening of the number.
const host::FileIdentity& IdentityOf(Library& lib, Transactions& t, int hostFile) {
  TakenFile file;
  file.hostFile = static_cast<std::int16_t>(hostFile);
  Identify(lib, t, file);
  return t.identityOf[static_cast<std::size_t>(hostFile)];
}

// The overlay the files' reads look in when no transaction runs: that of
// the commits waiting, if any.
host::FileOverlay* Resting(Transactions& t) { return t.waitingSeq != 0 ? &t.waiting : nullptr; }

// Ends the running transaction: the overlay dropped (its memory kept), the
// locks released, but those that commits still waiting hold.
void EndTransaction(Library& lib, Transactions& t) {
  lib.files.SetOverlay(Resting(t));
  for (std::size_t i = t.takenCount; i-- > 0;) {
    if (!t.taken[i].lockedBefore) Unlock(lib, t.taken[i]);
  }
  t.overlay.Clear();
  t.takenCount = 0;
  t.running = false;
  t.failed = false;
  SetHook(lib);
}

// Every taken slot back as it was before the transaction's first change of
// its file.
void RestoreSlots(Library& lib, Transactions& t) {
  for (std::size_t i = t.takenCount; i-- > 0;) {
    const TakenFile& file = t.taken[i];
    if (file.key) {
      KeyFileSlot& slot = lib.keyFiles[file.number];
      slot.header = file.keyHeader;
      slot.nodeBuffer = file.nodeBuffer;
      slot.position = file.position;
      slot.seen = file.seen;
    } else {
      DataFileSlot& slot = lib.dataFiles[file.number];
      slot.header = file.dataHeader;
      slot.recordBuffer = file.recordBuffer;
      slot.recordBufferInUse = file.recordBufferInUse;
      slot.seen = file.seen;
    }
  }
}

// Makes the commit record: each taken file with its length after, and each
// block, cut at that length, in the order of files and offsets.
void MakeRecord(Library& lib, Transactions& t) {
  t.recordFiles.resize(t.takenCount);
  std::array<std::uint32_t, host::FileOverlay::kNumbers> index{};
  for (std::size_t i = 0; i < t.takenCount; ++i) {
    const TakenFile& file = t.taken[i];
    host::JournalFile& out = t.recordFiles[i];
    out.handle = lib.files.HandleOf(file.hostFile);
    out.path = file.path;
    out.identity = file.identity;
    out.lengthAfter = t.overlay.Length(file.hostFile);
    index[static_cast<std::size_t>(file.hostFile)] = static_cast<std::uint32_t>(i);
  }
  t.recordBlocks.clear();
  for (std::size_t b = 0; b < t.overlay.BlockCount(); ++b) {
    const host::FileOverlay::Block block = t.overlay.BlockAt(b);
    const std::uint32_t file = index[static_cast<std::size_t>(block.number)];
    const std::uint64_t offset = block.index * host::FileOverlay::kBlockSize;
    const std::uint64_t length = t.recordFiles[file].lengthAfter;
    if (offset >= length) continue;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(host::FileOverlay::kBlockSize, length - offset));
    t.recordBlocks.push_back({file, offset, n, block.bytes});
  }
  std::ranges::sort(t.recordBlocks, [](const host::JournalBlock& a, const host::JournalBlock& b) {
    return a.file != b.file ? a.file < b.file : a.offset < b.offset;
  });
}

// Writes a file's blocks of the record into it, as a changing call writes:
// its counter marked from before the first write to after the last. The
// side area logs none of it: a kill part way is the journal's to redo.
template <typename Slot>
void Apply(Library& lib, Slot& slot, std::uint32_t file, std::uint64_t lengthAfter,
           const std::vector<host::JournalBlock>& blocks) {
  const ChangeMark<Slot> mark(lib, &slot);
  // Its growth is noted where every program's changing calls note theirs.
  host::NoteGrowth(lib.files.HandleOf(slot.hostFile), lengthAfter);
  for (const host::JournalBlock& block : blocks) {
    if (block.file == file) lib.files.WriteAt(slot.hostFile, block.offset, block.bytes, block.length);
  }
}

// Changes made in place, outside transactions, reach the disk before a
// commit's record can: the record holds whole blocks of a file as those
// changes left them but not their other writes, and a replay after a power
// loss must not put such blocks over a file that lost the rest. So every
// open file whose change counter moved since this library last synced it
// or committed to it (whoever changed it: the counter is every program's)
// is synced now; a file opened since, once. No system call while nothing
// changed in place. A failed sync: kJournalFailed, nothing of the
// transaction written.
std::int16_t SyncChangedInPlace(Library& lib, Transactions& t) {
  auto sync = [&](int hostFile, host::ChangeCounter* counter) {
    const auto h = static_cast<std::size_t>(hostFile);
    const std::uint64_t count = host::CounterValue(counter);
    if (count == t.syncedAt[h]) return true;
    int err = 0;
    if (!host::CurrentHost().Commit(lib.files.HandleOf(hostFile), err)) return false;
    t.syncedAt[h] = count;
    return true;
  };
  for (std::int16_t n = 0; n <= lib.maxKeyFiles; ++n) {
    const KeyFileSlot& slot = lib.keyFiles[n];
    if (slot.IsOpen() && !sync(slot.hostFile, slot.counter)) return kJournalFailed;
  }
  for (std::int16_t n = 0; n <= lib.maxDataFiles; ++n) {
    const DataFileSlot& slot = lib.dataFiles[n];
    if (slot.IsOpen() && !sync(slot.hostFile, slot.counter)) return kJournalFailed;
  }
  return kOk;
}

// A commit's blocks are in this file now: the checkpoint rules learn that
// this library committed to it, and what the commit changed there the
// journal redoes after a power loss, so the file needs no sync for it.
void NoteBroughtIn(Library& lib, Transactions& t, const TakenFile& file) {
  const auto h = static_cast<std::size_t>(file.hostFile);
  t.committed[h] = true;
  t.committedIdentity[h] = file.identity;
  host::ChangeCounter* counter = file.key ? lib.keyFiles[file.number].counter : lib.dataFiles[file.number].counter;
  t.syncedAt[h] = host::CounterValue(counter);
}

// Writes a file's waiting blocks into it, cut at its length after them, as
// Apply writes a commit's.
template <typename Slot>
void ApplyWaiting(Library& lib, Slot& slot, const host::FileOverlay& waiting) {
  constexpr std::uint64_t kBlock = host::FileOverlay::kBlockSize;
  const ChangeMark<Slot> mark(lib, &slot);
  const int h = slot.hostFile;
  const std::uint64_t length = waiting.Length(h);
  host::NoteGrowth(lib.files.HandleOf(h), length);
  for (std::size_t b = 0; b < waiting.BlockCount(); ++b) {
    const host::FileOverlay::Block block = waiting.BlockAt(b);
    const std::uint64_t offset = block.index * kBlock;
    if (block.number != h || offset >= length) continue;
    lib.files.WriteAt(h, offset, block.bytes, static_cast<std::size_t>(std::min(kBlock, length - offset)));
  }
}

// BringIn's writes of the blocks, the journal told, the locks passed on.
void BringInBlocks(Library& lib, Transactions& t) {
  lib.files.SetOverlay(nullptr);
  struct Back {
    Library& lib;
    Transactions& t;
    ~Back() { lib.files.SetOverlay(t.running ? &t.overlay : Resting(t)); }
  } back{lib, t};
  for (const TakenFile& file : t.waitingFiles) {
    if (file.key) {
      ApplyWaiting(lib, lib.keyFiles[file.number], t.waiting);
    } else {
      ApplyWaiting(lib, lib.dataFiles[file.number], t.waiting);
    }
    NoteBroughtIn(lib, t, file);
  }
  t.journal.Applied(t.waitingSeq);
  for (const TakenFile& file : t.waitingFiles) {
    TakenFile* taken = nullptr;
    for (std::size_t i = 0; t.running && i < t.takenCount && taken == nullptr; ++i) {
      if (t.taken[i].hostFile == file.hostFile) taken = &t.taken[i];
    }
    if (taken == nullptr) {
      Unlock(lib, file);
      continue;
    }
    // The running transaction holds the lock from now on, and its rollback
    // comes back to the file as it now stands.
    taken->lockedBefore = false;
    taken->seen = file.key ? lib.keyFiles[file.number].seen : lib.dataFiles[file.number].seen;
  }
  t.waiting.Clear();
  t.waitingFiles.clear();
  t.waitingSeq = 0;
  t.waitingCommits = 0;
  t.overlay.SetBelow(nullptr);
  t.syncedSeq.store(0, std::memory_order_relaxed);
  t.due.store(false, std::memory_order_relaxed);
  SetHook(lib);
}

// Brings the waiting commits into their files (see transaction.h): their
// records made durable by one sync of the journal (unless `synced`: a
// commit's own sync just did it), their blocks written, the journal told,
// the locks released but those of files the running transaction has taken
// in, which pass to it. No block reaches a file before its record is
// durable: a sync that fails is a failure of the host, reported as every
// other one, with the commits still waiting and every file as it was (the
// records stand in the journal, for a later sync or for recovery).
void BringIn(Library& lib, Transactions& t, bool synced) {
  if (t.waitingSeq == 0) return;
  int err = 0;
  if (!synced && !t.journal.Sync(err)) lib.failures.Fatal("sync", t.journal.Path().c_str(), err);
  BringInBlocks(lib, t);
  // Last: a call that finds none waiting goes on without the mutex.
  lib.commitsWaiting.store(false, std::memory_order_release);
}


// The thread that brings waiting commits in a while after the first of
// them, between the library's calls.
void BringInLater(Library& lib, Transactions& t) {
  std::unique_lock<std::mutex> lock(t.mutex);
  while (!t.stopping) {
    if (t.waitingSeq == 0) {
      t.wake.wait(lock);
      continue;
    }
    const Clock::time_point due = t.firstWaiting + t.bringInAfter;
    if (Clock::now() < due) {
      t.wake.wait_until(lock, due);
      continue;
    }
    // The sync is made without the mutex, so that the Session's calls go
    // on meanwhile; only when it committed again since is the journal
    // synced once more, with the Session waiting.
    const std::uint64_t upTo = t.waitingSeq;
    lock.unlock();
    const bool durable = t.journal.Sync();
    if (durable) t.syncedSeq.store(upTo, std::memory_order_release);
    t.due.store(true, std::memory_order_release);
    lock.lock();
    if (!durable) {
      // The Session's next call syncs again, and meets the failure itself.
      t.firstWaiting = Clock::now();
      continue;
    }
    try {
      BringIn(lib, t, t.waitingSeq == upTo);
    } catch (...) {
      // A failure of the host while writing the files: they stay waiting,
      // and the next call that brings them in meets it again.
      t.firstWaiting = Clock::now();
    }
  }
}

// The committed transaction's blocks join those of the commits waiting,
// its files stay locked, and it ends.
void LeaveWaiting(Library& lib, Transactions& t, std::uint64_t seq) {
  for (std::size_t i = 0; i < t.takenCount; ++i) {
    const TakenFile& file = t.taken[i];
    const int h = file.hostFile;
    if (!t.waiting.Holds(h)) {
      t.waiting.Hold(h, t.overlay.FileLength(h));
      t.waitingFiles.push_back(file);
    }
    t.waiting.Grow(h, t.overlay.Length(h));
  }
  for (std::size_t b = 0; b < t.overlay.BlockCount(); ++b) {
    const host::FileOverlay::Block block = t.overlay.BlockAt(b);
    std::memcpy(t.waiting.Put(block.number, block.index), block.bytes, host::FileOverlay::kBlockSize);
  }
  if (t.waitingSeq == 0) t.firstWaiting = Clock::now();
  t.waitingSeq = seq;
  ++t.waitingCommits;
  t.recordBlocks.clear();
  t.overlay.Clear();
  t.overlay.SetBelow(nullptr);
  t.takenCount = 0;
  t.running = false;
  t.failed = false;
  t.waiting.SetReadOnly(true);
  lib.files.SetOverlay(&t.waiting);
  SetHook(lib);
  lib.commitsWaiting.store(true, std::memory_order_release);
  if (t.waitingCommits >= t.mostWaitingCommits || t.waiting.BlockCount() >= t.mostWaitingBlocks) {
    BringIn(lib, t, false);
    return;
  }
  if (!t.bringer.joinable() && t.bringInAfter != std::chrono::microseconds::max()) {
    t.bringer = std::thread([&lib, &t] { BringInLater(lib, t); });
  }
  if (t.waitingCommits == 1) t.wake.notify_one();
}

}  // namespace

void BringInWaiting(Library& lib) {
  if (lib.transactions != nullptr) BringIn(lib, *lib.transactions, false);
}

void StopBringer(Library& lib) {
  Transactions* t = Of(lib);
  if (t == nullptr || !t->bringer.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(t->mutex);
    t->stopping = true;
  }
  t->wake.notify_all();
  t->bringer.join();
  t->stopping = false;
  t->syncedSeq.store(0, std::memory_order_relaxed);
}

void CallOnPending::Enter(Library& lib, Waiting what) {
  Transactions& t = *lib.transactions;
  if (lib.inCallOnPending) {
    // A call around this one holds the mutex. In a transaction that is a
    // change taking its files in, whose locks and reloads leave the files
    // of the commits waiting alone.
    if (what == Waiting::kBringIn && !t.running) BringIn(lib, t, false);
    return;
  }
  if (what == Waiting::kBringIn) {
    // Once they are in, nothing waits: the call goes on without the mutex.
    const std::lock_guard<std::mutex> lock(t.mutex);
    BringIn(lib, t, false);
    return;
  }
  t.mutex.lock();
  lib.inCallOnPending = true;
  held_ = &lib;
  // The thread syncs the journal without the mutex while the Session's
  // calls go on, and may find no moment between them to bring the commits
  // in: once it has synced, the Session does it itself (syncing again only
  // when it committed since).
  if (t.waitingSeq != 0 && t.due.load(std::memory_order_acquire)) {
    BringIn(lib, t, t.waitingSeq == t.syncedSeq.load(std::memory_order_acquire));
  }
}

void CallOnPending::Leave() {
  Library& lib = *held_;
  held_ = nullptr;
  lib.inCallOnPending = false;
  lib.transactions->mutex.unlock();
}

void CallOnPending::Hold(Library& lib) {
  if (held_ != nullptr || lib.inCallOnPending || lib.transactions == nullptr) return;
  lib.transactions->mutex.lock();
  lib.inCallOnPending = true;
  held_ = &lib;
}

bool TransactionHolds(const Library& lib, int hostFile) {
  const Transactions* t = lib.transactions.get();
  return t != nullptr && t->running && t->overlay.Holds(hostFile);
}

bool JournalOpen(const Library& lib) { return lib.transactions != nullptr && lib.transactions->journal.IsOpen(); }

bool TransactionRunning(const Library& lib) { return lib.transactions != nullptr && lib.transactions->running; }

std::int16_t BeforeHookedChange(Library& lib, KeyFileSlot* key, DataFileSlot* data) {
  Transactions& t = *Of(lib);
  if (!t.running) {
    // A change in place comes after every commit, so those waiting go in
    // first (the call holds the mutex: they were waiting when it began).
    BringIn(lib, t, false);
    std::int16_t status = CheckpointBefore(lib, t, key);
    if (status == kOk) status = CheckpointBefore(lib, t, data);
    SetHook(lib);
    return status;
  }
  // A host failure while a file is taken in (a fatal handler's exception)
  // leaves it locked but not held: the transaction can only roll back.
  try {
    if (key != nullptr) {
      const std::int16_t status = Take(lib, t, *key);
      if (status != kOk) return status;
    }
    return data != nullptr ? Take(lib, t, *data) : kOk;
  } catch (...) {
    t.failed = true;
    throw;
  }
}

std::int16_t TakeIntoTransaction(Library& lib, const std::vector<std::int16_t>& keyFiles, std::int16_t dataFile) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  Transactions* t = Of(lib);
  if (t == nullptr || !t->running) return kOk;
  for (const std::int16_t k : keyFiles) {
    const Found<KeyFileSlot> file = FindKeyFile(lib, k);
    if (file.status != kOk) return file.status;
    const std::int16_t status = BeforeHookedChange(lib, file.slot, nullptr);
    if (status != kOk) return status;
  }
  const Found<DataFileSlot> file = FindDataFile(lib, dataFile);
  if (file.status != kOk) return file.status;
  return BeforeHookedChange(lib, nullptr, file.slot);
}

std::int16_t CheckpointForLock(Library& lib, int hostFile) {
  Transactions* t = Of(lib);
  if (t == nullptr || t->running || !t->journal.IsOpen()) return kOk;
  if (!t->journal.CheckpointPending(IdentityOf(lib, *t, hostFile))) return kOk;
  std::int16_t status = kOk;
  if (!t->journal.Checkpoint(status)) return kJournalFailed;
  t->committed.fill(false);
  SetHook(lib);
  return kOk;
}

void TransactionCallFailed(Library& lib) {
  if (lib.transactions != nullptr) lib.transactions->failed = true;
}

std::int16_t OpenJournal(Library& lib, const std::string& pathname, std::string* message) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  if (!lib.libraryInitialised) return kNotInitialised;
  if (lib.transactions == nullptr) lib.transactions = std::make_unique<Transactions>();
  Transactions& t = *lib.transactions;
  if (t.journal.IsOpen()) return kJournalOpen;
  std::int16_t status = kOk;
  std::string words;
  if (!t.journal.Open(pathname, status, words)) {
    if (message != nullptr) *message = words;
    return status != kOk ? status : kJournalUnavailable;
  }
  t.journalPath = pathname;
  return kOk;
}

std::int16_t CloseJournal(Library& lib) {
  Transactions* t = Of(lib);
  if (t == nullptr || !t->journal.IsOpen()) return kNoJournal;
  if (t->running) return kTransactionRunning;
  { const CallOnPending waiting(lib, Waiting::kBringIn); }
  StopBringer(lib);
  t->journal.Close();
  t->journalPath.clear();
  t->committed.fill(false);
  SetHook(lib);
  return kOk;
}

std::int16_t BeginTransaction(Library& lib) {
  Transactions* t = Of(lib);
  if (t == nullptr || !t->journal.IsOpen()) return kNoJournal;
  if (t->running) return kTransactionRunning;
  const CallOnPending waiting(lib, Waiting::kKeep);
  t->running = true;
  t->takenCount = 0;
  t->overlay.SetBelow(Resting(*t));
  lib.files.SetOverlay(&t->overlay);
  SetHook(lib);
  return kOk;
}

std::int16_t RollbackTransaction(Library& lib) {
  Transactions* t = Of(lib);
  if (t == nullptr || !t->running) return kNoTransaction;
  const CallOnPending waiting(lib, Waiting::kKeep);
  RestoreSlots(lib, *t);
  EndTransaction(lib, *t);
  return kOk;
}

std::int16_t CommitTransaction(Library& lib) {
  Transactions* t = Of(lib);
  if (t == nullptr || !t->running) return kNoTransaction;
  CallOnPending waiting(lib, Waiting::kKeep);
  if (t->failed) {
    RestoreSlots(lib, *t);
    EndTransaction(lib, *t);
    return kJournalFailed;
  }
  MakeRecord(lib, *t);
  if (t->recordBlocks.empty()) {
    EndTransaction(lib, *t);
    return kOk;
  }
  // The commit's record follows those of the commits waiting; when it
  // cannot before the journal's end, they go in first.
  if (t->waitingSeq != 0 && !t->journal.Follows(t->recordFiles, t->recordBlocks)) BringIn(lib, *t, false);
  if (SyncChangedInPlace(lib, *t) != kOk) {
    RestoreSlots(lib, *t);
    EndTransaction(lib, *t);
    BringIn(lib, *t, false);
    return kJournalFailed;
  }
  std::uint64_t seq = 0;
  std::int16_t status = kOk;
  if (!t->journal.Append(t->recordFiles, t->recordBlocks, t->syncCommits, seq, status)) {
    if (t->waitingSeq == 0) t->journal.Abandon(seq);
    RestoreSlots(lib, *t);
    EndTransaction(lib, *t);
    // The commits before it stand.
    BringIn(lib, *t, false);
    return kJournalFailed;
  }
  if (!t->syncCommits || t->waitingSeq != 0) {
    // Without a sync the blocks wait; with one, the commits waiting are
    // durable now too, and all of them go in together.
    waiting.Hold(lib);
    LeaveWaiting(lib, *t, seq);
    if (t->syncCommits) BringIn(lib, *t, true);
    return kOk;
  }
  // The record stands: the blocks go into their files. A failure of the
  // host here is fatal as in any call; the journal still holds the record.
  lib.files.SetOverlay(nullptr);
  struct Ending {
    Library& lib;
    Transactions& t;
    ~Ending() {
      t.recordBlocks.clear();
      EndTransaction(lib, t);
    }
  } ending{lib, *t};
  for (std::size_t i = 0; i < t->takenCount; ++i) {
    const TakenFile& file = t->taken[i];
    if (file.key) {
      Apply(lib, lib.keyFiles[file.number], static_cast<std::uint32_t>(i), t->recordFiles[i].lengthAfter,
            t->recordBlocks);
    } else {
      Apply(lib, lib.dataFiles[file.number], static_cast<std::uint32_t>(i), t->recordFiles[i].lengthAfter,
            t->recordBlocks);
    }
    NoteBroughtIn(lib, *t, file);
  }
  t->journal.Applied(seq);
  return kOk;
}

// The classic calls, on the process's default library.
std::int16_t OpenJournal(const std::string& pathname) { return OpenJournal(DefaultLibrary(), pathname); }
std::int16_t CloseJournal() { return CloseJournal(DefaultLibrary()); }
std::int16_t BeginTransaction() { return BeginTransaction(DefaultLibrary()); }
std::int16_t CommitTransaction() { return CommitTransaction(DefaultLibrary()); }
std::int16_t RollbackTransaction() { return RollbackTransaction(DefaultLibrary()); }

}  // namespace tarnix
