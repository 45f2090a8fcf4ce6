// SPDX-License-Identifier: MIT
// The in-memory bound: std::map for the indexes and a vector for the
// records. Nothing reaches a file.
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "bench/subject.h"

namespace bench {
namespace {

// Runs the W1 and W2 workloads on standard containers, with no transactions. W1 is one map from
// key to number. In W2 each index maps a key to a record number, which leads to a slot in the
// records vector, so a scan walks an index and fetches each record by number. Deletion erases the
// index entries but only marks the slot dead.
constexpr const char* kName = "std::map";

class MapSubject final : public Subject {
 public:
  void W1Open() override { w1_.clear(); }

  void W1Insert(const Workload& w) override {
    for (std::uint32_t i : w.w1InsertOrder) {
      if (!w1_.emplace(std::string(w.W1Key(i)), w.w1Values[i]).second) Fail(kName, "duplicate key");
    }
  }

  std::uint64_t W1Lookup(const Workload& w) override {
    std::uint64_t sum = 0;
    // The map's find takes a std::string, so one buffer is refilled for each lookup.
    std::string key;
    for (std::uint32_t i : w.w1LookupOrder) {
      key.assign(w.W1Key(i));
      auto it = w1_.find(key);
      if (it == w1_.end()) Fail(kName, "key not found");
      if (it->second != w.w1Values[i]) Fail(kName, "wrong number found");
      sum += it->second;
    }
    return sum;
  }

  Digest W1Scan() override {
    Digest digest;
    for (const auto& [key, value] : w1_) digest.AddItem(key, value);
    return digest;
  }

  void W1Delete(const Workload& w) override {
    std::string key;
    for (std::uint32_t i : w.w1DeleteOrder) {
      key.assign(w.W1Key(i));
      if (w1_.erase(key) != 1) Fail(kName, "key to delete not found");
    }
  }

  void W1Close() override { w1_.clear(); }

  // The indexes are not cleared here; W2Close empties them, while the live count is reset only
  // here.
  void W2Open() override {
    records_.clear();
    live_ = 0;
  }

  void W2Add(const Workload& w) override {
    for (std::uint32_t i = 0; i < w.n; ++i) {
      Record r;
      // Copies exactly kW2RecordLength bytes whatever the view's size, so the view must hold at
      // least that many.
      std::copy_n(w.Record(i).data(), kW2RecordLength, r.bytes.begin());
      r.live = true;
      records_.push_back(r);
      ++live_;
      // Numbers start at 1: the first record sits in records_[0] and gets number 1, hence the "-
      // 1" wherever a number is turned into a slot.
      std::uint32_t recno = static_cast<std::uint32_t>(records_.size());
      if (!index1_.emplace(std::string(w.Key1(i)), recno).second) Fail(kName, "duplicate key1");
      if (!index2_.emplace(std::string(w.Key2(i)), recno).second) Fail(kName, "duplicate key2");
    }
  }

  Digest W2Scan(int index) override {
    Digest digest;
    for (const auto& [key, recno] : index == 1 ? index1_ : index2_) {
      const Record& r = records_[recno - 1];
      if (!r.live) Fail(kName, "key points at a deleted record");
      digest.AddItem(key, std::string_view(r.bytes.data(), kW2RecordLength));
    }
    return digest;
  }

  void W2Delete(const Workload& w) override {
    std::string key;
    for (std::uint32_t i : w.w2DeleteOrder) {
      key.assign(w.Key2(i));
      auto it = index2_.find(key);
      if (it == index2_.end()) Fail(kName, "key2 to delete not found");
      Record& r = records_[it->second - 1];
      // The buffer held key2 until here; key1 is read back from the start of the stored record.
      key.assign(r.bytes.data(), kW2Key1Length);
      if (index1_.erase(key) != 1) Fail(kName, "key1 to delete not found");
      // The slot stays in the vector, since erasing it would shift later records away from their
      // numbers.
      r.live = false;
      --live_;
      index2_.erase(it);
    }
  }

  // The vector's size would also count deleted records.
  std::uint64_t W2RecordCount() override { return live_; }

  void W2Close() override {
    index1_.clear();
    index2_.clear();
    records_.clear();
  }

 private:
  struct Record {
    std::array<char, kW2RecordLength> bytes;
    bool live;
  };
  std::map<std::string, std::uint32_t> w1_;
  std::map<std::string, std::uint32_t> index1_, index2_;
  std::vector<Record> records_;
  std::uint64_t live_ = 0;
};

}  // namespace

std::unique_ptr<Subject> MakeStdMap() { return std::make_unique<MapSubject>(); }

}  // namespace bench
