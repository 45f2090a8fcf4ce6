// The lock calls: LockDataHeader, LockKeyFile, LockRecord and their unlock
// counterparts. Programs sharing files must lock the same byte ranges:
//
//   CALL                         FILE  OFFSET                       LENGTH
//   Lock/UnlockDataHeader        data  0                            32 (the header)
//   Lock/UnlockKeyFile           key   0                            2,147,483,647
//   Lock/UnlockRecord, recno 0   data  32                           2,147,483,647
//   Lock/UnlockRecord, recno r   data  32 + (r - 1) * reclength     reclength
//
// The record offset is worked out in 32-bit arithmetic (it wraps as the
// host's 32-bit lock offsets do). The header range and the record ranges
// never overlap. The library keeps no record of the ranges it holds; a lock
// lasts until its unlock call, and closing a file unlocks nothing (the
// host drops a closed file's locks itself).
//
// The two header unlocks write the header slot to the file while the range
// is still held, then release it: once released, another program may lock
// the range and reload the header at once, and must find it written.
// UnlockRecord writes no header: a record lock does not cover the header,
// and writing it could undo another program's change made under its own
// LockDataHeader.
#include "library/locking.h"

#include "host/files.h"
#include "host/host.h"
#include "library/state.h"
#include "library/status.h"
#include "library/tarnix.h"

namespace tarnix {
namespace {

constexpr std::int32_t kWholeFile = 2147483647;
constexpr std::int32_t kHeaderLength = 32;
constexpr std::int32_t kRecordsStart = 32;

enum LockMode { kLock = 0, kUnlock = 1 };

std::int16_t MapLockResult(int result) {
  switch (result) {
    case 0: return kOk;
    case host::kErrInvalidHandle: return kFileNotOpen;
    case host::kErrLockViolation: return kLocked;
    default: return kLockError;
  }
}

// The file checks of the lock calls (no current file number is changed):
// 219, 222, or 0 with the host file number and the record length.
std::int16_t OpenDataNumber(std::int16_t dfile, std::int16_t& bfileno, std::int16_t& reclength) {
  if (!DataNumberInRange(dfile)) return kBadFileNumber;
  std::int32_t recs = 0;
  bfileno = 0;
  StatDataFile(dfile, reclength, recs, bfileno);
  return bfileno == 0 ? kFileNotOpen : kOk;
}

std::int16_t OpenKeyNumber(std::int16_t kfile, std::int16_t& bfileno) {
  if (!KeyNumberInRange(kfile)) return kBadFileNumber;
  std::int16_t keylength = 0;
  std::int32_t keys = 0;
  bfileno = 0;
  StatKeyFile(kfile, keylength, keys, bfileno);
  return bfileno == 0 ? kFileNotOpen : kOk;
}

// The range of LockRecord and UnlockRecord; 224 for a negative number.
std::int16_t RecordRange(std::int32_t recno, std::int16_t reclength, std::int32_t& offset,
                         std::int32_t& length) {
  if (recno < 0) return kBadRecordNumber;
  if (recno == 0) {
    offset = kRecordsStart;
    length = kWholeFile;
    return kOk;
  }
  const std::uint32_t at = static_cast<std::uint32_t>(kRecordsStart) +
                           (static_cast<std::uint32_t>(recno) - 1u) * static_cast<std::uint32_t>(reclength);
  offset = static_cast<std::int32_t>(at);
  length = reclength;
  return kOk;
}

// Locks or releases a range of the file open under a host file number.
std::int16_t LockFileRange(std::int16_t bfileno, int mode, std::int32_t offset, std::int32_t length) {
  return MapLockResult(LockRange(host::HandleOf(bfileno), mode, offset, length));
}

// LockRecord and UnlockRecord: the data file check, the record's range (or
// all records for recno 0), then the host's lock or unlock of that range.
std::int16_t RecordLockCall(std::int16_t dfile, std::int32_t recno, int mode) {
  std::int16_t bfileno = 0, reclength = 0;
  std::int16_t status = OpenDataNumber(dfile, bfileno, reclength);
  if (status != kOk) return status;
  std::int32_t offset = 0, length = 0;
  status = RecordRange(recno, reclength, offset, length);
  if (status != kOk) return status;
  return LockFileRange(bfileno, mode, offset, length);
}

}  // namespace

int LockRange(int handle, int mode, std::int32_t offset, std::int32_t length) {
  const int clamped = mode > 1 ? 1 : (mode < 0 ? 0 : mode);
  return host::CurrentHost().Lock(handle, clamped, static_cast<std::uint32_t>(offset),
                                  static_cast<std::uint32_t>(length));
}

std::int16_t LockDataHeader(std::int16_t dfile) {
  std::int16_t bfileno = 0, reclength = 0;
  const std::int16_t status = OpenDataNumber(dfile, bfileno, reclength);
  if (status != kOk) return status;
  return LockFileRange(bfileno, kLock, 0, kHeaderLength);
}

std::int16_t LockKeyFile(std::int16_t kfile) {
  std::int16_t bfileno = 0;
  const std::int16_t status = OpenKeyNumber(kfile, bfileno);
  if (status != kOk) return status;
  return LockFileRange(bfileno, kLock, 0, kWholeFile);
}

std::int16_t LockRecord(std::int16_t dfile, std::int32_t recno) { return RecordLockCall(dfile, recno, kLock); }

std::int16_t UnlockDataHeader(std::int16_t dfile) {
  std::int16_t bfileno = 0, reclength = 0;
  const std::int16_t status = OpenDataNumber(dfile, bfileno, reclength);
  if (status != kOk) return status;
  const std::int16_t written = FlushDataFile(dfile, 0);
  const std::int16_t released = LockFileRange(bfileno, kUnlock, 0, kHeaderLength);
  return released != kOk ? released : written;
}

std::int16_t UnlockKeyFile(std::int16_t kfile) {
  std::int16_t bfileno = 0;
  const std::int16_t status = OpenKeyNumber(kfile, bfileno);
  if (status != kOk) return status;
  const std::int16_t written = FlushKeyFile(kfile, 0);
  const std::int16_t released = LockFileRange(bfileno, kUnlock, 0, kWholeFile);
  return released != kOk ? released : written;
}

std::int16_t UnlockRecord(std::int16_t dfile, std::int32_t recno) {
  return RecordLockCall(dfile, recno, kUnlock);
}

}  // namespace tarnix
