// SPDX-License-Identifier: MIT
#include "fuzz/calls.h"

#include <cstdio>
#include <cstdlib>

#include "tarnix/tarnix.h"

namespace tarnix::fuzz {

// Stops early when the input runs out, so the result may hold fewer than n bytes, or none; a
// caller that needs a byte has to test for that, as KeyOf does.
std::string Input::Bytes(std::size_t n) {
  std::string out;
  while (n-- > 0 && !empty()) out += static_cast<char>(Byte());
  return out;
}

// Never returns: abort ends the process at the first difference. ExpectHeld and CheckContents rely
// on this, as they go on to use an iterator they have just tested against end().
void Mismatch(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

namespace {

// Brings a text to the form the files hold: filled with spaces, or cut when it is longer. The
// model is keyed by this form, so with a length of 4, "k7" and "k7  " are one key, and so are two
// long keys that differ only after their fourth byte.
std::string Stored(std::string key, int length) {
  key.resize(static_cast<std::size_t>(length), ' ');
  return key;
}

// A key: an item number (a few dozen, so that keys meet again), or raw
// bytes of the input.
std::string KeyOf(Input& in) {
  // The top bit chooses the kind of key. 0x35 (53) gives "k5", as 53 % 48 is 5; 0x83 takes 3 + 1 =
  // 4 raw bytes, and the longest raw key is 32 bytes.
  const std::uint8_t b = in.Byte();
  if ((b & 0x80) == 0) return "k" + std::to_string(b % 48);
  std::string raw = in.Bytes((b & 0x1F) + 1u);
  // The input may end before the first raw byte. A key is never empty, so the tests on key[0] look
  // at a real byte.
  if (raw.empty()) raw = "e";
  return raw;
}

// Whether a call that stores or deletes refuses the key: its first byte is
// 0 or 255.
bool Refused(const std::string& key) {
  // The cast matters where char is signed: there a byte of 255 reads as -1 and would not equal
  // 0xFF.
  const auto first = static_cast<std::uint8_t>(key[0]);
  return first == 0 || first == 0xFF;
}

void Expect(bool ok, const char* what, const std::string& key, std::int16_t status) {
  if (!ok) Mismatch(what, "key \"" + key + "\", status " + std::to_string(status));
}

// An absent key may be reported in either of two ways, depending on whether the key file holds
// anything; the checks accept both.
bool Missing(std::int16_t s) { return s == kKeyNotFound || s == kEmptyKeyFile; }

// Starts from 0, which the model uses for "no current record".
std::uint32_t Position() {
  std::int32_t recno = 0;
  GetPosition(0, recno);
  return static_cast<std::uint32_t>(recno);
}

// The keyed entries holding record r.
void SetRecord(Model& m, std::uint32_t r, const std::string& record) {
  for (auto& [key, keyed] : m.keyed) {
    if (keyed.recno == r) keyed.record = record;
  }
}

// A found key and record, from a step: one the model holds.
void ExpectHeld(const Model& m, const std::string& key, const std::string& record, const char* what) {
  // Checks that the key is held and has the right record, not that it is the right neighbour: the
  // model does not keep the position a step starts from. CheckContents tests the order.
  const auto it = m.keyed.find(key);
  if (it == m.keyed.end()) Mismatch(what, "a key the file does not hold: \"" + key + "\"");
  if (it->second.record != record) Mismatch(what, "another record for \"" + key + "\"");
}

}  // namespace

// Each round takes one byte to choose a call and further bytes for its arguments, makes the call
// on the open files, then compares the result with the model and changes the model to match. With
// a null model the calls are only made, and their results go unchecked. Key file 0 and the data
// file are mirrored by m->keyed, key file 1 by m->indexed, and m->current follows the current
// record.
void RunCalls(Input& in, Model* model, const Paths& paths) {
  int version = 0;
  while (!in.empty()) {
    // 0 to 18 have cases of their own and 19 falls to default; a byte of 47 gives 7,
    // RetrieveEqual.
    const std::uint8_t op = in.Byte() % 20;
    Model* m = model;
    std::string key, record;
    std::int16_t s = 0;
    std::int32_t number = 0;
    switch (op) {
      case 0: {  // AddKeyRecord
        key = KeyOf(in);
        // The running number makes each record's text different, so a stale record or one of
        // another key shows up in a comparison. The 0 to 39 stars vary its length.
        const std::string given = "r" + std::to_string(++version) + std::string(in.Byte() % 40, '*');
        s = AddKeyRecord(0, 0, key, given);
        if (!m) break;
        if (Refused(key)) {
          Expect(s == kBadKey, "AddKeyRecord", key, s);
          break;
        }
        const std::string k = Stored(key, m->keyLength0);
        const bool held = m->keyed.count(k) != 0;
        Expect(s == (held ? kDuplicateKey : kOk), "AddKeyRecord", key, s);
        if (held) {
          // After a duplicate the model expects no current record, so an UpdateRecord coming next
          // must return kNoCurrentRecord.
          m->current = 0;
        } else {
          // The library chooses the record number; the model asks for it and holds later calls to
          // it.
          m->current = Position();
          m->keyed[k] = {m->current, Stored(given, m->recordLength)};
        }
        break;
      }
      case 1: {  // AddKey into key file 1, for the current record
        key = KeyOf(in);
        s = AddKey(1, 0, key);
        if (!m) break;
        if (Refused(key)) {
          Expect(s == kBadKey, "AddKey", key, s);
          break;
        }
        const std::string k = Stored(key, m->keyLength1);
        const bool held = m->indexed.count(k) != 0;
        // The duplicate is tested before the missing current record: a held key must give
        // kDuplicateKey even when m->current is 0.
        if (held) {
          Expect(s == kDuplicateKey, "AddKey", key, s);
          m->current = 0;
        } else if (m->current == 0) {
          Expect(s == kNoCurrentRecord, "AddKey", key, s);
        } else {
          Expect(s == kOk, "AddKey", key, s);
          m->indexed[k] = static_cast<std::int32_t>(m->current);
        }
        break;
      }
      case 2: {  // UpdateRecord
        const std::string given = "u" + std::to_string(++version);
        s = UpdateRecord(0, given);
        if (!m) break;
        if (m->current == 0) {
          Expect(s == kNoCurrentRecord, "UpdateRecord", given, s);
        } else {
          Expect(s == kOk, "UpdateRecord", given, s);
          SetRecord(*m, m->current, Stored(given, m->recordLength));
        }
        break;
      }
      case 3: {  // GetEqual
        key = KeyOf(in);
        // Records written here begin with "r" or "u", so a kOk that left this text in place would
        // fail the comparison below.
        record = "mine";
        s = GetEqual(0, 0, key, record);
        if (!m) break;
        // A search refuses only a first byte of 0, unlike Refused. A key starting with 255 is
        // searched for and, as it can't be stored, must be missing.
        if (key[0] == 0) {
          Expect(s == kBadKey, "GetEqual", key, s);
          break;
        }
        const auto it = m->keyed.find(Stored(key, m->keyLength0));
        if (it == m->keyed.end()) {
          Expect(Missing(s), "GetEqual", key, s);
          m->current = 0;
        } else {
          Expect(s == kOk && record == it->second.record && Position() == it->second.recno, "GetEqual", key, s);
          m->current = it->second.recno;
        }
        break;
      }
      case 4: {  // DeleteKeyRecord
        key = KeyOf(in);
        s = DeleteKeyRecord(0, 0, key);
        if (!m) break;
        if (Refused(key)) {
          Expect(s == kBadKey, "DeleteKeyRecord", key, s);
          break;
        }
        const std::string k = Stored(key, m->keyLength0);
        if (m->keyed.count(k) == 0) {
          Expect(Missing(s), "DeleteKeyRecord", key, s);
        } else {
          Expect(s == kOk, "DeleteKeyRecord", key, s);
          // Only key file 0 loses its entry. An entry of key file 1 with the same record number
          // stays, in the file and in m->indexed.
          m->keyed.erase(k);
          m->current = 0;
        }
        break;
      }
      case 5:    // StoreKey
      case 6: {  // DeleteKey, both in key file 1
        key = KeyOf(in);
        // Read for DeleteKey too, which does not use it, so both calls take the same amount of
        // input.
        number = in.Word();
        s = op == 5 ? StoreKey(1, key, number) : DeleteKey(1, key);
        if (!m) break;
        if (Refused(key)) {
          Expect(s == kBadKey, "StoreKey or DeleteKey", key, s);
          break;
        }
        const std::string k = Stored(key, m->keyLength1);
        const bool held = m->indexed.count(k) != 0;
        if (op == 5) {
          Expect(s == (held ? kDuplicateKey : kOk), "StoreKey", key, s);
          if (!held) m->indexed[k] = number;
        } else {
          Expect(held ? s == kOk : Missing(s), "DeleteKey", key, s);
          m->indexed.erase(k);
        }
        break;
      }
      case 7: {  // RetrieveEqual
        key = KeyOf(in);
        s = RetrieveEqual(1, key, number);
        if (!m || key[0] == 0) break;
        const auto it = m->indexed.find(Stored(key, m->keyLength1));
        Expect(it == m->indexed.end() ? Missing(s) : s == kOk && number == it->second, "RetrieveEqual", key, s);
        break;
      }
      case 8:    // GetFirst
      case 9: {  // GetLast
        s = op == 8 ? GetFirst(0, 0, key, record) : GetLast(0, 0, key, record);
        if (!m) break;
        if (m->keyed.empty()) {
          Expect(s == kEmptyKeyFile, "GetFirst or GetLast", key, s);
          m->current = 0;
          break;
        }
        // The model's sorted order supplies the expected first and last key.
        const auto& [k, keyed] = op == 8 ? *m->keyed.begin() : *m->keyed.rbegin();
        Expect(s == kOk && key == k && record == keyed.record, "GetFirst or GetLast", key, s);
        m->current = keyed.recno;
        break;
      }
      case 10:    // GetNext
      case 11: {  // GetPrev
        s = op == 10 ? GetNext(0, 0, key, record) : GetPrev(0, 0, key, record);
        if (!m) break;
        if (s == kOk) {
          ExpectHeld(*m, key, record, "GetNext or GetPrev");
          m->current = m->keyed.at(key).recno;
        } else {
          Expect(s == kEndOfFile || s == kBeginningOfFile || s == kEmptyKeyFile, "GetNext or GetPrev", key, s);
          m->current = 0;
        }
        break;
      }
      case 12:    // RetrieveNext
      case 13: {  // RetrievePrev
        s = op == 12 ? RetrieveNext(1, key, number) : RetrievePrev(1, key, number);
        if (!m || s != kOk) break;
        const auto it = m->indexed.find(key);
        Expect(it != m->indexed.end() && it->second == number, "RetrieveNext or RetrievePrev", key, s);
        break;
      }
      case 14: {  // GetDirect
        const std::int32_t r = in.Word() % 64;
        s = GetDirect(0, r, record);
        if (!m || s != kOk) break;
        // The result is compared only when a held key has record r; for other numbers nothing is
        // checked.
        for (const auto& [k, keyed] : m->keyed) {
          if (static_cast<std::int32_t>(keyed.recno) == r) Expect(record == keyed.record, "GetDirect", k, s);
        }
        break;
      }
      case 15:  // Flush
        FlushKeyFile(0, in.Byte() & 1);
        FlushKeyFile(1, 0);
        FlushDataFile(0, 0);
        break;
      case 16:  // close and open again
        CloseKeyFile(0);
        CloseKeyFile(1);
        CloseDataFile(0);
        s = OpenKeyFile(paths.key0, 0);
        if (m && s != kOk) Mismatch("OpenKeyFile", paths.key0 + ": status " + std::to_string(s));
        OpenKeyFile(paths.key1, 1);
        OpenDataFile(paths.data, 0);
        // The entries stay in the model across the reopening, so later calls test what reached the
        // files; only the current record is forgotten.
        if (m) m->current = 0;
        break;
      case 17: {  // LockRecord and UnlockRecord
        // The shift reaches numbers far beyond the records in use: a word of 3 and a byte of 20
        // give 3 << 4 = 48.
        const std::int32_t r = static_cast<std::int32_t>(in.Word()) << (in.Byte() % 16);
        if (LockRecord(0, r) == kOk) UnlockRecord(0, r);
        break;
      }
      case 18:  // reload under the locks
        // The header is loaded only while the lock is held, and unlocked only if the lock was
        // granted.
        if (LockKeyFile(0) == kOk) {
          LoadKeyHeader(0);
          UnlockKeyFile(0);
        }
        if (LockDataHeader(0) == kOk) {
          LoadDataHeader(0);
          UnlockDataHeader(0);
        }
        if (m) m->current = 0;
        break;
      default: {  // RetrieveFirst and RetrieveLast
        s = in.Byte() & 1 ? RetrieveFirst(1, key, number) : RetrieveLast(1, key, number);
        if (!m) break;
        if (m->indexed.empty()) {
          Expect(s == kEmptyKeyFile, "RetrieveFirst or RetrieveLast", key, s);
        } else {
          Expect(s == kOk && m->indexed.count(key) != 0, "RetrieveFirst or RetrieveLast", key, s);
        }
        break;
      }
    }
  }
}

// Walks each key file in step with its sorted map. If the model holds a, b, c and the file gives
// a, c, then c meets b and is out of place; if the file stops after b, c is reported missing. The
// walk moves the library's position while m stays unchanged, so m.current no longer describes it
// afterwards.
void CheckContents(const Model& m) {
  std::string key, record;
  auto it = m.keyed.begin();
  for (std::int16_t s = GetFirst(0, 0, key, record); s == kOk; s = GetNext(0, 0, key, record), ++it) {
    if (it == m.keyed.end() || it->first != key || it->second.record != record) {
      Mismatch("the keys of key file 0", "\"" + key + "\" out of place");
    }
  }
  if (it != m.keyed.end()) Mismatch("the keys of key file 0", "\"" + it->first + "\" missing");
  std::int32_t number = 0;
  auto ix = m.indexed.begin();
  for (std::int16_t s = RetrieveFirst(1, key, number); s == kOk; s = RetrieveNext(1, key, number), ++ix) {
    if (ix == m.indexed.end() || ix->first != key || ix->second != number) {
      Mismatch("the keys of key file 1", "\"" + key + "\" out of place");
    }
  }
  if (ix != m.indexed.end()) Mismatch("the keys of key file 1", "\"" + ix->first + "\" missing");
  std::int16_t length = 0, bfileno = 0;
  std::int32_t count = 0;
  // The count kept for the key file has to agree with the entries just walked, after all
  // insertions and deletions.
  StatKeyFile(0, length, count, bfileno);
  if (count != static_cast<std::int32_t>(m.keyed.size())) Mismatch("StatKeyFile", std::to_string(count));
}

}  // namespace tarnix::fuzz
