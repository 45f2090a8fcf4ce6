// SPDX-License-Identifier: MIT
// Berkeley DB, in an environment in the current directory whose shared
// regions (cache, locks, log buffer) are files mapped by every process that
// opens the environment. Three settings:
// - transactional (DB_INIT_TXN, DB_INIT_LOCK, DB_INIT_LOG) with
//   DB_TXN_NOSYNC, one transaction per operation: a commit leaves its log
//   records in the shared log buffer and its pages in the shared cache;
// - the same with DB_TXN_WRITE_NOSYNC: a commit also writes the log to the
//   log file (not fsync'd);
// - Concurrent Data Store (DB_INIT_CDB): no transactions nor log, each call
//   takes the database's single-writer lock and changes the shared cache;
// - for W3, transactional with synchronous commits: a commit writes the log
//   to the log file and syncs it.
// The cache is 256 MB, so that even the largest run fits as it fits into
// the page cache for the other systems.
//
// W1 is one B-tree database keyed by the 9-byte key. W2 is a Recno database
// of fixed-length 16-byte records (DB_APPEND numbers a new record) and one
// B-tree database per index mapping a key to its record number, each in its
// own file; W3 the same with one index.
#include <db.h>

#include <cstdint>
#include <cstring>

#include "bench/subject.h"

namespace bench {
namespace {

enum class Mode { kTxnNoSync, kTxnWriteNoSync, kConcurrentDataStore, kTxnSync };

DBT Dbt(std::string_view bytes) {
  DBT d;
  std::memset(&d, 0, sizeof d);
  d.data = const_cast<char*>(bytes.data());
  d.size = static_cast<u_int32_t>(bytes.size());
  return d;
}

// A number as an input.
DBT NumberDbt(const std::uint32_t& number) {
  return Dbt(std::string_view(reinterpret_cast<const char*>(&number), sizeof number));
}

// Room for a number as an output.
DBT Dbt(std::uint32_t& number) {
  DBT d;
  std::memset(&d, 0, sizeof d);
  d.data = &number;
  d.size = sizeof number;
  d.ulen = sizeof number;
  d.flags = DB_DBT_USERMEM;
  return d;
}

DBT EmptyDbt() {
  DBT d;
  std::memset(&d, 0, sizeof d);
  return d;
}

class BdbSubject final : public Subject {
 public:
  BdbSubject(const char* name, Mode mode) : name_(name), mode_(mode) {}

  void W1Open() override {
    OpenEnvironment();
    w1_ = OpenDatabase("w1.db", DB_BTREE);
  }

  void W1Insert(const Workload& w) override {
    for (std::uint32_t i : w.w1InsertOrder) {
      DB_TXN* txn = Begin();
      DBT key = Dbt(w.W1Key(i));
      DBT value = NumberDbt(w.w1Values[i]);
      Check(w1_->put(w1_, txn, &key, &value, DB_NOOVERWRITE), "put");
      Commit(txn);
    }
  }

  std::uint64_t W1Lookup(const Workload& w) override {
    std::uint64_t sum = 0;
    for (std::uint32_t i : w.w1LookupOrder) {
      DBT key = Dbt(w.W1Key(i));
      std::uint32_t number = 0;
      DBT value = Dbt(number);
      Check(w1_->get(w1_, nullptr, &key, &value, 0), "get");
      if (value.size != sizeof number || number != w.w1Values[i]) Fail(name_, "lookup found a wrong number");
      sum += number;
    }
    return sum;
  }

  Digest W1Scan() override {
    Digest digest;
    DBC* cursor = nullptr;
    Check(w1_->cursor(w1_, nullptr, &cursor, 0), "cursor");
    DBT key = EmptyDbt();
    std::uint32_t number = 0;
    DBT value = Dbt(number);
    int rc;
    while ((rc = cursor->get(cursor, &key, &value, DB_NEXT)) == 0) {
      digest.AddItem(Bytes(key), number);
    }
    if (rc != DB_NOTFOUND) Fail(name_, "scan: %s", db_strerror(rc));
    Check(cursor->close(cursor), "cursor close");
    return digest;
  }

  void W1Delete(const Workload& w) override {
    for (std::uint32_t i : w.w1DeleteOrder) {
      DB_TXN* txn = Begin();
      DBT key = Dbt(w.W1Key(i));
      Check(w1_->del(w1_, txn, &key, 0), "del");
      Commit(txn);
    }
  }

