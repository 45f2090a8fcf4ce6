// SPDX-License-Identifier: MIT
// The checker's public form: the problems of key files, of data files and
// of key files against their data file, and the summaries and walks the
// tools show.
#include <algorithm>
#include <cstring>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "tarnix/tarnix_files.h"
#include "library/files/tree_walk.h"

namespace tarnix::files {

namespace {

// A data file's records as its header and free chain give them.
struct RecordWalk {
  std::vector<Problem> problems;
  // Indexed by record number itself, so entry 0 stands for no record. Stays empty when the record
  // length is out of range.
  std::vector<bool> free;     // per record 0..slots
  std::uint32_t counted = 0;  // records the header counts and the length holds
  std::uint32_t freeCount = 0;
  // False only when the record length is out of range; the counts are then still zero and mean
  // nothing.
  bool shapeValid = false;
};

// The record length is tested first because the record offsets depend on it. The free chain is
// then followed from the header's head, marking each record it reaches, and the counts and the
// file's length are compared with what that gave. Later faults are still collected after an
// earlier one, except after a bad record length.
RecordWalk WalkRecords(const DataFile& data) {
  RecordWalk w;
  const DataHeaderFields& h = data.header();
  const std::string& name = data.name();
  if (!engine::RecordLengthValid(h.recordLength)) {
    w.problems.push_back(
        MakeProblem(ProblemKind::kHeader, name, 0, -1, 0, "header: record length %u out of range", h.recordLength));
    return w;
  }
  w.shapeValid = true;
  const std::uint32_t slots = data.slots();
  // The next record is one past the last counted one, so 11 means ten records. Zero is kept apart
  // because subtracting 1 would wrap to 4294967295.
  std::uint32_t header = h.nextRecord == 0 ? 0 : h.nextRecord - 1;
  if (h.nextRecord == 0) {
    w.problems.push_back(MakeProblem(ProblemKind::kHeader, name, 0, -1, 0, "header: next record 0"));
  } else if (std::string why; CutShort(data, why)) {
    w.problems.push_back(MakeProblem(ProblemKind::kFileLength, name, 0, -1, 0, "%s", why.c_str()));
  }
  // The smaller bound keeps reads inside both the file and the header's count: with 10 counted and
  // 7 present it is 7, and with 7 counted and 10 present it is also 7, records 8 to 10 being
  // reported below as leaked.
  w.counted = std::min(header, slots);
  w.free.assign(static_cast<std::size_t>(slots) + 1, false);
  // A free record's first three bytes name the next one, and 0 ends the chain. The range test has
  // to come before the lookup in w.free and the read of the record. Each pass marks a new record
  // or leaves the loop, so a damaged chain ends after at most w.counted steps.
  for (std::uint32_t r = h.freeRecordHead; r != 0;) {
    if (r > w.counted) {
      w.problems.push_back(MakeProblem(ProblemKind::kFreeRecordBeyondEnd, name, 0, -1, r,
                                       "the free chain names record %u beyond the end of the file", r));
      break;
    }
    if (w.free[r]) {
      w.problems.push_back(
          MakeProblem(ProblemKind::kFreeRecordLoop, name, 0, -1, r, "the free chain returns to record %u", r));
      break;
    }
    w.free[r] = true;
    ++w.freeCount;
    r = engine::Get24(data.record(r));
  }
  // Cannot wrap, as freeCount counts distinct records up to w.counted. With 10 counted and 3 free,
  // 7 are in use: a header count of 8 is off by one, which IsLeftover accepts, while a count of 5
  // is a plain record count fault.
  const std::uint32_t inUse = w.counted - w.freeCount;
  if (inUse != h.recordCount) {
    const std::uint32_t off = inUse > h.recordCount ? inUse - h.recordCount : h.recordCount - inUse;
    w.problems.push_back(MakeProblem(off == 1 ? ProblemKind::kRecordCountOffByOne : ProblemKind::kRecordCount, name, 0,
                                     -1, 0, "the file holds %u records in use, the header counts %u", inUse,
                                     h.recordCount));
  }
  // A next record of 0 is left out: its header fault is already noted, and every record in the
  // file would otherwise be called leaked.
  if (slots > header && h.nextRecord != 0) {
    if (slots == header + 1) {
      w.problems.push_back(MakeProblem(ProblemKind::kLeakedRecord, name, 0, -1, slots,
                                       "record %u lies past the counted end of the file", slots));
    } else {
      w.problems.push_back(MakeProblem(ProblemKind::kLeakedRecord, name, 0, -1, header + 1,
                                       "records %u to %u lie past the counted end of the file", header + 1, slots));
    }
  }
  // The offset where one more record would start, which is the end of the last whole one. Bytes
  // beyond it are reported only if the file holds every counted record; in a file cut short they
  // belong to a counted record, and the length fault covers them.
  const std::uint64_t whole = engine::RecordOffset(slots + 1, h.recordLength);
  if (data.length() > whole && h.nextRecord != 0 && header <= slots) {
    w.problems.push_back(MakeProblem(ProblemKind::kLeakedRecord, name, 0, -1, 0,
                                     "the file ends in %llu bytes past its last whole record",
                                     static_cast<unsigned long long>(data.length() - whole)));
  }
  return w;
}

// Whether an entry of a walk is the file's own first entry.
bool IsSentinel(std::uint16_t node, int slot, const std::uint8_t* entry, int keyLength) {
  // Place counts as well as content: an entry with the same bytes in another node or slot is
  // handled as an ordinary one.
  return node == 1 && slot == 0 && IsSentinelEntry(entry, keyLength);
}

}  // namespace

// The header takes the first node-sized block, so nodes 1 to nextNode - 1 end at nextNode *
// kNodeSize: a next node of 5 needs five blocks. On false, why is left untouched.
bool CutShort(const KeyFile& key, std::string& why) {
  const KeyHeaderFields& h = key.header();
  const std::uint64_t counted = static_cast<std::uint64_t>(h.nextNode) * engine::kNodeSize;
  if (h.nextNode < 2 || key.length() >= counted) return false;
  why = MakeProblem(ProblemKind::kFileLength, key.name(), 0, -1, 0,
                    "cut short: the file is %llu bytes long, but next node %u makes it %llu",
                    static_cast<unsigned long long>(key.length()), h.nextNode,
                    static_cast<unsigned long long>(counted))
            .message;
  return true;
}

// Compares whole records: a next record of 11 needs ten, so a file with nine and part of a tenth
// is cut short. A bad record length or a next record of 0 gives false, since no expected length
// follows from them.
bool CutShort(const DataFile& data, std::string& why) {
  const DataHeaderFields& h = data.header();
  if (!engine::RecordLengthValid(h.recordLength)) return false;
  if (h.nextRecord == 0 || h.nextRecord - 1 <= data.slots()) return false;
  why = MakeProblem(ProblemKind::kFileLength, data.name(), 0, -1, 0,
                    "cut short: the file is %llu bytes long, but next record %u makes it %llu",
                    static_cast<unsigned long long>(data.length()), h.nextRecord,
                    static_cast<unsigned long long>(engine::RecordOffset(h.nextRecord, h.recordLength)))
            .message;
  return true;
}

const char* KindName(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kLeakedNode: return "leaked-node";
    case ProblemKind::kLeakedRecord: return "leaked-record";
    case ProblemKind::kEntryTwice: return "entry-twice";
    case ProblemKind::kKeyCountOffByOne: return "key-count-off-by-one";
    case ProblemKind::kRecordCountOffByOne: return "record-count-off-by-one";
    case ProblemKind::kHeader: return "header";
    case ProblemKind::kFileLength: return "file-length";
    case ProblemKind::kStaleNextNode: return "stale-next-node";
    case ProblemKind::kNodeBeyondEnd: return "node-beyond-end";
    case ProblemKind::kNodeReachedTwice: return "node-reached-twice";
    case ProblemKind::kTooDeep: return "too-deep";
    case ProblemKind::kEntryCount: return "entry-count";
    case ProblemKind::kKeyOrder: return "key-order";
    case ProblemKind::kKeyFirstByte: return "key-first-byte";
    case ProblemKind::kSentinel: return "sentinel";
    case ProblemKind::kKeyCount: return "key-count";
    case ProblemKind::kFreeChainBeyondEnd: return "free-chain-beyond-end";
    case ProblemKind::kFreeChainLoop: return "free-chain-loop";
    case ProblemKind::kFreeNodeInTree: return "free-node-in-tree";
    case ProblemKind::kRecordCount: return "record-count";
    case ProblemKind::kFreeRecordBeyondEnd: return "free-record-beyond-end";
    case ProblemKind::kFreeRecordLoop: return "free-record-loop";
    case ProblemKind::kRecordNotInFile: return "record-not-in-file";
    case ProblemKind::kRecordFree: return "record-free";
    case ProblemKind::kRecordKey: return "record-key";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new kind lacks a name.
  return "unknown";
}

bool IsLeftover(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kLeakedNode:
    case ProblemKind::kLeakedRecord:
    case ProblemKind::kEntryTwice:
    case ProblemKind::kKeyCountOffByOne:
    case ProblemKind::kRecordCountOffByOne:
      return true;
    // A new kind counts as real damage until it is listed above.
    default:
      return false;
  }
}

