// The library's module-wide state: the two file tables indexed by the
// caller's file numbers, the static buffers shared by every call, the one
// engine request block, and the host facts read at start-up. One instance,
// `Lib`, alive for the whole program.
//
// At program start, before InitTARNIX, every table has the single element
// for number 0, that number is free, and both maxima are 0. InitTARNIX sizes
// the tables for 0..MaxKeyFiles and 0..MaxDataFiles; ExitTARNIX returns them
// to the program-start state. The tables are the library's only dynamic
// memory: no other call allocates.
#ifndef TARNIX_LIBRARY_STATE_H
#define TARNIX_LIBRARY_STATE_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/data_format.h"
#include "engine/engine.h"
#include "engine/key_copy.h"
#include "engine/key_format.h"

namespace tarnix {

using NodeBuffer = std::array<std::uint8_t, engine::kNodeSize>;
using RecordBuffer = std::array<std::uint8_t, engine::kMaxRecordLength>;
using KeyHeaderSlot = std::array<std::uint8_t, engine::kKeyHeaderSize>;
using DataHeaderSlot = std::array<std::uint8_t, engine::kDataHeaderSize>;

struct LibraryState {
  bool libraryInitialised = false;
  std::int16_t maxKeyFiles = 0;   // highest valid key file number
  std::int16_t maxDataFiles = 0;  // highest valid data file number
  std::int16_t hostVersion = 0;   // major * 100 + minor, read by InitTARNIX

  // Static buffers shared by all calls. The argument buffers start filled
  // with spaces, the padding of an empty argument.
  std::array<std::uint8_t, engine::kMaxKeyLength> keyArgBuffer;
  std::array<std::uint8_t, engine::kMaxRecordLength> recordArgBuffer;
  std::array<std::uint8_t, 64> pathBuffer;     // a path and its zero byte (FileExists)
  std::array<std::uint8_t, 255> handleTable;   // the enlarged process handle table

  // The file numbers of the record-access call in progress.
  std::int16_t currentKeyFile = 0;
  std::int16_t currentDataFile = 0;

  // The one request block, shared by every call that runs the engine.
  engine::EngineRequest request;

  // KeyFileTable: one element per key file number 0..maxKeyFiles.
  std::unique_ptr<std::int16_t[]> keyHostFiles;     // host file number; 0 = not open
  std::unique_ptr<std::int16_t[]> keyFileDrives;    // drive number, 1 = A:
  std::unique_ptr<KeyHeaderSlot[]> keyHeaders;      // the file's KeyFileHeader
  std::unique_ptr<NodeBuffer[]> nodeBuffers;        // the file's node buffer
  std::unique_ptr<std::int32_t[]> positionTable;    // record last read or written

  // DataFileTable: one element per data file number 0..maxDataFiles.
  std::unique_ptr<std::int16_t[]> dataHostFiles;
  std::unique_ptr<std::int16_t[]> dataFileDrives;
  std::unique_ptr<DataHeaderSlot[]> dataHeaders;
  std::unique_ptr<RecordBuffer[]> recordBuffers;

  LibraryState();
};

extern LibraryState Lib;

// Sizes the nine arrays for numbers 0..maxKeys and 0..maxData, every number
// free. Used by InitTARNIX and, with (0, 0), by ExitTARNIX and at start.
void AllocateTables(std::int16_t maxKeys, std::int16_t maxData);
void AllocateTablesInto(LibraryState& state, std::int16_t maxKeys, std::int16_t maxData);

// The range test every call makes first: true when the number is in 0..max.
inline bool KeyNumberInRange(std::int16_t kfileno) {
  return kfileno >= 0 && kfileno <= Lib.maxKeyFiles;
}
inline bool DataNumberInRange(std::int16_t dfileno) {
  return dfileno >= 0 && dfileno <= Lib.maxDataFiles;
}

// Copies a caller's string into a buffer of `size` bytes: the first
// min(length, size) bytes, the rest filled with spaces.
void FillArgument(std::uint8_t* buffer, std::size_t size, const std::string& value);

// Sets `out` to the n bytes at `buffer`: CopyBack's cases other than a key
// into a string of its length.
void AssignBack(std::string& out, const std::uint8_t* buffer, std::size_t n);

// Sets `out` to the first `length` bytes of a buffer of `size` bytes. A
// length outside 0..size (a damaged header) is held to the buffer. A scan
// hands back key after key of one length, so a key into a string already of
// that length is copied in place, inline.
inline void CopyBack(std::string& out, const std::uint8_t* buffer, std::size_t size, std::int16_t length) {
  std::size_t n = length < 0 ? 0 : static_cast<std::size_t>(length);
  if (n > size) n = size;
  if (out.size() == n && n <= engine::kMaxKeyLength) {
    engine::CopyKeyBytes(out.data(), buffer, n);
  } else {
    AssignBack(out, buffer, n);
  }
}

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_STATE_H
