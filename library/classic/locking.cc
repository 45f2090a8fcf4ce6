// SPDX-License-Identifier: MIT
// The lock calls: LockDataHeader, LockKeyFile, LockRecord and their unlock
// counterparts. Programs sharing files must lock the same byte ranges:
//
//   CALL                         FILE  OFFSET                       LENGTH
//   Lock/UnlockDataHeader        data  0                            32 (the header)
//   Lock/UnlockKeyFile           key   0                            2,147,483,647
//   Lock/UnlockRecord, recno 0   data  32                           2,147,483,647
//   Lock/UnlockRecord, recno r   data  32 + (r - 1) * reclength     reclength
//
// The record range is worked out in 64 bits, and a record whose bytes lie
// past what the host's 32-bit lock offsets reach is refused (224) rather
// than given a range that wraps, so the header range and the record ranges
// never overlap. The library keeps no record of the ranges it holds; a lock
// lasts until its unlock call, and closing a file unlocks nothing (the
// host drops a closed file's locks itself).
//
// The persistent fields of a header reach the file within every call that
// changes them, so the lock holder's changes are on disk before it unlocks.
// The two header unlocks write the slot's working fields, as a flush does,
// while the range is still held, then release it. UnlockRecord writes no
// header.
#include "host/files.h"
#include "host/host.h"
#include "host/journal_hook.h"
#include "host/side_area.h"
#include "library/classic/file_slots.h"
#include "library/classic/request.h"
#include "library/classic/calls.h"
#include "library/classic/state.h"
#include "library/classic/transaction.h"
#include "tarnix/status.h"
#include "tarnix/tarnix.h"

namespace tarnix {
namespace {

constexpr std::int32_t kWholeFile = 2147483647;
constexpr std::int32_t kHeaderLength = 32;
constexpr std::int32_t kRecordsStart = 32;
constexpr std::uint64_t kOffsetReach = std::uint64_t{1} << 32;

enum class LockMode { kLock = 0, kUnlock = 1 };

std::int16_t MapLockResult(int result) {
  switch (result) {
    case 0: return kOk;
    case host::kErrInvalidHandle: return kFileNotOpen;
    case host::kErrLockViolation: return kLocked;
    default: return kLockError;
  }
}

// Locks or releases a range of the file open under a host file number,
// through the host's lock service; never retries.
std::int16_t LockRange(Library& lib, int hostFile, LockMode mode, std::int32_t offset, std::int32_t length) {
  return MapLockResult(host::CurrentHost().Lock(lib.files.HandleOf(hostFile), static_cast<int>(mode),
                                                static_cast<std::uint32_t>(offset),
                                                static_cast<std::uint32_t>(length)));
}

// The header calls: the header range of an open file (a data file's header,
// a whole key file). An unlock writes the slot's working fields while the
// range is still held, then releases it.
template <typename Slot>
std::int16_t HeaderLockCall(Library& lib, Found<Slot> file, LockMode mode, std::int32_t length) {
  if (file.status != kOk) return file.status;
  if (mode == LockMode::kUnlock) WriteWorkingFields(lib.files, file.slot->hostFile, *file.slot);
  // The running transaction holds the locks of the files it changed to its
  // end.
  if (mode == LockMode::kUnlock && lib.changeHook && TransactionHolds(lib, file.slot->hostFile)) return kOk;
  const std::int16_t status = LockRange(lib, file.slot->hostFile, mode, 0, length);
  // The lock keeps out every live program: a call a killed one left armed
  // is rolled back now, before the holder reloads the header (the rollback
  // raises the change counters of the files it mends); then a commit a
  // killed program was applying is brought in whole from its journal.
  if (mode == LockMode::kLock && status == kOk) {
    host::RecoverSideArea(lib.files.HandleOf(file.slot->hostFile));
    host::RecoverJournalIfLeft(lib.files.HandleOf(file.slot->hostFile));
  }
  // The holder may change the file in place next: commits the journal
  // holds for it reach the disk first (library/classic/transaction.h).
  if (mode == LockMode::kLock && status == kOk && lib.transactions != nullptr) [[unlikely]] {
    const std::int16_t checkpointed = CheckpointForLock(lib, file.slot->hostFile);
    if (checkpointed != kOk) {
      LockRange(lib, file.slot->hostFile, LockMode::kUnlock, 0, length);
      return checkpointed;
    }
  }
  return status;
}

// The range of LockRecord and UnlockRecord; 224 for a negative number, and
// for a record whose bytes end past the reach of 32-bit offsets.
std::int16_t RecordRange(std::int32_t recno, std::int16_t reclength, std::int32_t& offset,
                         std::int32_t& length) {
  if (recno < 0) return kBadRecordNumber;
  if (recno == 0) {
    offset = kRecordsStart;
    length = kWholeFile;
    return kOk;
  }
  const std::uint64_t at = static_cast<std::uint64_t>(kRecordsStart) +
                           (static_cast<std::uint64_t>(recno) - 1u) * static_cast<std::uint16_t>(reclength);
  if (at + static_cast<std::uint16_t>(reclength) > kOffsetReach) return kBadRecordNumber;
  offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(at));
  length = reclength;
  return kOk;
}

// LockRecord and UnlockRecord: the data file check, the record's range (or
// all records for recno 0), then the host's lock or unlock of that range.
std::int16_t RecordLockCall(Library& lib, std::int16_t dfile, std::int32_t recno, LockMode mode) {
  const Found<DataFileSlot> file = FindDataFile(lib, dfile);
  if (file.status != kOk) return file.status;
  std::int32_t offset = 0, length = 0;
  const std::int16_t status = RecordRange(recno, file.slot->RecordLength(), offset, length);
  if (status != kOk) return status;
  return LockRange(lib, file.slot->hostFile, mode, offset, length);
}

}  // namespace

