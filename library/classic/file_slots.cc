// SPDX-License-Identifier: MIT
#include "library/classic/file_slots.h"

#include <algorithm>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "host/fatal.h"
#include "host/host.h"

namespace tarnix {

int OpenHostFile(const std::string& pathname, HostFileUse use) {
  const int h = host::LowestFreeFile();
  if (h == 0) {
    host::FatalMessage(use == HostFileUse::kCreate ? "TARNIX: no free host file number to create a file"
                                                   : "TARNIX: no free host file number to open a file");
  }
  host::ShareMode mode = host::ShareMode::kCompatibility;
  if (Lib.hostVersion >= kHostVersion3) {
    mode = use == HostFileUse::kCreate ? host::ShareMode::kExclusive : host::ShareMode::kShared;
  }
  if (use == HostFileUse::kCreate) {
    host::OpenFile(h, pathname.c_str(), mode);
    return h;
  }
  return host::OpenExistingFile(h, pathname.c_str(), mode) ? h : 0;
}

namespace {

// The header is read apart and then taken whole, so that a read that fails
// (by a fatal handler's exception) leaves the slot's header as it was.
template <typename Slot>
void ReadWhole(Slot& slot) {
  auto read = slot.header;
  host::ReadAt(slot.hostFile, 0, read.data(), read.size());
  slot.header = read;
}

}  // namespace

void ReadHeader(DataFileSlot& slot) {
  ReadWhole(slot);
  std::fill(slot.header.begin() + engine::data_header::kReserved12, slot.header.end(), 0);
}

void ReadHeader(KeyFileSlot& slot) {
  ReadWhole(slot);
  std::fill(slot.header.begin() + engine::key_header::kReserved, slot.header.end(), 0);
  engine::Put16(slot.header.data() + engine::key_header::kBufferedNode, 0);
}

}  // namespace tarnix
