// SPDX-License-Identifier: MIT
//
// tnx::Table: a data file and the key files that index it, kept in step by
// the keyed record calls. A record is added with AddKeyRecord on the first
// index and AddKey on the others; every change is checked whole before the
// first write, and a change that a file refuses part way is undone.
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "library/classic/transaction.h"
#include "library/cxx/internal.h"
#include "library/cxx/traversal.h"

namespace tnx {

using internal::Call;
using internal::FileSlot;

namespace {

// One index of the table at work: its key file's slot and number.
struct Side {
  FileSlot& key;
  std::int16_t kfile;
};

// The keyed calls of a traversal over one index.
class RecordSource {
 public:
  RecordSource(Side side, FileSlot& data, std::int16_t dfile, std::string& key, std::string& record)
      : side_(side), data_(data), dfile_(dfile), key_(key), record_(record) {}

  std::string& Key() { return key_; }
  std::int16_t First() { return Run("GetFirst", tarnix::GetFirst); }
  std::int16_t Last() { return Run("GetLast", tarnix::GetLast); }
  std::int16_t Next() { return Run("GetNext", tarnix::GetNext); }
  std::int16_t Prev() { return Run("GetPrev", tarnix::GetPrev); }
  std::int16_t Seek(const std::string& key) {
    call_ = "GetEqual";
    return Call(call_, &side_.key, &data_).Run(
        [&] { return tarnix::GetEqual(data_.Lib(), side_.kfile, dfile_, key, record_); });
  }
  [[noreturn]] void Throw(std::int16_t status) const { Call(call_, &side_.key, &data_).Throw(status); }

 private:
  using Step = std::int16_t (*)(tarnix::Library&, std::int16_t, std::int16_t, std::string&, std::string&);
  std::int16_t Run(const char* name, Step step) {
    call_ = name;
    return Call(name, &side_.key, &data_).Run([&] { return step(data_.Lib(), side_.kfile, dfile_, key_, record_); });
  }

  Side side_;
  FileSlot& data_;
  std::int16_t dfile_;
  std::string& key_;
  std::string& record_;
  const char* call_ = "";
};

}  // namespace

// The table's files for one call: every slot checked usable first, and
// the first few kept, so that the call's classic calls on them do not look
// them up again.
class TableCall {
 public:
  TableCall(const Table& table, const char* name)
      : name_(name),
        indexes_(Access::Indexes(table)),
        count_(indexes_.size()),
        data_(Access::Slot(Access::Data(table), name)),
        dfile_(Access::Number(Access::Data(table))) {
    for (std::size_t i = 0; i < count_; ++i) {
      FileSlot& slot = Access::Slot(*indexes_[i].file, name);
      if (i < kKept) kept_[i] = &slot;
    }
  }

  Side At(std::size_t index) const {
    if (index >= count_) {
      throw std::out_of_range("tnx::Table: no index " + std::to_string(index) + " of " +
                              std::to_string(count_));
    }
    const KeyFile& file = *indexes_[index].file;
    return {SlotOf(index), Access::Number(file)};
  }
  std::size_t Count() const { return count_; }
  FileSlot& Data() const { return data_; }

  // In a transaction, a change takes every file of the table in first, in
  // the table's order (the indexes, then the data file), as SharedChange
  // locks them: two programs changing the table in transactions then never
  // hold a file each that the other waits for, and the reads that check a
  // change before it is made see the files under their locks.
  void TakeIntoTransaction() const {
    if (tarnix::TransactionRunning(Lib())) TakeAllIn();
  }
  tarnix::Library& Lib() const { return data_.Lib(); }
  std::int16_t DataNumber() const { return dfile_; }

 private:
  __attribute__((noinline)) void TakeAllIn() const {
    tarnix::Library& lib = Lib();
    std::vector<std::int16_t> keys;
    for (const Table::Index& index : indexes_) {
      keys.push_back(Access::Number(*index.file));
      // Taking a file in may reload its header, which resets its position.
      internal::DisownPosition(Access::Slot(*index.file, name_));
    }
    Call call("LockKeyFile", &Access::Slot(*indexes_.front().file, name_), &data_);
    const std::int16_t status = call.Run([&] { return tarnix::TakeIntoTransaction(lib, keys, dfile_); });
    if (status != tarnix::kOk) call.Throw(status);
  }
  static constexpr std::size_t kKept = 4;
  FileSlot& SlotOf(std::size_t i) const {
    return i < kKept ? *kept_[i] : Access::Slot(*indexes_[i].file, name_);
  }
  // The string holds n bytes from p. One that has that length already (an
  // argument buffer does from the second call on: a table's records and
  // key fields are of one length each) takes them in place.
  static void Fill(std::string& to, const char* p, std::size_t n) {
    if (to.size() != n) [[unlikely]] to.resize(n);
    if (n != 0) std::memcpy(to.data(), p, n);
  }
  void Pad(std::string_view record, std::string& padded) const {
    internal::CheckRecord(record, data_.length);
    const auto length = static_cast<std::size_t>(data_.length);
    Fill(padded, record.data(), record.size());
    padded.resize(length, ' ');
  }
  std::string_view KeyOf(const std::string& record, std::size_t i, bool checked) const {
    const KeyField& f = indexes_[i].field;
    const std::string_view field = std::string_view(record).substr(f.offset, f.length);
    return checked ? internal::CheckedKey(field, static_cast<int>(f.length)) : internal::Unpadded(field);
  }

