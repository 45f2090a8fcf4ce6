// The engine's storage layer: the one-node cache of a key file (the node
// buffer tagged with bufferedNode), taking and releasing nodes and records
// through their free chains, record transfer, and the free-space check
// before an insertion. Everything the search, insertion and deletion read
// or write goes through here.
#ifndef TARNIX_ENGINE_BUFFER_H
#define TARNIX_ENGINE_BUFFER_H

#include <cstdint>

namespace tarnix::engine {

// Makes n the current node, reading it into the node buffer unless the
// buffer already holds it. Whatever the file contains, n must be a node of
// the file and its entry count 1 to maxKeys; a node that cannot be valid is
// reported as damage (fatal) before any of its bytes are used.
void FetchNode(std::uint16_t n);

// FetchNode for a node reached through a child pointer of `holder`, or for
// the root (holder 0: the header): a pointer past the file's end is
// reported as damage of the node that holds it.
void FetchChild(std::uint16_t holder, std::uint16_t c);

// Stores the node buffer as the current node (write-through).
void StoreNode();

// A fresh, zero-filled node in the node buffer, made the current node: the
// node released last, else the one at the file's end. Not yet written.
void TakeNode();

// Puts the current node (in the node buffer) at the front of the free chain
// and writes it.
void ReleaseNode();

// Takes a data record for a new key (the record released last, else the
// next one at the file's end) and makes it the current record.
void TakeRecord();

// Releases the current record to the front of the free-record chain.
void ReleaseRecord();

// Reads c bytes of record r into dest / writes c bytes from src to record r,
// passing through the record buffer.
void ReadRecordInto(std::uint32_t r, std::uint16_t c, std::uint8_t* dest);
void WriteRecordFrom(std::uint32_t r, std::uint16_t c, const std::uint8_t* src);

// The record length of the data file, bounded by the record buffer.
std::uint16_t RecordLength();

// True when the drive has room: baseClusters, plus byteCount rounded up to
// whole clusters. Sets kDiskFull and returns false otherwise, and also when
// the drive's figures cannot be had.
bool CheckDiskSpace(std::int16_t drive, std::uint32_t baseClusters, std::uint32_t byteCount);

// The two-byte link at the front of node n, which must be on the free
// chain; leaves n in the node buffer.
std::uint16_t FreeNodeLink(std::uint16_t n);

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_BUFFER_H
