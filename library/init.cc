// InitTARNIX sizes the file tables and, for more than 15 files, gives the
// process the 255-entry handle table; LibraryVersion reports the version
// (500 for 5.00).
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/codec.h"
#include "host/fatal.h"
#include "host/host.h"
#include "library/state.h"
#include "library/tarnix.h"
#include "tarnix_version.h"

namespace tarnix {

namespace {

// With up to 15 files the process's 20 built-in handle entries suffice (5 of
// them are the standard handles). Beyond that the host must be 3.00 or later
// and can give at most 255 entries: 250 files.
constexpr int kBuiltInFiles = 15;
constexpr int kMostFiles = 250;
constexpr std::uint16_t kHandleTableEntries = 255;
constexpr std::uint8_t kFreeHandleEntry = 0xFF;

// Points the process header at Lib.handleTable: free entries, then the
// built-in area's 20 entries copied to the front, a count of 255 and the
// table's address. When the header already points at our table (a second
// InitTARNIX after ExitTARNIX), the table holds the entries of files open
// right now, so it is kept as it is.
void InstallHandleTable() {
  host::Host& h = host::CurrentHost();
  std::uint8_t* header = h.ProcessHeader();
  const std::uint32_t address = h.FarAddress(Lib.handleTable.data());
  const std::uint32_t current =
      engine::Get16(header + host::kHandleTableAddressOffset) |
      (static_cast<std::uint32_t>(engine::Get16(header + host::kHandleTableAddressOffset + 2)) << 16);
  if (current != address) {
    Lib.handleTable.fill(kFreeHandleEntry);
    std::memcpy(Lib.handleTable.data(), header + host::kHandleAreaOffset, host::kHandleAreaSize);
  }
  engine::Put16(header + host::kHandleCountOffset, kHandleTableEntries);
  engine::Put16(header + host::kHandleTableAddressOffset, static_cast<std::uint16_t>(address));
  engine::Put16(header + host::kHandleTableAddressOffset + 2, static_cast<std::uint16_t>(address >> 16));
  h.HandleTableChanged();
}

}  // namespace

std::int16_t InitTARNIX(std::int16_t maxKeyFiles, std::int16_t maxDataFiles) {
  if (Lib.libraryInitialised) return kAlreadyInitialised;
  // A negative maximum leaves no valid number at all; it is refused like a
  // number out of range, and nothing changes.
  if (maxKeyFiles < 0 || maxDataFiles < 0) return kBadFileNumber;

  Lib.hostVersion = DosVersion();
  const int files = static_cast<int>(maxKeyFiles) + static_cast<int>(maxDataFiles);
  if (files > kBuiltInFiles) {
    if (Lib.hostVersion < kHostVersion3 || files > kMostFiles) return kHostFilesFailure;
    InstallHandleTable();
  }

  try {
    SizeTables(maxKeyFiles, maxDataFiles);
  } catch (const std::bad_alloc&) {
    host::FatalMessage("TARNIX: not enough memory for the file tables");
  }
  Lib.libraryInitialised = true;
  return kOk;
}

std::int16_t LibraryVersion(std::int16_t& version) {
  static_assert(TARNIX_VERSION_NUMBER <= 32767);
  version = TARNIX_VERSION_NUMBER;
  return kOk;
}

}  // namespace tarnix
