// SPDX-License-Identifier: MIT
#include "host/journal_core.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "host/change_counters.h"
#include "host/mapped_files.h"

namespace tarnix::host::journal {

namespace {

Host& H() { return CurrentHost(); }

std::string Describe(int err) { return err != 0 ? std::string(": ") + std::strerror(err) : std::string(); }

bool ReadBytes(const State& s, std::uint64_t at, void* to, std::size_t n) {
  int err = 0;
  return H().ReadAt(s.handle, at, to, n, err);
}

bool WriteBytes(const State& s, std::uint64_t at, const void* from, std::size_t n) {
  int err = 0;
  return H().WriteAt(s.handle, at, from, n, err);
}

bool SyncJournal(const State& s) {
  int err = 0;
  return H().Commit(s.handle, err);
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.inode == b.inode; }

void AddNamed(State& s, const JournalFile& f) {
  for (const JournalFile& n : s.named) {
    if (SameFile(n.identity, f.identity) && n.path == f.path) return;
  }
  JournalFile copy;
  copy.path = f.path;
  copy.identity = f.identity;
  s.named.push_back(std::move(copy));
}

}  // namespace

namespace {
std::atomic<std::uint64_t> initialSize{kJournalInitialSize};
std::uint64_t InitialSize() { return initialSize.load(std::memory_order_relaxed); }
}  // namespace

// Made once, and again in a child after fork (whose process id differs),
// so that a commit asks the system for nothing.
namespace {
std::mutex ownerGuard;
std::uint32_t ownerPid = 0;
std::uint64_t ownerNonce = 0;
void ForgetOwner() {
  ownerPid = 0;
  ownerNonce = 0;
}
}  // namespace

void ProcessOwner(std::uint32_t& pid, std::uint64_t& nonce) {
  const std::lock_guard<std::mutex> lock(ownerGuard);
  if (ownerNonce == 0) {
    static const bool forgetsAtFork = pthread_atfork(nullptr, nullptr, ForgetOwner) == 0;
    (void)forgetsAtFork;
    std::random_device random;
    ownerNonce = (static_cast<std::uint64_t>(random()) << 32) ^ random() ^
                 static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    if (ownerNonce == 0) ownerNonce = 1;
    ownerPid = static_cast<std::uint32_t>(getpid());
  }
  pid = ownerPid;
  nonce = ownerNonce;
}

// --- The lock -------------------------------------------------------------

bool TryLockJournal(State& s) {
  if (s.locked) return true;
  s.locked = H().Lock(s.handle, 0, kJournalLockByte, 1) == 0;
  return s.locked;
}

// Another program holds the lock for one commit (or a checkpoint): short
// waits first, longer ones after.
bool LockJournal(State& s) {
  if (s.locked) return true;
  auto wait = std::chrono::microseconds(20);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const int code = H().Lock(s.handle, 0, kJournalLockByte, 1);
    if (code == 0) {
      s.locked = true;
      return true;
    }
    if (code != kErrLockViolation || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(wait);
    wait = std::min(wait * 2, std::chrono::microseconds(2000));
  }
}

void UnlockJournal(State& s) {
  if (!s.locked) return;
  H().Lock(s.handle, 1, kJournalLockByte, 1);
  s.locked = false;
}

// --- The file -------------------------------------------------------------

namespace {

// The tail's file beside the journal, mapped: `create` makes it when it is
// missing. False when it cannot be had.
bool OpenTail(State& s, bool create) {
  const std::string path = s.path + kTailSuffix;
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (fd < 0) return false;
  struct stat st;
  void* base = MAP_FAILED;
  if (fstat(fd, &st) == 0 &&
      (static_cast<std::uint64_t>(st.st_size) >= kTailFileSize || ftruncate(fd, kTailFileSize) == 0)) {
    base = mmap(nullptr, kTailFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (base == MAP_FAILED) {
    close(fd);
    return false;
  }
  s.tailFd = fd;
  s.tailMap = static_cast<std::uint8_t*>(base);
  return true;
}

}  // namespace

bool OpenFile(State& s, const std::string& path, bool create, std::int16_t& status, std::string& message,
              bool makeTail) {
  int err = 0;
  const int handle = create ? H().Open(path.c_str(), ShareMode::kShared, err)
                            : H().OpenExisting(path.c_str(), ShareMode::kShared, err);
  if (handle < 0) {
    status = kJournalCannotOpen;
    message = "journal " + path + " cannot be " + (create ? "opened or created" : "opened") + Describe(err);
    return false;
  }
  // Written with pwrite, never through a mapping: a page written through a
  // shared mapping takes a write fault after each writeback, which the next
  // sync pays for (a commit twice as slow on the disks measured).
  UnmapFile(handle);
  s.handle = handle;
  s.path = path;
  s.boot = H().BootId();
  s.namedCheckpoint = ~std::uint64_t{0};
  if (!OpenTail(s, makeTail) && makeTail) {
    status = kJournalCannotOpen;
    message = "journal " + path + ": its tail file " + path + kTailSuffix + " cannot be made or mapped";
    CloseFile(s);
    return false;
  }
  return true;
}

void CloseFile(State& s) {
  if (s.tailMap != nullptr) munmap(s.tailMap, kTailFileSize);
  if (s.tailFd >= 0) close(s.tailFd);
  s.tailMap = nullptr;
  s.tailFd = -1;
  if (s.handle < 0) return;
  UnlockJournal(s);
  int err = 0;
  H().Close(s.handle, err);
  s.handle = -1;
}

bool ReadTailSlot(const State& s, std::uint8_t* slot) {
  if (s.tailMap == nullptr) return false;
  std::memcpy(slot, s.tailMap, kSlot);
  return true;
}

bool WriteTail(State& s) {
  if (s.tailMap == nullptr) return false;
  std::array<std::uint8_t, kSlot> slot;
  s.tail.boot = s.boot;
  s.tail.length = s.header.length;
  EncodeTail(s.tail, slot.data());
  std::memcpy(s.tailMap, slot.data(), slot.size());
  return true;
}

namespace {

std::atomic_ref<std::uint64_t> AppendingWord(const State& s) {
  return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(s.tailMap + kAppendingAt));
}

}  // namespace

void MarkAppending(State& s, std::uint64_t seq) {
  if (s.tailMap != nullptr) AppendingWord(s).store(seq, std::memory_order_release);
}

bool Preallocate(State& s, std::uint64_t from, std::uint64_t length) {
  std::vector<std::uint8_t> zeros(std::min<std::uint64_t>(length - from, 256 * 1024), 0);
  for (std::uint64_t at = from; at < length;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), length - at));
    if (!WriteBytes(s, at, zeros.data(), n)) return false;
    at += n;
  }
  return SyncJournal(s);
}

