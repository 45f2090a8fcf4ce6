// SPDX-License-Identifier: MIT
//
// The layer's conveniences over Create, Open, Find, Erase and Insert:
// OpenOrCreate of either kind of file, KeyFile::Assign, and the reads made
// through const references.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tests/support/status_thrown.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

// The tests share one Session that allows two key files and two data files open at a time, so a
// call that fails but keeps a file number shows up as soon as another file is opened. Each test
// makes the files it needs by relative name, works on them through the layer's objects, and reads
// the outcome back through the same objects. File objects close when their scope ends, which is
// how a test gets from a file just made to one that already exists.
class LayerConveniences : public InTempDir {
 protected:
  tnx::Session session_{2, 2};
};

TEST_F(LayerConveniences, OpenOrCreateMakesAMissingFileAndOpensAnExistingOneOfItsLength) {
  {
    tnx::KeyFile keys = tnx::KeyFile::OpenOrCreate("K.KEY", 8);
    tnx::DataFile data = tnx::DataFile::OpenOrCreate("D.DAT", 12);
    EXPECT_EQ(keys.KeyLength(), 8);
    EXPECT_EQ(data.RecordLength(), 12);
    ASSERT_TRUE(keys.Insert("kept", 7));
    // The table is a temporary, made only to show that files from OpenOrCreate can back one: its
    // key field {0, 8} is as long as the keys and fits in the 12-byte record.
    tnx::Table(data, {{&keys, {0, 8}}});
  }
  // Both files were closed at the end of the block above, so these calls meet files that exist on
  // disk.
  tnx::KeyFile keys = tnx::KeyFile::OpenOrCreate("K.KEY", 8);
  tnx::DataFile data = tnx::DataFile::OpenOrCreate("D.DAT", 12);
  EXPECT_EQ(keys.Find("kept"), 7);   // opened, not made afresh
  EXPECT_EQ(data.RecordLength(), 12);
}

TEST_F(LayerConveniences, OpenOrCreateRefusesAnExistingFileOfAnotherLengthAndLeavesNothingOpen) {
  // Closed at once, so that the cases below meet files that exist but hold no number of the
  // Session.
  tnx::KeyFile::Create("K.KEY", 8).Close();
  tnx::DataFile::Create("D.DAT", 12).Close();
  struct Case {
    const char* what;
    std::function<void()> make;
    int status;
  };
  // A length out of bounds gives the same status whether the file exists (K.KEY at 65) or not
  // (NEW.KEY at 0).
  const std::vector<Case> cases = {
      {"key file, shorter", [] { (void)tnx::KeyFile::OpenOrCreate("K.KEY", 7); }, kBadKeyLength},
      {"key file, out of bounds", [] { (void)tnx::KeyFile::OpenOrCreate("K.KEY", 65); }, kBadKeyLength},
      {"new key file, out of bounds", [] { (void)tnx::KeyFile::OpenOrCreate("NEW.KEY", 0); }, kBadKeyLength},
      {"data file, longer", [] { (void)tnx::DataFile::OpenOrCreate("D.DAT", 13); }, kBadRecordLength},
      {"new data file, out of bounds", [] { (void)tnx::DataFile::OpenOrCreate("NEW.DAT", 2049); },
       kBadRecordLength},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusThrown(c.make), c.status) << c.what;
  try {
    (void)tnx::KeyFile::OpenOrCreate("K.KEY", 9);
    // ADD_FAILURE, unlike FAIL, does not return, so the checks after the try block still run.
    ADD_FAILURE() << "opened K.KEY at key length 9";
  } catch (const tnx::Error& e) {
    EXPECT_NE(std::string(e.what()).find("key length is 8, not 9"), std::string::npos) << e.what();
    EXPECT_EQ(e.path(), "K.KEY");
  }
  // A creation refused for its length must not leave an empty file behind.
  EXPECT_FALSE(std::filesystem::exists("NEW.KEY") || std::filesystem::exists("NEW.DAT"));
  // Both numbers of each kind are free again: nothing refused stayed open.
  tnx::KeyFile a = tnx::KeyFile::Open("K.KEY"), b = tnx::KeyFile::Create("B.KEY", 8);
  tnx::DataFile c = tnx::DataFile::Open("D.DAT"), d = tnx::DataFile::Create("B.DAT", 12);
  EXPECT_TRUE(a.IsOpen() && b.IsOpen() && c.IsOpen() && d.IsOpen());
}

