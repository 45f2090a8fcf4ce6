// TARNIX 5.00: keyed file access. Fixed-length records live in data files;
// sorted B-tree indexes of fixed-length keys (1 to 64 bytes, each with a
// 24-bit record number) live in key files. Every call returns a 16-bit
// status (library/status.h), 0 for success.
//
// Caveats: the library is single-threaded and not reentrant. All calls share
// one request block and one set of argument buffers, so no two calls may
// overlap. Programs that share files coordinate through the lock calls and
// header reloads below: lock, reload the header, change, unlock.
//
// Failures of the host's file operations (open, read, write, close) are
// fatal: they are reported through the fatal-error handler (host/fatal.h),
// which by default writes the message to standard error and ends the program.
#ifndef TARNIX_LIBRARY_TARNIX_H
#define TARNIX_LIBRARY_TARNIX_H

#include <cstdint>
#include <string>

#include "host/fatal.h"
#include "host/host.h"
#include "library/status.h"

namespace tarnix {

using host::FatalHandler;
using host::SetFatalHandler;
using host::SetHost;

// Library state
std::int16_t InitTARNIX(std::int16_t maxKeyFiles, std::int16_t maxDataFiles);
std::int16_t LibraryVersion(std::int16_t& version);

// Creating and opening files
std::int16_t CreateDataFile(const std::string& pathname, std::int16_t recordlength);
std::int16_t CreateKeyFile(const std::string& pathname, std::int16_t keylength);
std::int16_t OpenDataFile(const std::string& pathname, std::int16_t dfileno);
std::int16_t OpenKeyFile(const std::string& pathname, std::int16_t kfileno);

// Closing, flushing, statistics
std::int16_t CloseDataFile(std::int16_t dfileno);
std::int16_t CloseKeyFile(std::int16_t kfileno);
std::int16_t FlushDataFile(std::int16_t dfileno, std::int16_t dup);
std::int16_t FlushKeyFile(std::int16_t kfileno, std::int16_t dup);
std::int16_t StatDataFile(std::int16_t dfileno, std::int16_t& reclength, std::int32_t& recs, std::int16_t& bfileno);
std::int16_t StatKeyFile(std::int16_t kfileno, std::int16_t& keylength, std::int32_t& keys, std::int16_t& bfileno);
std::int16_t ExitTARNIX();

// Host queries
std::int16_t FileExists(const std::string& pathname);   // -1 exists, 0 not
std::int16_t CurrentDrive();                            // 65 for A:
void DiskFreeSpace(const std::string& drive, std::uint16_t& freeclusters, std::uint16_t& totalclusters,
                   std::uint16_t& bytespersector, std::uint16_t& sectorspercluster, std::int32_t& freebytes);
std::int16_t DosVersion();                              // major * 100 + minor
std::int16_t SystemFileCount();

// Keyed record operations
std::int16_t AddKeyRecord(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey, const std::string& Qrec);
std::int16_t AddKey(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey);
std::int16_t UpdateRecord(std::int16_t dfile, const std::string& Qrec);
std::int16_t GetEqual(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey, std::string& Qrec);
std::int16_t GetNext(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec);
std::int16_t GetPrev(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec);
std::int16_t GetFirst(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec);
std::int16_t GetLast(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec);
std::int16_t GetDirect(std::int16_t dfileno, std::int32_t drecno, std::string& Qrec);
std::int16_t GetPosition(std::int16_t kfileno, std::int32_t& recno);
std::int16_t DeleteKey(std::int16_t kfile, const std::string& Qkey);
std::int16_t DeleteKeyRecord(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey);

// Index-only operations
std::int16_t StoreKey(std::int16_t kfile, const std::string& Qkey, std::int32_t Qurecno);
std::int16_t RetrieveEqual(std::int16_t kfile, const std::string& Qkey, std::int32_t& Qurecno);
std::int16_t RetrieveNext(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno);
std::int16_t RetrievePrev(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno);
std::int16_t RetrieveFirst(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno);
std::int16_t RetrieveLast(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno);

// Sharing: header reload and byte-range locks
std::int16_t LoadDataHeader(std::int16_t dfile);
std::int16_t LoadKeyHeader(std::int16_t kfile);
std::int16_t LockDataHeader(std::int16_t dfile);
std::int16_t LockKeyFile(std::int16_t kfile);
std::int16_t LockRecord(std::int16_t dfile, std::int32_t recno);
std::int16_t UnlockDataHeader(std::int16_t dfile);
std::int16_t UnlockKeyFile(std::int16_t kfile);
std::int16_t UnlockRecord(std::int16_t dfile, std::int32_t recno);

// Checking a key file's structure (tools and tests), with the checker of
// library/tarnix_files.h: key order in and across nodes, entry counts within
// bounds, every node reachable exactly once, the sentinel, the key count,
// the free chain, and no node leaked, all against the file's length. Works
// on a closed file by path. Returns true when the file has no problem at
// all; otherwise false with the first problem found in `problem`
// (files::Check lists them all).
bool CheckKeyFile(const std::string& pathname, std::string& problem);
// The same check for a key file open under `kfileno`, with the header as it
// stands in the file table (the copy on disk is stale while the file is
// open). False with a problem also when no file is open under the number.
bool CheckOpenKeyFile(std::int16_t kfileno, std::string& problem);

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_TARNIX_H
