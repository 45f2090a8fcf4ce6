// SPDX-License-Identifier: MIT
// SQLite, one transaction per operation (autocommit, or BEGIN ... COMMIT
// where an operation takes more than one statement). For W1 and W2,
// synchronous=OFF: each commit writes its pages to the file, nothing is
// fsync'd; two journal settings, journal_mode=OFF and the default rollback
// journal (DELETE). For W3, synchronous=FULL, in WAL mode and with the
// rollback journal.
//
// W1 is one WITHOUT ROWID table keyed by the 9-byte key. W2 is a table of
// records keyed by record number (INTEGER PRIMARY KEY, which numbers new
// records itself) and two WITHOUT ROWID tables, one per index, mapping a
// key to its record number; W3 the same with one index. Keys and records
// are BLOBs, so they compare bytewise as the other systems' keys do.
#include <sqlite3.h>

#include <string>

#include "bench/subject.h"

namespace bench {
namespace {

class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }
  sqlite3_stmt*& Slot() { return stmt_; }
  sqlite3_stmt* operator*() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteSubject final : public Subject {
 public:
  // `journal` and `synchronous` are the values of those pragmas; a null
  // journal keeps the default rollback journal.
  SqliteSubject(const char* name, const char* journal, const char* synchronous)
      : name_(name), journal_(journal), synchronous_(synchronous) {}

  void W1Open() override {
    Open("w1.sqlite");
    Exec("CREATE TABLE w1(k BLOB PRIMARY KEY, v INTEGER NOT NULL) WITHOUT ROWID");
    Prepare(insert_, "INSERT INTO w1(k, v) VALUES(?1, ?2)");
    Prepare(lookup_, "SELECT v FROM w1 WHERE k = ?1");
    Prepare(scan_, "SELECT k, v FROM w1 ORDER BY k");
    Prepare(delete_, "DELETE FROM w1 WHERE k = ?1");
  }

  void W1Insert(const Workload& w) override {
    for (std::uint32_t i : w.w1InsertOrder) {
      BindBlob(*insert_, 1, w.W1Key(i));
      Check(sqlite3_bind_int64(*insert_, 2, w.w1Values[i]), "bind");
      StepDone(*insert_);
    }
  }

  std::uint64_t W1Lookup(const Workload& w) override {
    std::uint64_t sum = 0;
    for (std::uint32_t i : w.w1LookupOrder) {
      BindBlob(*lookup_, 1, w.W1Key(i));
      if (sqlite3_step(*lookup_) != SQLITE_ROW) Fail(name_, "lookup: %s", sqlite3_errmsg(db_));
      auto value = static_cast<std::uint32_t>(sqlite3_column_int64(*lookup_, 0));
      if (value != w.w1Values[i]) Fail(name_, "lookup found a wrong number");
      sum += value;
      Check(sqlite3_reset(*lookup_), "reset");
    }
    return sum;
  }

  Digest W1Scan() override {
    Digest digest;
    int rc;
    while ((rc = sqlite3_step(*scan_)) == SQLITE_ROW) {
      digest.AddItem(ColumnBlob(*scan_, 0), static_cast<std::uint32_t>(sqlite3_column_int64(*scan_, 1)));
    }
    if (rc != SQLITE_DONE) Fail(name_, "scan: %s", sqlite3_errmsg(db_));
    Check(sqlite3_reset(*scan_), "reset");
    return digest;
  }

  void W1Delete(const Workload& w) override {
    for (std::uint32_t i : w.w1DeleteOrder) {
      BindBlob(*delete_, 1, w.W1Key(i));
      StepDone(*delete_);
      if (sqlite3_changes(db_) != 1) Fail(name_, "delete removed %d rows", sqlite3_changes(db_));
    }
  }

  void W1Close() override { Close(); }

  void W2Open() override { OpenRecords("w2.sqlite", 2); }

  void W2Add(const Workload& w) override {
    for (std::uint32_t i = 0; i < w.n; ++i) {
      StepDone(*begin_);
      sqlite3_int64 recno = InsertRecord(w.Record(i), w.Key1(i));
      BindBlob(*insertKey2_, 1, w.Key2(i));
      Check(sqlite3_bind_int64(*insertKey2_, 2, recno), "bind");
      StepDone(*insertKey2_);
      StepDone(*commit_);
    }
  }

  Digest W2Scan(int index) override {
    sqlite3_stmt* scan = index == 2 ? *scan2_ : *scan1_;
    Digest digest;
    int rc;
    while ((rc = sqlite3_step(scan)) == SQLITE_ROW) digest.AddItem(ColumnBlob(scan, 0), ColumnBlob(scan, 1));
    if (rc != SQLITE_DONE) Fail(name_, "scan: %s", sqlite3_errmsg(db_));
    Check(sqlite3_reset(scan), "reset");
    return digest;
  }

  void W2Delete(const Workload& w) override {
    for (std::uint32_t i : w.w2DeleteOrder) {
      StepDone(*begin_);
      BindBlob(*deleteKey2_, 1, w.Key2(i));
      if (sqlite3_step(*deleteKey2_) != SQLITE_ROW) Fail(name_, "key2 to delete: %s", sqlite3_errmsg(db_));
      sqlite3_int64 recno = sqlite3_column_int64(*deleteKey2_, 0);
      StepDone(*deleteKey2_);
      Check(sqlite3_bind_int64(*deleteRecord_, 1, recno), "bind");
      if (sqlite3_step(*deleteRecord_) != SQLITE_ROW) Fail(name_, "record to delete: %s", sqlite3_errmsg(db_));
      key1_.assign(ColumnBlob(*deleteRecord_, 0).substr(0, kW2Key1Length));
      StepDone(*deleteRecord_);
      BindBlob(*deleteKey1_, 1, key1_);
      StepDone(*deleteKey1_);
      if (sqlite3_changes(db_) != 1) Fail(name_, "key1 delete removed %d rows", sqlite3_changes(db_));
      StepDone(*commit_);
    }
  }

  std::uint64_t W2RecordCount() override {
    if (sqlite3_step(*count_) != SQLITE_ROW) Fail(name_, "count: %s", sqlite3_errmsg(db_));
    auto count = static_cast<std::uint64_t>(sqlite3_column_int64(*count_, 0));
    Check(sqlite3_reset(*count_), "reset");
    return count;
  }

  void W2Close() override { Close(); }

  void W3Open() override { OpenRecords("w3.sqlite", 1); }

  void W3Add(const Workload& w, std::size_t from, std::size_t to, std::size_t every) override {
    bool open = false;
    for (std::size_t i = from; i < to; ++i) {
      if (!open) StepDone(*begin_);
      open = true;
      InsertRecord(w.W3Record(static_cast<std::uint32_t>(i)), w.W3Key(static_cast<std::uint32_t>(i)));
      if (CommitsAfter(i, from, to, every)) {
        StepDone(*commit_);
        open = false;
      }
    }
  }

  Digest W3Scan() override { return W2Scan(1); }

  std::uint64_t W3RecordCount() override { return W2RecordCount(); }

  void W3Close() override { Close(); }

 private:
  void Open(const char* file) {
    Check(sqlite3_open_v2(file, &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
          "open");
    Exec((std::string("PRAGMA synchronous=") + synchronous_).c_str());
    if (journal_ != nullptr) Exec((std::string("PRAGMA journal_mode=") + journal_).c_str());
  }

  // The records table and one or two index tables, with their statements.
  void OpenRecords(const char* file, int indexes) {
    Open(file);
    Exec("CREATE TABLE records(r INTEGER PRIMARY KEY, data BLOB NOT NULL)");
    Exec("CREATE TABLE index1(k BLOB PRIMARY KEY, r INTEGER NOT NULL) WITHOUT ROWID");
    Prepare(begin_, "BEGIN");
    Prepare(commit_, "COMMIT");
    Prepare(insertRecord_, "INSERT INTO records(data) VALUES(?1)");
    Prepare(insertKey1_, "INSERT INTO index1(k, r) VALUES(?1, ?2)");
    Prepare(scan1_, "SELECT i.k, d.data FROM index1 AS i JOIN records AS d ON d.r = i.r ORDER BY i.k");
    Prepare(count_, "SELECT count(*) FROM records");
    if (indexes == 1) return;
    Exec("CREATE TABLE index2(k BLOB PRIMARY KEY, r INTEGER NOT NULL) WITHOUT ROWID");
    Prepare(insertKey2_, "INSERT INTO index2(k, r) VALUES(?1, ?2)");
    Prepare(scan2_, "SELECT i.k, d.data FROM index2 AS i JOIN records AS d ON d.r = i.r ORDER BY i.k");
    Prepare(deleteKey2_, "DELETE FROM index2 WHERE k = ?1 RETURNING r");
    Prepare(deleteRecord_, "DELETE FROM records WHERE r = ?1 RETURNING data");
    Prepare(deleteKey1_, "DELETE FROM index1 WHERE k = ?1");
  }

  // Inserts a record and its key in index 1 inside the open transaction;
  // returns the record's number.
  sqlite3_int64 InsertRecord(std::string_view record, std::string_view key) {
    BindBlob(*insertRecord_, 1, record);
    StepDone(*insertRecord_);
    sqlite3_int64 recno = sqlite3_last_insert_rowid(db_);
    BindBlob(*insertKey1_, 1, key);
    Check(sqlite3_bind_int64(*insertKey1_, 2, recno), "bind");
    StepDone(*insertKey1_);
    return recno;
  }

  void Close() {
    for (Statement* s : {&insert_, &lookup_, &scan_, &delete_, &begin_, &commit_, &insertRecord_, &insertKey1_,
                         &insertKey2_, &scan1_, &scan2_, &deleteKey2_, &deleteRecord_, &deleteKey1_, &count_}) {
      sqlite3_finalize(s->Slot());
      s->Slot() = nullptr;
    }
    Check(sqlite3_close(db_), "close");
    db_ = nullptr;
  }

  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) Fail(name_, "%s: %s", sql, error);
  }

