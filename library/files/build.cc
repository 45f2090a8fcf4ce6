// SPDX-License-Identifier: MIT
// The bulk build: a key file written bottom-up from entries in key order,
// node by node, with no insertion calls; and a data file's bytes written
// whole with its free chain.
//
// The tree is laid out before it is written. Its height is the least that
// holds every entry with full nodes; each subtree then takes the fewest
// children that hold its entries, and shares the entries out evenly among
// them, the separators between. Numbers are given in post-order, so the
// leftmost leaf, which holds the file's own first entry, is node 1, as the
// format wants, and the root is the last node.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "host/plain_file.h"
#include "tarnix/tarnix_files.h"

namespace tarnix::files {

EntryList::EntryList(int keyLength)
    : keyLength_(keyLength), stride_(static_cast<std::size_t>(keyLength) + 3) {}

void EntryList::Add(const std::uint8_t* key, std::uint32_t record) {
  const std::size_t at = bytes_.size();
  bytes_.resize(at + stride_);
  std::memcpy(bytes_.data() + at, key, static_cast<std::size_t>(keyLength_));
  engine::Put24(bytes_.data() + at + keyLength_, record);
}

std::uint32_t EntryList::record(std::size_t i) const { return engine::Get24(key(i) + keyLength_); }

void EntryList::Sort() {
  const std::size_t n = size();
  const std::size_t k = static_cast<std::size_t>(keyLength_);
  auto less = [&](std::size_t a, std::size_t b) { return std::memcmp(key(a), key(b), k) < 0; };
  bool sorted = true;
  for (std::size_t i = 1; i < n && sorted; ++i) sorted = !less(i, i - 1);
  if (sorted) return;
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), less);
  std::vector<std::uint8_t> sortedBytes(bytes_.size());
  for (std::size_t i = 0; i < n; ++i) std::memcpy(sortedBytes.data() + i * stride_, key(order[i]), stride_);
  bytes_.swap(sortedBytes);
}

void EntryList::RemoveDuplicates(
    const std::function<void(const std::uint8_t* key, std::uint32_t kept, std::uint32_t dropped)>& dropped) {
  const std::size_t n = size();
  const std::size_t k = static_cast<std::size_t>(keyLength_);
  std::size_t out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (out > 0 && std::memcmp(key(out - 1), key(i), k) == 0) {
      if (dropped) dropped(key(i), record(out - 1), record(i));
      continue;
    }
    if (out != i) std::memcpy(bytes_.data() + out * stride_, key(i), stride_);
    ++out;
  }
  bytes_.resize(out * stride_);
}

namespace {

// The most children a node can have: one more than the entries of a node
// of the shortest keys.
constexpr int kMostChildren = engine::MaxKeysFor(1) + 1;

class BottomUpBuild {
 public:
  BottomUpBuild(const EntryList& entries, std::vector<std::uint8_t>& out)
      : entries_(entries),
        out_(out),
        keyLength_(entries.keyLength()),
        maxKeys_(engine::MaxKeysFor(entries.keyLength())) {
    std::memset(zeroKey_, 0, sizeof zeroKey_);
  }

  bool Run(std::string& error) {
    // The file's own first entry, then the caller's: n entries in all.
    const std::uint64_t n = entries_.size() + 1;
    capacity_.push_back(0);
    while (capacity_.back() < n) capacity_.push_back(maxKeys_ + (maxKeys_ + 1) * capacity_.back());
    const int height = static_cast<int>(capacity_.size()) - 1;
    const std::uint64_t nodes = CountNodes(n, height);
    if (nodes > kMaxNodes) {
      error = "the entries need " + std::to_string(nodes) + " nodes; a key file holds at most 65534";
      return false;
    }
    out_.assign((nodes + 1) * engine::kNodeSize, ' ');
    const std::uint16_t root = Build(0, n, height);

    engine::KeyHeader h = engine::NewKeyHeader(keyLength_);
    h.rootNode = root;
    h.keyCount = static_cast<std::uint32_t>(n);
    h.nextNode = static_cast<std::uint16_t>(nodes + 1);
    h.bufferedNode = 0;
    std::memset(out_.data(), 0, engine::kKeyHeaderSize);
    engine::EncodeKeyHeader(h, out_.data());
    engine::FillIdentBlock(out_.data() + engine::kKeyHeaderSize);
    return true;
  }

 private:
  // The number of children a subtree of `n` entries and this height takes.
  std::uint64_t Children(std::uint64_t n, int height) const {
    const std::uint64_t below = capacity_[height - 1] + 1;
    return (n + 1 + below - 1) / below;
  }

  // The entries child c of k takes: what the k - 1 separators leave of the
  // subtree's `n`, shared out evenly, the first children taking one more.
  static std::uint64_t ChildEntries(std::uint64_t n, std::uint64_t k, std::uint64_t c) {
    const std::uint64_t share = n - (k - 1);
    return share / k + (c < share % k ? 1 : 0);
  }

