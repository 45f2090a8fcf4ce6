// SPDX-License-Identifier: MIT
//
// Arguments the C++ layer refuses instead of cutting or wrapping them: each
// case throws its exception and leaves every file's bytes as they were.
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

// Also the width of the name field, so the literal records below pad a name to 8 bytes before the
// code, as in "Ann     1234". Another value would need new literals and a new code offset.
constexpr int kKeyLength = 8;
constexpr int kRecordLength = 20;

// A key file of key length 8 used alone, and a table of records of 20 bytes
// with a name index (bytes 0 to 7) and a code index (bytes 8 to 11).
struct Files {
  tnx::KeyFile words = tnx::KeyFile::Create("WORDS", kKeyLength);
  tnx::DataFile data = tnx::DataFile::Create("DATA", kRecordLength);
  tnx::KeyFile names = tnx::KeyFile::Create("NAMES", kKeyLength);
  tnx::KeyFile codes = tnx::KeyFile::Create("CODES", 4);
  // Built from the three files above, so it must stay declared after them: members are constructed
  // in order and destroyed in reverse.
  tnx::Table table{data, {{&names, {0, kKeyLength}}, {&codes, {8, 4}}}};
};

// The test's switch turns each value into an exception type. A new value needs a case there too,
// since the call is made only inside those cases.
enum class Thrown { kLength, kInvalid, kRange, kError };

