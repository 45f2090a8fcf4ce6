// SPDX-License-Identifier: MIT
// InitTARNIX sizes the file tables and, for more than 15 files, gives the
// process the 255-entry handle table; LibraryVersion reports the version
// (500 for 5.00).
#include <new>

#include "host/fatal.h"
#include "host/host.h"
#include "host/process_header.h"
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

std::int16_t InitTARNIX(std::int16_t maxKeyFiles, std::int16_t maxDataFiles) {
  if (Lib.libraryInitialised) return kAlreadyInitialised;
  // A negative maximum leaves no valid number at all; it is refused like a
  // number out of range, and nothing changes.
  if (maxKeyFiles < 0 || maxDataFiles < 0) return kBadFileNumber;

  Lib.hostVersion = DosVersion();
  const int files = static_cast<int>(maxKeyFiles) + static_cast<int>(maxDataFiles);
  if (files > kBuiltInFiles) {
    if (Lib.hostVersion < kHostVersion3 || files > kMostFiles) return kHostFilesFailure;
    // A second InitTARNIX after ExitTARNIX finds the table installed and
    // keeps the entries of the files open now.
    host::InstallHandleTable(host::CurrentHost(), Lib.handleTable.data(),
                             static_cast<std::uint16_t>(Lib.handleTable.size()));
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
