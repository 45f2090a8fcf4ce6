// SPDX-License-Identifier: MIT
// A running library as one object, Library: the two file tables indexed by
// the caller's file numbers, one slot per number, the buffers shared by
// every call, the one engine request block, the engine with its working
// state, the numbered host files, the failure reporting, and the host facts
// read at start-up. The classic calls work on the process's default
// library (DefaultLibrary); each tnx::Session that is not the default one
// has a Library of its own. Libraries share nothing but the host: two of
// them run at once in two threads, each used by one thread at a time.
//
// Before InitTARNIX, each table has the single slot for number 0, that
// number is free, and both maxima are 0. InitTARNIX sizes the tables for
// 0..MaxKeyFiles and 0..MaxDataFiles; ExitTARNIX returns them to that
// state. The tables are the library's only dynamic memory: no other call
// allocates, but for the journal's calls and a transaction's (the overlay
// of its changes and what it keeps of its files, made when first needed
// and kept for the next transaction: library/classic/transaction.h).
#ifndef TARNIX_LIBRARY_STATE_H
#define TARNIX_LIBRARY_STATE_H

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/key_copy.h"
#include "engine/key_format.h"
#include "host/change_counters.h"
#include "host/fatal.h"
#include "host/files.h"
#include "tarnix/status.h"

namespace tarnix {

using NodeBuffer = std::array<std::uint8_t, engine::kNodeSize>;
using RecordBuffer = std::array<std::uint8_t, engine::kMaxRecordLength>;
using KeyHeaderBytes = std::array<std::uint8_t, engine::kKeyHeaderSize>;
using DataHeaderBytes = std::array<std::uint8_t, engine::kDataHeaderSize>;

// Host version 3.00, the first with sharing modes and with room for more
// than the process's 20 built-in file handles.
inline constexpr std::int16_t kHostVersion3 = 300;

// Everything the library keeps for one key file number. All zero while the
// number is free, but for `position`, which GetPosition reports whether or
// not a file is open under the number.
struct KeyFileSlot {
  std::int16_t hostFile = 0;  // host file number (host/files.h); 0 = not open
  std::int16_t drive = 0;     // drive number, 1 = A:
  KeyHeaderBytes header{};     // the file's header (engine/key_format.h), as this program has it
  NodeBuffer nodeBuffer{};    // the node the header's bufferedNode names
  std::int32_t position = 0;  // record last read or written through this number

  // The file's change counter (host/change_counters.h), or ownCounter when
  // the shared one cannot be had, set at open; and its value when this
  // program last read the header (or made a change of its own with the
  // header it had): a read call trusts the header only while the two agree.
  host::ChangeCounter* counter = &ownCounter;
  std::uint64_t seen = 0;
  host::ChangeCounter ownCounter;
  std::uint64_t readBefore = 0;   // the counter as the read call in progress began
  // The header as the last search that found no key left it, and the
  // counter then (library/classic/request.h, NoteSearchGap). Before any,
  // a header of zeros, which no open file's is (it begins with its
  // signature).
  KeyHeaderBytes searchedHeader{};
  std::uint64_t searchedCount = 1;

  static constexpr std::size_t kPersistentHeaderSize = engine::kPersistentKeyHeaderSize;

  bool IsOpen() const { return hostFile != 0; }
  std::int16_t KeyLength() const { return header[engine::key_header::kKeyLength]; }
};

// Everything the library keeps for one data file number.
struct DataFileSlot {
  std::int16_t hostFile = 0;  // host file number; 0 = not open
  std::int16_t drive = 0;     // drive number, 1 = A:
  DataHeaderBytes header{};    // the file's header (engine/data_format.h), as this program has it
  RecordBuffer recordBuffer{};
  // How far the record buffer may hold other bytes than spaces: past it the
  // buffer is all spaces, so that a record read pads no further than this.
  std::size_t recordBufferInUse = engine::kMaxRecordLength;

  // The file's change counter (host/change_counters.h), or ownCounter when
  // the shared one cannot be had, set at open; and its value when this
  // program last read the header (or made a change of its own with the
  // header it had): a read call trusts the header only while the two agree.
  host::ChangeCounter* counter = &ownCounter;
  std::uint64_t seen = 0;
  host::ChangeCounter ownCounter;
  std::uint64_t readBefore = 0;   // the counter as the read call in progress began

  static constexpr std::size_t kPersistentHeaderSize = engine::kPersistentDataHeaderSize;

