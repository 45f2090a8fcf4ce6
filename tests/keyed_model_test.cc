// SPDX-License-Identifier: MIT
// A long random run of keyed calls over two key files indexing one data
// file, checked against a plain model of what the files must hold: the keys
// of each index with their records, the bytes of every record slot (released
// ones with their chain links), and the reuse of released records. After
// each phase the files are closed, checked for soundness and reopened.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

constexpr int kKeyLength0 = 5;
constexpr int kKeyLength1 = 9;
constexpr int kRecordLength = 37;
constexpr int kPhases = 6;
constexpr int kStepsPerPhase = 1500;

class Model {
 public:
  struct Entry {
    std::uint32_t recno;
    std::string key1;  // its key in the second index
  };
  std::map<std::string, Entry> index0;            // padded key -> record, second key
  std::map<std::string, std::uint32_t> index1;    // padded key -> record
  std::vector<std::string> slots;                 // slots[r - 1]: bytes of record r on disk
  std::uint32_t freeHead = 0;

  // The record an add takes: the last released, else a new one at the end.
  std::uint32_t Take(const std::string& bytes) {
    std::uint32_t r;
    if (freeHead != 0) {
      r = freeHead;
      freeHead = Link(slots[r - 1]);
    } else {
      slots.push_back("");
      r = static_cast<std::uint32_t>(slots.size());
    }
    slots[r - 1] = bytes;
    return r;
  }
  void Release(std::uint32_t r) {
    std::string& s = slots[r - 1];
    s[0] = static_cast<char>(freeHead & 0xFF);
    s[1] = static_cast<char>((freeHead >> 8) & 0xFF);
    s[2] = static_cast<char>((freeHead >> 16) & 0xFF);
    freeHead = r;
  }
  static std::uint32_t Link(const std::string& s) {
    return static_cast<unsigned char>(s[0]) | static_cast<unsigned char>(s[1]) << 8 |
           static_cast<unsigned char>(s[2]) << 16;
  }
};

std::string Pad(const std::string& s, int n) {
  std::string out = s.substr(0, static_cast<std::size_t>(n));
  out.resize(static_cast<std::size_t>(n), ' ');
  return out;
}