 public:

  // The record padded with spaces to the record length.
  std::string Padded(std::string_view record) const {
    std::string padded;
    Pad(record, padded);
    return padded;
  }
  // The same in the data file's argument buffer, which keeps its room from
  // call to call: an addition allocates nothing.
  const std::string& PaddedArgument(std::string_view record) const {
    Pad(record, data_.argument);
    return data_.argument;
  }
  // Each index's key of a record, without padding. Checked: keys a caller's
  // record brings in are refused as any key is.
  std::vector<std::string> Keys(const std::string& record, bool checked) const {
    std::vector<std::string> keys;
    keys.reserve(count_);
    for (std::size_t i = 0; i < count_; ++i) keys.emplace_back(KeyOf(record, i, checked));
    return keys;
  }
  // Each index's key field, checked, in its index's argument buffer (the
  // key files of a table are distinct, so each has its own): the key of
  // index `i` is then KeyArgument(i). A field has the key length and goes
  // with its padding spaces, which the classic calls would pad it with
  // anyway; only a field that begins with a byte a key may not begin with,
  // or with a space (it may be spaces only), is looked at whole.
  void KeyArguments(const std::string& record) const {
    const std::size_t count = count_;
    for (std::size_t i = 0; i < count; ++i) {
      const KeyField& f = indexes_[i].field;
      const char* field = record.data() + f.offset;
      const auto first = static_cast<unsigned char>(field[0]);
      if (first == ' ' || first == 0 || first == 0xFF) [[unlikely]] {
        internal::CheckedKey({field, f.length}, static_cast<int>(f.length));
      }
      Fill(SlotOf(i).argument, field, f.length);
    }
  }
  const std::string& KeyArgument(std::size_t i) const { return SlotOf(i).argument; }

  // The classic call on index `index` (and the data file); the status of
  // the call, host failures thrown as Errors.
  template <typename Body>
  std::int16_t Run(const char* name, std::size_t index, Body body) {
    Side side = At(index);
    internal::DisownPosition(side.key);
    last_ = name;
    lastIndex_ = index;
    return Call(name, &side.key, &data_).Run([&] { return body(side.kfile); });
  }
  [[noreturn]] void Throw(std::int16_t status) const {
    Call(last_, &At(lastIndex_).key, &data_).Throw(status);
  }

