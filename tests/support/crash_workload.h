// SPDX-License-Identifier: MIT
// The workload of the crash tests and what it must leave behind. One data
// file, "D0" (80-byte records), is indexed by two key files of key length
// 64, "K0" (the record's own key, added with AddKeyRecord) and "K1" (a second
// key for the same record, added with AddKey). A fixed sequence of calls
// grows the files, shrinks them, grows them again and shrinks them again,
// with record updates and flushes in between, so that at seven entries a
// node every path of insertion and deletion runs: splits up to a new root,
// successors copied up, merges, the root drained back to node 1, and nodes
// and records reused from their free chains.
//
// A model follows the same calls: which items each key file holds, the
// record number and contents of each, and the record numbers the data file
// hands out (released records are reused last-released-first). After a
// program stopped inside a call, Observe reads what the files answer, and
// the tests compare it with the model before and after that call.
#ifndef TARNIX_TESTS_SUPPORT_CRASH_WORKLOAD_H
#define TARNIX_TESTS_SUPPORT_CRASH_WORKLOAD_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tarnix::testing {

inline constexpr int kCrashKeyLength = 64;
inline constexpr int kCrashRecordLength = 80;
inline constexpr int kCrashItems = 60;

// The key of item i in key file k (0 or 1), and a record of item i.
std::string CrashKey(int file, int item);
std::string CrashRecord(int item, int version);

enum class CallKind {
  kCreateKey,        // CreateKeyFile of K<item>
  kCreateData,       // CreateDataFile of D0
  kOpen,             // InitTARNIX and the three opens
  kAddKeyRecord,     // item's key and record into K0 and D0
  kAddKey,           // item's second key into K1, for the current record
  kFind,             // GetEqual of item in K0, making its record current
  kUpdate,           // UpdateRecord of the current record
  kDeleteKey,        // item's second key out of K1
  kDeleteKeyRecord,  // item's key out of K0, its record released
  kFlush,            // FlushKeyFile with commit, FlushDataFile without
  kClose,            // the three closes and ExitTARNIX
};

struct CrashCall {
  CallKind kind;
  int item = 0;
  int version = 0;
};

// Runs one call in a directory's files ("K0", "K1", "D0" in the current
// directory); returns its status (the first that is not 0, of a kind that
// makes several calls), which the crash tests need not check.
std::int16_t RunCrashCall(const CrashCall& call);

// What the files hold, item by item.
struct ItemState {
  std::optional<std::uint32_t> key0;  // record number of item's key in K0
  std::optional<std::uint32_t> key1;  // record number of item's key in K1
  std::string record;                 // contents of key0's record
  bool operator==(const ItemState&) const = default;
};

class CrashModel {
 public:
  void Apply(const CrashCall& call);
  const std::vector<ItemState>& items() const { return items_; }
  std::vector<ItemState>& items() { return items_; }
  bool Holds(int item) const { return items_[static_cast<std::size_t>(item)].key0.has_value(); }
  int Held() const;

 private:
  std::vector<ItemState> items_ = std::vector<ItemState>(kCrashItems);
  std::vector<std::uint32_t> freeRecords_;  // last released at the back
  std::uint32_t nextRecord_ = 1;
  std::uint32_t current_ = 0;
};

// One change toward `target` records held in `model`, drawn at random: an
// item's record with both its keys added, or removed; then, with
// `rewrite`, a held record found and rewritten. Each call goes to `add`,
// which is to apply it to `model`.
void ChangeToward(int target, const CrashModel& model, std::mt19937& rng, int& version, bool rewrite,
                  const std::function<void(const CrashCall&)>& add);

// The fixed sequence: creates and opens, the four phases, and the closes.
std::vector<CrashCall> CrashWorkload();
// How many calls of the sequence create and open the files.
inline constexpr int kCrashSetupCalls = 4;

// The model after the first `calls` calls of `workload`.
CrashModel ModelAfter(const std::vector<CrashCall>& workload, std::size_t calls);

// What key files 0 and 1 and data file 0, open in the library, answer for
// every item: found or not, with record number and record contents.
std::vector<ItemState> Observe();

// Describes the items where two states differ, for a failure message.
std::string Differences(const std::vector<ItemState>& seen, const std::vector<ItemState>& wanted);

// Opens "K0", "K1" and "D0" in `dir` through the library and closes them:
// opening rolls back the call a stopped program left in flight.
void RecoverCrashFiles(const std::string& dir);

// The checker's problems with "K0", "K1" and "D0" in `dir`, each key file
// alone, the data file alone, and the key files against the data file (K1
// too when `secondIndexesData`, not when it is an index of numbers of its
// own); one line each, "kind: file: message", in `lines`. Returns whether
// any problem is damage rather than the leftover of a stopped call, and
// sets `twice` when an entry stands twice.
bool CheckCrashFiles(const std::string& dir, bool secondIndexesData, std::vector<std::string>& lines, bool& twice);

// Further changes on files open in the library, with a model of what they
// hold (record numbers left out): adds and deletes of random items other
// than `skip`, whose state is unknown.
void MoreChanges(std::vector<ItemState>& state, int skip, std::mt19937& rng, int changes);

}  // namespace tarnix::testing

#endif  // TARNIX_TESTS_SUPPORT_CRASH_WORKLOAD_H