  bool IsOpen() const { return hostFile != 0; }
  std::int16_t RecordLength() const {
    return static_cast<std::int16_t>(engine::Get16(header.data() + engine::data_header::kRecordLength));
  }
};

// Thrown through the engine when a read call meets a node that cannot be
// valid while another program changes its file; the read call answers
// kChangedUnderneath.
struct ChangedUnderneath {};

// The journal and the running transaction, if any (library/classic/
// transaction.h).
struct Transactions;

class Library final : public engine::Storage {
 public:
  // The default library reports its failures through the process's
  // FailureReport (host::ProcessFailures, which SetFatalHandler sets);
  // any other through its own.
  enum class Reporting { kProcess, kOwn };
  explicit Library(Reporting reporting = Reporting::kOwn);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool libraryInitialised = false;
  std::int16_t maxKeyFiles = 0;   // highest valid key file number
  std::int16_t maxDataFiles = 0;  // highest valid data file number
  std::int16_t hostVersion = 0;   // major * 100 + minor, read by InitTARNIX

  // Buffers shared by all calls. The argument buffers start filled with
  // spaces, the padding of an empty argument.
  std::array<std::uint8_t, engine::kMaxKeyLength> keyArgBuffer;
  std::array<std::uint8_t, engine::kMaxRecordLength> recordArgBuffer;
  // How far the record argument may hold other bytes than spaces: past it
  // the buffer is all spaces, so that filling it pads no further than this.
  std::size_t recordArgInUse = 0;
  std::array<std::uint8_t, 64> pathBuffer;     // a path and its zero byte (FileExists)

  // The file numbers of the record-access call in progress.
  std::int16_t currentKeyFile = 0;
  std::int16_t currentDataFile = 0;

  // The one request block, shared by every call that runs the engine, and
  // the files its transfers reach (library/classic/transfer.cc): those the
  // request names, the ones numbered currentKeyFile and currentDataFile.
  engine::EngineRequest request;
  KeyFileSlot* transferKey = nullptr;
  DataFileSlot* transferData = nullptr;

  // The file tables: one slot per key file number 0..maxKeyFiles and one
  // per data file number 0..maxDataFiles.
  std::unique_ptr<KeyFileSlot[]> keyFiles;
  std::unique_ptr<DataFileSlot[]> dataFiles;

  // The bytes of a key file being created (CreateKeyFile).
  KeyHeaderBytes newHeader{};
  std::array<std::uint8_t, engine::kIdentBlockSize> newIdent{};
  NodeBuffer newNode{};

  // A fatal message being made (the transfers').
  char message[256] = {};

  // Whether a read call is in progress (library/classic/read_call.h): a
  // node that cannot be valid, met while its files (the request's) changed
  // underneath, is its status 207, not a report of damage.
  bool reading = false;

  // Whether a file was ever open under two numbers of this library at once
  // (the classic calls allow it): a change through one number then also
  // marks the other numbers' copies as standing for the file after it,
  // since they were this program's own to reload (library/classic/
  // request.h).
  bool twins = false;

  // Whether a changing call has to look at the transactions first: one is
  // running (its changes go to the overlay, its files are locked at their
  // first change), or a file of this library has commits the journal has
  // not yet checkpointed (library/classic/transaction.h). False without a
  // journal, so that the calls pay one test.
  bool changeHook = false;
  std::unique_ptr<Transactions> transactions;   // made when a journal is first opened
  // Commits made without a sync wait to be brought into their files (see
  // CallOnPending below); set and cleared under the transactions' mutex.
  std::atomic<bool> commitsWaiting{false};
  bool inCallOnPending = false;   // the calling thread holds that mutex for its call

 private:
  host::FailureReport ownFailures_;

 public:
  host::FailureReport& failures;   // the handler and the report being made
  host::FileTable files;           // the numbered host files
  engine::Engine engine;           // runs on this library as its Storage

  // --- the engine's Storage operations (engine/transfer.h), for the files
  // of the call in progress (library/classic/transfer.cc)
  void ReadNodeBlock(std::uint16_t n);
  const std::uint8_t* LookAtKeyFile(std::uint64_t& length);
  bool KeyFileLookDone();
  void WriteNodeBlock(std::uint16_t n);
  void NodeWanted(std::uint16_t n);
  bool ReadRecordBytes(std::uint32_t r, std::uint16_t c);
  void WriteRecordBytes(std::uint32_t r, std::uint16_t c);
  bool RecordInFile(std::uint32_t r);
  void WriteKeyHeader(const std::uint8_t* header);
  void WriteDataHeader(const std::uint8_t* header);
  bool DriveFreeSpace(std::int16_t drive, std::uint16_t& sectorsPerCluster, std::uint16_t& bytesPerSector,
                      std::uint16_t& freeClusters);
  [[noreturn]] void ReportDamagedNode(std::uint16_t node, const char* what);

