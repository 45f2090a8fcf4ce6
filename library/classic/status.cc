// SPDX-License-Identifier: MIT
// The one table of status codes: number, name and meaning.
#include "tarnix/status.h"

#include "engine/data_format.h"
#include "engine/key_format.h"
#include "engine/status.h"
#include "tarnix/limits.h"

namespace tarnix {

// The engine's outcomes are the same numbers as the public codes.
static_assert(engine::kOk == kOk && engine::kKeyNotFound == kKeyNotFound && engine::kDuplicateKey == kDuplicateKey &&
              engine::kEndOfFile == kEndOfFile && engine::kBeginningOfFile == kBeginningOfFile &&
              engine::kEmptyKeyFile == kEmptyKeyFile && engine::kDiskFull == kDiskFull &&
              engine::kNoCurrentRecord == kNoCurrentRecord && engine::kIndexTooDeep == kIndexTooDeep &&
              engine::kBadOperation == kBadOperation && engine::kBadRecordNumber == kBadRecordNumber);

// The engine's formats hold the limits the public header gives.
static_assert(engine::kMaxKeyLength == limits::kMaxKeyLength && engine::kMaxNodes == limits::kMaxNodes &&
              engine::kMaxRecordLength == limits::kMaxRecordLength &&
              engine::kMinRecordLength == limits::kMinRecordLength &&
              engine::kMaxRecordNumber == limits::kMaxRecordNumber);

namespace {

// One row of the table. The strings are plain pointers to literals, which live as long as the
// program, so rows can be built at compile time and their pointers handed out without a copy.
struct StatusEntry {
  // The lookup key. Brace initialisation refuses a constant that does not fit 16 bits, so such a
  // code stops the build instead of being cut short.
  std::int16_t code;
  // The constant's name without its leading k: kDiskFull has "DiskFull".
  const char* name;
  const char* text;
};

// Order does not matter to the lookup, but each code should stand once, since a second row with
// the same code would never be reached. The limits in the texts (64, 2048, 11 levels) are typed by
// hand and the assertions above do not compare them, so a changed limit needs its text changed
// too. Long texts are adjacent literals that the compiler joins: keep the space at the end of each
// piece, and put no comma between pieces.
constexpr StatusEntry kStatuses[] = {
    {kOk, "Ok", "success"},
    {kKeyNotFound, "KeyNotFound",
     "the key is not in the key file; the position is left where it would stand"},
    {kDuplicateKey, "DuplicateKey", "the key to add is already in the key file (keys are unique)"},
    {kEndOfFile, "EndOfFile", "no key after the current position (end of the index)"},
    {kBeginningOfFile, "BeginningOfFile",
     "no key before the current position (start of the index), or no current position"},
    {kEmptyKeyFile, "EmptyKeyFile", "the key file holds no key"},
    {kDiskFull, "DiskFull", "not enough free space on the drive"},
    {kNoCurrentRecord, "NoCurrentRecord", "there is no current data record"},
    {kIndexTooDeep, "IndexTooDeep",
     "the index is too deep: a descent needs more than 10 ancestors on its path (a tree of "
     "more than 11 levels)"},
    {kBadOperation, "BadOperation", "engine operation code above 12"},
    {kBadFileNumber, "BadFileNumber", "file number out of range (above MaxKeyFiles or MaxDataFiles, or negative)"},
    {kBadRecordLength, "BadRecordLength", "record length outside 3 to 2048"},
    {kBadKeyLength, "BadKeyLength", "key length outside 1 to 64"},
    {kFileNotOpen, "FileNotOpen", "no file is open under the number; also the host's invalid-handle answer (error 6) "
     "to a lock or unlock request"},
    {kBadKey, "BadKey", "the key argument is not a usable key: its first byte is 0, or, for the calls that "
     "add, store or delete a key, 255"},
    {kBadRecordNumber, "BadRecordNumber", "record number outside the data file"},
    {kHostFilesFailure, "HostFilesFailure",
     "the host cannot give the open files asked for, or cannot commit a file"},
    {kBadDrive, "BadDrive",
     "the drive cannot be used: it does not exist, or its sectors are smaller than 512 bytes"},
    {kNotTarnixFile, "NotTarnixFile", "the file is not a file of this library"},
    {kLocked, "Locked", "the region is locked by another program"},
    {kFileExists, "FileExists", "the file to create already exists"},
    {kFileMissing, "FileMissing", "the file to open does not exist"},
    {kLockError, "LockError", "any other host error of a lock or unlock request"},
    {kNotInitialised, "NotInitialised", "the library is not initialised"},
    {kAlreadyInitialised, "AlreadyInitialised", "the library is already initialised"},
    {kChangedUnderneath, "ChangedUnderneath",
     "another program changed the file while this call read it: reload the header (LoadKeyHeader, "
     "LoadDataHeader) and ask again"},
    {kAlreadyOpen, "AlreadyOpen", "the file is open in this Session already"},
    {kNoJournal, "NoJournal", "no journal is open, so no transaction can begin"},
    {kTransactionRunning, "TransactionRunning",
     "a transaction is running: it must commit or roll back first"},
    {kNoTransaction, "NoTransaction", "no transaction is running"},
    {kJournalDamaged, "JournalDamaged",
     "the journal is damaged, cut short or not a journal: refused, nothing applied"},
    {kJournalUnavailable, "JournalUnavailable", "the journal cannot be opened or created"},
    {kJournalFailed, "JournalFailed",
     "the commit failed (a write or sync of the journal, or a call of the transaction left part way by a "
     "failure of the host): the transaction is rolled back"},
    {kJournalOpen, "JournalOpen", "a journal is open already"},
};

// Scans the table from the top and returns a pointer to the row itself, or null for a code that
// has none; both callers test for null before they read the row.
const StatusEntry* Find(std::int16_t status) {
  // The reference matters: with a copy per turn, the address returned below would point to a
  // variable that is gone once the function returns.
  for (const StatusEntry& e : kStatuses) {
    if (e.code == status) return &e;
  }
  return nullptr;
}

}  // namespace

// Takes any 16-bit value and never returns null: kEmptyKeyFile gives "the key file holds no key",
// a code without a row gives "unknown status". The caller must not free the result.
const char* StatusText(std::int16_t status) {
  const StatusEntry* e = Find(status);
  return e != nullptr ? e->text : "unknown status";
}

// Same lookup and same lifetime as StatusText, but gives the short identifier: kLocked gives
// "Locked". The fallback "Unknown" is no row's name, so a caller can tell it from a listed status.
const char* StatusName(std::int16_t status) {
  const StatusEntry* e = Find(status);
  return e != nullptr ? e->name : "Unknown";
}

}  // namespace tarnix