  void W1Close() override {
    CloseDatabase(w1_);
    CloseEnvironment();
  }

  void W2Open() override {
    OpenEnvironment();
    records_ = OpenDatabase("w2records.db", DB_RECNO);
    index1_ = OpenDatabase("w2index1.db", DB_BTREE);
    index2_ = OpenDatabase("w2index2.db", DB_BTREE);
  }

  void W2Add(const Workload& w) override {
    for (std::uint32_t i = 0; i < w.n; ++i) {
      DB_TXN* txn = Begin();
      std::uint32_t recno = PutRecord(txn, w.Record(i), w.Key1(i));
      DBT key2 = Dbt(w.Key2(i));
      DBT recnoValue = NumberDbt(recno);
      Check(index2_->put(index2_, txn, &key2, &recnoValue, DB_NOOVERWRITE), "put key2");
      Commit(txn);
    }
  }

  Digest W2Scan(int index) override {
    DB* db = index == 2 ? index2_ : index1_;
    Digest digest;
    DBC* cursor = nullptr;
    Check(db->cursor(db, nullptr, &cursor, 0), "cursor");
    DBT key = EmptyDbt();
    std::uint32_t recno = 0;
    DBT recnoDbt = Dbt(recno);
    int rc;
    while ((rc = cursor->get(cursor, &key, &recnoDbt, DB_NEXT)) == 0) {
      DBT recnoKey = NumberDbt(recno);
      DBT record = EmptyDbt();
      Check(records_->get(records_, nullptr, &recnoKey, &record, 0), "get record");
      digest.AddItem(Bytes(key), Bytes(record));
    }
    if (rc != DB_NOTFOUND) Fail(name_, "scan: %s", db_strerror(rc));
    Check(cursor->close(cursor), "cursor close");
    return digest;
  }

  void W2Delete(const Workload& w) override {
    for (std::uint32_t i : w.w2DeleteOrder) {
      DB_TXN* txn = Begin();
      DBT key2 = Dbt(w.Key2(i));
      std::uint32_t recno = 0;
      DBT found = Dbt(recno);
      // Read with write locks, as the deletions that follow need them.
      const u_int32_t rmw = txn != nullptr ? DB_RMW : 0;
      Check(index2_->get(index2_, txn, &key2, &found, rmw), "get key2");
      DBT recnoKey = NumberDbt(recno);
      char bytes[kW2RecordLength];
      DBT record = EmptyDbt();
      record.data = bytes;
      record.ulen = sizeof bytes;
      record.flags = DB_DBT_USERMEM;
      Check(records_->get(records_, txn, &recnoKey, &record, rmw), "get record");
      DBT key1 = Dbt(std::string_view(bytes, kW2Key1Length));
      Check(index1_->del(index1_, txn, &key1, 0), "del key1");
      Check(index2_->del(index2_, txn, &key2, 0), "del key2");
      Check(records_->del(records_, txn, &recnoKey, 0), "del record");
      Commit(txn);
    }
  }

  std::uint64_t W2RecordCount() override {
    std::uint64_t count = 0;
    DBC* cursor = nullptr;
    Check(records_->cursor(records_, nullptr, &cursor, 0), "cursor");
    DBT key = EmptyDbt(), value = EmptyDbt();
    int rc;
    while ((rc = cursor->get(cursor, &key, &value, DB_NEXT)) == 0) ++count;
    if (rc != DB_NOTFOUND) Fail(name_, "count: %s", db_strerror(rc));
    Check(cursor->close(cursor), "cursor close");
    return count;
  }

  void W2Close() override {
    CloseDatabase(index2_);
    CloseDatabase(index1_);
    CloseDatabase(records_);
    CloseEnvironment();
  }

  void W3Open() override {
    OpenEnvironment();
    records_ = OpenDatabase("w3records.db", DB_RECNO);
    index1_ = OpenDatabase("w3index.db", DB_BTREE);
  }

  void W3Add(const Workload& w, std::size_t from, std::size_t to, std::size_t every) override {
    DB_TXN* txn = nullptr;
    for (std::size_t i = from; i < to; ++i) {
      if (txn == nullptr) txn = Begin();
      PutRecord(txn, w.W3Record(static_cast<std::uint32_t>(i)), w.W3Key(static_cast<std::uint32_t>(i)));
      if (CommitsAfter(i, from, to, every)) {
        Commit(txn);
        txn = nullptr;
      }
    }
  }

