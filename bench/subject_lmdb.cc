// SPDX-License-Identifier: MIT
// LMDB, one write transaction per operation. With MDB_NOSYNC each commit
// writes its pages to the file (or, with MDB_WRITEMAP, into the shared
// mapping of the file) and nothing is synced; without it (W3) each commit
// also syncs the file. Lookups each run in their own read transaction
// (reset and renewed, LMDB's cheap way); a scan runs in one.
//
// W1 is one database keyed by the 9-byte key. W2 is three named databases
// in one file: records keyed by a native 32-bit record number
// (MDB_INTEGERKEY; a new record takes the last number plus one), and one
// database per index mapping a key to its record number. W3 is the same
// with one index.
#include <lmdb.h>

#include <cstdint>
#include <cstring>

#include "bench/subject.h"

namespace bench {
namespace {

MDB_val Val(std::string_view bytes) { return {bytes.size(), const_cast<char*>(bytes.data())}; }
MDB_val Val(std::uint32_t& number) { return {sizeof number, &number}; }

class LmdbSubject final : public Subject {
 public:
  LmdbSubject(const char* name, unsigned flags) : name_(name), flags_(MDB_NOSUBDIR | flags) {}

  void W1Open() override {
    Open("w1.mdb", 1);
    MDB_txn* txn = BeginWrite();
    Check(mdb_dbi_open(txn, nullptr, 0, &w1_), "dbi_open");
    Commit(txn);
  }

  void W1Insert(const Workload& w) override {
    for (std::uint32_t i : w.w1InsertOrder) {
      MDB_txn* txn = BeginWrite();
      MDB_val key = Val(w.W1Key(i));
      std::uint32_t number = w.w1Values[i];
      MDB_val value = Val(number);
      Check(mdb_put(txn, w1_, &key, &value, MDB_NOOVERWRITE), "put");
      Commit(txn);
    }
  }

  std::uint64_t W1Lookup(const Workload& w) override {
    std::uint64_t sum = 0;
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn), "txn_begin");
    mdb_txn_reset(txn);
    for (std::uint32_t i : w.w1LookupOrder) {
      Check(mdb_txn_renew(txn), "txn_renew");
      MDB_val key = Val(w.W1Key(i)), value;
      Check(mdb_get(txn, w1_, &key, &value), "get");
      std::uint32_t number = Number(value);
      if (number != w.w1Values[i]) Fail(name_, "lookup found a wrong number");
      sum += number;
      mdb_txn_reset(txn);
    }
    mdb_txn_abort(txn);
    return sum;
  }

