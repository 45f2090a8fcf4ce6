// SPDX-License-Identifier: MIT
// The bytes a transaction has written and not yet committed: for each host
// file number it holds, the file's length as the transaction has it and the
// 512-byte blocks it wrote, each whole (a block is first read from the file,
// zeros past its end, then written over). A FileTable with an overlay set
// (FileTable::SetOverlay) reads a held number's bytes from here first and
// writes them here only; numbers the overlay does not hold go to their
// files as ever.
//
// Overlays stack: one may lie below another (SetBelow), and a read of a
// block the upper one lacks looks in the lower one before the file. The
// commits made without a sync and not yet brought into their files are
// such a lower overlay, read-only, below the running transaction's.
//
// Memory is kept from one transaction to the next: blocks come in chunks,
// and Clear forgets blocks and files without giving the memory back.
#ifndef TARNIX_HOST_OVERLAY_H
#define TARNIX_HOST_OVERLAY_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarnix::host {

class FileOverlay {
 public:
  static constexpr std::size_t kBlockSize = 512;
  static constexpr int kNumbers = 256;   // host file numbers 1 to 255

  struct Block {
    int number;             // host file number
    std::uint64_t index;    // offset / kBlockSize
    std::uint8_t* bytes;    // kBlockSize bytes
  };

  FileOverlay() = default;
  FileOverlay(const FileOverlay&) = delete;
  FileOverlay& operator=(const FileOverlay&) = delete;

  bool Holds(int number) const { return number > 0 && number < kNumbers && held_[number]; }
  // Takes a number in, with its file's length now.
  void Hold(int number, std::uint64_t length);
  std::uint64_t Length(int number) const { return length_[number]; }
  // The file's length when it was taken in: its bytes past it are zero.
  std::uint64_t FileLength(int number) const { return fileLength_[number]; }
  void Grow(int number, std::uint64_t end) {
    if (end > length_[number]) length_[number] = end;
  }
  // The numbers held, in the order they were taken in.
  const std::vector<int>& HeldNumbers() const { return heldNumbers_; }

  // The overlay a read looks in when this one lacks a block, or nullptr;
  // and whether writes may go here (a lower overlay takes none).
  void SetBelow(const FileOverlay* below) { below_ = below; }
  const FileOverlay* Below() const { return below_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool ReadOnly() const { return readOnly_; }

  // The block of a held number at `index`, or nullptr when not written.
  std::uint8_t* Find(int number, std::uint64_t index) const;
  // Room for a new block (its bytes not yet set); the block must not exist.
  std::uint8_t* Add(int number, std::uint64_t index);
  // The block at `index`, found or added (a block added is not yet set).
  std::uint8_t* Put(int number, std::uint64_t index) {
    std::uint8_t* block = Find(number, index);
    return block != nullptr ? block : Add(number, index);
  }

  // The blocks, in the order they were added.
  std::size_t BlockCount() const { return blocks_.size(); }
  Block BlockAt(std::size_t i) const { return {blocks_[i].number, blocks_[i].index, BytesOf(i)}; }

  // Forgets every block and number; the memory stays for the next use.
  void Clear();

 private:
  struct Meta {
    int number;
    std::uint64_t index;
    std::uint32_t at;   // its slot in table_
  };
  static constexpr std::size_t kChunkBlocks = 64;
  static std::uint64_t KeyOf(int number, std::uint64_t index) {
    return (static_cast<std::uint64_t>(number) << 48) ^ index;
  }
  std::uint8_t* BytesOf(std::size_t i) const { return chunks_[i / kChunkBlocks].get() + (i % kChunkBlocks) * kBlockSize; }
  void Rehash(std::size_t capacity);

  std::array<bool, kNumbers> held_{};
  std::array<std::uint64_t, kNumbers> length_{};
  std::array<std::uint64_t, kNumbers> fileLength_{};
  std::vector<int> heldNumbers_;
  std::vector<Meta> blocks_;
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  // Open addressing: block position + 1 for each key, 0 for an empty slot;
  // the capacity a power of two, at most half full. Clear empties only the
  // slots its blocks took (a transaction of many blocks leaves a big table
  // that the small ones after it need not sweep).
  std::vector<std::uint32_t> table_;
  std::vector<std::uint64_t> keys_;
  const FileOverlay* below_ = nullptr;
  bool readOnly_ = false;
};

}  // namespace tarnix::host

#endif  // TARNIX_HOST_OVERLAY_H
