// SPDX-License-Identifier: MIT
// The engine as one object: its working state (engine/state.h), the leaf
// step's proof (engine/leaf_step.h) and the Storage it reaches its files
// through, with the operations as its members. The members are defined
// where their subject is: the storage layer in engine/buffer.cc, the search
// and steps in engine/search.cc, insertion in engine/insert.cc, deletion in
// engine/remove.cc, the steps made in place in engine/node_step.cc and
// engine/leaf_step.h, the dispatch in engine/dispatch.cc.
#ifndef TARNIX_ENGINE_CORE_H
#define TARNIX_ENGINE_CORE_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/codec.h"
#include "engine/engine.h"
#include "engine/key_format.h"
#include "engine/state.h"
#include "engine/transfer.h"

namespace tarnix::engine {

// Bytes 0 to 15 of a descriptor (everything before the slot) that passed
// the step's descriptor checks together with a gap flag of 0. The checks
// read nothing else (not the slot, which the steps move), so while a
// descriptor's bytes 0 to 15 equal these and its gap flag is 0 they would
// pass again: a scan's next step compares two words instead of checking the
// fields one by one. Which descriptor they came from does not matter. They
// start as a descriptor that passes the checks (key length 1, 84 entries per
// node, a position in node 2, the buffered node; next node 3; two keys).
struct LeafStepProof {
  std::array<std::uint64_t, 2> head = std::bit_cast<std::array<std::uint64_t, 2>>(
      std::array<std::uint8_t, 16>{0x2A, 1, 0, 2, 0, 0, 0, 0, 3, 0, 1, 84, 2, 0, 2, 0});
};

class Engine {
 public:
  explicit Engine(Storage& storage) : storage_(storage) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Runs one request and returns its status (engine/status.h).
  std::int16_t Run(const EngineRequest& request);
  // The record number that the last kOpRetrieve* request found, zero-extended.
  std::int32_t RecordNo() const { return work_.request.recordNo; }
  // The status of the last request.
  std::int16_t Status() const { return work_.status; }

  // The steps of kOpRetrieveNext made in place (engine/leaf_step.h).
  bool LeafStepAllowed(const std::uint8_t* h);
  template <int KL>
  const std::uint8_t* StepWithinLeaf(std::uint8_t* h, const std::uint8_t* n, std::uint8_t* keyArg,
                                     std::int32_t& recno);
  // A step of kOpRetrieveNext out of the buffered node, down into the subtree
  // after the entry or up to the separator after the node, made in place on
  // the descriptor's bytes (engine/node_step.cc). Returns true when the request
  // was such a step, with Status() kOk (the key argument and the request's
  // record number set, as by the step inside a leaf) or kEndOfFile, and the
  // descriptor and node buffer exactly as the general step leaves them.
  // Anything it cannot take (a position it does not start from, a tree too
  // deep, a node that fails its checks) returns false and is the general
  // step's, from the descriptor as it was but for its buffered node, which is
  // the one in the buffer or none.
  bool StepAcrossNodes(const EngineRequest& request);

 private:
  class StoreBack;

  // --- engine/leaf_step.h
  bool MatchesLeafProof(const std::uint8_t* h) const;
  void KeepLeafProof(const std::uint8_t* h);

  // --- the node in memory (engine/node.h), for the key file of the request
  int KeyLen() const { return work_.key.keyLength; }
  int EntryLen() const { return EntrySize(work_.key.keyLength); }
  std::uint8_t* NodeBuf() const { return work_.request.nodeBuffer; }
  std::size_t EntryAt(int i) const { return EntryOffset(work_.key.keyLength, i); }
  std::size_t ChildAt(int i) const { return ChildOffset(work_.key.keyLength, i); }
  std::uint16_t Child(const std::uint8_t* node, int i) const { return Get16(node + ChildAt(i)); }
  void SetChild(std::uint8_t* node, int i, std::uint16_t c) const { Put16(node + ChildAt(i), c); }
  const std::uint8_t* KeyOf(const std::uint8_t* node, int i) const { return node + EntryAt(i); }
  std::uint32_t RecordOf(const std::uint8_t* node, int i) const { return Get24(node + EntryAt(i) + KeyLen()); }
  const std::uint8_t* ArgKey() const { return work_.request.keyArg; }
  inline int CompareKeys(const std::uint8_t* a, const std::uint8_t* b) const;

