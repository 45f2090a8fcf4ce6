// SPDX-License-Identifier: MIT
// The DOS process header (the program segment prefix), as far as the
// library uses it. DOS gives every program 20 handle entries in its header
// (five of them the standard handles); a program that wants more files open
// at once builds a bigger handle table, copies the 20 entries in, and points
// the header's handle count and table address at it. InitTARNIX does so for
// more than 15 files. POSIX has no such header: PosixHost keeps 256 bytes
// of one, a far address is a block's place in a small table of static
// blocks, and the one effect of installing a bigger table is that the
// process's RLIMIT_NOFILE soft limit is raised to the handle count the
// header promises, plus a margin. Everything of this model is here.
#ifndef TARNIX_HOST_PROCESS_HEADER_H
#define TARNIX_HOST_PROCESS_HEADER_H

#include <cstddef>
#include <cstdint>

namespace tarnix::host {

class Host;

// The header's size and the fields the library uses: the 20-byte built-in
// handle area at 0x18, the handle count at 0x32 and the handle-table address
// at 0x34 (offset word, then segment word).
inline constexpr std::size_t kProcessHeaderSize = 256;
inline constexpr std::size_t kHandleAreaOffset = 0x18;
inline constexpr std::size_t kHandleAreaSize = 20;
inline constexpr std::size_t kHandleCountOffset = 0x32;
inline constexpr std::size_t kHandleTableAddressOffset = 0x34;

// The header as PosixHost keeps it.
class ProcessHeaderModel {
 public:
  // The five standard handles, then free marks; a count of 20 and the
  // address of the built-in area.
  ProcessHeaderModel();

  std::uint8_t* bytes() { return bytes_; }

  // A 32-bit segment:offset address for a block of static memory: a segment
  // word (the block's place in the table, from 1) and an offset word (0 at
  // the block's start). The same block keeps its address.
  std::uint32_t FarAddress(const void* block);

  // Makes sure the process may hold the handle count the header promises,
  // and a margin, as far as the hard limit allows. Never lowers the limit.
  void RaiseFileLimit();

 private:
  static constexpr int kFarBlocks = 32;

  std::uint8_t bytes_[kProcessHeaderSize] = {};
  const void* farBlocks_[kFarBlocks] = {};
  int farBlockCount_ = 0;
};

// Points the host's process header at `table` of `entries` entries: free
// marks, then the built-in area's 20 entries copied to the front, the count
// and the table's address, and tells the host. When the header already
// points at the table (installed before), the table holds the entries of
// files open right now and is kept as it is.
void InstallHandleTable(Host& host, std::uint8_t* table, std::uint16_t entries);

}  // namespace tarnix::host

#endif  // TARNIX_HOST_PROCESS_HEADER_H