// True for an empty list too, so a caller that must tell a faultless file from one with leftovers
// has to test for that itself.
bool OnlyLeftovers(const std::vector<Problem>& problems) {
  return std::all_of(problems.begin(), problems.end(), [](const Problem& p) { return IsLeftover(p.kind); });
}

std::vector<Problem> Check(const KeyFile& key) {
  TreeWalk walk(key);
  walk.Run();
  return std::move(walk.problems);
}

std::vector<Problem> Check(const DataFile& data) { return WalkRecords(data).problems; }

std::vector<Problem> CheckRecords(const std::vector<const KeyFile*>& keys, const DataFile& data,
                                  const KeyAt* keyAt) {
  return CheckRecords(keys, data, std::vector<const KeyAt*>(keys.size(), keyAt));
}

// Every key file's entries are checked against the records and mark those they refer to; the marks
// are shared, so a record is reported as unreferred only when none of the key files names it.
// Faults found by the data file's own walk, or by the tree walks, are not passed on: Check returns
// those.
std::vector<Problem> CheckRecords(const std::vector<const KeyFile*>& keys, const DataFile& data,
                                  const std::vector<const KeyAt*>& keyAts) {
  std::vector<Problem> problems;
  const RecordWalk records = WalkRecords(data);
  if (!records.shapeValid) return problems;  // Check(data) names the fault
  std::vector<bool> referred(records.free.size(), false);
  const std::size_t recordLength = data.header().recordLength;
  std::uint8_t expected[engine::kMaxKeyLength];
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const KeyFile* key = keys[i];
    // A key file without a matching element has its record numbers checked but not its keys.
    const KeyAt* keyAt = i < keyAts.size() ? keyAts[i] : nullptr;
    TreeWalk walk(*key);
    const int keyLength = key->header().keyLength;
    const std::string& name = key->name();
    walk.onEntry = [&](std::uint16_t node, int slot, const std::uint8_t* k, std::uint32_t r) {
      if (IsSentinel(node, slot, k, keyLength)) return;
      if (r == 0 || r > records.counted) {
        problems.push_back(MakeProblem(ProblemKind::kRecordNotInFile, name, node, slot, r,
                                       "node %u, entry %d: record %u is not a record of %s", node, slot, r,
                                       data.name().c_str()));
        return;
      }
      if (records.free[r]) {
        problems.push_back(MakeProblem(ProblemKind::kRecordFree, name, node, slot, r,
                                       "node %u, entry %d: record %u is on the free chain of %s", node, slot, r,
                                       data.name().c_str()));
        return;
      }
      // Marked before the keys are compared, so a record holding another key is not reported a
      // second time as unreferred.
      referred[r] = true;
      // An offset at or past the record's end skips the comparison, and keeps the subtraction
      // below from wrapping.
      if (keyAt == nullptr || keyAt->offset >= recordLength) return;
      const std::uint8_t* bytes = data.record(r) + keyAt->offset;
      const std::size_t available = std::min(keyAt->length, recordLength - keyAt->offset);
      const std::size_t n = std::min<std::size_t>(available, static_cast<std::size_t>(keyLength));
      // A key field shorter than the key is filled with spaces before comparing. With records of
      // 40 bytes, offset 30, length 20 and keys of 15, ten bytes are available and five spaces
      // follow.
      std::memset(expected, ' ', sizeof expected);
      std::memcpy(expected, bytes, n);
      if (std::memcmp(expected, k, static_cast<std::size_t>(keyLength)) != 0) {
        problems.push_back(MakeProblem(ProblemKind::kRecordKey, name, node, slot, r,
                                       "node %u, entry %d: record %u holds another key at offset %zu", node, slot, r,
                                       keyAt->offset));
      }
    };
    walk.Run();
  }
  // Neighbouring unreferred records become one problem, filed under the first: if 4, 5 and 6 are
  // unreferred, it reads "records 4 to 6" and the scan resumes at 7.
  for (std::uint32_t r = 1; r <= records.counted;) {
    if (records.free[r] || referred[r]) {
      ++r;
      continue;
    }
    std::uint32_t last = r;
    while (last + 1 <= records.counted && !records.free[last + 1] && !referred[last + 1]) ++last;
    if (last == r) {
      problems.push_back(MakeProblem(ProblemKind::kLeakedRecord, data.name(), 0, -1, r,
                                     "record %u is in use, but no key refers to it", r));
    } else {
      problems.push_back(MakeProblem(ProblemKind::kLeakedRecord, data.name(), 0, -1, r,
                                     "records %u to %u are in use, but no key refers to them", r, last));
    }
    r = last + 1;
  }
  return problems;
}

