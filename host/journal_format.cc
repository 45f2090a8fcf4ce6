// SPDX-License-Identifier: MIT
#include "host/journal_format.h"

#include <algorithm>
#include <cstring>

#include "host/crc32c.h"

namespace tarnix::host::journal {

namespace {

// Eight characters with no terminating zero, so sizeof gives exactly the bytes to copy and
// compare.
constexpr char kHeaderMagic[8] = {'T', 'N', 'X', 'J', 'R', 'N', 'L', '1'};
constexpr char kTailMagic[8] = {'T', 'N', 'X', 'J', 'T', 'A', 'I', 'L'};
constexpr char kRecordMagic[8] = {'T', 'N', 'X', 'J', 'R', 'E', 'C', '1'};

// Header copy: magic, version (8), header size (12), generation (16),
// checkpoint sequence (24), records start (32), next sequence (40), length
// (48), boot id (56, kBootRoom), checksum of the bytes before it (96).
constexpr std::size_t kHeaderSum = 96;
// Tail: magic, checkpoint sequence (8), write position (16), next sequence
// (24), abandoned (32), the journal's length (40), boot id (48, kBootRoom),
// checksum (88).
constexpr std::size_t kTailSum = 88;
// Record head: magic, sequence (8), length (16), content (24), files (32),
// blocks (36), pid (40), spare (44), nonce (48), checksum (56) of the head
// before it and of every byte after the head up to `content`.
constexpr std::size_t kRecordSum = 56;
// Both entry heads are multiples of 8. With names and data padded to 8 as well, each entry starts
// a multiple of 8 bytes after the record head.
constexpr std::size_t kFileHead = 32;   // device, inode, length after, path length, spare
constexpr std::size_t kBlockHead = 16;  // file, length, offset

// Copying through memcpy allows a field at any alignment. The bytes keep the machine's own order,
// so writer and reader must agree on it.
void Put32(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, sizeof v); }
void Put64(std::uint8_t* at, std::uint64_t v) { std::memcpy(at, &v, sizeof v); }
std::uint32_t Get32(const std::uint8_t* at) {
  std::uint32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
std::uint64_t Get64(const std::uint8_t* at) {
  std::uint64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
std::uint64_t Sum(const std::uint8_t* bytes, std::size_t n) { return Crc32c(0, bytes, n); }

// An id longer than kBootRoom - 1 bytes is cut, and the zero fill leaves a terminator behind it.
void PutBoot(std::uint8_t* at, const std::string& boot) {
  std::memset(at, 0, kBootRoom);
  std::memcpy(at, boot.data(), std::min(boot.size(), kBootRoom - 1));
}
// Into the string's own memory: a tail read at every commit makes no copy.
void GetBoot(const std::uint8_t* at, std::string& out) {
  // The bound stops the scan inside the field even when no zero byte is found there.
  out.assign(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), kBootRoom - 1));
}

// The record's checksum: its head before the field, then its content.
std::uint64_t RecordSum(const std::uint8_t* p, std::uint64_t content) {
  // The first sum seeds the second, so the checksum field itself is skipped. `content` must be at
  // least kRecordHead, or the subtraction wraps; DecodeRecordHead checks that before ParseRecord
  // gets here.
  return Crc32c(Crc32c(0, p, kRecordSum), p + kRecordHead, static_cast<std::size_t>(content - kRecordHead));
}

// Rounds up to a multiple of 8: 13 becomes 16, while 16 and 0 stay as they are.
std::uint64_t Padded8(std::uint64_t n) { return (n + 7) & ~std::uint64_t{7}; }

}  // namespace

// `slot` must have room for kSlot bytes. Those that no field uses stay zero.
void EncodeHeader(const Header& header, std::uint8_t* slot) {
  std::memset(slot, 0, kSlot);
  std::memcpy(slot, kHeaderMagic, sizeof kHeaderMagic);
  Put32(slot + 8, kVersion);
  Put32(slot + 12, static_cast<std::uint32_t>(kJournalHeaderSize));
  Put64(slot + 16, header.generation);
  Put64(slot + 24, header.checkpointSeq);
  Put64(slot + 32, header.recordsStart);
  Put64(slot + 40, header.nextSeq);
  Put64(slot + 48, header.length);
  PutBoot(slot + 56, header.boot);
  // Comes last because it covers every field before it; a field changed afterwards would make
  // DecodeHeader report damage.
  Put64(slot + kHeaderSum, Sum(slot, kHeaderSum));
}

