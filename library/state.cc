/*
 * Defines the one library state and fills its tables and buffers. The constructor and
 * AllocateTables both build the tables through AllocateTablesInto, and FillArgument and AssignBack
 * carry strings into and out of fixed buffers.
 */
#include "library/state.h"

#include <algorithm>

namespace tarnix {

LibraryState Lib;

LibraryState::LibraryState() {
  keyArgBuffer.fill(' ');
  recordArgBuffer.fill(' ');
  pathBuffer.fill(' ');
  handleTable.fill(0xFF);
  // Takes *this because Lib itself may be the object under construction. Maxima of 0 leave one
  // element, number 0.
  AllocateTablesInto(*this, 0, 0);
}

void AllocateTablesInto(LibraryState& s, std::int16_t maxKeys, std::int16_t maxData) {
  // Numbers run from 0 to the maximum inclusive, so 15 needs 16 elements. Each assignment below
  // frees the array it replaces, with its contents.
  const std::size_t keys = static_cast<std::size_t>(maxKeys) + 1;
  const std::size_t data = static_cast<std::size_t>(maxData) + 1;
  s.keyHostFiles = std::make_unique<std::int16_t[]>(keys);       // zeroed: all free
  s.keyFileDrives = std::make_unique<std::int16_t[]>(keys);
  s.keyHeaders = std::make_unique<KeyHeaderSlot[]>(keys);
  s.nodeBuffers = std::make_unique<NodeBuffer[]>(keys);
  s.positionTable = std::make_unique<std::int32_t[]>(keys);
  s.dataHostFiles = std::make_unique<std::int16_t[]>(data);
  s.dataFileDrives = std::make_unique<std::int16_t[]>(data);
  s.dataHeaders = std::make_unique<DataHeaderSlot[]>(data);
  s.recordBuffers = std::make_unique<RecordBuffer[]>(data);
}

void AllocateTables(std::int16_t maxKeys, std::int16_t maxData) {
  AllocateTablesInto(Lib, maxKeys, maxData);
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
