// SPDX-License-Identifier: MIT
#include "host/process_header.h"

#include <sys/resource.h>

#include <cstring>
#include <mutex>

#include "host/fatal.h"
#include "host/host.h"

namespace tarnix::host {

namespace {

// Spare handles beyond the ones the header promises: the standard streams,
// the sanitizers' and the test framework's own files.
constexpr rlim_t kHandleMargin = 64;
constexpr std::uint8_t kFreeHandleEntry = 0xFF;

// The low byte goes first whatever the machine's own byte order, so 0x1234 is stored as 0x34,
// 0x12. Writing single bytes also leaves `at` free of any alignment.
void PutWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t GetWord(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

void PutAddress(std::uint8_t* header, std::uint32_t address) {
  PutWord(header + kHandleTableAddressOffset, static_cast<std::uint16_t>(address & 0xFFFF));
  PutWord(header + kHandleTableAddressOffset + 2, static_cast<std::uint16_t>(address >> 16));
}

std::uint32_t GetAddress(const std::uint8_t* header) {
  return GetWord(header + kHandleTableAddressOffset) |
         (static_cast<std::uint32_t>(GetWord(header + kHandleTableAddressOffset + 2)) << 16);
}

}  // namespace

ProcessHeaderModel::ProcessHeaderModel() {
  std::uint8_t* area = bytes_ + kHandleAreaOffset;
  for (std::size_t i = 0; i < kHandleAreaSize; ++i) {
    area[i] = i < 5 ? static_cast<std::uint8_t>(i) : kFreeHandleEntry;
  }
  PutWord(bytes_ + kHandleCountOffset, kHandleAreaSize);
  // This takes the first place in the still empty table, so the built-in area's address is
  // 0x00010000 and 31 places remain for other blocks.
  PutAddress(bytes_, FarAddress(area));
}

// Blocks are matched by their exact start pointer, and a place once given is never released.
std::uint32_t ProcessHeaderModel::FarAddress(const void* block) {
  for (int i = 0; i < farBlockCount_; ++i) {
    // Segments start at 1, so no block gets address 0: the third block gets 0x00030000.
    if (farBlocks_[i] == block) return static_cast<std::uint32_t>(i + 1) << 16;
  }
  // Tested only after the search, so blocks already listed still get their address when the table
  // is full.
  if (farBlockCount_ == kFarBlocks) FatalMessage("TARNIX: too many static blocks given far addresses");
  farBlocks_[farBlockCount_++] = block;
  return static_cast<std::uint32_t>(farBlockCount_) << 16;
}

void ProcessHeaderModel::RaiseFileLimit() {
  const rlim_t wanted = GetWord(bytes_ + kHandleCountOffset) + kHandleMargin;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return;
  // With 255 handles promised, 319 are wanted; a hard limit of 100 makes the soft limit 100.
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted ? wanted : limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// `entries` must be at least 20, since the copy below writes the whole built-in area whatever the
// count.
void InstallHandleTable(Host& host, std::uint8_t* table, std::uint16_t entries) {
  // The process has one header: libraries starting in two threads at once
  // install their table one after the other.
  static std::mutex installing;
  const std::lock_guard<std::mutex> lock(installing);
  std::uint8_t* header = host.ProcessHeader();
  const std::uint32_t address = host.FarAddress(table);
  if (GetAddress(header) != address) {
    std::memset(table, kFreeHandleEntry, entries);
    std::memcpy(table, header + kHandleAreaOffset, kHandleAreaSize);
  }
  PutWord(header + kHandleCountOffset, entries);
  PutAddress(header, address);
  // Told last, because RaiseFileLimit reads the count from the header.
  host.HandleTableChanged();
}

}  // namespace tarnix::host
