// SPDX-License-Identifier: MIT
#include "library/classic/state.h"

#include <algorithm>

namespace tarnix {

LibraryState Lib;

LibraryState::LibraryState()
    : keyFiles(std::make_unique<KeyFileSlot[]>(1)), dataFiles(std::make_unique<DataFileSlot[]>(1)) {
  keyArgBuffer.fill(' ');
  recordArgBuffer.fill(' ');
  pathBuffer.fill(' ');
  handleTable.fill(0xFF);
}

void SizeTables(std::int16_t maxKeys, std::int16_t maxData) {
  Lib.keyFiles = std::make_unique<KeyFileSlot[]>(static_cast<std::size_t>(maxKeys) + 1);
  Lib.dataFiles = std::make_unique<DataFileSlot[]>(static_cast<std::size_t>(maxData) + 1);
  Lib.maxKeyFiles = maxKeys;
  Lib.maxDataFiles = maxData;
}

void FillArgument(std::uint8_t* buffer, std::size_t size, const std::string& value) {
  const std::size_t n = std::min(size, value.size());
  std::copy_n(reinterpret_cast<const std::uint8_t*>(value.data()), n, buffer);
  std::fill(buffer + n, buffer + size, static_cast<std::uint8_t>(' '));
}

void AssignBack(std::string& out, const std::uint8_t* buffer, std::size_t n) {
  out.assign(reinterpret_cast<const char*>(buffer), n);
}

}  // namespace tarnix