TEST_F(LayerConveniences, AssignAddsAKeyOrChangesItsNumber) {
  tnx::KeyFile file = tnx::KeyFile::Create("A.KEY", 6);
  ASSERT_TRUE(file.Insert("B", 2));
  ASSERT_TRUE(file.Insert("D", 4));
  EXPECT_TRUE(file.Assign("C", 3));          // added
  EXPECT_FALSE(file.Assign("B  ", 20));      // there already (padding is no part of a key): changed
  EXPECT_FALSE(file.Assign("D", 4));         // there with that number: unchanged
  EXPECT_EQ(file.Find("B"), 20);
  // Two insertions and the one Assign that added "C" make three; the two that found their key add
  // nothing.
  EXPECT_EQ(file.Size(), 3);
  // Refused arguments change nothing.
  EXPECT_THROW(file.Assign("B", -1), std::out_of_range);
  // Seven characters, one more than the key length of 6.
  EXPECT_THROW(file.Assign("LONGER!", 1), std::length_error);
  // Padding spaces are no part of a key, so nothing is left of this one.
  EXPECT_THROW(file.Assign(" ", 1), std::invalid_argument);
  // The whole list is compared, so it shows both that "C" took its place between "B" and "D" and
  // that the refused Assign of -1 left "B" at 20.
  std::vector<tnx::Entry> entries(file.Entries().begin(), file.Entries().end());
  EXPECT_EQ(entries, (std::vector<tnx::Entry>{{"B", 20}, {"C", 3}, {"D", 4}}));
}

TEST_F(LayerConveniences, AssignBetweenStepsLeavesAnIteratorOnItsOwnEntry) {
  tnx::KeyFile file = tnx::KeyFile::Create("A.KEY", 6);
  for (const char* key : {"A", "B", "C"}) ASSERT_TRUE(file.Insert(key, 1));
  tnx::KeyFile::Iterator it = file.Entries().begin();
  ASSERT_FALSE(file.Assign("A", 9));   // erases and inserts the key the iterator stands on
  // The step must go on from where "A" stood, neither giving "A" again under its new number nor
  // passing over "B".
  EXPECT_EQ((++it)->key, "B");
  EXPECT_EQ(file.Find("A"), 9);
}

// Everything a reader needs, through const references only.
struct Read {
  std::optional<std::int32_t> found;
  std::int32_t size;
  std::vector<tnx::Entry> forward, from, backward;
  std::optional<std::string> record;
  std::vector<std::string> records;
  std::string direct;
};

// The parameters are const, so this compiles only while each read made here is a const member. The
// caller checks the results against the three records it inserted.
Read ReadThroughConst(const tnx::KeyFile& keys, const tnx::Table& table, const tnx::DataFile& data) {
  Read r;
  r.found = keys.Find("b");
  r.size = keys.Size();
  for (const tnx::Entry& e : keys.Entries()) r.forward.push_back(e);
  for (const tnx::Entry& e : keys.EntriesFrom("b")) r.from.push_back(e);
  for (const tnx::Entry& e : keys.EntriesBackward()) r.backward.push_back(e);
  // The range itself is const here, so its begin() has to be callable on a const object too.
  const tnx::KeyFile::Range range = keys.Entries();
  EXPECT_EQ(range.begin()->key, "a");
  r.record = table.Get(0, "c");
  for (const std::string& record : table.Records(0)) r.records.push_back(record);
  r.direct = data.Read(1);
  return r;
}

TEST_F(LayerConveniences, ReadsWorkThroughConstReferences) {
  tnx::KeyFile keys = tnx::KeyFile::Create("R.KEY", 2);
  tnx::DataFile data = tnx::DataFile::Create("R.DAT", 4);
  tnx::Table table(data, {{&keys, {0, 2}}});
  // Each record has three characters and is stored as four bytes, so "a 1" reads back as "a 1 ".
  // Its key is the first two bytes, "a " without the padding, and its number follows the order of
  // insertion: 1, 2, 3.
  for (const char* record : {"a 1", "b 2", "c 3"}) ASSERT_TRUE(table.Insert(record));
  const Read r = ReadThroughConst(keys, table, data);
  EXPECT_EQ(r.found, 2);
  EXPECT_EQ(r.size, 3);
  EXPECT_EQ(r.forward, (std::vector<tnx::Entry>{{"a", 1}, {"b", 2}, {"c", 3}}));
  EXPECT_EQ(r.from, (std::vector<tnx::Entry>{{"b", 2}, {"c", 3}}));
  EXPECT_EQ(r.backward, (std::vector<tnx::Entry>{{"c", 3}, {"b", 2}, {"a", 1}}));
  EXPECT_EQ(r.record, "c 3 ");
  EXPECT_EQ(r.records, (std::vector<std::string>{"a 1 ", "b 2 ", "c 3 "}));
  EXPECT_EQ(r.direct, "a 1 ");
}

}  // namespace
}  // namespace tarnix::testing