  Digest W3Scan() override { return W2Scan(1); }

  std::uint64_t W3RecordCount() override { return W2RecordCount(); }

  void W3Close() override {
    CloseDatabase(index1_);
    CloseDatabase(records_);
    CloseEnvironment();
  }

 private:
  // Appends a record and puts its key in index 1; returns its number.
  std::uint32_t PutRecord(DB_TXN* txn, std::string_view bytes, std::string_view key) {
    std::uint32_t recno = 0;
    DBT recnoDbt = Dbt(recno);
    DBT record = Dbt(bytes);
    Check(records_->put(records_, txn, &recnoDbt, &record, DB_APPEND), "put record");
    DBT key1 = Dbt(key);
    DBT recnoValue = NumberDbt(recno);
    Check(index1_->put(index1_, txn, &key1, &recnoValue, DB_NOOVERWRITE), "put key1");
    return recno;
  }

  bool Transactional() const { return mode_ != Mode::kConcurrentDataStore; }

  void OpenEnvironment() {
    Check(db_env_create(&env_, 0), "env_create");
    env_->set_errfile(env_, stderr);
    env_->set_errpfx(env_, name_);
    Check(env_->set_cachesize(env_, 0, 256u << 20, 1), "set_cachesize");
    u_int32_t flags = DB_CREATE | DB_INIT_MPOOL;
    if (Transactional()) {
      flags |= DB_INIT_TXN | DB_INIT_LOCK | DB_INIT_LOG;
      if (mode_ != Mode::kTxnSync) {
        Check(env_->set_flags(env_, mode_ == Mode::kTxnNoSync ? DB_TXN_NOSYNC : DB_TXN_WRITE_NOSYNC, 1),
              "set_flags");
      }
    } else {
      flags |= DB_INIT_CDB;
    }
    Check(env_->open(env_, ".", flags, 0644), "env open");
  }

  void CloseEnvironment() {
    Check(env_->close(env_, 0), "env close");
    env_ = nullptr;
  }

  DB* OpenDatabase(const char* file, DBTYPE type) {
    DB* db = nullptr;
    Check(db_create(&db, env_, 0), "db_create");
    if (type == DB_RECNO) Check(db->set_re_len(db, static_cast<u_int32_t>(kW2RecordLength)), "set_re_len");
    Check(db->open(db, nullptr, file, nullptr, type, DB_CREATE | (Transactional() ? DB_AUTO_COMMIT : 0), 0644),
          "db open");
    return db;
  }

  void CloseDatabase(DB*& db) {
    Check(db->close(db, 0), "db close");
    db = nullptr;
  }

  DB_TXN* Begin() {
    if (!Transactional()) return nullptr;
    DB_TXN* txn = nullptr;
    Check(env_->txn_begin(env_, nullptr, &txn, 0), "txn_begin");
    return txn;
  }

  void Commit(DB_TXN* txn) {
    if (txn != nullptr) Check(txn->commit(txn, 0), "commit");
  }

  void Check(int rc, const char* what) {
    if (rc != 0) Fail(name_, "%s: %s", what, db_strerror(rc));
  }

  static std::string_view Bytes(const DBT& d) { return {static_cast<const char*>(d.data), d.size}; }

  const char* name_;
  Mode mode_;
  DB_ENV* env_ = nullptr;
  DB* w1_ = nullptr;
  DB* records_ = nullptr;
  DB* index1_ = nullptr;
  DB* index2_ = nullptr;
};

}  // namespace

std::unique_ptr<Subject> MakeBdbTxnNoSync() {
  return std::make_unique<BdbSubject>("BDB txn nosync", Mode::kTxnNoSync);
}
std::unique_ptr<Subject> MakeBdbTxnWriteNoSync() {
  return std::make_unique<BdbSubject>("BDB txn write-nosync", Mode::kTxnWriteNoSync);
}
std::unique_ptr<Subject> MakeBdbConcurrentDataStore() {
  return std::make_unique<BdbSubject>("BDB CDS", Mode::kConcurrentDataStore);
}
std::unique_ptr<Subject> MakeBdbTxnSync() { return std::make_unique<BdbSubject>("BDB txn sync", Mode::kTxnSync); }

}  // namespace bench