  std::uint64_t CountNodes(std::uint64_t n, int height) const {
    if (height == 1) return 1;
    const std::uint64_t k = Children(n, height);
    std::uint64_t total = 1;
    for (std::uint64_t c = 0; c < k; ++c) total += CountNodes(ChildEntries(n, k, c), height - 1);
    return total;
  }

  // Entry i of the whole list: 0 is the file's own first entry.
  void PutEntry(std::uint8_t* node, int slot, std::uint64_t i) const {
    std::uint8_t* at = node + engine::EntryOffset(keyLength_, slot);
    if (i == 0) {
      std::memcpy(at, zeroKey_, static_cast<std::size_t>(keyLength_));
      engine::Put24(at + keyLength_, 0);
    } else {
      std::memcpy(at, entries_.key(i - 1), static_cast<std::size_t>(keyLength_) + 3);
    }
  }

  // Builds the subtree of entries first..first+n-1 and returns its node.
  std::uint16_t Build(std::uint64_t first, std::uint64_t n, int height) {
    std::uint16_t children[kMostChildren] = {};
    std::uint64_t separators[kMostChildren] = {};
    int count;
    if (height == 1) {
      count = static_cast<int>(n);
    } else {
      const std::uint64_t k = Children(n, height);
      std::uint64_t at = first;
      for (std::uint64_t c = 0; c < k; ++c) {
        const std::uint64_t m = ChildEntries(n, k, c);
        children[c] = Build(at, m, height - 1);
        at += m;
        if (c + 1 < k) separators[c] = at++;
      }
      count = static_cast<int>(k - 1);
    }
    const std::uint16_t number = ++lastNode_;
    std::uint8_t* node = out_.data() + static_cast<std::size_t>(number) * engine::kNodeSize;
    node[0] = static_cast<std::uint8_t>(count);
    for (int i = 0; i < count; ++i) PutEntry(node, i, height == 1 ? first + i : separators[i]);
    for (int i = 0; i <= count; ++i) {
      engine::Put16(node + engine::ChildOffset(keyLength_, i), height == 1 ? 0 : children[i]);
    }
    return number;
  }

  const EntryList& entries_;
  std::vector<std::uint8_t>& out_;
  const int keyLength_;
  const std::uint64_t maxKeys_;
  std::vector<std::uint64_t> capacity_;  // entries a subtree of each height holds, full
  std::uint16_t lastNode_ = 0;
  std::uint8_t zeroKey_[engine::kMaxKeyLength];
};

}  // namespace

bool BuildKeyBytes(const EntryList& entries, std::vector<std::uint8_t>& out, std::string& error) {
  if (entries.keyLength() < 1 || entries.keyLength() > static_cast<int>(engine::kMaxKeyLength)) {
    error = "key length " + std::to_string(entries.keyLength()) + " out of range (1 to 64)";
    return false;
  }
  return BottomUpBuild(entries, out).Run(error);
}

bool BuildKeyFile(const std::string& path, const EntryList& entries, std::string& error) {
  std::vector<std::uint8_t> bytes;
  if (!BuildKeyBytes(entries, bytes, error)) return false;
  return host::WriteNewFile(path, bytes.data(), bytes.size(), error);
}

bool WriteNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  return host::WriteNewFile(path, bytes.data(), bytes.size(), error);
}

bool ReplaceKeepingBackup(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  const std::string backup = path + ".bak";
  const std::string fresh = path + ".tnx-new";
  if (host::PathPresent(backup)) {
    error = backup + ": exists already";
    return false;
  }
  if (!host::CopyToNewFile(path, backup, error)) return false;
  if (host::PathPresent(fresh)) host::RemoveFile(fresh);
  if (!host::WriteNewFile(fresh, bytes.data(), bytes.size(), error, host::ModeOf(path)) ||
      !host::ReplaceFile(fresh, path, error)) {
    host::RemoveFile(fresh);
    host::RemoveFile(backup);
    return false;
  }
  return true;
}

std::vector<std::uint8_t> BuildDataFile(int recordLength, const std::vector<std::uint8_t>& records,
                                        const std::vector<bool>& inUse) {
  const std::size_t length = static_cast<std::size_t>(recordLength);
  const std::uint32_t n = static_cast<std::uint32_t>(records.size() / length);
  std::vector<std::uint8_t> out(engine::kDataHeaderSize + static_cast<std::size_t>(n) * length);
  std::memcpy(out.data() + engine::kDataHeaderSize, records.data(), static_cast<std::size_t>(n) * length);
  engine::DataHeader h;
  h.recordLength = static_cast<std::uint16_t>(recordLength);
  h.nextRecord = n + 1;
  // Linked from the highest free record down, so the head is the lowest.
  for (std::uint32_t r = n; r >= 1; --r) {
    if (r < inUse.size() && inUse[r]) {
      ++h.recordCount;
      continue;
    }
    engine::Put24(out.data() + engine::RecordOffset(r, h.recordLength), h.freeRecordHead);
    h.freeRecordHead = r;
  }
  engine::EncodeDataHeader(h, out.data());
  return out;
}

}  // namespace tarnix::files