class KeyedModel : public InTempDir {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitTARNIX(1, 0), kOk);
    ASSERT_EQ(CreateKeyFile("K0", kKeyLength0), kOk);
    ASSERT_EQ(CreateKeyFile("K1", kKeyLength1), kOk);
    ASSERT_EQ(CreateDataFile("D", kRecordLength), kOk);
    OpenAll();
  }
  void OpenAll() {
    ASSERT_EQ(OpenKeyFile("K0", 0), kOk);
    ASSERT_EQ(OpenKeyFile("K1", 1), kOk);
    ASSERT_EQ(OpenDataFile("D", 0), kOk);
  }

  // Keys from a small alphabet, so that adds meet present keys and finds
  // meet missing ones; the second index orders the same records otherwise.
  std::string RandomKey0() {
    std::string k;
    const int n = 1 + static_cast<int>(rng_() % 4);
    for (int i = 0; i < n; ++i) k += static_cast<char>('A' + rng_() % 6);
    return k;
  }
  static std::string Key1For(const std::string& key0) {
    std::string k(key0.rbegin(), key0.rend());
    return "#" + k + "*";
  }
  // Any bytes at all, of a length around the record length.
  std::string RandomRecord() {
    std::string r(rng_() % (kRecordLength + 12), '\0');
    for (char& c : r) c = static_cast<char>(rng_() % 256);
    return r;
  }

  void Step() {
    std::string rec;
    switch (rng_() % 8) {
      case 0:
      case 1:
      case 2: {  // add a record with keys in both indexes
        const std::string key0 = RandomKey0();
        const std::string padded = Pad(key0, kKeyLength0);
        const std::string bytes = RandomRecord();
        if (model_.index0.count(padded)) {
          ASSERT_EQ(AddKeyRecord(0, 0, key0, bytes), kDuplicateKey);
          ASSERT_EQ(UpdateRecord(0, bytes), kNoCurrentRecord) << "a refused add leaves no current record";
          ASSERT_EQ(AddKey(1, 0, Key1For(key0)), kDuplicateKey);
          return;
        }
        ASSERT_EQ(AddKeyRecord(0, 0, key0, bytes), kOk);
        const std::uint32_t r = model_.Take(Pad(bytes, kRecordLength));
        std::int32_t at = 0;
        ASSERT_EQ(GetPosition(0, at), kOk);
        ASSERT_EQ(at, static_cast<std::int32_t>(r)) << "record reuse order";
        const std::string key1 = Pad(Key1For(key0), kKeyLength1);
        ASSERT_EQ(AddKey(1, 0, Key1For(key0)), kOk);
        model_.index0[padded] = {r, key1};
        model_.index1[key1] = r;
        return;
      }
      case 3: {  // delete a present key with its record, or miss
        if (model_.index0.empty() || rng_() % 5 == 0) {
          // No stored key begins with G.
          std::string missing = RandomKey0();
          missing[0] = 'G';
          ASSERT_EQ(DeleteKeyRecord(0, 0, missing), model_.index0.empty() ? 204 : 200);
          return;
        }
        auto it = model_.index0.begin();
        std::advance(it, static_cast<long>(rng_() % model_.index0.size()));
        ASSERT_EQ(DeleteKeyRecord(0, 0, it->first), kOk);
        ASSERT_EQ(DeleteKey(1, it->second.key1), kOk);
        model_.Release(it->second.recno);
        model_.index1.erase(it->second.key1);
        model_.index0.erase(it);
        ASSERT_EQ(UpdateRecord(0, "gone"), kNoCurrentRecord);
        return;
      }
      case 4: {  // find through the second index and rewrite
        if (model_.index1.empty()) return;
        auto it = model_.index1.begin();
        std::advance(it, static_cast<long>(rng_() % model_.index1.size()));
        ASSERT_EQ(GetEqual(1, 0, it->first, rec), kOk);
        ASSERT_EQ(rec, model_.slots[it->second - 1]);
        const std::string bytes = RandomRecord();
        ASSERT_EQ(UpdateRecord(0, bytes), kOk);
        model_.slots[it->second - 1] = Pad(bytes, kRecordLength);
        return;
      }
      case 5: {  // find any key; a miss then steps to the next greater one
        const std::string padded = Pad(RandomKey0(), kKeyLength0);
        const auto found = model_.index0.find(padded);
        std::string given = "caller";
        const std::int16_t s = GetEqual(0, 0, padded, given);
        if (model_.index0.empty()) {
          ASSERT_EQ(s, kEmptyKeyFile);
        } else if (found != model_.index0.end()) {
          ASSERT_EQ(s, kOk);
          ASSERT_EQ(given, model_.slots[found->second.recno - 1]);
        } else {
          ASSERT_EQ(s, kKeyNotFound);
          ASSERT_EQ(given, Pad("caller", kRecordLength));
          std::string key;
          const auto next = model_.index0.upper_bound(padded);
          if (next == model_.index0.end()) {
            ASSERT_EQ(GetNext(0, 0, key, rec), kEndOfFile);
          } else {
            ASSERT_EQ(GetNext(0, 0, key, rec), kOk);
            ASSERT_EQ(key, next->first);
            ASSERT_EQ(rec, model_.slots[next->second.recno - 1]);
          }
        }
        return;
      }
      case 6: {  // read a slot directly
        const std::int32_t r = 1 + static_cast<std::int32_t>(rng_() % (model_.slots.size() + 2));
        const std::int16_t s = GetDirect(0, r, rec);
        if (r <= static_cast<std::int32_t>(model_.slots.size())) {
          ASSERT_EQ(s, kOk);
          ASSERT_EQ(rec, model_.slots[r - 1]) << "slot " << r;
        } else {
          ASSERT_EQ(s, kBadRecordNumber);
          ASSERT_EQ(rec, "");
        }
        return;
      }
      default: {  // step a few keys back from the end of the second index
        std::string key;
        std::int16_t s = GetLast(1, 0, key, rec);
        auto it = model_.index1.rbegin();
        for (int i = 0; i < 3; ++i, ++it, s = GetPrev(1, 0, key, rec)) {
          if (it == model_.index1.rend()) {
            ASSERT_EQ(s, model_.index1.empty() ? 204 : 203);
            break;
          }
          ASSERT_EQ(s, kOk);
          ASSERT_EQ(key, it->first);
          ASSERT_EQ(rec, model_.slots[it->second - 1]);
        }
        return;
      }
    }
  }

  // Both indexes in full, in order, with their records.
  void CompareAll() {
    std::string key, rec;
    auto it = model_.index0.begin();
    std::int16_t s;
    for (s = GetFirst(0, 0, key, rec); s == 0; s = GetNext(0, 0, key, rec), ++it) {
      ASSERT_NE(it, model_.index0.end());
      ASSERT_EQ(key, it->first);
      ASSERT_EQ(rec, model_.slots[it->second.recno - 1]);
    }
    ASSERT_EQ(it, model_.index0.end());
    ASSERT_EQ(s, model_.index0.empty() ? 204 : 202);
    auto back = model_.index1.rbegin();
    for (s = GetLast(1, 0, key, rec); s == 0; s = GetPrev(1, 0, key, rec), ++back) {
      ASSERT_NE(back, model_.index1.rend());
      ASSERT_EQ(key, back->first);
      ASSERT_EQ(rec, model_.slots[back->second - 1]);
    }
    ASSERT_EQ(back, model_.index1.rend());
    ASSERT_EQ(s, model_.index1.empty() ? 204 : 203);

    std::int16_t length = 0, bfileno = 0;
    std::int32_t count = 0;
    ASSERT_EQ(StatKeyFile(0, length, count, bfileno), kOk);
    EXPECT_EQ(count, static_cast<std::int32_t>(model_.index0.size()));
    ASSERT_EQ(StatKeyFile(1, length, count, bfileno), kOk);
    EXPECT_EQ(count, static_cast<std::int32_t>(model_.index1.size()));
    ASSERT_EQ(StatDataFile(0, length, count, bfileno), kOk);
    EXPECT_EQ(count, static_cast<std::int32_t>(model_.index0.size()));
  }

  void CloseCheckAndReopen() {
    ASSERT_EQ(CloseKeyFile(0), kOk);
    ASSERT_EQ(CloseKeyFile(1), kOk);
    ASSERT_EQ(CloseDataFile(0), kOk);
    for (const char* k : {"K0", "K1"}) {
      std::string problem;
      EXPECT_TRUE(CheckKeyFile(k, problem)) << k << ": " << problem;
    }
    const std::vector<unsigned char> data = ReadFileBytes("D");
    ASSERT_EQ(data.size(), 32 + model_.slots.size() * kRecordLength);
    for (std::size_t r = 0; r < model_.slots.size(); ++r) {
      ASSERT_EQ(std::string(data.begin() + static_cast<long>(32 + r * kRecordLength),
                            data.begin() + static_cast<long>(32 + (r + 1) * kRecordLength)),
                model_.slots[r])
          << "record " << r + 1;
    }
    EXPECT_EQ(data[6] | data[7] << 8 | data[8] << 16, static_cast<int>(model_.freeHead));
    OpenAll();
  }

  std::mt19937 rng_{20261222u};
  Model model_;
};

TEST_F(KeyedModel, RandomKeyedCallsAgreeWithTheModel) {
  for (int phase = 0; phase < kPhases; ++phase) {
    SCOPED_TRACE("phase " + std::to_string(phase));
    for (int i = 0; i < kStepsPerPhase; ++i) {
      ASSERT_NO_FATAL_FAILURE(Step()) << "step " << i;
    }
    ASSERT_NO_FATAL_FAILURE(CompareAll());
    ASSERT_NO_FATAL_FAILURE(CloseCheckAndReopen());
  }
  EXPECT_GT(model_.slots.size(), 200u);  // enough keys for trees of several levels
}

}  // namespace
}  // namespace tarnix::testing
