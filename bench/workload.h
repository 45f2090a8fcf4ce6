// SPDX-License-Identifier: MIT
// The work every system under measurement does, drawn once from a fixed seed
// so that each system sees the same keys in the same orders, and the results
// each system must give (counts and order-dependent checksums of its scans).
//
// W1, an index of (key, number) pairs: N distinct 9-byte keys, a capital
// letter and 8 digits, each with a number below 2^24 (a key file keeps a
// 24-bit number with each key).
//
// W2, keyed records: N records of 16 bytes, "key1-key2", where key1 is a
// capital letter and two 3-digit numbers (7 bytes) and key2 the same shape
// followed by '*' (8 bytes). Key1s are distinct among themselves and so are
// key2s, so every addition succeeds on every system.
//
// W3, durable keyed records: records of W2's shape with one index, their
// key1. The store first gets n records, committed every kW3LoadBatch (not
// timed); then kW3EachCount more, each committed on its own, and then
// kW3BatchedCount more, committed every kW3Batch records.
#ifndef TARNIX_BENCH_WORKLOAD_H
#define TARNIX_BENCH_WORKLOAD_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace bench {

inline constexpr std::size_t kW1KeyLength = 9;
inline constexpr std::size_t kW2Key1Length = 7;
inline constexpr std::size_t kW2Key2Length = 8;
inline constexpr std::size_t kW2RecordLength = 16;
inline constexpr std::size_t kW3LoadBatch = 1000;
inline constexpr std::size_t kW3EachCount = 3000;
inline constexpr std::size_t kW3Batch = 100;
inline constexpr std::size_t kW3BatchedCount = 30000;

// Count and order-dependent checksum of a sequence of (key, value) items.
// The hash takes the bytes eight at a time (FNV-1a over 64-bit words, a
// short last word zero-filled and marked with its length), so that checking
// a scan costs a few multiplications per item. A byte-at-a-time hash is one
// dependent multiplication per byte, about 0.016 µs for a W1 item on this
// machine, which is more than a scan step of the fastest systems: the scan
// phases would time the checksum, not the systems.
struct Digest {
  std::uint64_t count = 0;
  std::uint64_t hash = 14695981039346656037ull;

  void Mix(std::uint64_t word) { hash = (hash ^ word) * 1099511628211ull; }
  void Add(const void* bytes, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (; n >= 8; n -= 8, p += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      Mix(word);
    }
    if (n == 0) return;
    std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
    for (std::size_t i = 0; i < n; ++i) last |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    Mix(last);
  }
  void AddItem(std::string_view key, std::uint32_t value) {
    Add(key.data(), key.size());
    Mix(value);
    ++count;
  }
  void AddItem(std::string_view key, std::string_view record) {
    Add(key.data(), key.size());
    Add(record.data(), record.size());
    ++count;
  }
  bool operator==(const Digest&) const = default;
};

struct Workload {
  std::size_t n = 0;

  // W1. Keys are stored sorted, kW1KeyLength bytes each; orders index them.
  std::vector<char> w1Keys;
  std::vector<std::uint32_t> w1Values;       // per sorted key
  std::vector<std::uint32_t> w1InsertOrder;  // a permutation of 0..n-1
  std::vector<std::uint32_t> w1LookupOrder;  // another permutation
  // Every other key in key order: sorted positions 0, 2, 4, ...
  std::vector<std::uint32_t> w1DeleteOrder;

  // W2, in the order of addition.
  std::vector<char> w2Key1s;
  std::vector<char> w2Key2s;
  std::vector<char> w2Records;
  // Key2s of the records to delete, each record with both its keys: the
  // 3rd, 6th, 9th ... key2 in key order, as positions into the arrays
  // above, in that key order.
  std::vector<std::uint32_t> w2DeleteOrder;

  // W3, in the order of addition: n + kW3EachCount + kW3BatchedCount.
  std::vector<char> w3Keys;
  std::vector<char> w3Records;

  std::string_view W1Key(std::uint32_t i) const { return {&w1Keys[i * kW1KeyLength], kW1KeyLength}; }
  std::string_view Key1(std::uint32_t i) const { return {&w2Key1s[i * kW2Key1Length], kW2Key1Length}; }
  std::string_view Key2(std::uint32_t i) const { return {&w2Key2s[i * kW2Key2Length], kW2Key2Length}; }
  std::string_view Record(std::uint32_t i) const {
    return {&w2Records[i * kW2RecordLength], kW2RecordLength};
  }
  std::size_t W3Count() const { return w3Keys.size() / kW2Key1Length; }
  std::string_view W3Key(std::uint32_t i) const { return {&w3Keys[i * kW2Key1Length], kW2Key1Length}; }
  std::string_view W3Record(std::uint32_t i) const {
    return {&w3Records[i * kW2RecordLength], kW2RecordLength};
  }

  // What the systems must give back.
  std::uint64_t w1LookupSum = 0;  // sum of the values found by the lookups
  Digest w1Scan;                  // the full scan after the insertions
  Digest w1AfterDelete;           // a scan after the deletions
  Digest w2ScanKey1;              // (key1, record) in key1 order
  Digest w2ScanKey2;              // (key2, record) in key2 order
  Digest w2Key1AfterDelete;       // (key1, record) in key1 order, after deletion
  Digest w2Key2AfterDelete;       // (key2, record) in key2 order, after deletion
  std::uint64_t w2RecordsAfterDelete = 0;
  Digest w3Scan;                  // (key, record) in key order, all W3 records
};

// Draws the work for n keys and records from the fixed seed.
Workload MakeWorkload(std::size_t n, std::uint64_t seed);

}  // namespace bench

#endif  // TARNIX_BENCH_WORKLOAD_H
