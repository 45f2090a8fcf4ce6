// SPDX-License-Identifier: MIT
//
// TARNIX through its C++ layer (tarnix/tarnix.hpp) on the same files as
// the classic calls' subject: W1 with a KeyFile (Insert, Find, Erase, and
// the scan by iterating EntryViews(), which hand each key over as a view
// of the iterator's buffer, not a copy), W2 with a Table of the two
// indexes (Insert, iterating Records(), Erase). Set beside the classic subject, it
// gives what the layer costs: checked keys, results instead of statuses,
// iterators that keep their own place, tables that keep their indexes in
// step. A W2 erasure here removes the record from both indexes. W3 runs in
// a Session with a journal (commits synced), a Table of one index, one
// tnx::Transaction a commit.
#include <optional>
#include <string>
#include <vector>

#include "bench/subject.h"
#include "tarnix/tarnix.hpp"

namespace bench {
namespace {

constexpr const char* kName = "TARNIX C++ layer";

void Expect(bool ok, const char* call) {
  if (!ok) Fail(kName, "%s did not give what it should", call);
}

class TarnixCxxSubject final : public Subject {
 public:
  // W3 needs the Session with the journal; W1 and W2 run without one.
  TarnixCxxSubject() { session_.emplace(2, 1); }

  void W1Open() override { w1_ = tnx::KeyFile::Create("W1.KEY", static_cast<int>(kW1KeyLength)); }

  void W1Insert(const Workload& w) override {
    for (std::uint32_t i : w.w1InsertOrder) {
      Expect(w1_.Insert(w.W1Key(i), static_cast<std::int32_t>(w.w1Values[i])), "Insert");
    }
  }

  std::uint64_t W1Lookup(const Workload& w) override {
    std::uint64_t sum = 0;
    for (std::uint32_t i : w.w1LookupOrder) {
      const std::optional<std::int32_t> value = w1_.Find(w.W1Key(i));
      Expect(value && static_cast<std::uint32_t>(*value) == w.w1Values[i], "Find");
      sum += static_cast<std::uint32_t>(*value);
    }
    return sum;
  }

  Digest W1Scan() override {
    Digest digest;
    for (tnx::EntryView e : w1_.EntryViews()) digest.AddItem(e.key, static_cast<std::uint32_t>(e.recno));
    return digest;
  }

  void W1Delete(const Workload& w) override {
    for (std::uint32_t i : w.w1DeleteOrder) Expect(w1_.Erase(w.W1Key(i)), "Erase");
  }

  void W1Close() override { w1_.Close(); }

  void W2Open() override {
    data_ = tnx::DataFile::Create("W2.DAT", static_cast<int>(kW2RecordLength));
    key1_ = tnx::KeyFile::Create("W2ONE.KEY", static_cast<int>(kW2Key1Length));
    key2_ = tnx::KeyFile::Create("W2TWO.KEY", static_cast<int>(kW2Key2Length));
    // A record is "key1-key2": key1 in bytes 0 to 6, key2 in bytes 8 to 15.
    table_.emplace(data_, std::vector<tnx::Table::Index>{{&key1_, {0, kW2Key1Length}},
                                                         {&key2_, {kW2Key1Length + 1, kW2Key2Length}}});
  }

  void W2Add(const Workload& w) override {
    for (std::uint32_t i = 0; i < w.n; ++i) Expect(table_->Insert(w.Record(i)), "Table::Insert");
  }

  Digest W2Scan(int index) override {
    const std::size_t offset = index == 1 ? 0 : kW2Key1Length + 1;
    const std::size_t length = index == 1 ? kW2Key1Length : kW2Key2Length;
    Digest digest;
    for (const std::string& record : table_->Records(static_cast<std::size_t>(index - 1))) {
      digest.AddItem(std::string_view(record).substr(offset, length), record);
    }
    return digest;
  }

  void W2Delete(const Workload& w) override {
    for (std::uint32_t i : w.w2DeleteOrder) Expect(table_->Erase(1, w.Key2(i)), "Table::Erase");
  }

  std::uint64_t W2RecordCount() override { return static_cast<std::uint64_t>(data_.RecordCount()); }

  void W2Close() override {
    table_.reset();
    key1_.Close();
    key2_.Close();
    data_.Close();
  }

  void W3Open() override {
    session_.reset();
    session_.emplace(tnx::SessionOptions{.maxKeyFiles = 2, .maxDataFiles = 1, .journal = "W3.JNL"});
    data_ = tnx::DataFile::Create("W3.DAT", static_cast<int>(kW2RecordLength));
    key1_ = tnx::KeyFile::Create("W3.KEY", static_cast<int>(kW2Key1Length));
    table_.emplace(data_, std::vector<tnx::Table::Index>{{&key1_, {0, kW2Key1Length}}});
  }

  void W3Add(const Workload& w, std::size_t from, std::size_t to, std::size_t every) override {
    std::optional<tnx::Transaction> transaction;
    for (std::size_t i = from; i < to; ++i) {
      if (!transaction) transaction.emplace(*session_);
      Expect(table_->Insert(w.W3Record(static_cast<std::uint32_t>(i))), "Table::Insert");
      if (CommitsAfter(i, from, to, every)) {
        transaction->Commit();
        transaction.reset();
      }
    }
  }

  Digest W3Scan() override { return W2Scan(1); }

  std::uint64_t W3RecordCount() override { return W2RecordCount(); }

  void W3Close() override {
    table_.reset();
    key1_.Close();
    data_.Close();
  }

 private:
  std::optional<tnx::Session> session_;
  tnx::KeyFile w1_;
  tnx::DataFile data_;
  tnx::KeyFile key1_;
  tnx::KeyFile key2_;
  std::optional<tnx::Table> table_;
};

}  // namespace

std::unique_ptr<Subject> MakeTarnixCxx() { return std::make_unique<TarnixCxxSubject>(); }

}  // namespace bench