SlotState DecodeHeader(const std::uint8_t* slot, Header& out) {
  // Must precede the magic test, which would call a slot of zeros foreign.
  if (std::all_of(slot, slot + kSlot, [](std::uint8_t b) { return b == 0; })) return SlotState::kZero;
  if (std::memcmp(slot, kHeaderMagic, sizeof kHeaderMagic) != 0) return SlotState::kForeign;
  // Another version or header size counts as damage even when the checksum matches.
  if (Get64(slot + kHeaderSum) != Sum(slot, kHeaderSum) || Get32(slot + 8) != kVersion ||
      Get32(slot + 12) != kJournalHeaderSize) {
    return SlotState::kDamaged;
  }
  out.generation = Get64(slot + 16);
  out.checkpointSeq = Get64(slot + 24);
  out.recordsStart = Get64(slot + 32);
  out.nextSeq = Get64(slot + 40);
  out.length = Get64(slot + 48);
  GetBoot(slot + 56, out.boot);
  // A matching checksum doesn't prove the values usable, so the ranges are checked too. A header
  // has the next sequence right after its checkpoint: 41 goes with 42. `out` is already
  // overwritten when this fails, so it holds good values only with kWhole.
  if (out.recordsStart < kJournalHeaderSize || out.recordsStart % kAlign != 0 || out.length < out.recordsStart ||
      out.nextSeq != out.checkpointSeq + 1) {
    return SlotState::kDamaged;
  }
  return SlotState::kWhole;
}

void EncodeTail(const Tail& tail, std::uint8_t* slot) {
  std::memset(slot, 0, kSlot);
  std::memcpy(slot, kTailMagic, sizeof kTailMagic);
  Put64(slot + 8, tail.checkpointSeq);
  Put64(slot + 16, tail.writePos);
  Put64(slot + 24, tail.nextSeq);
  Put64(slot + 32, tail.abandoned);
  Put64(slot + 40, tail.length);
  PutBoot(slot + 48, tail.boot);
  Put64(slot + kTailSum, Sum(slot, kTailSum));
}

// Unlike DecodeHeader, gives one answer for a blank, foreign or damaged slot: false.
bool DecodeTail(const std::uint8_t* slot, Tail& out) {
  if (std::memcmp(slot, kTailMagic, sizeof kTailMagic) != 0 || Get64(slot + kTailSum) != Sum(slot, kTailSum)) {
    return false;
  }
  out.checkpointSeq = Get64(slot + 8);
  out.writePos = Get64(slot + 16);
  out.nextSeq = Get64(slot + 24);
  out.abandoned = Get64(slot + 32);
  out.length = Get64(slot + 40);
  GetBoot(slot + 48, out.boot);
  // The next sequence may be any number past the checkpoint, where a header demands exactly one
  // more.
  return out.writePos >= kJournalHeaderSize && out.writePos % kAlign == 0 && out.nextSeq > out.checkpointSeq;
}

// A file with a 10-byte path takes 32 + 16 = 48 bytes and a block of 100 bytes 16 + 104 = 120;
// kRecordHead is added and the sum rounded up to a multiple of kAlign.
std::uint64_t RecordLength(std::span<const JournalFile> files, std::span<const JournalBlock> blocks) {
  std::uint64_t n = kRecordHead;
  for (const JournalFile& f : files) n += kFileHead + Padded8(f.path.size());
  for (const JournalBlock& b : blocks) n += kBlockHead + Padded8(b.length);
  return (n + kAlign - 1) / kAlign * kAlign;
}

// Takes only the sequence, pid and nonce from `head`; lengths and counts are worked out here. No
// block's bytes may lie in `out`, which is cleared before they are copied.
void BuildRecord(const RecordHead& head, std::span<const JournalFile> files, std::span<const JournalBlock> blocks,
                 std::vector<std::uint8_t>& out) {
  const std::uint64_t length = RecordLength(files, blocks);
  // The zeros also fill the padding and spare fields, which the checksum covers up to `content`.
  out.assign(length, 0);
  std::uint8_t* p = out.data();
  std::memcpy(p, kRecordMagic, sizeof kRecordMagic);
  Put64(p + 8, head.seq);
  Put64(p + 16, length);
  Put32(p + 32, static_cast<std::uint32_t>(files.size()));
  Put32(p + 36, static_cast<std::uint32_t>(blocks.size()));
  Put32(p + 40, head.pid);
  Put64(p + 48, head.nonce);
  std::uint8_t* at = p + kRecordHead;
  for (const JournalFile& f : files) {
    Put64(at, f.identity.device);
    Put64(at + 8, f.identity.inode);
    Put64(at + 16, f.lengthAfter);
    Put32(at + 24, static_cast<std::uint32_t>(f.path.size()));
    std::memcpy(at + kFileHead, f.path.data(), f.path.size());
    at += kFileHead + Padded8(f.path.size());
  }
  for (const JournalBlock& b : blocks) {
    Put32(at, b.file);
    Put32(at + 4, b.length);
    Put64(at + 8, b.offset);
    // An empty block may have a null pointer, which memcpy must not be given even for no bytes.
    if (b.length != 0) std::memcpy(at + kBlockHead, b.bytes, b.length);
    at += kBlockHead + Padded8(b.length);
  }
  // Ends at the last entry, before the rounding up to kAlign, so the final filler is outside the
  // checksum.
  const std::uint64_t content = static_cast<std::uint64_t>(at - p);
  Put64(p + 24, content);
  Put64(p + kRecordSum, RecordSum(p, content));
}

