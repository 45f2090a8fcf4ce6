// SPDX-License-Identifier: MIT
// TARNIX files taken whole, for tools and tests: a key file's tree node by
// node and its entries in key order, a data file's records, the checker with
// its list of problems, the bulk build that writes a key file bottom-up from
// sorted entries, and the repairs that rebuild headers and free chains.
//
// None of these is a classic call: they allocate, they use none of the
// library's tables, they read files whole into memory (never changing them,
// and never answering from a file another program changed the length of
// while it was read) and they write only new files. Every byte is read and written through the
// same format code as the library's calls use.
#ifndef TARNIX_LIBRARY_TARNIX_FILES_H
#define TARNIX_LIBRARY_TARNIX_FILES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tarnix/limits.h>

namespace tarnix::files {

// The most nodes a key file can hold: node numbers 1 to 65,534 (the next
// node number must still fit in 16 bits).
inline constexpr std::uint32_t kMaxNodes = limits::kMaxNodes;

// ---------------------------------------------------------------------------
// Problems

// What a problem is. The first five kinds are the leftovers of a call that
// was stopped halfway (a killed program, or one a host failure ended):
// lookups by key still answer right, and a repair removes them. Every other
// kind is damage.
enum class ProblemKind : std::uint8_t {
  // Leftovers.
  kLeakedNode,            // neither in the tree nor free, or past the counted end
  kLeakedRecord,          // in use but referred to by no key, or past the counted end
  kEntryTwice,            // an entry that also stands where it belongs, outside
                          // the range its node has in the tree
  kKeyCountOffByOne,      // the header's key count, one away from the entries
  kRecordCountOffByOne,   // the header's record count, one away from the records
  // Damage of a key file.
  kHeader,                // a header field no file can have
  kFileLength,            // the file is shorter than its header says
  kStaleNextNode,         // a node in use at or past the header's next node
  kNodeBeyondEnd,         // the root or a child pointer past the end of the file
  kNodeReachedTwice,      // a node reached by two child pointers
  kTooDeep,               // a node deeper than the 11 levels a tree can have
  kEntryCount,            // an entry count of 0 or above the node's room
  kKeyOrder,              // a key out of order within or across nodes
  kKeyFirstByte,          // a stored key whose first byte is 0 or 255
  kSentinel,              // the smallest entry is not the all-zero entry of node 1
  kKeyCount,              // the header's key count, more than one away
  kFreeChainBeyondEnd,    // the free chain names a node past the end
  kFreeChainLoop,         // the free chain comes back to a node
  kFreeNodeInTree,        // a node both in the tree and on the free chain
  // Damage of a data file.
  kRecordCount,           // the header's record count, more than one away
  kFreeRecordBeyondEnd,   // the free chain names a record past the end
  kFreeRecordLoop,        // the free chain comes back to a record
  // A key file against its data file.
  kRecordNotInFile,       // a key's record number names no record of the file
  kRecordFree,            // a key's record is on the free chain
  kRecordKey,             // the record does not hold the key at the given place
};

// A short lower-case name of the kind, for machine-readable output
// ("leaked-node", "key-order", ...).
const char* KindName(ProblemKind kind);
// Whether the kind is a leftover of a stopped call rather than damage.
bool IsLeftover(ProblemKind kind);

struct Problem {
  ProblemKind kind;
  std::string file;     // the file the problem is in, as it was opened
  std::string message;  // one line, naming the node, entry or record
  std::uint32_t node = 0;    // the node concerned; 0 = none
  int entry = -1;            // the entry within `node`; -1 = none
  std::uint32_t record = 0;  // the record concerned; 0 = none
};

// Whether every problem of the list is a leftover.
bool OnlyLeftovers(const std::vector<Problem>& problems);

// ---------------------------------------------------------------------------
// Files taken whole

struct KeyHeaderFields {
  std::uint8_t signature = 0;
  std::uint16_t rootNode = 0;
  std::uint32_t keyCount = 0;  // entries, the file's own first entry included
  std::uint16_t freeNodeHead = 0;
  std::uint16_t nextNode = 0;
  std::uint8_t keyLength = 0;
  std::uint8_t maxKeys = 0;  // entries per node
};

struct DataHeaderFields {
  std::uint8_t signature = 0;
  std::uint16_t recordLength = 0;
  std::uint32_t recordCount = 0;
  std::uint32_t freeRecordHead = 0;
  std::uint32_t nextRecord = 0;
};

// A key file's bytes, read-only: mapped from a path or handed over.
class KeyFile {
 public:
  KeyFile();
  ~KeyFile();
  KeyFile(KeyFile&&) noexcept;
  KeyFile& operator=(KeyFile&&) noexcept;