  // Whether index `index` holds `key`, and under which record number.
  std::optional<std::int32_t> Lookup(std::size_t index, const std::string& key) {
    std::int32_t recno = 0;
    const std::int16_t status =
        Run("RetrieveEqual", index, [&](std::int16_t k) { return tarnix::RetrieveEqual(Lib(), k, key, recno); });
    if (status == tarnix::kOk) return recno;
    if (status == tarnix::kKeyNotFound || status == tarnix::kEmptyKeyFile) return std::nullopt;
    Throw(status);
  }
  // Removes `key` from index `index` when it stands for record `recno`.
  void RemoveKeyOf(std::size_t index, const std::string& key, std::int32_t recno) {
    if (Lookup(index, key) != recno) return;
    const std::int16_t status =
        Run("DeleteKey", index, [&](std::int16_t k) { return tarnix::DeleteKey(Lib(), k, key); });
    if (status != tarnix::kOk) Throw(status);
  }
  // Adds `key` to index `index` for the data file's current record.
  std::int16_t AddKey(std::size_t index, const std::string& key) {
    return Run("AddKey", index, [&](std::int16_t k) { return tarnix::AddKey(Lib(), k, dfile_, key); });
  }
  // Adds the record in the data file's argument buffer under the keys in
  // the indexes' argument buffers (KeyArguments). Every index but the
  // first is asked first, so that a taken key writes nothing; then
  // AddKeyRecord adds the record with its first key, and AddKey indexes
  // the new record, the data file's current one, in the others. A search
  // that found nothing leaves the key file's position at the key's gap, so
  // the AddKey that follows it does not descend again. False when a key is
  // taken. The calls are made straight, one after another, within one
  // handler: a host failure is told to the index whose call it broke.
  bool Add() {
    tarnix::Library& lib = Lib();
    const std::size_t count = count_;
    const char* call = "RetrieveEqual";
    std::size_t at = 1;
    std::int16_t status = tarnix::kOk;
    try {
      for (; at < count; ++at) {
        FileSlot& key = SlotOf(at);
        internal::DisownPosition(key);
        std::int32_t recno = 0;
        status = tarnix::RetrieveEqual(lib, key.number, key.argument, recno);
        if (status == tarnix::kOk) return false;
        if (status != tarnix::kKeyNotFound && status != tarnix::kEmptyKeyFile) Call(call, &key, &data_).Throw(status);
      }
      call = "AddKeyRecord";
      at = 0;
      FileSlot& first = SlotOf(0);
      internal::DisownPosition(first);
      status = tarnix::AddKeyRecord(lib, first.number, dfile_, first.argument, data_.argument);
      if (status == tarnix::kDuplicateKey) return false;
      if (status != tarnix::kOk) Call(call, &first, &data_).Throw(status);
      call = "AddKey";
      for (at = 1; at < count; ++at) {
        FileSlot& key = SlotOf(at);
        internal::DisownPosition(key);
        status = tarnix::AddKey(lib, key.number, dfile_, key.argument);
        if (status != tarnix::kOk) break;
      }
    } catch (const Error& e) {
      Call(call, &SlotOf(at), &data_).Rethrow(e);
    }
    return at == count || Undo(at, status);
  }

  // AddKey refused the key of index `refused`: the keys added before it
  // go, in reverse, then the record with its first key. False for a taken
  // key, else the refusal as an Error.
  bool Undo(std::size_t refused, std::int16_t status) {
    Error refusal(status, "AddKey", SlotOf(refused).path);
    for (std::size_t j = refused - 1; j >= 1; --j) {
      Run("DeleteKey", j, [&](std::int16_t k) { return tarnix::DeleteKey(Lib(), k, KeyArgument(j)); });
    }
    Run("DeleteKeyRecord", 0, [&](std::int16_t k) {
      return tarnix::DeleteKeyRecord(Lib(), k, dfile_, KeyArgument(0));
    });
    if (status == tarnix::kDuplicateKey) return false;
    throw refusal;
  }

  // Finds the record under `key`; its number in `recno`.
  std::optional<std::string> Find(std::size_t index, std::string_view key, std::int32_t* recno = nullptr) {
    Side side = At(index);
    side.key.argument.assign(internal::CheckedKey(key, side.key.length));
    std::string record;
    const std::int16_t status = Run("GetEqual", index, [&](std::int16_t k) {
      return tarnix::GetEqual(Lib(), k, dfile_, side.key.argument, record);
    });
    if (status == tarnix::kKeyNotFound || status == tarnix::kEmptyKeyFile) return std::nullopt;
    if (status != tarnix::kOk) Throw(status);
    if (recno != nullptr) {
      const std::int16_t s =
          Run("GetPosition", index, [&](std::int16_t k) { return tarnix::GetPosition(Lib(), k, *recno); });
      if (s != tarnix::kOk) Throw(s);
    }
    return record;
  }