namespace {

// A journal whose header was never written (an empty file, or one whose
// making stopped before its sync): made now, with nothing in it.
bool Make(State& s, std::int16_t& status, std::string& message) {
  // Both copies, so that either may be the one a checkpoint overwrites.
  s.header = Header{};
  s.header.length = InitialSize();
  s.header.boot = s.boot;
  std::array<std::uint8_t, 2 * kSlot> copies;
  EncodeHeader(s.header, copies.data() + kCopyAt[0]);
  s.header.generation = 1;
  EncodeHeader(s.header, copies.data() + kCopyAt[1]);
  s.tail = Tail{};
  // The zeros reach the disk before the header that vouches for them.
  if (!Preallocate(s, 0, s.header.length) || !WriteTail(s) || !WriteBytes(s, 0, copies.data(), copies.size()) ||
      !SyncJournal(s)) {
    status = kJournalCannotOpen;
    message = "journal " + s.path + " cannot be created: writing it failed";
    return false;
  }
  s.namedCheckpoint = ~std::uint64_t{0};
  return true;
}

enum class Loaded { kWhole, kUnmade, kRefused };

// Reads and checks the header: the newer whole copy counts. A journal
// whose making stopped (the power went before its header was synced) has
// no whole copy, no other file's bytes and no record: it is made again.
Loaded LoadHeader(State& s, std::int16_t& status, std::string& message) {
  int err = 0;
  const std::int64_t length = H().Length(s.handle, err);
  if (length == 0) return Loaded::kUnmade;
  status = kJournalDamaged;
  if (length < 0) {
    status = kJournalCannotOpen;
    message = "journal " + s.path + " cannot be read" + Describe(err);
    return Loaded::kRefused;
  }
  std::vector<std::uint8_t> start(kJournalHeaderSize + kRecordHead);
  if (!ReadBytes(s, 0, start.data(), start.size())) {
    status = kJournalCannotOpen;
    message = "journal " + s.path + " cannot be read";
    return Loaded::kRefused;
  }
  const auto zero = [](const std::uint8_t* from, std::size_t n) {
    return std::all_of(from, from + n, [](std::uint8_t b) { return b == 0; });
  };
  Header found[2];
  SlotState state[2];
  for (int i = 0; i < 2; ++i) state[i] = DecodeHeader(start.data() + kCopyAt[i], found[i]);
  const bool whole0 = state[0] == SlotState::kWhole;
  const bool whole1 = state[1] == SlotState::kWhole;
  if (!whole0 && !whole1) {
    const bool ours = state[0] != SlotState::kForeign && state[1] != SlotState::kForeign;
    if (ours && zero(start.data() + kJournalHeaderSize, kRecordHead)) return Loaded::kUnmade;
    s.foreign = state[0] == SlotState::kForeign || (state[0] == SlotState::kZero && state[1] == SlotState::kForeign);
    if (s.foreign) {
      message = "journal " + s.path + " is not a journal: refused, nothing applied";
    } else if (static_cast<std::uint64_t>(length) < kJournalHeaderSize) {
      message = "journal " + s.path + " is cut short (" + std::to_string(length) + " bytes): refused, nothing applied";
    } else {
      message = "journal " + s.path + " has a damaged header: refused, nothing applied";
    }
    return Loaded::kRefused;
  }
  s.header = whole0 && (!whole1 || found[0].generation > found[1].generation) ? found[0] : found[1];
  if (static_cast<std::uint64_t>(length) < s.header.length) {
    message = "journal " + s.path + " is cut short (" + std::to_string(length) + " of " +
              std::to_string(s.header.length) + " bytes): refused, nothing applied";
    return Loaded::kRefused;
  }
  return Loaded::kWhole;
}

// Opens a file a record names, when it is still the file the commit changed.
int OpenNamed(const JournalFile& f, bool sameBoot, std::string& problem) {
  int err = 0;
  const int handle = H().OpenExisting(f.path.c_str(), ShareMode::kShared, err);
  if (handle < 0) {
    problem = f.path + " cannot be opened" + Describe(err);
    return -1;
  }
  FileIdentity now;
  // After a restart a file system may come back under another device number.
  if (!H().Identify(handle, now, err) || now.inode != f.identity.inode ||
      (sameBoot && now.device != f.identity.device)) {
    problem = f.path + " is no longer the file the commit changed";
    H().Close(handle, err);
    return -1;
  }
  return handle;
}

// Brings one record into its files: the blocks, then each file's length.
bool Apply(const Record& rec, bool sameBoot, RecoveryReport* report, std::string& message) {
  std::vector<int> handles(rec.files.size(), -1);
  for (std::size_t i = 0; i < rec.files.size(); ++i) {
    std::string problem;
    handles[i] = OpenNamed(rec.files[i], sameBoot, problem);
    if (handles[i] < 0 && !problem.empty()) {
      if (!message.empty()) message += "; ";
      message += problem + ": commit " + std::to_string(rec.head.seq) + " not brought into it";
    }
  }
  // The files change as a call changes them: readers without locks learn
  // of it by their change counters (a dead writer's odd count settled
  // first).
  std::vector<ChangeCounter*> counters(rec.files.size(), nullptr);
  for (std::size_t i = 0; i < rec.files.size(); ++i) {
    if (handles[i] < 0 || (counters[i] = ChangeCounterOf(handles[i])) == nullptr) continue;
    CounterValue(counters[i]);
    BeginChange(counters[i]);
  }
  bool ok = true;
  int err = 0;
  for (const JournalBlock& b : rec.blocks) {
    const int h = handles[b.file];
    if (h >= 0 && b.length != 0 && !H().WriteAt(h, b.offset, b.bytes, b.length, err)) ok = false;
  }
  for (std::size_t i = 0; i < rec.files.size(); ++i) {
    const int h = handles[i];
    if (h < 0) continue;
    const std::int64_t length = H().Length(h, err);
    const std::uint64_t after = rec.files[i].lengthAfter;
    if (length >= 0 && static_cast<std::uint64_t>(length) < after) {
      const std::uint8_t zero = 0;
      if (!H().WriteAt(h, after - 1, &zero, 1, err)) ok = false;
    }
    if (counters[i] != nullptr) EndChange(counters[i]);
    H().Close(h, err);
    if (report != nullptr &&
        std::find(report->files.begin(), report->files.end(), rec.files[i].path) == report->files.end()) {
      report->files.push_back(rec.files[i].path);
    }
  }
  if (!ok) {
    if (!message.empty()) message += "; ";
    message += "writing commit " + std::to_string(rec.head.seq) + " into its files failed";
  }
  return ok;
}

}  // namespace

