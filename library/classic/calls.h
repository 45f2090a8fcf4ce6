// SPDX-License-Identifier: MIT
// The classic calls on a library of the caller's choosing: the same calls
// as tarnix/tarnix.h, with every status and byte the same, working on `lib`
// instead of the process's default library. The public calls forward to
// these with DefaultLibrary() (each beside the call it forwards to); the C++
// layer calls them on its Session's library.
#ifndef TARNIX_LIBRARY_CLASSIC_CALLS_H
#define TARNIX_LIBRARY_CLASSIC_CALLS_H

#include <cstdint>
#include <string>

#include "library/classic/state.h"

namespace tarnix {

// The library comes first and by non-const reference, which sets these overloads apart from the
// public calls of the same names. File numbers index the tables of the `lib` given, so number 1 in
// two libraries can be two different files; keep passing the library that opened the file.
std::int16_t InitTARNIX(Library& lib, std::int16_t maxKeyFiles, std::int16_t maxDataFiles);
std::int16_t CreateDataFile(Library& lib, const std::string& pathname, std::int16_t recordlength);
std::int16_t CreateKeyFile(Library& lib, const std::string& pathname, std::int16_t keylength);
std::int16_t OpenDataFile(Library& lib, const std::string& pathname, std::int16_t dfileno);
std::int16_t OpenKeyFile(Library& lib, const std::string& pathname, std::int16_t kfileno);
std::int16_t CloseDataFile(Library& lib, std::int16_t dfileno);
std::int16_t CloseKeyFile(Library& lib, std::int16_t kfileno);
std::int16_t FlushDataFile(Library& lib, std::int16_t dfileno, std::int16_t dup);
std::int16_t FlushKeyFile(Library& lib, std::int16_t kfileno, std::int16_t dup);
std::int16_t StatDataFile(Library& lib, std::int16_t dfileno, std::int16_t& reclength, std::int32_t& recs, std::int16_t& bfileno);
// The three results are separate non-const references of exact types: an `int` variable will not
// bind to `keylength`, `keys` or `bfileno`. As in the shared number check, a number out of range
// gives 219 and one with no open file gives 222.
std::int16_t StatKeyFile(Library& lib, std::int16_t kfileno, std::int16_t& keylength, std::int32_t& keys, std::int16_t& bfileno);
std::int16_t ExitTARNIX(Library& lib);
std::int16_t FileExists(Library& lib, const std::string& pathname);
// The calls that add, store or delete a key refuse one that is empty or begins with byte 0 (the
// sentinel's) or 255. A key such as FF 41 is meant for searching only, as it lands after every
// stored key.
std::int16_t AddKeyRecord(Library& lib, std::int16_t kfile, std::int16_t dfile, const std::string& Qkey, const std::string& Qrec);
std::int16_t AddKey(Library& lib, std::int16_t kfile, std::int16_t dfile, const std::string& Qkey);
std::int16_t UpdateRecord(Library& lib, std::int16_t dfile, const std::string& Qrec);
std::int16_t GetEqual(Library& lib, std::int16_t kfile, std::int16_t dfile, const std::string& Qkey, std::string& Qrec);
// `Qkey` is a non-const reference here, unlike in GetEqual, so a literal or temporary cannot be
// passed.
std::int16_t GetNext(Library& lib, std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec);
std::int16_t GetPrev(Library& lib, std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec);
// Starts from the position reset, before the first key, so the place an earlier walk had reached
// in this key file is lost.
std::int16_t GetFirst(Library& lib, std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec);
std::int16_t GetLast(Library& lib, std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec);
std::int16_t GetDirect(Library& lib, std::int16_t dfileno, std::int32_t drecno, std::string& Qrec);
std::int16_t GetPosition(Library& lib, std::int16_t kfileno, std::int32_t& recno);
std::int16_t DeleteKey(Library& lib, std::int16_t kfile, const std::string& Qkey);
std::int16_t DeleteKeyRecord(Library& lib, std::int16_t kfile, std::int16_t dfile, const std::string& Qkey);
std::int16_t StoreKey(Library& lib, std::int16_t kfile, const std::string& Qkey, std::int32_t Qurecno);
std::int16_t RetrieveEqual(Library& lib, std::int16_t kfile, const std::string& Qkey, std::int32_t& Qurecno);
std::int16_t RetrieveNext(Library& lib, std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno);
// The same with the library last (the C++ layer's inline step).
std::int16_t RetrieveNext(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno, Library& lib);
std::int16_t RetrievePrev(Library& lib, std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno);
std::int16_t RetrieveFirst(Library& lib, std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno);
std::int16_t RetrieveLast(Library& lib, std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno);
std::int16_t LoadDataHeader(Library& lib, std::int16_t dfile);
// The open calls and the reloads both reset the position, so a walk through the keys has to find
// its place again afterwards.
std::int16_t LoadKeyHeader(Library& lib, std::int16_t kfile);
std::int16_t LockDataHeader(Library& lib, std::int16_t dfile);
std::int16_t LockKeyFile(Library& lib, std::int16_t kfile);
std::int16_t LockRecord(Library& lib, std::int16_t dfile, std::int32_t recno);
std::int16_t UnlockDataHeader(Library& lib, std::int16_t dfile);
std::int16_t UnlockKeyFile(Library& lib, std::int16_t kfile);
std::int16_t UnlockRecord(Library& lib, std::int16_t dfile, std::int32_t recno);
// Answers with a bool, not a status: a number with no open file gives false and a message in
// `problem`. The file is read whole, but judged by the header in the table slot.
bool CheckOpenKeyFile(Library& lib, std::int16_t kfileno, std::string& problem);

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_CLASSIC_CALLS_H
