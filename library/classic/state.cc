// SPDX-License-Identifier: MIT
#include "library/classic/state.h"

#include "library/classic/transaction.h"

#include <algorithm>

namespace tarnix {

// Builds a library with one free slot per table and blank argument buffers, resizes its tables and
// pads callers' strings into those buffers. The default library reports through the process's
// failures; SizeTables later replaces both tables.
Library defaultLibrary(Library::Reporting::kProcess);

Library::Library(Reporting reporting)
    : keyFiles(std::make_unique<KeyFileSlot[]>(1)),
      dataFiles(std::make_unique<DataFileSlot[]>(1)),
      failures(reporting == Reporting::kProcess ? host::ProcessFailures() : ownFailures_),
      files(failures),
      engine(*this) {
  keyArgBuffer.fill(' ');
  recordArgBuffer.fill(' ');
  pathBuffer.fill(' ');
}

Library::~Library() {
  // The thread that brings in commits left waiting works on this library.
  StopBringer(*this);
}

// Filled once, on the first call; later callers get the same table.
std::array<std::uint8_t, 255>& ProcessHandleTable() {
  static std::array<std::uint8_t, 255> table = [] {
    std::array<std::uint8_t, 255> t;
    t.fill(0xFF);
    return t;
  }();
  return table;
}

// The old slots are destroyed with whatever they held, so pointers from KeySlot or DataSlot do not
// outlive this call.
void SizeTables(Library& lib, std::int16_t maxKeys, std::int16_t maxData) {
  lib.keyFiles = std::make_unique<KeyFileSlot[]>(static_cast<std::size_t>(maxKeys) + 1);
  lib.dataFiles = std::make_unique<DataFileSlot[]>(static_cast<std::size_t>(maxData) + 1);
  lib.maxKeyFiles = maxKeys;
  lib.maxDataFiles = maxData;
}

void FillArgument(std::uint8_t* buffer, std::size_t size, const std::string& value) {
  const std::size_t n = std::min(size, value.size());
  std::copy_n(reinterpret_cast<const std::uint8_t*>(value.data()), n, buffer);
  std::fill(buffer + n, buffer + size, static_cast<std::uint8_t>(' '));
}

void FillRecordArgument(Library& lib, const std::string& value) {
  std::uint8_t* buffer = lib.recordArgBuffer.data();
  const std::size_t n = std::min(lib.recordArgBuffer.size(), value.size());
  std::copy_n(reinterpret_cast<const std::uint8_t*>(value.data()), n, buffer);
  // After a 100-byte record, a 40-byte one blanks bytes 40 to 99 only; the rest are spaces
  // already.
  if (lib.recordArgInUse > n) std::fill(buffer + n, buffer + lib.recordArgInUse, static_cast<std::uint8_t>(' '));
  lib.recordArgInUse = n;
}

// Takes exactly n bytes, zero bytes and padding included.
void AssignBack(std::string& out, const std::uint8_t* buffer, std::size_t n) {
  out.assign(reinterpret_cast<const char*>(buffer), n);
}

}  // namespace tarnix