  // Reads the file whole. False with a reason when it cannot be read, when
  // another program changed its length while it was read (see
  // changedWhileRead), or when it is not a key file (shorter than a header,
  // or its first byte is not '*').
  bool Open(const std::string& path, std::string& error);
  // Takes the bytes of a file (named `name` in problems) with the 62-byte
  // header `header` in place of the file's own (an open file's table slot).
  // False with a reason as for Open.
  bool Adopt(const std::string& name, std::vector<std::uint8_t> bytes, const std::uint8_t* header,
             std::string& error);

  const std::string& name() const;
  const KeyHeaderFields& header() const;
  std::uint64_t length() const;
  // The file's bytes, length() of them.
  const std::uint8_t* bytes() const;
  // Whole nodes the file's length holds, node 0 (the header) included, at
  // most 65,536.
  std::uint32_t nodesInFile() const;
  // The 512 bytes of node n, or nullptr when the file does not hold it.
  const std::uint8_t* node(std::uint32_t n) const;
  // After a failed Open: whether the file was cut short or grew while it
  // was read, so that no answer could be taken from it.
  bool changedWhileRead() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A data file's bytes, read-only.
class DataFile {
 public:
  DataFile();
  ~DataFile();
  DataFile(DataFile&&) noexcept;
  DataFile& operator=(DataFile&&) noexcept;

  // Reads the file whole. False with a reason when it cannot be read, when
  // another program changed its length while it was read, or when it is
  // not a data file (shorter than a header, or its first byte is not 'S').
  bool Open(const std::string& path, std::string& error);

  const std::string& name() const;
  const DataHeaderFields& header() const;
  std::uint64_t length() const;
  // Whole records the file's length holds, released ones included (0 when
  // the record length is impossible).
  std::uint32_t slots() const;
  // The bytes of record r (1 to slots()), or nullptr.
  const std::uint8_t* record(std::uint32_t r) const;
  // After a failed Open: as KeyFile's.
  bool changedWhileRead() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------
// Files in use

// While a program has a file open through the library (the classic open
// calls, and so the C++ layer), the file is marked in use: a shared lock on
// one byte far past every byte and lock range of the format, dropped when
// the program closes the file or ends. A job that rewrites a whole file in
// place holds the file alone first, so that it never rewrites a file that
// a program has open and may be changing.
class SoleUse {
 public:
  enum class Outcome {
    kHeld,        // held alone until this object is destroyed
    kInUse,       // another program has the file open (or holds it alone)
    kUnreadable,  // the file cannot be opened
  };

  SoleUse() = default;
  ~SoleUse();
  SoleUse(SoleUse&& other) noexcept;
  SoleUse& operator=(SoleUse&& other) noexcept;
  SoleUse(const SoleUse&) = delete;
  SoleUse& operator=(const SoleUse&) = delete;

  // Holds `path` alone. kUnreadable comes with the reason, naming the path,
  // in `error`. A file this program may only read cannot be held; it is
  // then only seen not to be in use, and counts as held.
  Outcome Take(const std::string& path, std::string& error);

