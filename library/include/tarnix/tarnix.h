// SPDX-License-Identifier: MIT
// TARNIX 5.00: keyed file access. Fixed-length records live in data files;
// sorted B-tree indexes of fixed-length keys (1 to 64 bytes, each with a
// 24-bit record number) live in key files. A key file may index a data file
// (the keyed record calls) or stand alone as a sorted set of keys with record
// numbers of the caller's (the index-only calls).
//
// This header is the whole contract of the classic calls. The C++ layer
// built on them is tarnix/tarnix.hpp; tarnix/tarnix_files.h reads and
// writes files whole, for tools. This header includes only the status codes
// (tarnix/status.h), the fatal-error handler (tarnix/fatal.h) and the
// version (tarnix/tarnix_version.h).
//
// Statuses. Every call returns a 16-bit status, kOk (0) for success; the
// names and meanings are in tarnix/status.h, and StatusText and StatusName
// give them as text. The host queries return what they say instead.
//
// The library's state. InitTARNIX sets up two file tables: key file numbers
// 0 to maxKeyFiles and data file numbers 0 to maxDataFiles, chosen by the
// caller when opening a file. The calls that take a file number need
// InitTARNIX first, except where a call says otherwise. Before InitTARNIX
// and after ExitTARNIX each table holds the one free number 0: a call
// naming number 0 gets kFileNotOpen, any other number kBadFileNumber, and
// the open calls kNotInitialised. The create calls, the host queries,
// LibraryVersion and CheckKeyFile need no InitTARNIX.
//
// Arguments. A file number outside 0 to the maximum is refused with
// kBadFileNumber, a number with no open file with kFileNotOpen; a call
// refused so changes no file and no position, and sets no output except
// where the call says so (GetDirect, StatDataFile, StatKeyFile). Keys and
// records are byte strings of any bytes: a key is padded with spaces or cut
// to its key file's key length, a record to its data file's record length. Keys are unique in a key file
// and ordered byte by byte as unsigned values. A key whose first byte is 0
// is refused with kBadKey everywhere (that byte marks the key file's
// sentinel entry), and so is an empty key; the calls that add, store or
// delete a key also refuse a first byte of 255, which only a search may use
// (it lands after every stored key). Record numbers are 24-bit: 1 to
// 16,777,215, 0 for none. An output string is assigned whole: after GetNext
// on a key file of key length 9, Qkey.size() is 9.
//
// Positions. Each key file has one position, shared by the keyed and the
// index-only calls: the Get and Retrieve calls move it, GetNext and
// RetrieveNext step on from it, GetPrev and RetrievePrev back. A search
// that does not find its key leaves the position where the key would
// stand, so that the next step returns the first greater key. Each data
// file has one current record: the record a Get call found or AddKeyRecord
// added. A failed search or step leaves none.
//
// Headers. While a file is open this program keeps a copy of its header in
// the file table. The persistent fields (bytes 0 to 11 of either kind of
// file: a key file's root, key count, free-node chain, next node number, key
// length and entries per node; a data file's record length, record count,
// free-record chain and next record number) reach the file within every call
// that changes them, as do the nodes and records. The working fields (a key
// file's position and buffered node, a data file's current record) belong to
// this program: close, flush and the header unlocks write only them, and
// open and the reloads reset them. So a program that changes nothing never
// writes an older header over another program's.
//
// What a stopped program leaves. Inside every changing call the writes come
// in an order that keeps each call that returned intact on disk at every
// moment; a program killed between two writes (or ended by a fatal host
// failure) leaves at most a node or record that is neither in use nor free
// (with a count off by one), or a key standing twice, from the call it was
// in. Lookups answer right with
// either; the tnx tool's check names them and its repair removes them. A
// machine that crashes may lose or damage anything since the last commit
// (FlushKeyFile or FlushDataFile with dup not 0).
//
// Caveats: the classic calls work on the process's default library: one
// set of file tables, one request block and one set of argument buffers,
// so they are not reentrant and no two of them may overlap; make them from
// one thread at a time. A program with several threads gives each thread
// a library of its own, a C++ Session (tarnix/tarnix.hpp): Sessions share
// nothing, and work at once in different threads. The first Session made
// while InitTARNIX has not run is the default library itself, so the
// classic calls reach its files by their numbers; no other Session is
// reached by them. Programs (and Sessions) that share files coordinate
// through the lock calls and header reloads below: lock, reload the
// header, change, unlock. A program that changes a shared file without
// them works from its own copy of the counts and chains and damages the
// file.
//
// Reading without locks. A program (or Session) may keep a file open and
// read it while another program changes it under the protocol, without
// taking any lock itself. Every file has a change counter that all programs
// opening it share (in memory, one POSIX shared-memory table per user);
// each changing call marks its changes on it, and each read call looks at
// it before and after its reads. Such a reader gets from every read call
// (GetEqual, GetNext, GetPrev, GetFirst, GetLast, GetDirect, RetrieveEqual,
// RetrieveNext, RetrievePrev, RetrieveFirst, RetrieveLast) either an answer
// that was true at some moment - a key with its own record and record
// number, the key after (or before) the previous one, not found for a key
// the file did not hold - or kChangedUnderneath (207): another program
// changed the file while the call read it, or since this program read the
// header. Never a report that a sound file is damaged, never a record that
// is not its key's, never a step out of key order. After 207 the caller's
// strings are as they were (GetDirect's record excepted, which holds
// nothing to trust); LoadKeyHeader and LoadDataHeader bring the headers up
// to date (they too answer 207 while another program keeps changing the
// file) and a scan begins again. The searches that begin afresh (the Equal,
// First and Last calls) reload a header another program changed before
// they start, so they answer 207 only when a change crossed their own
// reads; the steps (Next, Prev) answer 207 as soon as the file changed
// since the position was taken, except a RetrieveNext within the leaf it
// already holds, which answers from that leaf as it was read. Two numbers
// of one program open on the same file are that program's own and work as
// ever. A change counter is the file's by device and inode, so programs of
// different users do not see each other's counters, and on a file system
// shared between machines only programs on the same machine do.
//
// Fatal failures. A failure of the host's file operations (an open of a file
// that exists but cannot be opened, such as a directory or a file without
// permission, a read, a write, a close, a create in a folder that does not
// exist), a node that cannot be valid met while reading a key file, and
// exhausted memory in InitTARNIX are reported through the fatal-error
// handler (tarnix/fatal.h), which by default writes the message to standard
// error and ends the program with exit status 1. A handler may throw instead
// (the C++ layer's Session installs one that does): the call is then left
// part way, the file it failed on may still be closed, and the other files
// go on working.
#ifndef TARNIX_LIBRARY_TARNIX_H
#define TARNIX_LIBRARY_TARNIX_H

