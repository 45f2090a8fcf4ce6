// SPDX-License-Identifier: MIT
// TARNIX through its public calls. Every node and record a call changes is
// written to its file before the call returns. A second setting opens the
// files with TARNIX_MAP=0, so that every node and record moves through pread
// and pwrite instead of the host's shared mapping of each file. W3 commits
// in transactions: BeginTransaction before a commit's first record,
// CommitTransaction after its last, with the journal W3.JNL open
// (OpenJournal: commits synced). The flush setting commits W3 as programs
// did before transactions, with FlushDataFile and FlushKeyFile with dup 1,
// the data file first, so that no committed key names a record that is not
// on disk. The transactions setting makes every change of W1 and W2 a
// transaction of its own, in a Session whose journal is not synced at
// commits, the way the peers run W1 and W2. With TARNIX_BENCH_JOURNAL set
// in the environment the plain setting runs in a Session with a journal
// (W12.JNL), every change outside transactions: what a journal costs the
// calls that do not use it (tools/profile-bench).
#include <cstdlib>
#include <optional>
#include <string>

#include "bench/subject.h"
#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"

namespace bench {
namespace {

constexpr const char* kName = "TARNIX";
constexpr const char* kW1File = "W1.KEY";
constexpr const char* kW2Key1File = "W2ONE.KEY";
constexpr const char* kW2Key2File = "W2TWO.KEY";
constexpr const char* kW2DataFile = "W2.DAT";
constexpr const char* kW3KeyFile = "W3.KEY";
constexpr const char* kW3DataFile = "W3.DAT";
constexpr const char* kW3Journal = "W3.JNL";
constexpr const char* kW12Journal = "W12.JNL";

// The wanted status is a parameter because kOk is not the right answer everywhere: a complete scan
// has to end on kEndOfFile.
void Expect(std::int16_t status, std::int16_t wanted, const char* call) {
  if (status != wanted) {
    Fail(kName, "%s returned %d (%s: %s), expected %d", call, status, tarnix::StatusName(status),
         tarnix::StatusText(status), wanted);
  }
}

// How the subject commits: W3 in transactions or by flushes; W1 and W2
// each change in a transaction of its own, or plainly.
enum class Way { kPlain, kFlushes, kEachChangeInTransaction };

class TarnixSubject final : public Subject {
 public:
  TarnixSubject(bool mapped, Way way) : mapped_(mapped), way_(way) {
    if (!mapped_) setenv("TARNIX_MAP", "0", 1);
    const char* journalWanted = std::getenv("TARNIX_BENCH_JOURNAL");
    if (way_ == Way::kEachChangeInTransaction) {
      // The first Session is the default library, which the classic calls reach.
      session_.emplace(tnx::SessionOptions{.maxKeyFiles = 2, .maxDataFiles = 1, .journal = kW12Journal,
                                           .syncCommits = false});
    } else if (way_ == Way::kPlain && journalWanted != nullptr && *journalWanted != 0) {
      session_.emplace(tnx::SessionOptions{.maxKeyFiles = 2, .maxDataFiles = 1, .journal = kW12Journal});
    } else {
      Expect(tarnix::InitTARNIX(2, 1), tarnix::kOk, "InitTARNIX");
    }
  }
  ~TarnixSubject() override {
    if (session_) {
      session_.reset();
    } else {
      tarnix::ExitTARNIX();
    }
    if (!mapped_) unsetenv("TARNIX_MAP");
  }

  void W1Open() override {
    Expect(tarnix::CreateKeyFile(kW1File, static_cast<std::int16_t>(kW1KeyLength)), tarnix::kOk, "CreateKeyFile");
    Expect(tarnix::OpenKeyFile(kW1File, 0), tarnix::kOk, "OpenKeyFile");
  }

  void W1Insert(const Workload& w) override {
    for (std::uint32_t i : w.w1InsertOrder) {
      key_.assign(w.W1Key(i));
      Change([&] {
        Expect(tarnix::StoreKey(0, key_, static_cast<std::int32_t>(w.w1Values[i])), tarnix::kOk, "StoreKey");
      });
    }
  }

  std::uint64_t W1Lookup(const Workload& w) override {
    // The sum needs 64 bits: the values are below 2^24, so 256 of them can already come close to
    // 2^32.
    std::uint64_t sum = 0;
    std::int32_t value = 0;
    for (std::uint32_t i : w.w1LookupOrder) {
      key_.assign(w.W1Key(i));
      Expect(tarnix::RetrieveEqual(0, key_, value), tarnix::kOk, "RetrieveEqual");
      if (static_cast<std::uint32_t>(value) != w.w1Values[i]) Fail(kName, "RetrieveEqual found a wrong number");
      sum += static_cast<std::uint32_t>(value);
    }
    return sum;
  }

