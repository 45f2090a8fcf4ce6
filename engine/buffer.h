// SPDX-License-Identifier: MIT
// The engine's storage layer: the one-node cache of a key file (the node
// buffer tagged with bufferedNode), taking and releasing nodes and records
// through their free chains, record transfer, the writes of the headers'
// persistent fields, and the free-space check before an insertion.
// Everything the search, insertion and deletion read or write goes through
// here.
//
// The order of writes. A program may stop between any two writes (killed,
// or ended by a failing host call), and every call that completed before
// must then still stand whole on disk. So every changing call writes in
// this order:
// - a node or record taken from the file's end is written there first (the
//   file grows), then counted in the header, and only then referred to; one
//   taken from a free chain is recorded as taken in the header first. So a
//   file is never shorter than its header says;
// - a released node or record is first no longer referred to, then gets
//   its link, and only then does the header name it as the chain's head;
// - a new or changed child is written before the parent that points to it;
// - entries that move (a split's upper half and middle entry, a successor
//   that replaces a deleted key in an inner node, a merge's entries) are
//   written to their new place before they leave the old one;
// - the key count follows the entries.
// A stop can then leave only two kinds of leftover, both from the call in
// flight: a leak (a node or record neither in use nor free, or written past
// the counted end) and an entry that stands twice (a moved key still in its
// old node, outside the range the tree gives that node). A count may be off
// by one with them. Lookups answer right with either.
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
// node released last, else the one at the file's end. A node from the free
// chain is recorded as taken in the header at once; one from the end is
// counted (nextNode) in the working header only, and the caller writes it
// before the next header write. Not yet written.
void TakeNode();

// Puts the current node (in the node buffer), which nothing refers to any
// longer, at the front of the free chain: its link is written, and the
// caller then writes the header that names it as the head.
void ReleaseNode();

// Writes the persistent fields of the working key header, or of the
// working data header, to the file.
void StoreKeyHeader();
void StoreDataHeader();

// Whether record r lies wholly within the data file as the host has it now.
bool RecordWithinFile(std::uint32_t r);

// Op 4's new record: takes one (the record released last, else the next one
// at the file's end), writes the record argument into it, counts it in the
// data header and makes it the current record. False, with status 224 and
// nothing written, when the released record lies beyond the file's end.
bool StoreNewRecord();

// Releases the current record to the front of the free-record chain.
void ReleaseRecord();

// Reads c bytes of record r into dest (false, nothing read, when they lie
// beyond the data file's end) / writes c bytes from src to record r,
// passing through the record buffer.
bool ReadRecordInto(std::uint32_t r, std::uint16_t c, std::uint8_t* dest);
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