bool ReadRecord(State& s, std::uint64_t pos, std::uint64_t seq, Record& out) {
  if (pos < kJournalHeaderSize || pos + kRecordHead > s.header.length) return false;
  std::array<std::uint8_t, kRecordHead> head;
  if (!ReadBytes(s, pos, head.data(), head.size())) return false;
  RecordHead h;
  if (!DecodeRecordHead(head.data(), h) || h.seq != seq || h.length > s.header.length - pos) return false;
  s.bytes.resize(h.length);
  if (!ReadBytes(s, pos, s.bytes.data(), s.bytes.size())) return false;
  return ParseRecord(s.bytes, out);
}

bool ReadNamed(State& s) {
  if (s.namedCheckpoint != s.header.checkpointSeq) {
    s.namedCheckpoint = s.header.checkpointSeq;
    s.namedTo = s.header.recordsStart;
    s.namedSeq = s.header.checkpointSeq + 1;
    s.named.clear();
  }
  Record rec;
  while (s.namedTo < s.tail.writePos) {
    if (!ReadRecord(s, s.namedTo, s.namedSeq, rec)) return false;
    for (const JournalFile& f : rec.files) AddNamed(s, f);
    s.namedTo += rec.head.length;
    ++s.namedSeq;
  }
  return true;
}