KeyFileSummary Summarize(const KeyFile& key) {
  TreeWalk walk(key);
  walk.Run();
  KeyFileSummary s;
  // The file's own first entry is not the caller's key, so it is taken off; an empty walk stays at
  // 0.
  s.keys = walk.entries > 0 ? walk.entries - 1 : 0;
  s.nodes = walk.nodes;
  s.freeNodes = walk.freeNodes;
  s.levels = walk.levels;
  // Fill counts the file's own first entry as well: 30 entries in 4 nodes of 10 give 0.75. With no
  // room the result is 0, not a division by zero.
  const double room = static_cast<double>(walk.nodes) * key.header().maxKeys;
  s.fill = room > 0 ? walk.entries / room : 0;
  // Taken from the header, not from the nodes the walk reached.
  const std::uint32_t used = key.header().nextNode > 0 ? key.header().nextNode - 1u : 0u;
  s.nodeNumbersUsed = static_cast<double>(used) / kMaxNodes;
  return s;
}

DataFileSummary Summarize(const DataFile& data) {
  const RecordWalk w = WalkRecords(data);
  // In use, whole records in the file, and free. The middle number can exceed the sum of the
  // others when the file is longer than its header counts.
  return {w.counted - w.freeCount, data.slots(), w.freeCount};
}

std::vector<bool> RecordsInUse(const DataFile& data) {
  RecordWalk w = WalkRecords(data);
  std::vector<bool> inUse(w.free.size(), false);
  // Indexed by record number, as BuildDataFile expects. Records past the counted end stay false,
  // and those a broken free chain did not reach show as in use. The result is empty when the
  // record length is out of range.
  for (std::uint32_t r = 1; r <= w.counted; ++r) inUse[r] = !w.free[r];
  return inUse;
}

// Problems met on the way are dropped here, as in ForEachNode; a caller that depends on a sound
// tree has to call Check as well.
void ForEachEntry(const KeyFile& key, const EntryVisitor& visit) {
  TreeWalk walk(key);
  const int keyLength = key.header().keyLength;
  walk.onEntry = [&](std::uint16_t node, int slot, const std::uint8_t* k, std::uint32_t r) {
    if (!IsSentinel(node, slot, k, keyLength)) visit(k, r);
  };
  walk.Run();
}

void ForEachNode(const KeyFile& key, const std::function<void(const TreeNode&)>& visit) {
  TreeWalk walk(key);
  walk.onNode = visit;
  walk.Run();
}

}  // namespace tarnix::files