struct Case {
  const char* name;
  Thrown thrown;
  std::function<void(Files&)> call;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name when a test fails.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// One byte over the limit: 9 bytes for a key of 8, and 21 for a record of 20.
const std::string kLongKey(kKeyLength + 1, 'k');
const std::string kLongRecord(kRecordLength + 1, 'r');

// Strings holding a zero byte are given a length, because a plain literal would end at the zero.
// Some literals are split to end an escape: "\xFFab" would read a and b as hex digits, and "\0123"
// would begin with the octal escape \012. Lengths of 65536 + 8 and 65536 + 20 would become a valid
// 8 and 20 if cut to 16 bits. The field at kRecordLength - 3 covers bytes 17 to 20, while the last
// byte of a record is 19.
const Case kCases[] = {
    {"Insert: key longer than the key length", Thrown::kLength, [](Files& f) { f.words.Insert(kLongKey, 1); }},
    {"Insert: empty key", Thrown::kInvalid, [](Files& f) { f.words.Insert("", 1); }},
    {"Insert: spaces only", Thrown::kInvalid, [](Files& f) { f.words.Insert("    ", 1); }},
    {"Insert: first byte 0", Thrown::kInvalid, [](Files& f) { f.words.Insert(std::string("\0ab", 3), 1); }},
    {"Insert: first byte 255", Thrown::kInvalid, [](Files& f) { f.words.Insert("\xFF" "ab", 1); }},
    {"Insert: record number -1", Thrown::kRange, [](Files& f) { f.words.Insert("ab", -1); }},
    {"Insert: record number 2^24", Thrown::kRange, [](Files& f) { f.words.Insert("ab", 16777216); }},
    {"Find: key too long", Thrown::kLength, [](Files& f) { (void)f.words.Find(kLongKey); }},
    {"Find: first byte 255", Thrown::kInvalid, [](Files& f) { (void)f.words.Find("\xFF"); }},
    {"Erase: empty key", Thrown::kInvalid, [](Files& f) { f.words.Erase(""); }},
    {"EntriesFrom: key too long", Thrown::kLength, [](Files& f) { (void)f.words.EntriesFrom(kLongKey); }},
    {"EntriesFrom: first byte 0", Thrown::kInvalid,
     [](Files& f) { (void)f.words.EntriesFrom(std::string(1, '\0')); }},
    {"Read: record number -1", Thrown::kRange, [](Files& f) { (void)f.data.Read(-1); }},
    {"Read: record number 2^24", Thrown::kRange, [](Files& f) { (void)f.data.Read(16777216); }},
    {"Table::Insert: record too long", Thrown::kLength, [](Files& f) { f.table.Insert(kLongRecord); }},
    {"Table::Insert: a key field of spaces", Thrown::kInvalid,
     [](Files& f) { f.table.Insert("Bob         "); }},
    {"Table::Insert: a key field beginning with 0", Thrown::kInvalid,
     [](Files& f) { f.table.Insert(std::string("Cy      \0" "123", 12)); }},
    {"Table::Get: key too long", Thrown::kLength, [](Files& f) { (void)f.table.Get(0, kLongKey); }},
    {"Table::Get: no such index", Thrown::kRange, [](Files& f) { (void)f.table.Get(2, "Ann"); }},
    {"Table::Update: record too long", Thrown::kLength, [](Files& f) { f.table.Update(0, "Ann", kLongRecord); }},
    {"Table::Update: new key field empty", Thrown::kInvalid,
     [](Files& f) { f.table.Update(0, "Ann", "Ann         "); }},
    {"Table::Erase: key too long", Thrown::kLength, [](Files& f) { f.table.Erase(1, "12345"); }},
    {"Table: field longer than the key length", Thrown::kInvalid,
     [](Files& f) { tnx::Table t(f.data, {{&f.names, {0, kKeyLength + 1}}}); }},
    {"Table: field past the record's end", Thrown::kInvalid,
     [](Files& f) { tnx::Table t(f.data, {{&f.codes, {kRecordLength - 3, 4}}}); }},
    {"Table: no index", Thrown::kInvalid, [](Files& f) { tnx::Table t(f.data, {}); }},
    {"Table: one key file twice", Thrown::kInvalid,
     [](Files& f) { tnx::Table t(f.data, {{&f.codes, {8, 4}}, {&f.codes, {12, 4}}}); }},
    {"KeyFile::Create: key length 65", Thrown::kError, [](Files&) { (void)tnx::KeyFile::Create("NEW", 65); }},
    {"KeyFile::Create: key length 65536 + 8", Thrown::kError,
     [](Files&) { (void)tnx::KeyFile::Create("NEW", 65536 + 8); }},
    {"DataFile::Create: record length 65536 + 20", Thrown::kError,
     [](Files&) { (void)tnx::DataFile::Create("NEW", 65536 + 20); }},
    {"DataFile::Create: path holding a zero byte", Thrown::kInvalid,
     [](Files&) { (void)tnx::DataFile::Create(std::string("NEW\0DATA", 8), 20); }},
    {"KeyFile::Open: empty path", Thrown::kInvalid, [](Files&) { (void)tnx::KeyFile::Open(""); }},
};

// Every file of the directory with its bytes.
std::map<std::string, std::vector<unsigned char>> Snapshot() {
  std::map<std::string, std::vector<unsigned char>> files;
  // NEW is the path the refused Create calls are given, also what "NEW\0DATA" becomes if cut at
  // its zero byte, so bytes written there would show in the comparison.
  for (const char* name : {"WORDS", "DATA", "NAMES", "CODES", "NEW"}) files[name] = ReadFileBytes(name);
  return files;
}

// InTempDir is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RefusedArgument : public InTempDir, public ::testing::WithParamInterface<Case> {};

TEST_P(RefusedArgument, ThrowsAndWritesNothing) {
  const Case& c = GetParam();
  // Declared before the files, so that they are destroyed while the session still exists.
  tnx::Session session(4, 2);
  Files f;
  ASSERT_TRUE(f.words.Insert("ab", 1));
  ASSERT_TRUE(f.table.Insert("Ann     1234"));
  // Flushed first, so that a late write of these two insertions is not taken for the refused
  // call's doing.
  for (tnx::KeyFile* k : {&f.words, &f.names, &f.codes}) k->Flush();
  f.data.Flush();
  const auto before = Snapshot();
  // EXPECT_THROW needs its type at compile time, hence one case for each exception.
  switch (c.thrown) {
    case Thrown::kLength: EXPECT_THROW(c.call(f), std::length_error); break;
    case Thrown::kInvalid: EXPECT_THROW(c.call(f), std::invalid_argument); break;
    case Thrown::kRange: EXPECT_THROW(c.call(f), std::out_of_range); break;
    case Thrown::kError: EXPECT_THROW(c.call(f), tnx::Error); break;
  }
  // Compares what has reached the files, with no flush in between; the checks below ask the open
  // files themselves.
  EXPECT_EQ(Snapshot(), before);
  // The files work as before.
  EXPECT_EQ(f.words.Find("ab"), 1);
  // Found through the code index, and padded with spaces from 12 bytes to the record length of 20.
  EXPECT_EQ(f.table.Get(1, "1234"), "Ann     1234        ");
  EXPECT_EQ(f.data.RecordCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedArgument, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test names must be unique and take no spaces or punctuation, so
                           // "Read: record number -1" becomes "Readrecordnumber1". Two cases must
                           // not differ in punctuation alone.
                           std::string name;
                           for (const char* p = info.param.name; *p != 0; ++p) {
                             // The cast keeps a negative char from reaching isalnum, whose
                             // behavior would then be undefined.
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace
}  // namespace tarnix::testing
