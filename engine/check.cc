/*
 * Walks a key file's tree in key order, then its free chain, and stops at the first thing that
 * does not fit. CheckKeyTree builds one TreeCheck per call, and Run tests the header, the tree,
 * the free chain and finally the nodes neither of them reached. The order matters: the header
 * tests make the node offsets and the mark table usable, and the chain test compares against the
 * marks the tree walk left. Nodes are read through the caller's function, and a failure passes
 * straight up as false with its text in problem.
 */
#include "engine/check.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/codec.h"

namespace tarnix::engine {

namespace {

// The tree may have at most 11 levels: ten ancestors on the path and the
// node of the position.
constexpr int kMaxLevels = static_cast<int>(kPathElements) + 1;

enum Mark : std::uint8_t { kUnseen = 0, kInTree = 1, kFree = 2 };

class TreeCheck {
 public:
  // marks_ has one element per node number, with element 0 unused, so a number below nextNode can
  // index it directly. The header is held by reference and must outlive the check.
  TreeCheck(const KeyHeader& h, NodeReader read, void* context)
      : h_(h), read_(read), context_(context), marks_(h.nextNode, kUnseen) {}

  // Meant for one run per object, since the marks and the entry count are not reset.
  bool Run(std::int64_t fileLength) {
    if (h_.signature != kKeySignature) return Fail("header: signature is not '*'");
    if (h_.keyLength < 1 || h_.keyLength > kMaxLengthOfKey) {
      return Fail("header: key length %d out of range", h_.keyLength);
    }
    if (h_.maxKeys != MaxKeysFor(h_.keyLength)) {
      return Fail("header: %d entries per node, not %d", h_.maxKeys, MaxKeysFor(h_.keyLength));
    }
    if (h_.nextNode < 2) return Fail("header: next node %u", h_.nextNode);
    // Number 0 also takes up a block, at the front. With nextNode 5 the nodes are 1 to 4 and the
    // file must be 5 * 512 = 2560 bytes.
    const std::int64_t expectedLength = static_cast<std::int64_t>(h_.nextNode) * kNodeSize;
    if (fileLength != expectedLength) {
      return Fail("file is %lld bytes long, but next node %u makes it %lld",
                  static_cast<long long>(fileLength), h_.nextNode, static_cast<long long>(expectedLength));
    }
    if (h_.rootNode == 0 || h_.rootNode >= h_.nextNode) {
      return Fail("header: root node %u beyond the end of the file", h_.rootNode);
    }
    if (!Visit(h_.rootNode, 1)) return false;
    if (marks_[1] != kInTree) return Fail("node 1 is not in the tree");
    if (entries_ != h_.keyCount) {
      return Fail("the tree holds %u entries, the header counts %u", entries_, h_.keyCount);
    }
    if (!CheckFreeChain()) return false;
    for (std::uint32_t n = 1; n < h_.nextNode; ++n) {
      if (marks_[n] == kUnseen) return Fail("node %u is neither in the tree nor free", n);
    }
    return true;
  }

  std::string problem;

 private:
  static constexpr int kMaxLengthOfKey = static_cast<int>(kMaxKeyLength);

  // The attribute counts the hidden this as argument 1, so the format is 2 and its values start at
  // 3. Text beyond 199 characters is cut off.
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    problem = text;
    return false;
  }

  std::uint16_t ChildOf(const std::uint8_t* node, int i) const {
    return Get16(node + ChildOffset(h_.keyLength, i));
  }

  // In-order walk: every key must be greater than the one before it.
  bool Visit(std::uint16_t n, int level) {
    if (level > kMaxLevels) return Fail("node %u lies deeper than %d levels", n, kMaxLevels);
    if (n >= h_.nextNode) return Fail("a child pointer names node %u beyond the end of the file", n);
    // Also stops a loop in the child pointers, which would otherwise be followed until the level
    // limit.
    if (marks_[n] != kUnseen) return Fail("node %u is reached twice", n);
    marks_[n] = kInTree;
    // Each level has its own buffer, because the parent's remaining entries are still needed after
    // a child has been visited.
    std::uint8_t* node = levels_[level - 1].data();
    read_(context_, n, node);
    const int count = node[0];
    if (count < 1 || count > h_.maxKeys) return Fail("node %u: entry count %d out of range", n, count);
    // A node has one child more than entries. With two entries the order is child 0, entry 0,
    // child 1, entry 1, child 2, and the last round visits only a child. A child number of 0 means
    // there is none.
    for (int i = 0; i <= count; ++i) {
      const std::uint16_t c = ChildOf(node, i);
      if (c != 0 && !Visit(c, level + 1)) return false;
      if (i == count) break;
      const std::uint8_t* entry = node + EntryOffset(h_.keyLength, i);
      if (entries_ == 0) {
        bool zero = true;
        for (int b = 0; b < h_.keyLength; ++b) zero = zero && entry[b] == 0;
        if (!zero || Get24(entry + h_.keyLength) != 0 || n != 1 || i != 0) {
          return Fail("the smallest entry (node %u, entry %d) is not the sentinel at the front of node 1",
                      n, i);
        }
      } else if (std::memcmp(previous_.data(), entry, h_.keyLength) >= 0) {
        // Equal keys fail as well. The comparison is by unsigned bytes and spans nodes, since
        // previous_ holds the last key of the whole walk.
        return Fail("node %u, entry %d: key out of order", n, i);
      }
      std::memcpy(previous_.data(), entry, h_.keyLength);
      ++entries_;
    }
    return true;
  }

  // Must run after the tree walk, whose marks show a node used twice. Each round marks a node not
  // marked before, so even a circular chain ends.
  bool CheckFreeChain() {
    std::uint8_t node[kNodeSize];
    for (std::uint16_t n = h_.freeNodeHead; n != 0;) {
      if (n >= h_.nextNode) return Fail("the free chain names node %u beyond the end of the file", n);
      if (marks_[n] == kInTree) return Fail("node %u is both in the tree and on the free chain", n);
      if (marks_[n] == kFree) return Fail("the free chain returns to node %u", n);
      marks_[n] = kFree;
      read_(context_, n, node);
      n = Get16(node);
    }
    return true;
  }

  const KeyHeader& h_;
  NodeReader read_;
  void* context_;
  std::vector<std::uint8_t> marks_;
  std::array<std::array<std::uint8_t, kNodeSize>, kMaxLevels> levels_{};
  std::array<std::uint8_t, kMaxKeyLength> previous_{};
  std::uint32_t entries_ = 0;
};

}  // namespace

bool CheckKeyTree(const KeyHeader& header, std::int64_t fileLength, NodeReader read,
                  void* context, std::string& problem) {
  TreeCheck check(header, read, context);
  if (check.Run(fileLength)) return true;
  problem = check.problem;
  return false;
}

}  // namespace tarnix::engine