  // --- the storage layer (engine/buffer.cc, which gives the order of writes)
  void CheckKeyHeader();
  void CheckNodeNumber(std::uint16_t n);
  void LoadNode(std::uint16_t n);
  void Fetch(std::uint16_t n);
  // Makes n the current node, reading it into the node buffer unless the
  // buffer already holds it. Whatever the file contains, n must be a node of
  // the file and its entry count 1 to maxKeys; a node that cannot be valid is
  // reported as damage (fatal) before any of its bytes are used.
  void FetchNode(std::uint16_t n);
  // FetchNode for a node reached through a child pointer of `holder`, or for
  // the root (holder 0: the header): a pointer past the file's end is
  // reported as damage of the node that holds it.
  void FetchChild(std::uint16_t holder, std::uint16_t c);
  // Stores the node buffer as the current node (write-through).
  void StoreNode();
  // A fresh, zero-filled node in the node buffer, made the current node: the
  // node released last, else the one at the file's end. A node from the free
  // chain is recorded as taken in the header at once; one from the end is
  // counted (nextNode) in the working header only, and the caller writes it
  // before the next header write. Not yet written.
  void TakeNode();
  // Puts the current node (in the node buffer), which nothing refers to any
  // longer, at the front of the free chain: its link is written, and the
  // caller then writes the header that names it as the head.
  void ReleaseNode();
  // Writes the persistent fields of the working key header, or of the
  // working data header, to the file.
  void StoreKeyHeader();
  void StoreDataHeader();
  // Whether record r lies wholly within the data file as the host has it now.
  bool RecordWithinFile(std::uint32_t r);
  // Op 4's new record: takes one (the record released last, else the next one
  // at the file's end), writes the record argument into it, counts it in the
  // data header and makes it the current record. False, with status 224 and
  // nothing written, when the released record lies beyond the file's end.
  bool StoreNewRecord();
  // Releases the current record to the front of the free-record chain.
  void ReleaseRecord();
  // Reads c bytes of record r into dest (false, nothing read, when they lie
  // beyond the data file's end) / writes c bytes from src to record r,
  // passing through the record buffer.
  bool ReadRecordInto(std::uint32_t r, std::uint16_t c, std::uint8_t* dest);
  void WriteRecordFrom(std::uint32_t r, std::uint16_t c, const std::uint8_t* src);
  // The record length of the data file, bounded by the record buffer.
  std::uint16_t RecordLength() const;
  // True when the drive has room: baseClusters, plus byteCount rounded up to
  // whole clusters. Sets kDiskFull and returns false otherwise, and also when
  // the drive's figures cannot be had.
  bool CheckDiskSpace(std::int16_t drive, std::uint32_t baseClusters, std::uint32_t byteCount);
  // The two-byte link at the front of node n, which must be on the free
  // chain; leaves n in the node buffer.
  std::uint16_t FreeNodeLink(std::uint16_t n);

  // --- search and steps (engine/search.cc)
  void BoundSlot(bool mayLieAfterLast);
  void CopyFoundKey();
  bool IsRetrieveOp() const;
  void Finish();
  bool RefuseEmpty();
  // Scans the node in the node buffer for the operation's key. Returns true
  // when found (position on entry currentSlot, gapFlag 0); otherwise the
  // position is the gap before currentSlot (gapFlag 1).
  bool ScanNode();
  // Stacks (currentNode, currentSlot, gap) on the path. Sets kIndexTooDeep and
  // returns false when the path already holds ten ancestors.
  bool PushPath();
  // Unstacks the last ancestor into the position. Returns false, changing
  // nothing, when the path is empty.
  bool PopPath();
  // Searches from the root for the operation's key: kOk on the entry,
  // kKeyNotFound in the gap where the key would stand, or kIndexTooDeep.
  void SearchFromRoot();
  // The steps of SearchFromRoot's descent from node n (reached from holder)
  // that can be made on the nodes' bytes in place: the nodes passed pushed
  // on the path, holder and n moved to the node the descent goes on from,
  // and that node read into the buffer when it can be, the buffer and its
  // tag left as a descent reading every node would leave them before it
  // reads n. PassedInPlace makes one step, in the key file's bytes at
  // `file`, of which the first `length` may be looked at: false when it
  // cannot be made so.
  void DescendInPlace(std::uint16_t& holder, std::uint16_t& n);
  bool PassedInPlace(const std::uint8_t* file, std::uint64_t length, std::uint16_t& holder, std::uint16_t& n);
  // Whether the position is a gap between two entries of the leaf in the
  // node buffer, and the operation's key lies between those entries: then
  // the gap is where a search from the root would end for that key.
  bool KeyInGapOfLeaf();
  // Moves the position to the next entry in key order (kOk), or leaves it
  // after the last entry with kEndOfFile; kIndexTooDeep when the path
  // overflows.
  // The key file must hold more than the sentinel.
  void StepForward();
  // Moves the position to the previous entry in key order (kOk), or resets it
  // with kBeginningOfFile; kIndexTooDeep when the path overflows.
  void StepBackward();
  // Hands over the entry the position is on: its record becomes the current
  // record; the kOpRetrieve* operations return its number, the kOpFind* ones
  // read the record.
  void DeliverFound();
  // True when the key file holds only the sentinel entry.
  bool KeyFileEmpty();
  bool TreeEmpty();

  // --- the operations Run dispatches to; each sets work_.status
  void ClearPosition();         // kOpClearPosition
  void FindEqual();             // kOpFindEqual, kOpRetrieveEqual
  void FindNext();              // kOpFindNext, kOpRetrieveNext
  void FindPrev();              // kOpFindPrev, kOpRetrievePrev
  void InsertKey();             // kOpAddKeyRecord, kOpAddKey, kOpStoreKey
  void RewriteCurrentRecord();  // kOpUpdateRecord
  void RemoveKeyOp();           // kOpDeleteKeyRecord, kOpDeleteKey

  // --- insertion (engine/insert.cc)
  bool UsesDataFile() const;
  bool RoomOnDisk();
  bool RecordWithinLimits();
  bool NodesWithinLimits();
  bool InsertEntry();

  // --- deletion (engine/remove.cc)
  void RemoveEntry(int s, std::uint16_t keep);
  bool PairFits(std::uint16_t parent, std::uint16_t left, std::uint16_t right);
  bool MergeWithSibling();
  void ReleaseMergedRight();
  bool Repair();

  Storage& storage_;
  EngineState work_;
  LeafStepProof leafProof_;
  char damageText_[80] = {};   // the text of a damage report being made
};

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_CORE_H