  void Prepare(Statement& s, const char* sql) {
    if (sqlite3_prepare_v2(db_, sql, -1, &s.Slot(), nullptr) != SQLITE_OK) {
      Fail(name_, "%s: %s", sql, sqlite3_errmsg(db_));
    }
  }

  void Check(int rc, const char* what) {
    if (rc != SQLITE_OK) Fail(name_, "%s: %s", what, sqlite3_errmsg(db_));
  }

  void BindBlob(sqlite3_stmt* s, int column, std::string_view bytes) {
    Check(sqlite3_bind_blob(s, column, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC), "bind");
  }

  // Runs a statement that returns no row and makes it ready to run again.
  void StepDone(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) Fail(name_, "%s: %s", sqlite3_sql(s), sqlite3_errmsg(db_));
    Check(sqlite3_reset(s), "reset");
  }

  std::string_view ColumnBlob(sqlite3_stmt* s, int column) {
    const void* p = sqlite3_column_blob(s, column);
    int n = sqlite3_column_bytes(s, column);
    return {static_cast<const char*>(p), static_cast<std::size_t>(n)};
  }

  const char* name_;
  const char* journal_;
  const char* synchronous_;
  sqlite3* db_ = nullptr;
  Statement insert_, lookup_, scan_, delete_;
  Statement begin_, commit_, insertRecord_, insertKey1_, insertKey2_, scan1_, scan2_, deleteKey2_, deleteRecord_,
      deleteKey1_, count_;
  std::string key1_;
};

}  // namespace

std::unique_ptr<Subject> MakeSqliteJournalOff() {
  return std::make_unique<SqliteSubject>("SQLite journal=OFF", "OFF", "OFF");
}
std::unique_ptr<Subject> MakeSqliteDefaultJournal() {
  return std::make_unique<SqliteSubject>("SQLite journal=DELETE", nullptr, "OFF");
}
std::unique_ptr<Subject> MakeSqliteWalFull() {
  return std::make_unique<SqliteSubject>("SQLite WAL sync=FULL", "WAL", "FULL");
}
std::unique_ptr<Subject> MakeSqliteRollbackFull() {
  return std::make_unique<SqliteSubject>("SQLite journal=DELETE sync=FULL", nullptr, "FULL");
}

}  // namespace bench