 private:
  KeyFileSlot& CurrentKeyFileSlot();
  DataFileSlot& CurrentDataFileSlot();
  std::uint64_t RecordOffsetOf(const DataFileSlot& file, std::uint32_t r);
  void NotePosition(std::uint32_t r);
  void WriteLogged(int hostFile, std::uint64_t offset, const std::uint8_t* bytes, std::size_t n);
};

// The enlarged handle table of the process: one for the process, as the
// process has one table of handles, whichever library installs it.
std::array<std::uint8_t, 255>& ProcessHandleTable();

// The process's default library, on which the classic calls work.
extern Library defaultLibrary;
inline Library& DefaultLibrary() { return defaultLibrary; }

// What a call does first while commits made without a sync wait to be
// brought into their files (library/classic/transaction.h), at the cost of
// one load when none wait. kKeep: the call works beside them (a read, a
// change in a transaction, the transaction calls); it holds the library's
// mutex for its length, so that the thread that brings them in waits for
// it. kBringIn: the call works on the files otherwise (a change outside a
// transaction, a close, a lock, an open): they are brought in first.
enum class Waiting { kKeep, kBringIn };
class CallOnPending {
 public:
  CallOnPending(Library& lib, Waiting what) {
    if (lib.commitsWaiting.load(std::memory_order_acquire)) [[unlikely]] Enter(lib, what);
  }
  ~CallOnPending() {
    if (held_ != nullptr) [[unlikely]] Leave();
  }
  CallOnPending(const CallOnPending&) = delete;
  CallOnPending& operator=(const CallOnPending&) = delete;
  // Holds the mutex from now to the call's end (a commit about to leave
  // its blocks waiting); nothing when this call or one around it holds it.
  void Hold(Library& lib);

 private:
  __attribute__((noinline, cold)) void Enter(Library& lib, Waiting what);
  void Leave();
  Library* held_ = nullptr;
};

// Sizes the tables for numbers 0..maxKeys and 0..maxData, every number
// free, and sets the maxima to match. Used by InitTARNIX and, with (0, 0),
// by ExitTARNIX.
void SizeTables(Library& lib, std::int16_t maxKeys, std::int16_t maxData);

// The range test every call makes first: true when the number is in 0..max.
inline bool KeyNumberInRange(const Library& lib, std::int16_t kfileno) {
  return kfileno >= 0 && kfileno <= lib.maxKeyFiles;
}
inline bool DataNumberInRange(const Library& lib, std::int16_t dfileno) {
  return dfileno >= 0 && dfileno <= lib.maxDataFiles;
}

// The slot of a number in range; null for a number out of range.
inline KeyFileSlot* KeySlot(Library& lib, std::int16_t kfileno) {
  return KeyNumberInRange(lib, kfileno) ? &lib.keyFiles[kfileno] : nullptr;
}
inline DataFileSlot* DataSlot(Library& lib, std::int16_t dfileno) {
  return DataNumberInRange(lib, dfileno) ? &lib.dataFiles[dfileno] : nullptr;
}

// A lookup of the file open under a number: its slot and kOk, or no slot
// and kBadFileNumber (out of range) or kFileNotOpen (no file open).
template <typename Slot>
struct Found {
  Slot* slot;
  std::int16_t status;
};

template <typename Slot>
inline Found<Slot> IfOpen(Slot* slot) {
  if (slot == nullptr) return {nullptr, kBadFileNumber};
  if (!slot->IsOpen()) return {nullptr, kFileNotOpen};
  return {slot, kOk};
}

inline Found<KeyFileSlot> FindKeyFile(Library& lib, std::int16_t kfileno) { return IfOpen(KeySlot(lib, kfileno)); }
inline Found<DataFileSlot> FindDataFile(Library& lib, std::int16_t dfileno) {
  return IfOpen(DataSlot(lib, dfileno));
}

// Copies a caller's string into a buffer of `size` bytes: the first
// min(length, size) bytes, the rest filled with spaces.
void FillArgument(std::uint8_t* buffer, std::size_t size, const std::string& value);
// FillArgument for the record argument: the same bytes, with the padding
// written only over what an earlier record left (Library::recordArgInUse).
void FillRecordArgument(Library& lib, const std::string& value);

// Sets `out` to the n bytes at `buffer`: CopyBack's cases other than a key
// into a string of its length.
void AssignBack(std::string& out, const std::uint8_t* buffer, std::size_t n);

// Sets `out` to the first `length` bytes of a buffer of `size` bytes. A
// length outside 0..size (a damaged header) is held to the buffer. A scan
// hands back key after key of one length, so a key into a string already of
// that length is copied in place, inline.
inline void CopyBack(std::string& out, const std::uint8_t* buffer, std::size_t size, std::int16_t length) {
  std::size_t n = length < 0 ? 0 : static_cast<std::size_t>(length);
  if (n > size) n = size;
  if (out.size() == n && n <= engine::kMaxKeyLength) {
    engine::CopyKeyBytes(out.data(), buffer, n);
  } else {
    AssignBack(out, buffer, n);
  }
}

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_STATE_H