// Checks only that the head is plausible; the checksum is left to ParseRecord. The caller must
// supply the head's bytes.
bool DecodeRecordHead(const std::uint8_t* bytes, RecordHead& out) {
  if (std::memcmp(bytes, kRecordMagic, sizeof kRecordMagic) != 0) return false;
  out.seq = Get64(bytes + 8);
  out.length = Get64(bytes + 16);
  out.content = Get64(bytes + 24);
  out.files = Get32(bytes + 32);
  out.blocks = Get32(bytes + 36);
  out.pid = Get32(bytes + 40);
  out.nonce = Get64(bytes + 48);
  return out.length >= kAlign && out.length % kAlign == 0 && out.content >= kRecordHead &&
         out.content <= out.length;
}

// `bytes` must be exactly one record, filler included. On false, `out` may be partly filled.
bool ParseRecord(std::span<const std::uint8_t> bytes, Record& out) {
  if (bytes.size() < kRecordHead || !DecodeRecordHead(bytes.data(), out.head) || out.head.length != bytes.size()) {
    return false;
  }
  const std::uint8_t* p = bytes.data();
  // Checked before the counts and lengths in the entries are used.
  if (RecordSum(p, out.head.content) != Get64(p + kRecordSum)) return false;
  out.files.clear();
  out.blocks.clear();
  const std::uint8_t* at = p + kRecordHead;
  const std::uint8_t* end = p + out.head.content;
  for (std::uint32_t i = 0; i < out.head.files; ++i) {
    if (end - at < static_cast<std::ptrdiff_t>(kFileHead)) return false;
    JournalFile f;
    f.identity.device = Get64(at);
    f.identity.inode = Get64(at + 8);
    f.lengthAfter = Get64(at + 16);
    const std::uint32_t pathLength = Get32(at + 24);
    // Computed in 64 bits, so a path length near the 32-bit limit can't wrap round and pass.
    if (static_cast<std::uint64_t>(end - at) < kFileHead + Padded8(pathLength)) return false;
    f.path.assign(reinterpret_cast<const char*>(at + kFileHead), pathLength);
    at += kFileHead + Padded8(pathLength);
    out.files.push_back(std::move(f));
  }
  for (std::uint32_t i = 0; i < out.head.blocks; ++i) {
    if (end - at < static_cast<std::ptrdiff_t>(kBlockHead)) return false;
    JournalBlock b;
    b.file = Get32(at);
    b.length = Get32(at + 4);
    b.offset = Get64(at + 8);
    // The file index is checked here because it picks the file's length below.
    if (static_cast<std::uint64_t>(end - at) < kBlockHead + Padded8(b.length) || b.file >= out.files.size()) {
      return false;
    }
    // Points into `bytes`, which must outlive the blocks in `out`.
    b.bytes = at + kBlockHead;
    // Steps by the stored length, before any clipping below, so the next entry is still found.
    at += kBlockHead + Padded8(b.length);
    const std::uint64_t lengthAfter = out.files[b.file].lengthAfter;
    // Data wholly past the file's final length is dropped, so `out.blocks` may hold fewer than
    // `head.blocks`.
    if (b.offset >= lengthAfter) continue;
    // With a final length of 100, a block of 20 bytes at 90 keeps 10. Subtracting avoids the
    // overflow that offset plus length could have.
    if (b.length > lengthAfter - b.offset) b.length = static_cast<std::uint32_t>(lengthAfter - b.offset);
    out.blocks.push_back(b);
  }
  // Bytes left over mean the counts and `content` disagree, and the record is refused.
  return at == end;
}

}  // namespace tarnix::host::journal
