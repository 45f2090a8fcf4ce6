// SPDX-License-Identifier: MIT
#include "bench/workload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <unordered_set>

namespace bench {
namespace {

// splitmix64: small, fast and the same on every platform, unlike the
// standard library's distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // The state moves by an odd constant, so it passes through all 2^64 values before it repeats.
    // The mixing below works on a copy and never feeds back into the state.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound).
  std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(Next() % bound); }

 private:
  std::uint64_t state_;
};

void Shuffle(std::vector<std::uint32_t>& v, Random& random) {
  // Fisher-Yates from the end: slot i - 1 is swapped with one of slots 0 to i - 1, itself
  // included. A vector of n items uses n - 1 draws, and an empty one uses none.
  for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[random.Below(static_cast<std::uint32_t>(i))]);
}

std::vector<std::uint32_t> Identity(std::size_t n) {
  std::vector<std::uint32_t> v(n);
  std::iota(v.begin(), v.end(), 0u);
  return v;
}

// Positions 0..n-1 sorted by the fixed-length keys they name.
std::vector<std::uint32_t> SortedPositions(const std::vector<char>& keys, std::size_t length) {
  std::vector<std::uint32_t> v = Identity(keys.size() / length);
  std::sort(v.begin(), v.end(), [&](std::uint32_t a, std::uint32_t b) {
    // memcmp compares unsigned bytes. The keys passed in are distinct, so the unstable sort still
    // has a single possible result.
    return std::memcmp(&keys[a * length], &keys[b * length], length) < 0;
  });
  return v;
}

void MakeW1(Workload& w, Random& random) {
  std::unordered_set<std::uint64_t> seen;
  seen.reserve(w.n * 2);
  std::vector<std::uint64_t> codes;
  codes.reserve(w.n);
  // A repeated code is dropped and drawn again, so the loop can end only if w.n is at most 26 *
  // 100000000.
  while (codes.size() < w.n) {
    std::uint64_t code = std::uint64_t{random.Below(26)} * 100000000ull + random.Below(100000000);
    if (seen.insert(code).second) codes.push_back(code);
  }
  // Letter first, then the digits: the numeric order of the codes is the
  // byte order of the keys.
  std::sort(codes.begin(), codes.end());
  w.w1Keys.resize(w.n * kW1KeyLength);
  char text[16];
  for (std::size_t i = 0; i < w.n; ++i) {
    // Letter 2 with digits 345 is code 200000345, which becomes "C00000345". The zero padding
    // keeps each key at 9 bytes; the copy below leaves out the terminator.
    std::snprintf(text, sizeof text, "%c%08u", static_cast<char>('A' + codes[i] / 100000000ull),
                  static_cast<unsigned>(codes[i] % 100000000ull));
    std::memcpy(&w.w1Keys[i * kW1KeyLength], text, kW1KeyLength);
  }
  w.w1Values.resize(w.n);
  for (auto& v : w.w1Values) v = random.Below(1u << 24);
  w.w1InsertOrder = Identity(w.n);
  Shuffle(w.w1InsertOrder, random);
  w.w1LookupOrder = Identity(w.n);
  Shuffle(w.w1LookupOrder, random);
  for (std::uint32_t i = 0; i < w.n; i += 2) w.w1DeleteOrder.push_back(i);

  for (std::uint32_t i : w.w1LookupOrder) w.w1LookupSum += w.w1Values[i];
  // Positions are already in key order, so this loop feeds the digest as a scan would. The odd
  // positions are what remains once w1DeleteOrder has removed the even ones.
  for (std::uint32_t i = 0; i < w.n; ++i) {
    w.w1Scan.AddItem(w.W1Key(i), w.w1Values[i]);
    if (i % 2 == 1) w.w1AfterDelete.AddItem(w.W1Key(i), w.w1Values[i]);
  }
}

// A capital letter and two numbers of 100 to 998, as "L123456".
std::uint32_t DrawKeyCode(Random& random) {
  // Three separate statements fix the order of the draws. Letter 2, a = 345 and b = 678 give
  // 2345678, written as "C345678"; the largest code, 25998998, fits easily in 32 bits.
  std::uint32_t letter = random.Below(26);
  std::uint32_t a = 100 + random.Below(899);
  std::uint32_t b = 100 + random.Below(899);
  return (letter * 1000 + a) * 1000 + b;
}