  Digest W1Scan() override {
    Digest digest;
    std::int32_t value = 0;
    std::int16_t status = tarnix::RetrieveFirst(0, key_, value);
    while (status == tarnix::kOk) {
      digest.AddItem(key_, static_cast<std::uint32_t>(value));
      status = tarnix::RetrieveNext(0, key_, value);
    }
    // Whatever status ended the loop is checked here, so a read error halfway cannot pass for a
    // short scan. A failure of RetrieveFirst also arrives here and is reported as RetrieveNext.
    Expect(status, tarnix::kEndOfFile, "RetrieveNext");
    return digest;
  }

  void W1Delete(const Workload& w) override {
    for (std::uint32_t i : w.w1DeleteOrder) {
      key_.assign(w.W1Key(i));
      Change([&] { Expect(tarnix::DeleteKey(0, key_), tarnix::kOk, "DeleteKey"); });
    }
  }

  void W1Close() override { Expect(tarnix::CloseKeyFile(0), tarnix::kOk, "CloseKeyFile"); }

  void W2Open() override {
    Expect(tarnix::CreateKeyFile(kW2Key1File, static_cast<std::int16_t>(kW2Key1Length)), tarnix::kOk,
           "CreateKeyFile");
    Expect(tarnix::CreateKeyFile(kW2Key2File, static_cast<std::int16_t>(kW2Key2Length)), tarnix::kOk,
           "CreateKeyFile");
    Expect(tarnix::CreateDataFile(kW2DataFile, static_cast<std::int16_t>(kW2RecordLength)), tarnix::kOk,
           "CreateDataFile");
    // The numbers given here are what the other W2 methods rely on: key1's index is key file 0 and
    // key2's is key file 1.
    Expect(tarnix::OpenKeyFile(kW2Key1File, 0), tarnix::kOk, "OpenKeyFile");
    Expect(tarnix::OpenKeyFile(kW2Key2File, 1), tarnix::kOk, "OpenKeyFile");
    Expect(tarnix::OpenDataFile(kW2DataFile, 0), tarnix::kOk, "OpenDataFile");
  }

  // The record with its key1, then key2 for the same record (AddKey takes
  // the record AddKeyRecord left current).
  void W2Add(const Workload& w) override {
    for (std::uint32_t i = 0; i < w.n; ++i) {
      Change([&] {
        key_.assign(w.Key1(i));
        record_.assign(w.Record(i));
        Expect(tarnix::AddKeyRecord(0, 0, key_, record_), tarnix::kOk, "AddKeyRecord");
        key_.assign(w.Key2(i));
        Expect(tarnix::AddKey(1, 0, key_), tarnix::kOk, "AddKey");
      });
    }
  }

  // The index counts from 1 and key files from 0, so index 2 scans key file 1, in key2 order. The
  // key and record strings are overwritten at each step, so the digest takes them before GetNext.
  Digest W2Scan(int index) override {
    const std::int16_t kfile = static_cast<std::int16_t>(index - 1);
    Digest digest;
    std::int16_t status = tarnix::GetFirst(kfile, 0, key_, record_);
    while (status == tarnix::kOk) {
      digest.AddItem(key_, record_);
      status = tarnix::GetNext(kfile, 0, key_, record_);
    }
    Expect(status, tarnix::kEndOfFile, "GetNext");
    return digest;
  }

  // The record is read first: DeleteKeyRecord releases it, and a released
  // record's first bytes hold the free-record chain.
  void W2Delete(const Workload& w) override {
    for (std::uint32_t i : w.w2DeleteOrder) {
      Change([&] {
        key_.assign(w.Key2(i));
        Expect(tarnix::GetEqual(1, 0, key_, record_), tarnix::kOk, "GetEqual");
        key1_.assign(record_, 0, kW2Key1Length);
        Expect(tarnix::DeleteKey(0, key1_), tarnix::kOk, "DeleteKey");
        Expect(tarnix::DeleteKeyRecord(1, 0, key_), tarnix::kOk, "DeleteKeyRecord");
      });
    }
  }

  std::uint64_t W2RecordCount() override { return RecordCount(); }