 private:
  const char* name_;
  const std::vector<Table::Index>& indexes_;
  const std::size_t count_;   // indexes_.size(), read once
  FileSlot* kept_[kKept] = {};
  FileSlot& data_;
  std::int16_t dfile_;
  const char* last_ = "";
  std::size_t lastIndex_ = 0;
};

Table::Table(DataFile& data, std::vector<Index> indexes) : data_(&data), indexes_(std::move(indexes)) {
  if (indexes_.empty()) throw std::invalid_argument("tnx::Table: at least one index");
  const std::size_t recordLength = static_cast<std::size_t>(data.RecordLength());
  for (std::size_t i = 0; i < indexes_.size(); ++i) {
    const Index& index = indexes_[i];
    const std::string which = "tnx::Table: index " + std::to_string(i) + ": ";
    if (index.file == nullptr || !index.file->IsOpen()) throw std::invalid_argument(which + "no open key file");
    if (Access::SessionOf(*index.file) != Access::SessionOf(data)) {
      throw std::invalid_argument(which + "the key file is open in another Session than the data file");
    }
    if (index.field.length != static_cast<std::size_t>(index.file->KeyLength())) {
      throw std::invalid_argument(which + "the field's length is not the key file's key length");
    }
    if (index.field.offset > recordLength || index.field.length > recordLength - index.field.offset) {
      throw std::invalid_argument(which + "the field does not fit the record");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (indexes_[j].file->Number() == index.file->Number()) {
        throw std::invalid_argument(which + "the key file is index " + std::to_string(j) + " already");
      }
    }
  }
}

KeyFile& Table::IndexFile(std::size_t index) const {
  if (index >= indexes_.size()) throw std::out_of_range("tnx::Table: no index " + std::to_string(index));
  return *indexes_[index].file;
}

bool Table::Insert(std::string_view record) {
  TableCall t(*this, "AddKeyRecord");
  // The record and its keys go to the classic calls from the files'
  // argument buffers, so that an addition allocates nothing.
  t.KeyArguments(t.PaddedArgument(record));
  t.TakeIntoTransaction();
  return t.Add();
}

std::optional<std::string> Table::Get(std::size_t index, std::string_view key) const {
  TableCall t(*this, "GetEqual");
  return t.Find(index, key);
}

bool Table::Update(std::size_t index, std::string_view key, std::string_view record) {
  TableCall t(*this, "UpdateRecord");
  t.TakeIntoTransaction();
  const std::string padded = t.Padded(record);
  const std::vector<std::string> keys = t.Keys(padded, true);
  std::int32_t recno = 0;
  const std::optional<std::string> old = t.Find(index, key, &recno);
  if (!old) return false;
  const std::vector<std::string> oldKeys = t.Keys(*old, false);
  std::vector<std::size_t> moved;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == oldKeys[i]) continue;
    if (t.Lookup(i, keys[i])) return false;
    moved.push_back(i);
  }
  // GetEqual made the record current, and nothing since has changed that:
  // the new keys go to it, then the record, then the old keys go.
  std::size_t added = 0;
  auto undo = [&](std::int16_t status, const char* call, std::size_t index) {
    Error refused(status, call, index < keys.size() ? IndexFile(index).Path() : Data().Path());
    for (std::size_t u = 0; u < added; ++u) t.RemoveKeyOf(moved[u], keys[moved[u]], recno);
    if (status == tarnix::kDuplicateKey) return false;
    throw refused;
  };
  for (; added < moved.size(); ++added) {
    const std::int16_t status = t.AddKey(moved[added], keys[moved[added]]);
    if (status != tarnix::kOk) return undo(status, "AddKey", moved[added]);
  }
  const std::int16_t status = t.Run("UpdateRecord", index, [&](std::int16_t) {
    return tarnix::UpdateRecord(t.Lib(), t.DataNumber(), padded);
  });
  if (status != tarnix::kOk) return undo(status, "UpdateRecord", keys.size());
  for (std::size_t i : moved) t.RemoveKeyOf(i, oldKeys[i], recno);
  return true;
}

bool Table::Erase(std::size_t index, std::string_view key) {
  TableCall t(*this, "DeleteKeyRecord");
  t.TakeIntoTransaction();
  std::int32_t recno = 0;
  const std::optional<std::string> record = t.Find(index, key, &recno);
  if (!record) return false;
  const std::string checked(internal::CheckedKey(key, static_cast<int>(indexes_[index].field.length)));
  const std::vector<std::string> keys = t.Keys(*record, false);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i != index) t.RemoveKeyOf(i, keys[i], recno);
  }
  const std::int16_t status = t.Run("DeleteKeyRecord", index, [&](std::int16_t k) {
    return tarnix::DeleteKeyRecord(t.Lib(), k, t.DataNumber(), checked);
  });
  if (status != tarnix::kOk) t.Throw(status);
  return true;
}

Table::Range Table::Records(std::size_t index) const {
  TableCall(*this, "GetFirst").At(index);
  return Range(*this, index);
}

Table::Iterator Table::Range::begin() const {
  TableCall t(*table_, "GetFirst");
  const Side side = t.At(index_);
  Iterator it;
  Access::TableOf(it) = table_;
  Access::IndexOf(it) = index_;
  RecordSource source(side, t.Data(), t.DataNumber(), Access::RawKey(it), Access::Record(it));
  Access::AtEnd(it) = !internal::Begin(side.key, Access::Mark(it), internal::Start::kFirst, {}, source);
  return it;
}

Table::Iterator& Table::Iterator::operator++() {
  if (atEnd_) return *this;
  internal::FailingStep(failure_, mark_.token, [&] {
    TableCall t(*table_, "GetNext");
    const Side side = t.At(index_);
    RecordSource source(side, t.Data(), t.DataNumber(), key_, record_);
    atEnd_ = !internal::StepOn(side.key, mark_.token, false, source);
  });
  return *this;
}

}  // namespace tnx