std::int16_t LockDataHeader(Library& lib, std::int16_t dfile) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  return HeaderLockCall(lib, FindDataFile(lib, dfile), LockMode::kLock, kHeaderLength);
}

std::int16_t LockKeyFile(Library& lib, std::int16_t kfile) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  return HeaderLockCall(lib, FindKeyFile(lib, kfile), LockMode::kLock, kWholeFile);
}

std::int16_t LockRecord(Library& lib, std::int16_t dfile, std::int32_t recno) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  return RecordLockCall(lib, dfile, recno, LockMode::kLock);
}

std::int16_t UnlockDataHeader(Library& lib, std::int16_t dfile) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  return HeaderLockCall(lib, FindDataFile(lib, dfile), LockMode::kUnlock, kHeaderLength);
}

std::int16_t UnlockKeyFile(Library& lib, std::int16_t kfile) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  return HeaderLockCall(lib, FindKeyFile(lib, kfile), LockMode::kUnlock, kWholeFile);
}

std::int16_t UnlockRecord(Library& lib, std::int16_t dfile, std::int32_t recno) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  return RecordLockCall(lib, dfile, recno, LockMode::kUnlock);
}

// The classic calls, on the process's default library.
std::int16_t LockDataHeader(std::int16_t dfile) { return LockDataHeader(DefaultLibrary(), dfile); }

std::int16_t LockKeyFile(std::int16_t kfile) { return LockKeyFile(DefaultLibrary(), kfile); }

std::int16_t LockRecord(std::int16_t dfile, std::int32_t recno) { return LockRecord(DefaultLibrary(), dfile, recno); }

std::int16_t UnlockDataHeader(std::int16_t dfile) { return UnlockDataHeader(DefaultLibrary(), dfile); }

std::int16_t UnlockKeyFile(std::int16_t kfile) { return UnlockKeyFile(DefaultLibrary(), kfile); }

std::int16_t UnlockRecord(std::int16_t dfile, std::int32_t recno) {
  return UnlockRecord(DefaultLibrary(), dfile, recno);
}

}  // namespace tarnix