 private:
  void Release();
  int handle_ = -1;
};

// ---------------------------------------------------------------------------
// The checker

// Every problem of a key file: header against the tree and the file's
// length, key order in and across nodes, entry counts, every node reached
// once, the sentinel, the first byte of every stored key, the free chain,
// and leaked nodes.
std::vector<Problem> Check(const KeyFile& key);
// Every problem of a data file: header against the file's length, the free
// chain in range and without loops, the record count.
std::vector<Problem> Check(const DataFile& data);

// Whether the file is shorter than its header says: a key file that does
// not hold every node below the header's next node, a data file every
// record below its next record. The reason, naming both lengths, in `why`.
// The checker names the same as a problem of kind kFileLength; what a cut
// file holds is not all the file held.
bool CutShort(const KeyFile& key, std::string& why);
bool CutShort(const DataFile& data, std::string& why);

// Where a record holds its key: `length` bytes at `offset`, compared as the
// library compares a caller's key (padded with spaces or cut to the key
// length).
struct KeyAt {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// The key files against their data file: every record number of every key
// file names a record in use, not on the free chain, and (with `keyAt`)
// holding the key; records in use that no key refers to are leaked. Only
// the key files' entries that stand where they belong are taken.
std::vector<Problem> CheckRecords(const std::vector<const KeyFile*>& keys, const DataFile& data,
                                  const KeyAt* keyAt);
// The same, each key file with its own place of the key: `keyAts[i]` (or
// nullptr, the key not looked for) for `keys[i]`, key files of different
// fields being over one data file.
std::vector<Problem> CheckRecords(const std::vector<const KeyFile*>& keys, const DataFile& data,
                                  const std::vector<const KeyAt*>& keyAts);

// ---------------------------------------------------------------------------
// Reading a tree

struct KeyFileSummary {
  std::uint32_t keys = 0;       // entries in the tree, the file's own first entry left out
  std::uint32_t nodes = 0;      // nodes in the tree
  std::uint32_t freeNodes = 0;  // nodes on the free chain (up to any fault in it)
  int levels = 0;               // the deepest leaf's level, the root being 1
  double fill = 0;              // entries over the entries the tree's nodes can hold
  double nodeNumbersUsed = 0;   // node numbers used (next node - 1) over 65,534
};
KeyFileSummary Summarize(const KeyFile& key);

struct DataFileSummary {
  std::uint32_t records = 0;      // in use: counted slots not on the free chain
  std::uint32_t slots = 0;        // whole records the file's length holds
  std::uint32_t freeRecords = 0;  // on the free chain (up to any fault in it)
};
DataFileSummary Summarize(const DataFile& data);

// The entries of the tree in key order, the file's own first entry left out
// and entries standing twice taken once.
using EntryVisitor = std::function<void(const std::uint8_t* key, std::uint32_t record)>;
void ForEachEntry(const KeyFile& key, const EntryVisitor& visit);

struct TreeNode {
  std::uint16_t number = 0;
  int level = 0;  // the root is 1
  int entries = 0;
  const std::uint8_t* firstKey = nullptr;
  const std::uint8_t* lastKey = nullptr;
  std::vector<std::uint16_t> children;  // the child nodes of the tree, left to right
};
// The nodes of the tree, each before its children, left to right.
void ForEachNode(const KeyFile& key, const std::function<void(const TreeNode&)>& visit);

// Whether record r is in use in the data file: counted, held by its length
// and not on the free chain (as far as the chain can be followed).
std::vector<bool> RecordsInUse(const DataFile& data);

// ---------------------------------------------------------------------------
// Building and repairing

// Entries of one key length: key bytes and a 24-bit record number each.
class EntryList {
 public:
  explicit EntryList(int keyLength);

  int keyLength() const { return keyLength_; }
  std::size_t size() const { return bytes_.size() / stride_; }
  void Reserve(std::size_t n) { bytes_.reserve(n * stride_); }

  // Adds an entry; `key` holds keyLength() bytes.
  void Add(const std::uint8_t* key, std::uint32_t record);
  const std::uint8_t* key(std::size_t i) const { return bytes_.data() + i * stride_; }
  std::uint32_t record(std::size_t i) const;

  // Puts the entries in key order; equal keys keep the order they were
  // added in.
  void Sort();
  // Keeps the first entry of every run of equal keys in a sorted list and
  // calls `dropped` for each other one (`kept` is the record that keeps the
  // key).
  void RemoveDuplicates(
      const std::function<void(const std::uint8_t* key, std::uint32_t kept, std::uint32_t dropped)>& dropped);