// Writes exactly 7 bytes and no terminator, so in an 8-byte key2 slot the last byte is left for
// the caller to fill.
void WriteKey(char* out, std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%06u", static_cast<char>('A' + code / 1000000), code % 1000000);
  std::memcpy(out, text, kW2Key1Length);
}

// Draws `count` keyed records "key1-key2" into the arrays, key1s distinct
// among themselves and key2s too.
void DrawRecords(std::size_t count, std::vector<char>& key1s, std::vector<char>& key2s, std::vector<char>& records,
                 Random& random) {
  std::unordered_set<std::uint32_t> seen1, seen2;
  seen1.reserve(count * 2);
  seen2.reserve(count * 2);
  key1s.resize(count * kW2Key1Length);
  key2s.resize(count * kW2Key2Length);
  records.resize(count * kW2RecordLength);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t c1, c2;
    // A code already in the set is redrawn. Only 26 * 899 * 899 = 21013226 codes exist, so a
    // larger count would never finish. Key1s and key2s have separate sets, so one code may occur
    // in both.
    do c1 = DrawKeyCode(random); while (!seen1.insert(c1).second);
    do c2 = DrawKeyCode(random); while (!seen2.insert(c2).second);
    char* k1 = &key1s[i * kW2Key1Length];
    char* k2 = &key2s[i * kW2Key2Length];
    WriteKey(k1, c1);
    WriteKey(k2, c2);
    k2[7] = '*';
    char* rec = &records[i * kW2RecordLength];
    std::memcpy(rec, k1, kW2Key1Length);
    rec[7] = '-';
    std::memcpy(rec + 8, k2, kW2Key2Length);
  }
}

void MakeW2(Workload& w, Random& random) {
  DrawRecords(w.n, w.w2Key1s, w.w2Key2s, w.w2Records, random);
  std::vector<std::uint32_t> byKey2 = SortedPositions(w.w2Key2s, kW2Key2Length);
  std::vector<bool> deleted(w.n, false);
  for (std::size_t j = 0; j < byKey2.size(); ++j) {
    std::uint32_t i = byKey2[j];
    w.w2ScanKey2.AddItem(w.Key2(i), w.Record(i));
    // Every third key2 in key order goes: with 7 records, j = 2 and j = 5 are deleted and 5
    // remain. The flag is kept by record position, so that the key1 pass below leaves out the same
    // records.
    if (j % 3 == 2) {
      w.w2DeleteOrder.push_back(i);
      deleted[i] = true;
    } else {
      w.w2Key2AfterDelete.AddItem(w.Key2(i), w.Record(i));
    }
  }
  for (std::uint32_t i : SortedPositions(w.w2Key1s, kW2Key1Length)) {
    w.w2ScanKey1.AddItem(w.Key1(i), w.Record(i));
    if (!deleted[i]) w.w2Key1AfterDelete.AddItem(w.Key1(i), w.Record(i));
  }
  w.w2RecordsAfterDelete = w.n - w.w2DeleteOrder.size();
}

void MakeW3(Workload& w, Random& random) {
  std::vector<char> key2s;
  // W3 has no second index, so the key2 array is dropped here; the key2s live on inside the
  // records.
  DrawRecords(w.n + kW3EachCount + kW3BatchedCount, w.w3Keys, key2s, w.w3Records, random);
  for (std::uint32_t i : SortedPositions(w.w3Keys, kW2Key1Length)) w.w3Scan.AddItem(w.W3Key(i), w.W3Record(i));
}

}  // namespace

Workload MakeWorkload(std::size_t n, std::uint64_t seed) {
  Workload w;
  w.n = n;
  // One generator runs through all three workloads, so adding, removing or reordering a draw in
  // one changes everything drawn after it.
  Random random(seed);
  MakeW1(w, random);
  MakeW2(w, random);
  MakeW3(w, random);
  return w;
}

}  // namespace bench