bool Checkpoint(State& s, std::int16_t& status) {
  status = kJournalWriteFailed;
  // Without the list of files a checkpoint cannot vouch for them: every
  // record the tail covers must be read.
  if (!ReadNamed(s)) return false;
  for (const JournalFile& f : s.named) {
    std::string problem;
    const int h = OpenNamed(f, true, problem);
    if (h < 0) continue;  // gone or replaced: nothing of the journal's is in it to sync
    int err = 0;
    const bool synced = H().Commit(h, err);
    H().Close(h, err);
    if (!synced) return false;
  }
  Header next = s.header;
  next.generation = s.header.generation + 1;
  next.checkpointSeq = s.tail.nextSeq - 1;
  next.nextSeq = s.tail.nextSeq;
  next.recordsStart = kJournalHeaderSize;
  next.boot = s.boot;
  std::array<std::uint8_t, kSlot> slot;
  EncodeHeader(next, slot.data());
  if (!WriteBytes(s, kCopyAt[next.generation % 2], slot.data(), slot.size()) || !SyncJournal(s)) return false;
  s.header = next;
  s.tail.checkpointSeq = next.checkpointSeq;
  s.tail.writePos = next.recordsStart;
  s.tail.nextSeq = next.nextSeq;
  s.tail.abandoned = 0;
  s.namedCheckpoint = next.checkpointSeq;
  s.namedTo = next.recordsStart;
  s.namedSeq = next.nextSeq;
  s.named.clear();
  // The tail is not synced: after a restart recovery reads the header.
  WriteTail(s);
  status = 0;
  return true;
}

namespace {

// The tail as read now, when it follows the header this boot.
bool TailFollows(State& s, Tail& tail) {
  std::array<std::uint8_t, kSlot> slot;
  return !s.boot.empty() && s.header.boot == s.boot && ReadTailSlot(s, slot.data()) &&
         DecodeTail(slot.data(), tail) && tail.boot == s.boot && tail.checkpointSeq == s.header.checkpointSeq &&
         tail.length == s.header.length && tail.writePos <= s.header.length;
}

// Whether a whole record lies where the tail says the next one goes: a
// writer died holding the lock, after writing it.
bool LeftAtTail(State& s, const Tail& tail) {
  if (tail.writePos + kRecordHead > s.header.length) return false;
  std::array<std::uint8_t, kRecordHead> head;
  RecordHead h;
  return ReadBytes(s, tail.writePos, head.data(), head.size()) && DecodeRecordHead(head.data(), h) &&
         h.seq == tail.nextSeq && h.seq != tail.abandoned;
}

}  // namespace

