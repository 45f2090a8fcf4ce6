// SPDX-License-Identifier: MIT
// The bytes of the journal file (host/journal.h has the layout): its
// header copies, its tail and its records, written and read back with
// their checksums (CRC-32C, host/crc32c.h).
#ifndef TARNIX_HOST_JOURNAL_FORMAT_H
#define TARNIX_HOST_JOURNAL_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/journal.h"

namespace tarnix::host::journal {

inline constexpr std::size_t kSlot = 512;  // a header copy, the tail
inline constexpr std::uint64_t kCopyAt[2] = {0, 512};
// The tail lives in a file of its own beside the journal (the journal's
// path and kTailSuffix), mapped shared and never synced.
inline constexpr const char* kTailSuffix = ".tail";
inline constexpr std::size_t kTailFileSize = 4096;
// After the tail in its file, a word of its own: the sequence of the
// record a writer is putting down (0: none), stored before the record is
// written and cleared once it is applied or given up. Only while it is set
// can a dead writer have left a record at the tail.
inline constexpr std::size_t kAppendingAt = kSlot;
inline constexpr std::uint64_t kAlign = 512;  // records start on these boundaries
inline constexpr std::size_t kRecordHead = 64;
inline constexpr std::size_t kBootRoom = 40;
inline constexpr std::uint32_t kVersion = 1;

struct Header {
  std::uint64_t generation = 0;
  std::uint64_t checkpointSeq = 0;  // the last record the files hold, synced
  std::uint64_t recordsStart = kJournalHeaderSize;
  std::uint64_t nextSeq = 1;
  std::uint64_t length = kJournalInitialSize;
  std::string boot;
};

struct Tail {
  std::uint64_t checkpointSeq = 0;  // the checkpoint it follows
  std::uint64_t writePos = kJournalHeaderSize;
  std::uint64_t nextSeq = 1;
  std::uint64_t abandoned = 0;  // a record given up at writePos: never a commit
  std::uint64_t length = 0;     // the journal's length (another program may grow it)
  std::string boot;
};

enum class SlotState { kWhole, kZero, kForeign, kDamaged };

void EncodeHeader(const Header& header, std::uint8_t* slot);
SlotState DecodeHeader(const std::uint8_t* slot, Header& out);
void EncodeTail(const Tail& tail, std::uint8_t* slot);
bool DecodeTail(const std::uint8_t* slot, Tail& out);

struct RecordHead {
  std::uint64_t seq = 0;
  std::uint64_t length = 0;   // on the journal, a multiple of kAlign
  std::uint64_t content = 0;  // bytes the checksum covers
  std::uint32_t files = 0;
  std::uint32_t blocks = 0;
  std::uint32_t pid = 0;
  std::uint64_t nonce = 0;
};

// The length a record of these files and blocks takes on the journal.
std::uint64_t RecordLength(std::span<const JournalFile> files, std::span<const JournalBlock> blocks);
// Writes the record into `out` (resized to its length, zeros to the end).
void BuildRecord(const RecordHead& head, std::span<const JournalFile> files, std::span<const JournalBlock> blocks,
                 std::vector<std::uint8_t>& out);
// The head of a record, when its magic is there; false otherwise.
bool DecodeRecordHead(const std::uint8_t* bytes, RecordHead& out);

// A record read back whole: its files and blocks (the blocks' bytes point
// into the bytes it was parsed from). Blocks are already cut at their
// file's length after the commit.
struct Record {
  RecordHead head;
  std::vector<JournalFile> files;
  std::vector<JournalBlock> blocks;
};
// Whether `bytes` (head.length of them) is a whole record: checksum and
// structure. Fills `out`.
bool ParseRecord(std::span<const std::uint8_t> bytes, Record& out);

}  // namespace tarnix::host::journal

#endif  // TARNIX_HOST_JOURNAL_FORMAT_H
