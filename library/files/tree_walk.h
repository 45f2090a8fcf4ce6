// SPDX-License-Identifier: MIT
// The walk over a key file's tree that the checker, the summaries, the
// dumps and the repairs share. It descends from a root in key order, giving
// every node the range of keys its place in the tree allows, so that an
// entry outside that range is seen for what it is: a copy a stopped call
// left behind (when the same key with the same record stands where it
// belongs) or damage. It reads only what the file holds, never follows a
// pointer past the end, and stops at 11 levels.
#ifndef TARNIX_LIBRARY_TREE_WALK_H
#define TARNIX_LIBRARY_TREE_WALK_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tarnix/tarnix_files.h"

namespace tarnix::files {

// What the walk knows of each node of the file.
enum NodeMark : std::uint8_t { kUnseen = 0, kInTree = 1, kFree = 2 };

class TreeWalk {
 public:
  // An entry of the tree in key order, with its node and slot; entries
  // standing twice are not given (the copy that belongs is).
  using EntryHook = std::function<void(std::uint16_t node, int slot, const std::uint8_t* key,
                                       std::uint32_t record)>;
  using NodeHook = std::function<void(const TreeNode&)>;

  explicit TreeWalk(const KeyFile& key);

  // Walks from `root` (the header's when 0) and then the free chain, and
  // reports the file's problems. Hooks may be left empty.
  void Run(std::uint16_t root = 0);

  // Whether a lookup from the root of the last Run finds the key with this
  // record (an entry standing twice is found where it belongs).
  bool Holds(const std::uint8_t* key, std::uint32_t record) const;

  EntryHook onEntry;
  NodeHook onNode;

  std::vector<Problem> problems;
  std::vector<std::uint8_t> marks;  // a NodeMark per node of the file
  bool started = false;             // whether the root could be read
  std::uint32_t entries = 0;        // entries in the tree, the sentinel included
  std::uint32_t nodes = 0;          // nodes in the tree
  std::uint32_t freeNodes = 0;      // nodes on the free chain
  std::uint32_t twice = 0;          // entries standing twice
  std::uint32_t treeDamage = 0;     // problems of the tree itself (not header or free chain)
  int levels = 0;
  std::uint16_t highestInUse = 0;   // highest node in the tree or on the free chain
  std::uint16_t root = 0;

 private:
  void Visit(std::uint16_t n, const std::uint8_t* lo, const std::uint8_t* hi, int level,
             std::uint16_t parent, int childIndex);
  void ClassifyEntry(std::uint16_t n, int i, const std::uint8_t* entry, const std::uint8_t* lo,
                     const std::uint8_t* hi, const std::uint8_t* previous);
  bool StandsElsewhere(std::uint16_t n, const std::uint8_t* key, std::uint32_t record,
                       std::uint16_t& where, int& slot) const;
  // Searches for the key from the root as a lookup does: the entry found
  // (its node and slot), or nullptr.
  const std::uint8_t* Find(const std::uint8_t* key, std::uint16_t& where, int& slot) const;
  void FollowFreeChain();
  void ReportLeaks();
  void Add(ProblemKind kind, std::uint32_t node, int entry, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  int Compare(const std::uint8_t* a, const std::uint8_t* b) const;

  const KeyFile& key_;
  const KeyHeaderFields& h_;
  const int keyLength_;
  bool sentinelSeen_ = false;
};

// A problem of `file` whose message is `format` as printf formats it.
Problem MakeProblem(ProblemKind kind, const std::string& file, std::uint32_t node, int entry, std::uint32_t record,
                    const char* format, ...) __attribute__((format(printf, 6, 7)));

// Whether an entry (its key, then its record number) is the file's own
// first entry: an all-zero key with record 0.
bool IsSentinelEntry(const std::uint8_t* entry, int keyLength);

// Whether the problem kind belongs to the tree's own structure, which only
// a rebuild from the entries can mend.
bool IsTreeDamage(ProblemKind kind);

}  // namespace tarnix::files

#endif  // TARNIX_LIBRARY_TREE_WALK_H