bool TailCurrent(State& s) {
  Tail& tail = s.tailRead;
  if (!TailFollows(s, tail)) return false;
  // A record at the tail can only be a dead writer's while the appending
  // word is set (its writer sets it before writing and clears it after
  // the apply): otherwise there is nothing to read there.
  if (AppendingWord(s).load(std::memory_order_acquire) != 0 && LeftAtTail(s, tail)) return false;
  s.tail = tail;
  return true;
}

bool Recover(State& s, bool checkpoint, RecoveryReport* report, std::int16_t& status, std::string& message) {
  switch (LoadHeader(s, status, message)) {
    case Loaded::kRefused:
      return false;
    case Loaded::kUnmade:
      return Make(s, status, message);
    case Loaded::kWhole:
      break;
  }
  Tail tail;
  const bool sameBoot = TailFollows(s, tail);
  std::uint64_t pos = s.header.recordsStart;
  std::uint64_t seq = s.header.checkpointSeq + 1;
  if (sameBoot) {
    // A kill: the page cache kept every write. Only a record left at the
    // tail by a writer that died may be missing from its files.
    pos = tail.writePos;
    seq = tail.nextSeq;
  }
  // Each record keeps the bytes it was read into (its blocks point there).
  std::vector<Record> found;
  std::vector<std::vector<std::uint8_t>> kept;
  for (Record rec; ReadRecord(s, pos, seq, rec);) {
    if (sameBoot && seq == tail.abandoned && pos == tail.writePos) break;
    pos += rec.head.length;
    ++seq;
    kept.push_back(std::move(s.bytes));
    s.bytes = {};
    found.push_back(std::move(rec));
  }
  s.tail.checkpointSeq = s.header.checkpointSeq;
  s.tail.writePos = pos;
  s.tail.nextSeq = seq;
  s.tail.abandoned = 0;
  status = kJournalWriteFailed;
  // What was found is made durable in the journal before any of it reaches
  // a file, so that no later recovery can miss what a file holds.
  if (!found.empty() && !SyncJournal(s)) {
    message = "journal " + s.path + " cannot be synced";
    return false;
  }
  std::string problems;
  for (const Record& rec : found) {
    if (!Apply(rec, sameBoot, report, problems)) {
      message = "journal " + s.path + ": " + problems;
      return false;
    }
  }
  if (report != nullptr) {
    report->commitsApplied += static_cast<int>(found.size());
    if (!problems.empty()) report->message = problems;
  }
  if (!found.empty() || !sameBoot || checkpoint) {
    if (!Checkpoint(s, status)) {
      message = "journal " + s.path + ": a checkpoint failed (a file or the journal could not be synced)";
      return false;
    }
  } else {
    s.tail = tail;
  }
  // Whatever a dead writer left is in its files now.
  MarkAppending(s, 0);
  status = 0;
  return true;
}

int Unapplied(State& s, const FileIdentity& file) {
  std::int16_t status = 0;
  std::string message;
  switch (LoadHeader(s, status, message)) {
    case Loaded::kRefused:
      return -1;
    case Loaded::kUnmade:
      return 0;
    case Loaded::kWhole:
      break;
  }
  Tail tail;
  const bool sameBoot = TailFollows(s, tail);
  std::uint64_t pos = s.header.recordsStart;
  std::uint64_t seq = s.header.checkpointSeq + 1;
  if (sameBoot) {
    // A record at the tail is a dead writer's only while nobody holds the
    // lock; a live one is applying it now.
    if (!TryLockJournal(s)) return 0;
    const bool left = LeftAtTail(s, tail);
    UnlockJournal(s);
    if (!left) return 0;
    pos = tail.writePos;
    seq = tail.nextSeq;
  }
  int count = 0;
  for (Record rec; ReadRecord(s, pos, seq, rec); pos += rec.head.length, ++seq) {
    for (const JournalFile& f : rec.files) {
      if (f.identity.inode == file.inode && (f.identity.device == file.device || !sameBoot)) {
        ++count;
        break;
      }
    }
  }
  return count;
}

}  // namespace tarnix::host::journal

namespace tarnix::host {

void SetJournalInitialSize(std::uint64_t bytes) {
  const std::uint64_t least = 2 * kJournalHeaderSize;
  journal::initialSize.store(std::max(least, (bytes + journal::kAlign - 1) / journal::kAlign * journal::kAlign),
                             std::memory_order_relaxed);
}

}  // namespace tarnix::host