 private:
  int keyLength_;
  std::size_t stride_;
  std::vector<std::uint8_t> bytes_;
};

// Writes a new key file at `path` (which must not exist) holding the file's
// own first entry and `entries`, which are in key order, unique, and none of
// which begins with 0 or 255. Built bottom-up: the nodes of each level hold
// as many entries as the level's node count allows, shared out evenly.
// False with a reason when the entries need more than 65,534 nodes or the
// file cannot be written.
bool BuildKeyFile(const std::string& path, const EntryList& entries, std::string& error);
// The same build into memory: the bytes of the file BuildKeyFile writes.
bool BuildKeyBytes(const EntryList& entries, std::vector<std::uint8_t>& out, std::string& error);

// The bytes of a new data file of the record length whose records 1 to n
// are `records` (n of them, each recordLength bytes); a record whose
// `inUse` is false goes on the free chain. The chain is linked so that the
// lowest free record is taken first.
std::vector<std::uint8_t> BuildDataFile(int recordLength, const std::vector<std::uint8_t>& records,
                                        const std::vector<bool>& inUse);

// Creates `path`, which must not exist, holding `bytes`, and makes it
// durable. False with the reason in `error`.
bool WriteNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);
// Replaces the file at `path` by `bytes`: copies the file to `path`.bak
// (which must not exist), writes the bytes to a new file beside it and
// renames that into place only once it is whole and durable. False with
// the reason in `error`; the file is then as it was.
bool ReplaceKeepingBackup(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);

// What a repair or salvage did, one line each, for the user.
struct RepairReport {
  std::vector<std::string> lines;
  std::uint32_t kept = 0;     // entries or records in use afterwards
  std::uint32_t dropped = 0;  // entries that could not be kept, or were not asked to be
  std::uint32_t outside = 0;  // of a salvage: entries found only in nodes outside the tree
};

// The repaired bytes of a key file whose tree is sound: the header's root,
// key count and next node number taken from the tree, entries standing twice
// taken out, and every node not in the tree put on the free chain; every
// entry of the tree is kept. The tree must account for every node that is
// not free: a node outside it holds only copies of its entries, or is a
// released node whose chain the header lost. When the header's root gives
// no such tree, a node that no node points to and whose tree does is taken
// as the root, and a line of the report says so. False (with the reason in
// `error`, nothing made) when no root gives one: the tree is damaged, or a
// node outside it holds entries it lacks.
bool RepairKeyBytes(const KeyFile& key, std::vector<std::uint8_t>& out, RepairReport& report,
                    std::string& error);
// The entries a salvage keeps: every entry the tree reaches from the
// header's root, the first of equal keys met in the walk kept. Entries of
// nodes on the free chain are never taken; entries found only in other
// nodes outside the tree (a part the damage cut off, or stale ones of a
// node released or taken without the header saying so) are counted in
// report.outside and kept only with `keepUnreferenced`, a key the tree
// holds keeping the tree's record. In key order.
EntryList SalvageEntries(const KeyFile& key, RepairReport& report, bool keepUnreferenced = false);
// The repaired bytes of a data file: the records in use are those named in
// `inUse` (1-based; index 0 unused), the header rebuilt from them and the
// file's length, every other slot on the free chain. False (with the
// reason in `error`) when the header's record length is impossible, so that
// no record can be told.
bool RepairDataBytes(const DataFile& data, const std::vector<bool>& inUse, std::vector<std::uint8_t>& out,
                     RepairReport& report, std::string& error);

// ---------------------------------------------------------------------------
// The journal of transactions
//
// Unlike the rest of this header, recovery changes files: it brings into
// them the commits a journal holds that they may lack.

struct JournalRecovery {
  int commitsApplied = 0;          // commits brought into their files
  std::vector<std::string> files;  // the files they went to
  std::string notes;               // files left alone (missing, or another file now), "" when none
};
enum class JournalOutcome {
  kDone,
  kRefused,      // damaged or cut short: nothing applied
  kNotAJournal,  // nothing applied
  kUnreadable,   // cannot be opened
  kFailed,       // a write or sync failed (what was done is done again next time)
};
// Brings the commits the journal at `path` holds into the files they may
// be missing from (after a restart of the machine every commit since the
// last checkpoint; otherwise what a killed program left), then takes a
// checkpoint. Anything but kDone comes with the reason, naming the journal.
JournalOutcome RecoverJournal(const std::string& path, JournalRecovery& out, std::string& error);

// The journal a file's side file (the file's path plus ".undo") names, and
// how many of that journal's commits the file may lack. `journal` is empty
// when none is named; `gone` when the journal named no longer exists
// (nothing can be brought in from it). False, with the reason, when the
// journal named cannot be read or is not a journal.
struct JournalOfFile {
  std::string journal;
  int unapplied = 0;
  bool gone = false;
};
bool JournalOf(const std::string& path, JournalOfFile& out, std::string& error);

}  // namespace tarnix::files

#endif  // TARNIX_LIBRARY_TARNIX_FILES_H