#include <cstdint>
#include <string>

#include <tarnix/fatal.h>
#include <tarnix/status.h>
#include <tarnix/tarnix_version.h>

namespace tarnix {

// --- Library state ---------------------------------------------------------

// Sets up the file tables for key file numbers 0 to maxKeyFiles and data
// file numbers 0 to maxDataFiles, all free; nothing is allocated after
// this. When maxKeyFiles + maxDataFiles is above 15 the process is given
// room for up to 250 open files, which needs host version 3.00.
// Statuses:
//   kOk
//   kAlreadyInitialised  already set up; nothing changes
//   kBadFileNumber       a maximum is negative; nothing changes
//   kHostFilesFailure    maxKeyFiles + maxDataFiles above 250, or above 15
//                        on a host below 3.00; the library stays
//                        uninitialised
std::int16_t InitTARNIX(std::int16_t maxKeyFiles, std::int16_t maxDataFiles);

// Sets `version` to the library's version, major * 100 + minor (500 for
// 5.00). Needs no InitTARNIX.
// Statuses: kOk.
std::int16_t LibraryVersion(std::int16_t& version);

// --- Creating and opening files --------------------------------------------

// Creates an empty data file for records of `recordlength` bytes (3 to
// 2,048) and closes it again; the file uses no table and needs no
// InitTARNIX. A path beginning "X:" is on drive X; any other on the current
// drive. The drive needs room for the first record, in whole clusters. A
// create that fails part way (a write or the close) removes the file it made
// before the failure is reported; that failure, like a path in a folder that
// does not exist, is fatal.
// Statuses:
//   kOk
//   kBadRecordLength  recordlength outside 3 to 2,048
//   kBadDrive         the path's drive does not exist
//   kDiskFull         not enough free space on the drive
//   kFileExists       the path names an existing file, directory or
//                     symbolic link (a dangling one too); it is left as it
//                     is
std::int16_t CreateDataFile(const std::string& pathname, std::int16_t recordlength);

// Creates an empty key file for keys of `keylength` bytes (1 to 64), as
// CreateDataFile does: 1,024 bytes, the header and node 1. The drive needs
// 512-byte sectors or larger and room for two clusters.
// Statuses:
//   kOk
//   kBadKeyLength  keylength outside 1 to 64
//   kBadDrive      the path's drive does not exist, or its sectors are
//                  smaller than 512 bytes
//   kDiskFull      not enough free space on the drive
//   kFileExists    as CreateDataFile's
std::int16_t CreateKeyFile(const std::string& pathname, std::int16_t keylength);

// Opens an existing data file under `dfileno`, shared with other programs,
// and reads its header. Opening never creates a file. A file still open
// under the number is closed first, as CloseDataFile closes it. The file
// has no current record.
// Statuses:
//   kOk
//   kNotInitialised  no InitTARNIX
//   kFileMissing     no such file, a dangling symbolic link included
//                    (tested before the number)
//   kBadFileNumber   dfileno out of range
//   kNotTarnixFile   not a data file of this library: a wrong signature or
//                    record length, or a file shorter than its 32-byte
//                    header or than the record slots its header has handed
//                    out (a file cut short, or a create that was stopped);
//                    the number is left free
std::int16_t OpenDataFile(const std::string& pathname, std::int16_t dfileno);

// Opens an existing key file under `kfileno`, as OpenDataFile does; its
// position is before the first key. Statuses as OpenDataFile's;
// kNotTarnixFile for a wrong signature, key length or entries per node, or a
// file shorter than 1,024 bytes or than the nodes its header counts (next
// node number times 512).
std::int16_t OpenKeyFile(const std::string& pathname, std::int16_t kfileno);

// --- Closing, flushing, statistics -----------------------------------------

// Writes the working fields of the file's header (its persistent fields are
// in the file already), closes the file and frees the number, which is free
// afterwards even when the close fails. The host drops the locks the
// program held on the file.
// Statuses: kOk, kBadFileNumber, kFileNotOpen.
std::int16_t CloseDataFile(std::int16_t dfileno);
std::int16_t CloseKeyFile(std::int16_t kfileno);

// Writes the working fields of the file's header, as a close does; the file
// stays open under the same number. With `dup` not 0 the host also commits
// the file: its bytes and its length reach the disk before the call returns
// (the durability point a program that must not lose a change makes after
// it, for every file it changed).
// Statuses:
//   kOk
//   kBadFileNumber, kFileNotOpen
//   kHostFilesFailure  the commit failed (the working fields were written)
std::int16_t FlushDataFile(std::int16_t dfileno, std::int16_t dup);
std::int16_t FlushKeyFile(std::int16_t kfileno, std::int16_t dup);

// A data file's record length, its number of live records and its host file
// number (1 to 255, the library's own numbering of open files). `bfileno` is
// written whenever the number is in range (0 when no file is open under
// it); the other outputs on kOk only.
// Statuses: kOk, kBadFileNumber, kFileNotOpen.
std::int16_t StatDataFile(std::int16_t dfileno, std::int16_t& reclength, std::int32_t& recs, std::int16_t& bfileno);

// A key file's key length, its number of keys and its host file number, as
// StatDataFile gives them.
// Statuses: kOk, kBadFileNumber, kFileNotOpen.
std::int16_t StatKeyFile(std::int16_t kfileno, std::int16_t& keylength, std::int32_t& keys, std::int16_t& bfileno);

// Closes every open file, key files first, each as its close call closes
// it, and returns the library to its uninitialised state; InitTARNIX may
// follow.
// Statuses: kOk, kNotInitialised.
std::int16_t ExitTARNIX();

// --- Host queries ------------------------------------------------------------
// These use no table and need no InitTARNIX.

// -1 when the path names an existing directory entry (a file, a directory,
// a dangling link), 0 when not.
std::int16_t FileExists(const std::string& pathname);

// The character code of the current drive's letter: 65 for A:.
std::int16_t CurrentDrive();

// The figures of a drive: `drive`'s first byte is its letter (either case),
// "@" or an empty string the current drive. Sets the four counts and
// `freebytes` (sectors per cluster * free clusters * bytes per sector, never
// negative); for a drive that does not exist sets `freebytes` to -1 and
// leaves the counts as they were.
void DiskFreeSpace(const std::string& drive, std::uint16_t& freeclusters, std::uint16_t& totalclusters,
                   std::uint16_t& bytespersector, std::uint16_t& sectorspercluster, std::int32_t& freebytes);

// The host's version, major * 100 + minor.
std::int16_t DosVersion();

// The number of files the system lets the process hold open.
std::int16_t SystemFileCount();

// --- Keyed record operations -------------------------------------------------
// The calls that take a key file and a data file check both numbers first
// (kBadFileNumber when either is out of range), then the key file
// (kFileNotOpen), then the data file (kFileNotOpen), then the key (kBadKey).
// Each data file has a current record; several key files may index one
// data file. A key's record number that names a record beyond the data
// file's end (its length as the host has it now, so that a record another
// program appended counts) is never read or written: the call gives
// kBadRecordNumber. A key with record number 0 (StoreKey can store one)
// names no record: a Get call that finds it answers kOk with no current
// record, Qrec left as on a miss (GetEqual) or as the buffers held it (the
// steps).

// Adds a record with `Qrec` (padded or cut to the record length) and
// indexes it under `Qkey`. The new record becomes current.
// Statuses:
//   kOk
//   kBadFileNumber, kFileNotOpen, kBadKey
//   kDuplicateKey   the key is already in the key file; no record is
//                   written and there is no current record
//   kDiskFull       no room on a drive, or the key file or data file is at
//                   the largest its format allows; nothing is written and
//                   there is no current record
//   kIndexTooDeep   the tree would need more than 11 levels
//   kBadRecordNumber  the data file's free chain names a record beyond its
//                   end; nothing is written and there is no current record
std::int16_t AddKeyRecord(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey, const std::string& Qrec);

// Indexes the data file's current record under `Qkey` as well: its way to
// a second key in another key file, after AddKeyRecord or a Get call.
// Statuses: as AddKeyRecord, and
//   kNoCurrentRecord  the data file has no current record; nothing added
std::int16_t AddKey(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey);

// Writes `Qrec` (padded or cut to the record length) over the data file's
// current record, which stays current. The record transfer counts for the
// key file named last (GetPosition).
// Statuses:
//   kOk
//   kBadFileNumber, kFileNotOpen
//   kNoCurrentRecord  the data file has no current record
//   kBadRecordNumber  the current record lies beyond the data file's end;
//                     nothing is written
std::int16_t UpdateRecord(std::int16_t dfile, const std::string& Qrec);

// Finds `Qkey` (a first byte of 255 allowed). On kOk the position is on the
// key, its record is current and `Qrec` holds it. Otherwise there is no
// current record, and `Qrec` comes back as the caller gave it, padded or
// cut to the record length. Qkey is never written; on a refusal of the
// numbers or the key neither is Qrec.
// Statuses:
//   kOk
//   kBadFileNumber, kFileNotOpen, kBadKey
//   kKeyNotFound   no such key: the position is where it would stand, so
//                  GetNext returns the first greater key
//   kEmptyKeyFile  the key file holds no key
//   kIndexTooDeep  the tree is deeper than 11 levels
//   kBadRecordNumber  the key's record lies beyond the data file's end: the
//                  position is on the key, Qrec as on kKeyNotFound
std::int16_t GetEqual(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey, std::string& Qrec);

// Steps to the next key: `Qkey` and `Qrec` get it and its record, which
// becomes current. Once the numbers are accepted, Qkey and Qrec are written
// whatever the status: after a failed step they hold what the argument
// buffers, shared by all calls, last held (after kEndOfFile, the last key
// and record returned).
// Statuses:
//   kOk
//   kBadFileNumber, kFileNotOpen
//   kEndOfFile     no key after the position; no current record
//   kEmptyKeyFile, kIndexTooDeep
//   kBadRecordNumber  the next key's record lies beyond the data file's end:
//                  the position is on that key, no current record, and
//                  Qkey and Qrec are as after a failed step
std::int16_t GetNext(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec);

// Steps to the previous key, as GetNext does. The step back from the
// smallest key reports kBeginningOfFile with Qkey all zero bytes; a further
// one, with no position, kBeginningOfFile again.
// Statuses:
//   kOk
//   kBadFileNumber, kFileNotOpen
//   kBeginningOfFile  no key before the position, or no position; no
//                     current record
//   kEmptyKeyFile, kIndexTooDeep
//   kBadRecordNumber  as for GetNext
std::int16_t GetPrev(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec);

// The smallest key and its record, as GetNext from a reset position.
// Statuses: kOk, kBadFileNumber, kFileNotOpen, kEmptyKeyFile, kIndexTooDeep,
// kBadRecordNumber.
std::int16_t GetFirst(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec);

// The greatest key and its record, as GetPrev from after the last key.
// Statuses: as GetFirst's.
std::int16_t GetLast(std::int16_t kfile, std::int16_t dfile, std::string& Qkey, std::string& Qrec);

// Reads record slot `drecno` of the data file straight from the file,
// whether a key points at it or not (a released slot as release left it);
// the current record, the position and GetPosition stay as they are. On kOk
// `Qrec` holds the slot's record-length bytes.
// Statuses:
//   kOk
//   kBadRecordNumber  drecno is 0 or negative (Qrec untouched, tested
//                     first), or beyond the file's last slot (Qrec empty)
//   kBadFileNumber    Qrec untouched
//   kFileNotOpen      Qrec empty
std::int16_t GetDirect(std::int16_t dfileno, std::int32_t drecno, std::string& Qrec);

// Sets `recno` to the number of the data record last read or written
// through key file number `kfileno` (0 when none since InitTARNIX), whether
// or not a file is open under it.
// Statuses: kOk, kBadFileNumber (recno untouched).
std::int16_t GetPosition(std::int16_t kfileno, std::int32_t& recno);

// Removes `Qkey` from the key file alone; the record it pointed at stays.
// Statuses:
//   kOk
//   kBadFileNumber, kFileNotOpen, kBadKey
//   kKeyNotFound, kEmptyKeyFile, kIndexTooDeep
std::int16_t DeleteKey(std::int16_t kfile, const std::string& Qkey);

// Removes `Qkey` and releases the record it pointed at, whose slot the
// next AddKeyRecord may take again; a key with record number 0 is removed
// and no record released. There is then no current record.
// Statuses: as DeleteKey's (kKeyNotFound leaves the data file unchanged), and
//   kBadRecordNumber  the key's record lies beyond the data file's end; the
//                     key stays and nothing is written
std::int16_t DeleteKeyRecord(std::int16_t kfile, std::int16_t dfile, const std::string& Qkey);

// --- Index-only operations ---------------------------------------------------
// A key file used alone: each key carries a record number of the caller's.
// Each call checks the number (kBadFileNumber, kFileNotOpen), then the key
// (kBadKey). The Retrieve calls set `Qurecno` to the record number found on
// kOk and to 0 on any status the search or step returns; a refusal leaves
// it untouched.

// Stores `Qkey` with the low 24 bits of `Qurecno` (16,777,216 is stored as
// 0).
// Statuses:
//   kOk
//   kBadFileNumber, kFileNotOpen, kBadKey
//   kDuplicateKey  the key is already in the file; nothing changes
//   kDiskFull      no room on the drive, or the key file is at the largest
//                  its format allows
//   kIndexTooDeep
std::int16_t StoreKey(std::int16_t kfile, const std::string& Qkey, std::int32_t Qurecno);

// Finds `Qkey` (a first byte of 255 allowed); Qkey is never written. The
// position is on the key, or on kKeyNotFound where it would stand.
// Statuses: kOk, kBadFileNumber, kFileNotOpen, kBadKey, kKeyNotFound,
// kEmptyKeyFile, kIndexTooDeep.
std::int16_t RetrieveEqual(std::int16_t kfile, const std::string& Qkey, std::int32_t& Qurecno);

// Steps to the next key: `Qkey` gets it. Once the number is accepted Qkey is
// written whatever the status, as GetNext writes it (after kEndOfFile, the
// last key returned).
// Statuses: kOk, kBadFileNumber, kFileNotOpen, kEndOfFile, kEmptyKeyFile,
// kIndexTooDeep.
std::int16_t RetrieveNext(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno);

// Steps to the previous key, as RetrieveNext does; from the smallest key
// it reports kBeginningOfFile with Qkey all zero bytes, as GetPrev does.
// Statuses: kOk, kBadFileNumber, kFileNotOpen, kBeginningOfFile,
// kEmptyKeyFile, kIndexTooDeep.
std::int16_t RetrievePrev(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno);

// The smallest key, as RetrieveNext from a reset position.
// Statuses: kOk, kBadFileNumber, kFileNotOpen, kEmptyKeyFile, kIndexTooDeep.
std::int16_t RetrieveFirst(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno);

// The greatest key, as RetrievePrev from after the last key.
// Statuses: as RetrieveFirst's.
std::int16_t RetrieveLast(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno);

// --- Sharing: header reload and byte-range locks -----------------------------
// Programs sharing files lock the same ranges: a data file's header (bytes
// 0 to 31), a whole key file, one record of a data file or all its records
// (from byte 32 on). A lock lasts until its unlock call or the file's
// close; nothing is retried, and the library keeps no record of the locks
// it holds. The usual order: lock, reload the header, change, unlock.

// Reads the file's header afresh from the disk into this program's table,
// as other programs sharing the file last wrote it. A data file then has no
// current record; a key file's position is reset and its nodes are read
// from the file again.
// Statuses: kOk, kBadFileNumber, kFileNotOpen.
std::int16_t LoadDataHeader(std::int16_t dfile);
std::int16_t LoadKeyHeader(std::int16_t kfile);

// Lock a data file's header, a whole key file, or record `recno` of a data
// file (recno 0: all its records).
// Statuses:
//   kOk
//   kBadFileNumber
//   kFileNotOpen      no file open under the number, or the host finds the
//                     file's handle invalid
//   kBadRecordNumber  recno negative, or a record whose bytes end past
//                     what 32-bit lock offsets reach, where its range would
//                     wrap onto the header's (LockRecord, UnlockRecord)
//   kLocked           another program holds the range
//   kLockError        any other failure of the host's lock service
//   kJournalFailed    (LockDataHeader, LockKeyFile, with a journal open) the
//                     checkpoint the journal's commits of the file called for
//                     failed; the range is not locked
std::int16_t LockDataHeader(std::int16_t dfile);
std::int16_t LockKeyFile(std::int16_t kfile);
std::int16_t LockRecord(std::int16_t dfile, std::int32_t recno);

// Release what the matching lock call locked. The changes made under the
// lock are in the file already (every changing call writes them);
// UnlockDataHeader and UnlockKeyFile write the header's working fields, as a
// flush does, while the range is still held, then release it. UnlockRecord
// writes no header.
// Statuses: as the lock calls'.
std::int16_t UnlockDataHeader(std::int16_t dfile);
std::int16_t UnlockKeyFile(std::int16_t kfile);
std::int16_t UnlockRecord(std::int16_t dfile, std::int32_t recno);

// --- Checking a key file's structure -----------------------------------------

// Checks a key file by path, with its header as the file holds it (every
// changing call keeps that current, so the file may be open in this
// program), using the checker of tarnix/tarnix_files.h: key order in and
// across nodes, entry counts within bounds, every node reachable exactly
// once, the sentinel, the key count, the free chain, and no node leaked,
// all against the file's length. Needs no InitTARNIX. Returns true only when the
// file has no problem at all (a leftover of a stopped call counts too);
// otherwise false with the first problem found in `problem`
// (files::Check lists them all and tells leftovers from damage).
bool CheckKeyFile(const std::string& pathname, std::string& problem);

// The same check for a key file open under `kfileno`, with the header as it
// stands in this program's file table rather than the one on disk (they
// differ only when another program has changed the file since this one
// loaded the header). False with a problem also when no file is open under
// the number.
bool CheckOpenKeyFile(std::int16_t kfileno, std::string& problem);

// --- Journal and transactions ------------------------------------------------
// A transaction makes the changes of several calls, over any of the
// library's files, reach those files together: all of them or none, after
// a kill of the program or a loss of power, and durable when
// CommitTransaction returns. It needs a journal, a file of its own that
// every program sharing the files names.
//
// Between BeginTransaction and its end every changing call (AddKeyRecord,
// AddKey, UpdateRecord, DeleteKeyRecord, StoreKey, DeleteKey) is part of
// the transaction: its writes are kept in memory, so this program's reads
// see them and no other program's do, and no byte of a file changes until
// the commit. At its first change of a file the transaction locks it as
// LockKeyFile or LockDataHeader does (reloading its header when another
// program changed the file since this one read it), waiting up to 5 seconds
// while another holds the lock, and keeps the lock to its end; the unlock
// calls leave it held. A call that cannot have its file's lock answers
// kLocked and changes nothing; the transaction goes on. The close calls
// refuse a file the transaction changed (kTransactionRunning) until it
// ends. ExitTARNIX rolls a running transaction back and closes the journal.
// A file open under two numbers shows the transaction's changes only
// through the number they were made through (a change through the other
// waits for the lock the first holds, then answers kLocked).
//
// Outside a transaction the changing calls work in place, as without a
// journal; the first change of a file this library has committed to since
// the journal's last checkpoint takes that checkpoint first (a failure of
// it is the call's kJournalFailed, with nothing changed), and so does
// LockKeyFile or LockDataHeader of a file the journal holds commits of
// since its checkpoint, of any program (a failure: kJournalFailed, the
// range not locked), so that a replay of older images after a power loss
// cannot undo a change made in place.
//
// Memory. A transaction keeps its changes in 512-byte blocks and what it
// keeps of each file it changed; this memory is taken as a transaction
// first needs it and kept for the next, the one exception to the rule
// that no call allocates.

// Opens the journal (creating it when missing) and first brings every
// committed transaction that it holds and the files may lack into those
// files. Needs InitTARNIX.
// Statuses:
//   kOk
//   kNotInitialised
//   kJournalOpen         a journal is open already
//   kJournalDamaged      the file is not a journal, or is damaged or cut
//                        short: refused, nothing applied
//   kJournalUnavailable  the journal cannot be opened or created, or its
//                        path made absolute is longer than 383 bytes (the
//                        files name their journal in room of that size)
std::int16_t OpenJournal(const std::string& pathname);

// Closes the journal, first taking its checkpoint (every file it names
// brought to the disk).
// Statuses: kOk, kNoJournal, kTransactionRunning.
std::int16_t CloseJournal();

// Begins a transaction.
// Statuses: kOk, kNoJournal, kTransactionRunning (one is running already:
// transactions do not nest).
std::int16_t BeginTransaction();

// Writes the transaction's changes to the journal (one write and one
// sync), then into their files, and ends it, releasing its locks. The files
// themselves reach the disk at the journal's checkpoints.
// Statuses:
//   kOk
//   kNoTransaction  none is running
//   kJournalFailed  the journal's write or sync failed, or a fatal
//                   handler's exception left one of the transaction's
//                   calls part way: the transaction is rolled back, no file
//                   changed
std::int16_t CommitTransaction();

// Ends the transaction with no file changed: each file's header, buffer
// and position in this program's table are as before the transaction's
// first change of it, and its locks are released.
// Statuses: kOk, kNoTransaction.
std::int16_t RollbackTransaction();

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_TARNIX_H
