// SPDX-License-Identifier: MIT
// What the engine needs from outside: the transfer operations that move
// nodes, record bytes and the headers' persistent fields between the files
// and the library's buffers, the test of a record against the data file's
// end, the free-space query before an insertion, and the report of a
// damaged file, each on the Storage an Engine is made with. Storage is the
// library's: a running library is one (library/classic/state.h), and
// library/classic/transfer.cc defines these operations for the files of its
// call in progress. The engine declares them so that it depends on nothing
// above it; they are plain functions, not virtual ones, as one of them runs
// for every node a search reads.
#ifndef TARNIX_ENGINE_TRANSFER_H
#define TARNIX_ENGINE_TRANSFER_H

#include <cstdint>

namespace tarnix::engine {

// The library's side of the engine (see above). Only the library makes one.
class Storage {
 protected:
  Storage() = default;
  ~Storage() = default;
};

// Reads the 512 bytes at n * 512 of the key file into its node buffer.
void ReadNodeBlock(Storage& storage, std::uint16_t n);
// The key file's bytes where they lie in memory (the host's mapping of the
// file), for a search that takes a few values from its nodes instead of
// reading them into the node buffer, and in `length` how many of them may
// be looked at; nullptr when the library has no such place (nodes are then
// read with ReadNodeBlock). Other programs may change the bytes while they
// are looked at: each value is read once and tested before it is used. A
// look given ends with KeyFileLookDone before any other transfer.
const std::uint8_t* LookAtKeyFile(Storage& storage, std::uint64_t& length);
// Ends a look: false when its values are to be dropped (the file was cut
// short under it) and the nodes read with ReadNodeBlock.
bool KeyFileLookDone(Storage& storage);
// Writes the node buffer's 512 bytes at n * 512 of the key file.
void WriteNodeBlock(Storage& storage, std::uint16_t n);
// A hint that node n of the key file will be read soon: changes nothing.
void NodeWanted(Storage& storage, std::uint16_t n);
// Reads c bytes of record r of the data file into the start of its record
// buffer and fills the rest of the 2,048 bytes with spaces; records r as the
// position of the current key file. When the c bytes reach past the data
// file's end, as the host has the file now, nothing is read or recorded and
// the result is false.
bool ReadRecordBytes(Storage& storage, std::uint32_t r, std::uint16_t c);
// Writes the first c bytes of the record buffer to record r; records r as
// the position of the current key file.
void WriteRecordBytes(Storage& storage, std::uint32_t r, std::uint16_t c);
// Whether record r lies wholly within the data file as the host has it now
// (another program may have added records since this one read the header).
bool RecordInFile(Storage& storage, std::uint32_t r);

// Write the persistent fields (bytes 0 to 11) of a header laid out as on
// disk to offset 0 of the key file or of the data file.
void WriteKeyHeader(Storage& storage, const std::uint8_t* header);
void WriteDataHeader(Storage& storage, const std::uint8_t* header);

// Free space of a drive (1 = A:, 0 = current); `known` is false when the
// drive does not exist. Eight bytes, handed back in a register.
struct DriveSpace {
  std::uint16_t sectorsPerCluster = 0;
  std::uint16_t bytesPerSector = 0;
  std::uint16_t freeClusters = 0;
  bool known = false;
};
DriveSpace DriveFreeSpace(Storage& storage, std::int16_t drive);

// Reports a key file that cannot be valid (a node that breaks the format) as
// a fatal error naming the file and the node. Does not return (the fatal
// handler may throw).
[[noreturn]] void ReportDamagedNode(Storage& storage, std::uint16_t node, const char* what);

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_TRANSFER_H
