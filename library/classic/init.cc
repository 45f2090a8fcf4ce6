// SPDX-License-Identifier: MIT
// InitTARNIX sizes the file tables and, for more than 15 files, gives the
// process the 255-entry handle table; LibraryVersion reports the version
// (500 for 5.00).
#include <new>

#include "host/fatal.h"
#include "host/host.h"
#include "host/process_header.h"
#include "library/classic/calls.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include <tarnix/tarnix_version.h>

namespace tarnix {

namespace {

// With up to 15 files the process's 20 built-in handle entries suffice (5 of
// them are the standard handles). Beyond that the host must be 3.00 or later
// and can give at most 255 entries: 250 files.
constexpr int kBuiltInFiles = 15;
constexpr int kMostFiles = 250;

}  // namespace

std::int16_t InitTARNIX(Library& lib, std::int16_t maxKeyFiles, std::int16_t maxDataFiles) {
  if (lib.libraryInitialised) return kAlreadyInitialised;
  // A negative maximum leaves no valid number at all; it is refused like a
  // number out of range, and nothing changes.
  if (maxKeyFiles < 0 || maxDataFiles < 0) return kBadFileNumber;

  lib.hostVersion = DosVersion();
  const int files = static_cast<int>(maxKeyFiles) + static_cast<int>(maxDataFiles);
  if (files > kBuiltInFiles) {
    if (lib.hostVersion < kHostVersion3 || files > kMostFiles) return kHostFilesFailure;
    // A second InitTARNIX after ExitTARNIX finds the table installed and
    // keeps the entries of the files open now.
    std::array<std::uint8_t, 255>& table = ProcessHandleTable();
    host::InstallHandleTable(host::CurrentHost(), table.data(), static_cast<std::uint16_t>(table.size()));
  }

  try {
    SizeTables(lib, maxKeyFiles, maxDataFiles);
  } catch (const std::bad_alloc&) {
    lib.failures.Message("TARNIX: not enough memory for the file tables");
  }
  lib.libraryInitialised = true;
  return kOk;
}

std::int16_t LibraryVersion(std::int16_t& version) {
  static_assert(TARNIX_VERSION_NUMBER <= 32767);
  version = TARNIX_VERSION_NUMBER;
  return kOk;
}

// The classic calls, on the process's default library.
std::int16_t InitTARNIX(std::int16_t maxKeyFiles, std::int16_t maxDataFiles) {
  return InitTARNIX(DefaultLibrary(), maxKeyFiles, maxDataFiles);
}

}  // namespace tarnix
