// SPDX-License-Identifier: MIT
//
// tnx::Table with two indexes against a model of two maps: inserts that an
// index refuses leave nothing behind, updates move the keys whose fields
// change, erasures remove the record from both indexes, and both orders of
// traversal agree, with the files closed and reopened now and then.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sim_host.h"
#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

// Records of 24 bytes: a name (bytes 0 to 9, the first index), a code
// (bytes 10 to 15, the second index) and a payload.
constexpr int kRecordLength = 24;
constexpr tnx::KeyField kName{0, 10};
// Starts where kName ends. The payload takes what is left, bytes 16 to 23.
constexpr tnx::KeyField kCode{10, 6};

// Takes off trailing spaces only, so a field compares equal to the unpadded key it was made from,
// while a leading space stays: " Al" is not "Al". A field of spaces only gives an empty string.
std::string Field(const std::string& record, tnx::KeyField f) {
  std::string s = record.substr(f.offset, f.length);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Each resize pads a short field or cuts a long one, so the next field starts at its fixed offset.
// "Ann", "111", "x" become "Ann" and 7 spaces, "111" and 3 spaces, "x" and 7 spaces. A random
// payload may have ten digits, of which the first eight are kept.
std::string MakeRecord(const std::string& name, const std::string& code, const std::string& payload) {
  std::string r = name;
  r.resize(kName.length, ' ');
  r += code;
  r.resize(kName.length + kCode.length, ' ');
  r += payload;
  r.resize(kRecordLength, ' ');
  return r;
}

// The records by name, and each code's name.
struct Model {
  std::map<std::string, std::string> byName;
  // Each code here leads to a name that is present in byName, and each record has one entry in
  // both maps, so the two stay the same size.
  std::map<std::string, std::string> nameOfCode;

  // Whichever index is asked, the pointer leads into byName, so two lookups that reach the same
  // record give the same address; Taken relies on that. The pointer is good until the record is
  // removed.
  const std::string* Find(std::size_t index, const std::string& key) const {
    if (index == 1) {
      const auto c = nameOfCode.find(key);
      if (c == nameOfCode.end()) return nullptr;
      return &byName.at(c->second);
    }
    const auto it = byName.find(key);
    return it == byName.end() ? nullptr : &it->second;
  }
  // Call it only when neither key is taken: overwriting a name would leave the replaced record's
  // code behind in nameOfCode.
  void Add(const std::string& record) {
    byName[Field(record, kName)] = record;
    nameOfCode[Field(record, kCode)] = Field(record, kName);
  }
  // Needs the record as it was stored, since both keys to erase are read from its fields.
  void Remove(const std::string& record) {
    byName.erase(Field(record, kName));
    nameOfCode.erase(Field(record, kCode));
  }
  // Tells whether another record holds either key. For an update, except is the record being
  // replaced, matched by address: changing Ann/111 to Ann/222 finds the name on except itself, so
  // only another holder of 222 stands in the way. An insert passes nullptr, and any holder counts.
  bool Taken(const std::string& record, const std::string* except) const {
    const std::string* byN = Find(0, Field(record, kName));
    const std::string* byC = Find(1, Field(record, kCode));
    return (byN != nullptr && byN != except) || (byC != nullptr && byC != except);
  }
  std::vector<std::string> InOrder(std::size_t index) const {
    std::vector<std::string> records;
    if (index == 0) {
      for (const auto& [name, record] : byName) records.push_back(record);
    } else {
      for (const auto& [code, name] : nameOfCode) records.push_back(byName.at(name));
    }
    return records;
  }
};

std::vector<std::string> Collect(tnx::Table::Range range) {
  std::vector<std::string> records;
  for (const std::string& r : range) records.push_back(r);
  return records;
}

// The files of the table, made afresh or opened again.
struct TableFiles {
  // The data file, then both indexes, are created or opened in the order of the members below, and
  // the table is built over them last.
  explicit TableFiles(bool create)
      : data(create ? tnx::DataFile::Create("PEOPLE.DAT", kRecordLength) : tnx::DataFile::Open("PEOPLE.DAT")),
        names(create ? tnx::KeyFile::Create("NAMES.KEY", 10) : tnx::KeyFile::Open("NAMES.KEY")),
        codes(create ? tnx::KeyFile::Create("CODES.KEY", 6) : tnx::KeyFile::Open("CODES.KEY")) {}

  tnx::DataFile data;
  tnx::KeyFile names;
  tnx::KeyFile codes;
  // Must stay the last member: it refers to the three files, so it is built after them and
  // destroyed before them. Its list fixes the index numbers used throughout, 0 for names and 1 for
  // codes.
  tnx::Table table{data, {{&names, kName}, {&codes, kCode}}};
};

class TableModel : public InTempDir {
 protected:
  // Room for exactly one TableFiles: two key files and one data file.
  tnx::Session session_{2, 1};
};

TEST_F(TableModel, AgreesWithTwoMapsThroughInsertsUpdatesErasuresAndReopening) {
  // The fixed seed makes a failing op number repeatable with the same build. Compilers may
  // evaluate arguments such as name() and code() in different orders, so the sequence can differ
  // between them.
  std::mt19937 random(4242);
  // Names and codes come from small sets, at most 1700 names and 400 codes, so that clashes and
  // successful lookups happen often.
  auto name = [&] {
    std::string n(1, static_cast<char>('A' + random() % 20));
    for (std::size_t i = random() % 4; i > 0; --i) n += static_cast<char>('a' + random() % 4);
    return n;
  };
  auto code = [&] { return std::to_string(100 + random() % 400); };
  auto payload = [&] { return std::to_string(random()); };

  Model model;
  auto files = std::make_unique<TableFiles>(true);
  int refused = 0, moved = 0;
  for (int op = 0; op < 6000; ++op) {
    tnx::Table& table = files->table;
    const std::size_t index = random() % 2;
    const std::string key = index == 0 ? name() : code();
    // Out of ten draws, three insert, two look up, two update, one erases, one compares whole
    // traversals and one reopens the files.
    switch (random() % 10) {
      case 0: case 1: case 2: {
        const std::string record = MakeRecord(name(), code(), payload());
        const bool expected = !model.Taken(record, nullptr);
        ASSERT_EQ(table.Insert(record), expected) << op;
        if (expected) {
          model.Add(record);
        } else {
          ++refused;
        }
        // Checked after refusals too: a refused insert must not leave its record in the data file.
        ASSERT_EQ(files->data.RecordCount(), static_cast<std::int32_t>(model.byName.size())) << op;
        break;
      }
      case 3: case 4: {
        const std::string* found = model.Find(index, key);
        ASSERT_EQ(table.Get(index, key), found != nullptr ? std::optional(*found) : std::nullopt) << op;
        break;
      }
      case 5: case 6: {
        // Keep one field or both now and then, so that some updates move
        // no key at all.
        const std::string* found = model.Find(index, key);
        // A copy, because Remove below destroys the string found points to. With nothing found, a
        // made-up record stands in, and the update is still tried and must return false.
        const std::string old = found != nullptr ? *found : MakeRecord(name(), code(), "");
        const std::string record = MakeRecord(random() % 2 ? Field(old, kName) : name(),
                                              random() % 2 ? Field(old, kCode) : code(), payload());
        const bool expected = found != nullptr && !model.Taken(record, found);
        ASSERT_EQ(table.Update(index, key, record), expected) << op;
        if (expected) {
          if (Field(old, kName) != Field(record, kName) || Field(old, kCode) != Field(record, kCode)) ++moved;
          // Remove comes before Add: when the name or code is kept, the other order would erase
          // the entry just added.
          model.Remove(old);
          model.Add(record);
        }
        break;
      }
      case 7: {
        const std::string* found = model.Find(index, key);
        // Copied before the erasure, as Remove reads the record while erasing the map entry that
        // held it.
        const std::optional<std::string> old = found != nullptr ? std::optional(*found) : std::nullopt;
        ASSERT_EQ(table.Erase(index, key), old.has_value()) << op;
        if (old) model.Remove(*old);
        break;
      }
      case 8:
        if (op % 7 == 0) {
          ASSERT_EQ(Collect(table.Records(0)), model.InOrder(0)) << op;
          ASSERT_EQ(Collect(table.Records(1)), model.InOrder(1)) << op;
          ASSERT_EQ(files->names.Size(), static_cast<std::int32_t>(model.byName.size())) << op;
          ASSERT_EQ(files->codes.Size(), static_cast<std::int32_t>(model.byName.size())) << op;
        }
        break;
      case 9:
        if (op % 30 == 0) {
          // The old files must be closed first. make_unique alone would open the new ones while
          // the old still held all the Session's numbers.
          files.reset();
          files = std::make_unique<TableFiles>(false);
        }
        break;
    }
  }
  // These floors guard the test itself: without enough refusals, moved keys and records, the
  // agreement above would prove little.
  EXPECT_GT(refused, 100);
  EXPECT_GT(moved, 100);
  EXPECT_GT(model.byName.size(), 100u);
  EXPECT_EQ(Collect(files->table.Records(0)), model.InOrder(0));
  EXPECT_EQ(Collect(files->table.Records(1)), model.InOrder(1));
  for (const tnx::KeyFile* k : {&files->names, &files->codes}) {
    std::string problem;
    EXPECT_TRUE(CheckOpenKeyFile(k->Number(), problem)) << problem;
  }
}

TEST_F(TableModel, ARefusedInsertWritesNothingAtAll) {
  TableFiles files(true);
  ASSERT_TRUE(files.table.Insert(MakeRecord("Ann", "111", "x")));
  // Flushed so that the bytes read next already hold Ann's insertion; otherwise a later write of
  // it could look like a trace of a refused insert.
  for (tnx::KeyFile* k : {&files.names, &files.codes}) k->Flush();
  files.data.Flush();
  const auto data = ReadFileBytes("PEOPLE.DAT");
  const auto names = ReadFileBytes("NAMES.KEY");
  const auto codes = ReadFileBytes("CODES.KEY");
  EXPECT_FALSE(files.table.Insert(MakeRecord("Bob", "111", "y")));   // the second index refuses
  EXPECT_FALSE(files.table.Insert(MakeRecord("Ann", "222", "z")));   // the first index refuses
  EXPECT_EQ(ReadFileBytes("PEOPLE.DAT"), data);
  EXPECT_EQ(ReadFileBytes("NAMES.KEY"), names);
  EXPECT_EQ(ReadFileBytes("CODES.KEY"), codes);
  // The bytes show what is on disk; these lookups show that the open files hold no trace of the
  // refused records either.
  EXPECT_EQ(files.table.Get(0, "Bob"), std::nullopt);
  EXPECT_EQ(files.table.Get(1, "222"), std::nullopt);
}

// A key field goes to its index with the spaces that pad it: one that
// begins with a space is a key as any other, one of spaces only is refused.
TEST_F(TableModel, KeyFieldsThatBeginWithASpaceAreKeysAsAnyOther) {
  TableFiles files(true);
  const std::string al = MakeRecord(" Al", " 12", "x");
  ASSERT_TRUE(files.table.Insert(al));
  EXPECT_EQ(files.table.Get(0, " Al"), al);
  EXPECT_EQ(files.table.Get(1, " 12"), al);
  // The leading space counts, so the key without it is a different key and is not found.
  EXPECT_EQ(files.table.Get(0, "Al"), std::nullopt);
  EXPECT_FALSE(files.table.Insert(MakeRecord("Bo", " 12", "y")));
  EXPECT_FALSE(files.table.Insert(MakeRecord(" Al", "13", "z")));
  // An empty code becomes six spaces, which is no key at all: that is an exception, not the false
  // a duplicate gets.
  EXPECT_THROW(files.table.Insert(MakeRecord("Cy", "", "w")), std::invalid_argument);
  EXPECT_EQ(files.data.RecordCount(), 1);
  EXPECT_EQ(Collect(files.table.Records(1)), std::vector<std::string>{al});
}

TEST_F(TableModel, RecordsIteratorsSeekAgainAfterOtherCalls) {
  TableFiles files(true);
  for (const char* n : {"A", "B", "C", "D"}) ASSERT_TRUE(files.table.Insert(MakeRecord(n, std::string(n) + "1", n)));
  tnx::Table::Iterator it = files.table.Records(0).begin();
  ++it;  // B
  // The record the iterator stands on is gone, so its next step has to find its way from the key
  // "B" alone.
  ASSERT_TRUE(files.table.Erase(0, "B"));
  ASSERT_EQ(files.table.Get(0, "D"), MakeRecord("D", "D1", "D"));   // moves the position to D
  EXPECT_EQ(*++it, MakeRecord("C", "C1", "C"));
  ASSERT_TRUE(files.table.Update(0, "C", MakeRecord("CC", "C1", "new")));   // C's name moves past it
  EXPECT_EQ(*++it, MakeRecord("CC", "C1", "new"));
  EXPECT_EQ(*++it, MakeRecord("D", "D1", "D"));
  // A default-made iterator equals the end of the records.
  EXPECT_EQ(++it, tnx::Table::Iterator());
}

// A table whose second index lies on drive D:, which fills up: AddKey
// there refuses with 205, after AddKeyRecord has stored the record.
class TableOnAFullDrive : public InTempDir {
 protected:
  TableOnAFullDrive() {
    std::filesystem::create_directory("d");
    sim_.SetDrive('D', {8, 100, 512, 1000}, "d");
    host::SetHost(&sim_);
  }
  // Runs before sim_ is destroyed, so the host never points at a dead object. The files and
  // Session of a test are locals of its body and have closed by then, still under the simulated
  // host.
  ~TableOnAFullDrive() override { host::SetHost(nullptr); }
  host::SimHost sim_;
};

TEST_F(TableOnAFullDrive, AnIndexThatRefusesPartWayLeavesNothingOfTheChange) {
  tnx::Session session(2, 1);
  tnx::DataFile data = tnx::DataFile::Create("PEOPLE.DAT", kRecordLength);
  tnx::KeyFile names = tnx::KeyFile::Create("NAMES.KEY", 10);
  tnx::KeyFile codes = tnx::KeyFile::Create("D:CODES.KEY", 6);
  tnx::Table table(data, {{&names, kName}, {&codes, kCode}});
  ASSERT_TRUE(table.Insert(MakeRecord("Ann", "111", "x")));
  // Filled only after Ann is stored, so each index has one good entry to keep. Only the codes
  // index is named on D:, so the other two files can still take the change.
  sim_.SetFreeClusters('D', 0);

  try {
    table.Insert(MakeRecord("Bob", "222", "y"));
    FAIL() << "the insertion was not refused";
  } catch (const tnx::Error& e) {
    EXPECT_EQ(e.status(), kDiskFull);
    // The Error names the index that refused, not the data file or the first index.
    EXPECT_EQ(e.path(), "D:CODES.KEY");
  }
  try {
    // The name stays and only the code changes, so the second index is the one that must take a
    // new key, and it has no room.
    table.Update(0, "Ann", MakeRecord("Ann", "333", "changed"));
    FAIL() << "the update was not refused";
  } catch (const tnx::Error& e) {
    EXPECT_EQ(e.status(), kDiskFull);
  }
  // Both traversals, both sizes and the record count are compared, since a leftover could sit in
  // any one of the three files.
  EXPECT_EQ(Collect(table.Records(0)), std::vector<std::string>{MakeRecord("Ann", "111", "x")});
  EXPECT_EQ(Collect(table.Records(1)), std::vector<std::string>{MakeRecord("Ann", "111", "x")});
  EXPECT_EQ(table.Get(0, "Bob"), std::nullopt);
  EXPECT_EQ(names.Size(), 1);
  EXPECT_EQ(codes.Size(), 1);
  EXPECT_EQ(data.RecordCount(), 1);

  sim_.SetFreeClusters('D', 100);
  // The same two changes now succeed. Had "Bob" stayed behind in the first index, this insert
  // would be refused as a duplicate.
  EXPECT_TRUE(table.Insert(MakeRecord("Bob", "222", "y")));
  EXPECT_TRUE(table.Update(0, "Ann", MakeRecord("Ann", "333", "changed")));
  EXPECT_EQ(table.Get(1, "333"), MakeRecord("Ann", "333", "changed"));
  EXPECT_EQ(data.RecordCount(), 2);
}

}  // namespace
}  // namespace tarnix::testing
