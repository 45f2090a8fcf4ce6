// SPDX-License-Identifier: MIT
#include "host/overlay.h"

#include <algorithm>

namespace tarnix::host {

namespace {

// Finds a transaction's blocks through a linearly probed hash table whose entries are positions in
// chunked storage. Spread folds the key's high bits down, since the mask keeps just the low ones,
// and Find and Add must probe alike from its slot. Clear keeps the chunks, so later Adds refill
// them from position 0.
std::size_t Spread(std::uint64_t key, std::size_t mask) {
  key ^= key >> 29;
  key *= 0xbf58476d1ce4e5b9ull;
  key ^= key >> 32;
  return static_cast<std::size_t>(key) & mask;
}

}  // namespace

void FileOverlay::Hold(int number, std::uint64_t length) {
  // A repeated Hold changes nothing, so a length already raised by Grow survives.
  if (held_[number]) return;
  held_[number] = true;
  length_[number] = length;
  fileLength_[number] = length;
  heldNumbers_.push_back(number);
}

std::uint8_t* FileOverlay::Find(int number, std::uint64_t index) const {
  if (table_.empty()) return nullptr;
  const std::uint64_t key = KeyOf(number, index);
  const std::size_t mask = table_.size() - 1;
  for (std::size_t at = Spread(key, mask);; at = (at + 1) & mask) {
    const std::uint32_t entry = table_[at];
    if (entry == 0) return nullptr;
    if (keys_[at] == key) return BytesOf(entry - 1);
  }
}

std::uint8_t* FileOverlay::Add(int number, std::uint64_t index) {
  // Counts the block about to be added: with 64 slots, the 33rd gives 66 > 64 and doubles the
  // table. The empty slots this leaves end the probe loops.
  if (2 * (blocks_.size() + 1) > table_.size()) Rehash(std::max<std::size_t>(64, 2 * table_.size()));
  const std::size_t i = blocks_.size();
  if (i / kChunkBlocks == chunks_.size()) chunks_.push_back(std::make_unique<std::uint8_t[]>(kChunkBlocks * kBlockSize));
  const std::uint64_t key = KeyOf(number, index);
  const std::size_t mask = table_.size() - 1;
  std::size_t at = Spread(key, mask);
  while (table_[at] != 0) at = (at + 1) & mask;
  table_[at] = static_cast<std::uint32_t>(i + 1);
  keys_[at] = key;
  blocks_.push_back({number, index, static_cast<std::uint32_t>(at)});
  return BytesOf(i);
}

void FileOverlay::Rehash(std::size_t capacity) {
  table_.assign(capacity, 0);
  keys_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    const std::uint64_t key = KeyOf(blocks_[i].number, blocks_[i].index);
    std::size_t at = Spread(key, mask);
    while (table_[at] != 0) at = (at + 1) & mask;
    table_[at] = static_cast<std::uint32_t>(i + 1);
    keys_[at] = key;
    // Clear empties slots through this, so it must follow every move.
    blocks_[i].at = static_cast<std::uint32_t>(at);
  }
}

void FileOverlay::Clear() {
  for (const int number : heldNumbers_) {
    held_[number] = false;
    length_[number] = 0;
  }
  heldNumbers_.clear();
  // Old keys may stay, as Find tests the entry before the key.
  for (const Meta& block : blocks_) table_[block.at] = 0;
  blocks_.clear();
}

}  // namespace tarnix::host