  Digest W1Scan() override {
    Digest digest;
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn), "txn_begin");
    MDB_cursor* cursor = nullptr;
    Check(mdb_cursor_open(txn, w1_, &cursor), "cursor_open");
    MDB_val key, value;
    int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
    while (rc == 0) {
      digest.AddItem(Bytes(key), Number(value));
      rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
    }
    if (rc != MDB_NOTFOUND) Fail(name_, "scan: %s", mdb_strerror(rc));
    mdb_cursor_close(cursor);
    mdb_txn_abort(txn);
    return digest;
  }

  void W1Delete(const Workload& w) override {
    for (std::uint32_t i : w.w1DeleteOrder) {
      MDB_txn* txn = BeginWrite();
      MDB_val key = Val(w.W1Key(i));
      Check(mdb_del(txn, w1_, &key, nullptr), "del");
      Commit(txn);
    }
  }

  void W1Close() override { Close(); }

  void W2Open() override {
    Open("w2.mdb", 3);
    MDB_txn* txn = BeginWrite();
    Check(mdb_dbi_open(txn, "records", MDB_CREATE | MDB_INTEGERKEY, &records_), "dbi_open");
    Check(mdb_dbi_open(txn, "index1", MDB_CREATE, &index1_), "dbi_open");
    Check(mdb_dbi_open(txn, "index2", MDB_CREATE, &index2_), "dbi_open");
    Commit(txn);
  }

  void W2Add(const Workload& w) override {
    for (std::uint32_t i = 0; i < w.n; ++i) {
      MDB_txn* txn = BeginWrite();
      std::uint32_t recno = PutRecord(txn, w.Record(i), w.Key1(i));
      MDB_val recnoVal = Val(recno), key2 = Val(w.Key2(i));
      Check(mdb_put(txn, index2_, &key2, &recnoVal, MDB_NOOVERWRITE), "put key2");
      Commit(txn);
    }
  }

  Digest W2Scan(int index) override {
    Digest digest;
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn), "txn_begin");
    MDB_cursor* cursor = nullptr;
    Check(mdb_cursor_open(txn, index == 2 ? index2_ : index1_, &cursor), "cursor_open");
    MDB_val key, recno;
    int rc = mdb_cursor_get(cursor, &key, &recno, MDB_FIRST);
    while (rc == 0) {
      MDB_val record;
      Check(mdb_get(txn, records_, &recno, &record), "get record");
      digest.AddItem(Bytes(key), Bytes(record));
      rc = mdb_cursor_get(cursor, &key, &recno, MDB_NEXT);
    }
    if (rc != MDB_NOTFOUND) Fail(name_, "scan: %s", mdb_strerror(rc));
    mdb_cursor_close(cursor);
    mdb_txn_abort(txn);
    return digest;
  }

  void W2Delete(const Workload& w) override {
    for (std::uint32_t i : w.w2DeleteOrder) {
      MDB_txn* txn = BeginWrite();
      MDB_val key2 = Val(w.Key2(i)), found, record;
      Check(mdb_get(txn, index2_, &key2, &found), "get key2");
      std::uint32_t recno = Number(found);
      MDB_val recnoVal = Val(recno);
      Check(mdb_get(txn, records_, &recnoVal, &record), "get record");
      MDB_val key1 = Val(Bytes(record).substr(0, kW2Key1Length));
      Check(mdb_del(txn, index1_, &key1, nullptr), "del key1");
      Check(mdb_del(txn, index2_, &key2, nullptr), "del key2");
      Check(mdb_del(txn, records_, &recnoVal, nullptr), "del record");
      Commit(txn);
    }
  }

  std::uint64_t W2RecordCount() override { return RecordCount(); }

  void W2Close() override { Close(); }

  void W3Open() override {
    Open("w3.mdb", 2);
    MDB_txn* txn = BeginWrite();
    Check(mdb_dbi_open(txn, "records", MDB_CREATE | MDB_INTEGERKEY, &records_), "dbi_open");
    Check(mdb_dbi_open(txn, "index1", MDB_CREATE, &index1_), "dbi_open");
    Commit(txn);
  }

  void W3Add(const Workload& w, std::size_t from, std::size_t to, std::size_t every) override {
    MDB_txn* txn = nullptr;
    for (std::size_t i = from; i < to; ++i) {
      if (txn == nullptr) txn = BeginWrite();
      PutRecord(txn, w.W3Record(static_cast<std::uint32_t>(i)), w.W3Key(static_cast<std::uint32_t>(i)));
      if (CommitsAfter(i, from, to, every)) {
        Commit(txn);
        txn = nullptr;
      }
    }
  }

  Digest W3Scan() override { return W2Scan(1); }

  std::uint64_t W3RecordCount() override { return RecordCount(); }

  void W3Close() override { Close(); }

 private:
  // Puts a record under the number after the last one, and its key in
  // index 1; returns the number.
  std::uint32_t PutRecord(MDB_txn* txn, std::string_view bytes, std::string_view key) {
    MDB_cursor* cursor = nullptr;
    Check(mdb_cursor_open(txn, records_, &cursor), "cursor_open");
    MDB_val last, unused;
    int rc = mdb_cursor_get(cursor, &last, &unused, MDB_LAST);
    if (rc != 0 && rc != MDB_NOTFOUND) Fail(name_, "last record: %s", mdb_strerror(rc));
    mdb_cursor_close(cursor);
    std::uint32_t recno = rc == MDB_NOTFOUND ? 1 : Number(last) + 1;
    MDB_val recnoVal = Val(recno), record = Val(bytes), key1 = Val(key);
    Check(mdb_put(txn, records_, &recnoVal, &record, MDB_APPEND), "put record");
    Check(mdb_put(txn, index1_, &key1, &recnoVal, MDB_NOOVERWRITE), "put key1");
    return recno;
  }

  std::uint64_t RecordCount() {
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn), "txn_begin");
    MDB_stat stat;
    Check(mdb_stat(txn, records_, &stat), "stat");
    mdb_txn_abort(txn);
    return stat.ms_entries;
  }

  void Open(const char* file, unsigned maxDbs) {
    Check(mdb_env_create(&env_), "env_create");
    Check(mdb_env_set_mapsize(env_, kMapSize), "set_mapsize");
    Check(mdb_env_set_maxdbs(env_, maxDbs), "set_maxdbs");
    Check(mdb_env_open(env_, file, flags_, 0644), "env_open");
  }

  void Close() {
    mdb_env_close(env_);
    env_ = nullptr;
  }

  MDB_txn* BeginWrite() {
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn), "txn_begin");
    return txn;
  }

  void Commit(MDB_txn* txn) { Check(mdb_txn_commit(txn), "txn_commit"); }

  void Check(int rc, const char* what) {
    if (rc != 0) Fail(name_, "%s: %s", what, mdb_strerror(rc));
  }

  std::uint32_t Number(const MDB_val& v) {
    if (v.mv_size != sizeof(std::uint32_t)) Fail(name_, "stored number of %zu bytes", v.mv_size);
    std::uint32_t n;
    std::memcpy(&n, v.mv_data, sizeof n);
    return n;
  }

  static std::string_view Bytes(const MDB_val& v) { return {static_cast<const char*>(v.mv_data), v.mv_size}; }

  const char* name_;
  unsigned flags_;
  // Room for a million keys or records many times over. With MDB_WRITEMAP
  // the file is extended to this length at once, as a sparse file.
  static constexpr std::size_t kMapSize = std::size_t{4} << 30;
  MDB_env* env_ = nullptr;
  MDB_dbi w1_ = 0, records_ = 0, index1_ = 0, index2_ = 0;
};

}  // namespace

std::unique_ptr<Subject> MakeLmdbNoSync() { return std::make_unique<LmdbSubject>("LMDB nosync", MDB_NOSYNC); }
std::unique_ptr<Subject> MakeLmdbWriteMap() {
  return std::make_unique<LmdbSubject>("LMDB nosync+writemap", MDB_NOSYNC | MDB_WRITEMAP);
}
std::unique_ptr<Subject> MakeLmdbSync() { return std::make_unique<LmdbSubject>("LMDB sync", 0); }

}  // namespace bench