  void W2Close() override {
    Expect(tarnix::CloseKeyFile(0), tarnix::kOk, "CloseKeyFile");
    Expect(tarnix::CloseKeyFile(1), tarnix::kOk, "CloseKeyFile");
    Expect(tarnix::CloseDataFile(0), tarnix::kOk, "CloseDataFile");
  }

  void W3Open() override {
    Expect(tarnix::CreateKeyFile(kW3KeyFile, static_cast<std::int16_t>(kW2Key1Length)), tarnix::kOk,
           "CreateKeyFile");
    Expect(tarnix::CreateDataFile(kW3DataFile, static_cast<std::int16_t>(kW2RecordLength)), tarnix::kOk,
           "CreateDataFile");
    Expect(tarnix::OpenKeyFile(kW3KeyFile, 0), tarnix::kOk, "OpenKeyFile");
    Expect(tarnix::OpenDataFile(kW3DataFile, 0), tarnix::kOk, "OpenDataFile");
    // A Session with a journal commits W3 to that one.
    if (way_ != Way::kFlushes && !session_) Expect(tarnix::OpenJournal(kW3Journal), tarnix::kOk, "OpenJournal");
  }

  void W3Add(const Workload& w, std::size_t from, std::size_t to, std::size_t every) override {
    const bool flushes = way_ == Way::kFlushes;
    for (std::size_t i = from; i < to; ++i) {
      if (!flushes && (i == from || CommitsAfter(i - 1, from, to, every))) {
        Expect(tarnix::BeginTransaction(), tarnix::kOk, "BeginTransaction");
      }
      key_.assign(w.W3Key(static_cast<std::uint32_t>(i)));
      record_.assign(w.W3Record(static_cast<std::uint32_t>(i)));
      Expect(tarnix::AddKeyRecord(0, 0, key_, record_), tarnix::kOk, "AddKeyRecord");
      if (!CommitsAfter(i, from, to, every)) continue;
      if (flushes) {
        Expect(tarnix::FlushDataFile(0, 1), tarnix::kOk, "FlushDataFile");
        Expect(tarnix::FlushKeyFile(0, 1), tarnix::kOk, "FlushKeyFile");
      } else {
        Expect(tarnix::CommitTransaction(), tarnix::kOk, "CommitTransaction");
      }
    }
  }

  // W3Open puts its files at key file 0 and data file 0, the very pair that W2Scan(1) reads.
  Digest W3Scan() override { return W2Scan(1); }

  std::uint64_t W3RecordCount() override { return RecordCount(); }

  void W3Close() override {
    Expect(tarnix::CloseKeyFile(0), tarnix::kOk, "CloseKeyFile");
    Expect(tarnix::CloseDataFile(0), tarnix::kOk, "CloseDataFile");
    if (way_ != Way::kFlushes && !session_) Expect(tarnix::CloseJournal(), tarnix::kOk, "CloseJournal");
  }

 private:
  // One change of W1 or W2, in a transaction of its own when the subject
  // runs them so.
  template <typename Body>
  void Change(const Body& body) {
    if (way_ != Way::kEachChangeInTransaction) {
      body();
      return;
    }
    Expect(tarnix::BeginTransaction(), tarnix::kOk, "BeginTransaction");
    body();
    Expect(tarnix::CommitTransaction(), tarnix::kOk, "CommitTransaction");
  }

  static std::uint64_t RecordCount() {
    std::int16_t reclength = 0, bfileno = 0;
    std::int32_t recs = 0;
    // The call fills all three variables; just the record count is used.
    Expect(tarnix::StatDataFile(0, reclength, recs, bfileno), tarnix::kOk, "StatDataFile");
    return static_cast<std::uint64_t>(recs);
  }

  bool mapped_;
  Way way_;
  std::optional<tnx::Session> session_;  // the default library, with a journal
  // Reused so that no operation allocates on the harness's side.
  std::string key_;
  // Separate from key_, which still holds the key2 that DeleteKeyRecord needs after key1 has been
  // deleted.
  std::string key1_;
  std::string record_;
};

}  // namespace

std::unique_ptr<Subject> MakeTarnix() { return std::make_unique<TarnixSubject>(true, Way::kPlain); }
std::unique_ptr<Subject> MakeTarnixUnmapped() { return std::make_unique<TarnixSubject>(false, Way::kPlain); }
std::unique_ptr<Subject> MakeTarnixFlushes() { return std::make_unique<TarnixSubject>(true, Way::kFlushes); }
std::unique_ptr<Subject> MakeTarnixTransactions() {
  return std::make_unique<TarnixSubject>(true, Way::kEachChangeInTransaction);
}

}  // namespace bench
