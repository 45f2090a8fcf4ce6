// SPDX-License-Identifier: MIT
// What every keyed call does before and around its engine request: the file
// checks and their order, the current file numbers they record, and which
// fields of the shared request block each call sets or leaves as the
// previous call left them.
#include <array>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/keyed_fixture.h"

namespace tarnix::testing {
namespace {

using Call = std::function<std::int16_t(std::int16_t kfile, std::int16_t dfile, std::string& key, std::string& rec)>;

struct NamedCall {
  const char* name;
  Call call;
};

const NamedCall kTwoFileCalls[] = {
    {"AddKeyRecord", [](std::int16_t k, std::int16_t d, std::string&, std::string&) { return AddKeyRecord(k, d, "A", "r"); }},
    {"AddKey", [](std::int16_t k, std::int16_t d, std::string&, std::string&) { return AddKey(k, d, "A"); }},
    {"GetEqual", [](std::int16_t k, std::int16_t d, std::string&, std::string& r) { return GetEqual(k, d, "A", r); }},
    {"GetNext", [](std::int16_t k, std::int16_t d, std::string& q, std::string& r) { return GetNext(k, d, q, r); }},
    {"GetPrev", [](std::int16_t k, std::int16_t d, std::string& q, std::string& r) { return GetPrev(k, d, q, r); }},
    {"GetFirst", [](std::int16_t k, std::int16_t d, std::string& q, std::string& r) { return GetFirst(k, d, q, r); }},
    {"GetLast", [](std::int16_t k, std::int16_t d, std::string& q, std::string& r) { return GetLast(k, d, q, r); }},
    {"DeleteKeyRecord", [](std::int16_t k, std::int16_t d, std::string&, std::string&) { return DeleteKeyRecord(k, d, "A"); }},
};

class KeyedChecks : public KeyedFiles {};

// Key file 0 and data file 0 are open, key file 1 is free; both ranges are
// tested before either file is looked up.
TEST_F(KeyedChecks, FileNumbersAreCheckedInOrderAndRecordedFirst) {
  Open(1, 4);
  ASSERT_EQ(AddKeyRecord(0, 0, "A", "aaaa"), kOk);
  struct Case {
    std::int16_t kfile, dfile, status;
  };
  const Case cases[] = {
      {2, 0, 219}, {-1, 0, 219}, {0, 1, 219}, {0, -1, 219},
      {1, 1, 219},  // key file not open, but the data number is out of range
      {1, 0, 222},
  };
  for (const NamedCall& c : kTwoFileCalls) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(k.kfile) + ", " + std::to_string(k.dfile) + ")");
      DefaultLibrary().currentKeyFile = 7;
      DefaultLibrary().currentDataFile = 7;
      const engine::EngineRequest before = DefaultLibrary().request;
      const auto keyArg = DefaultLibrary().keyArgBuffer;
      const auto recordArg = DefaultLibrary().recordArgBuffer;
      std::string key = "key", rec = "rec";
      EXPECT_EQ(c.call(k.kfile, k.dfile, key, rec), k.status);
      EXPECT_EQ(DefaultLibrary().currentKeyFile, k.kfile);
      EXPECT_EQ(DefaultLibrary().currentDataFile, k.dfile);
      EXPECT_EQ(key, "key");
      EXPECT_EQ(rec, "rec");
      // GetFirst resets the position of an open key file before its step
      // checks the data file; every other refused call makes no request.
      if (std::string(c.name) != "GetFirst" || k.kfile != 0) {
        EXPECT_EQ(DefaultLibrary().request.op, before.op);
      }
      EXPECT_EQ(DefaultLibrary().keyArgBuffer, keyArg);
      EXPECT_EQ(DefaultLibrary().recordArgBuffer, recordArg);
    }
  }
  // With the key file open and the data file closed the data half refuses.
  ASSERT_EQ(CloseDataFile(0), kOk);
  for (const NamedCall& c : kTwoFileCalls) {
    SCOPED_TRACE(c.name);
    std::string key, rec;
    EXPECT_EQ(c.call(0, 0, key, rec), 222);
  }
}

TEST_F(KeyedChecks, UpdateRecordChecksOnlyTheDataFile) {
  Open(1, 4);
  struct Case {
    std::int16_t dfile, status;
  };
  for (const Case& c : {Case{1, 219}, Case{-1, 219}, Case{0, 206}}) {
    SCOPED_TRACE(c.dfile);
    DefaultLibrary().currentKeyFile = 1;
    EXPECT_EQ(UpdateRecord(c.dfile, "x"), c.status);
    EXPECT_EQ(DefaultLibrary().currentDataFile, c.dfile);
    EXPECT_EQ(DefaultLibrary().currentKeyFile, 1);
  }
  ASSERT_EQ(CloseDataFile(0), kOk);
  EXPECT_EQ(UpdateRecord(0, "x"), kFileNotOpen);
}

// A refused call may leave CurrentKeyFile out of range; UpdateRecord names
// no key file, and its record write must still land safely.
TEST_F(KeyedChecks, UpdateRecordAfterARefusedKeyFileNumber) {
  Open(1, 4);
  ASSERT_EQ(AddKeyRecord(0, 0, "A", "aaaa"), kOk);
  std::string rec;
  ASSERT_EQ(GetEqual(0, 0, "A", rec), kOk);
  ASSERT_EQ(GetEqual(300, 0, "A", rec), kBadFileNumber);
  ASSERT_EQ(DefaultLibrary().currentKeyFile, 300);
  EXPECT_EQ(UpdateRecord(0, "bbbb"), kOk);
  EXPECT_EQ(RecordOnDisk(1), "bbbb");
  ASSERT_EQ(GetEqual(-5, 0, "A", rec), kBadFileNumber);
  EXPECT_EQ(UpdateRecord(0, "cccc"), kOk);
  EXPECT_EQ(RecordOnDisk(1), "cccc");
}

// Each call fills only the request fields its operation needs; the others
// keep what the previous call left. The test primes the block with values
// that belong to other files and checks each field afterwards.
TEST(KeyedRequest, EachCallSetsItsFieldsAndLeavesTheOthers) {
  TempDir dir;
  ASSERT_EQ(InitTARNIX(1, 1), kOk);
  for (const char* k : {"K0", "K1"}) ASSERT_EQ(CreateKeyFile(k, 2), kOk);
  for (const char* d : {"D0", "D1"}) ASSERT_EQ(CreateDataFile(d, 4), kOk);
  ASSERT_EQ(OpenKeyFile("K0", 0), kOk);
  ASSERT_EQ(OpenKeyFile("K1", 1), kOk);
  ASSERT_EQ(OpenDataFile("D0", 0), kOk);
  ASSERT_EQ(OpenDataFile("D1", 1), kOk);
  ASSERT_EQ(AddKeyRecord(0, 0, "A", "aaaa"), kOk);
  ASSERT_EQ(AddKeyRecord(0, 0, "B", "bbbb"), kOk);

  static std::array<std::uint8_t, 64> otherKeyArg;
  static std::array<std::uint8_t, 2048> otherRecordArg;
  enum Field { kNode = 1, kRecBuf = 2, kKeyHdr = 4, kDataHdr = 8, kKeyArg = 16, kRecArg = 32, kKeyDrv = 64,
               kDataDrv = 128 };
  constexpr int kAll = 255;
  struct Case {
    const char* name;
    std::function<std::int16_t()> call;
    std::uint16_t op;
    int set;
    bool fillsKeyArg, fillsRecordArg;
  };
  std::string key, rec;
  const Case cases[] = {
      {"GetEqual", [&] { return GetEqual(0, 0, "A", rec); }, 1, kAll, true, true},
      {"GetNext", [&] { return GetNext(0, 0, key, rec); }, 2, kAll, false, false},
      {"GetPrev", [&] { return GetPrev(0, 0, key, rec); }, 3, kAll, false, false},
      {"AddKeyRecord", [&] { return AddKeyRecord(0, 0, "C", "cccc"); }, 4, kAll, true, true},
      {"AddKey", [&] { return AddKey(0, 0, "D"); }, 5, kAll & ~(kRecBuf | kRecArg), true, false},
      {"UpdateRecord", [&] { return UpdateRecord(0, "CCCC"); }, 6, kRecBuf | kDataHdr | kRecArg | kDataDrv, false,
       true},
      {"DeleteKeyRecord", [&] { return DeleteKeyRecord(0, 0, "D"); }, 8, kAll & ~kRecArg, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::EngineRequest& r = DefaultLibrary().request;
    r.op = 99;
    r.nodeBuffer = DefaultLibrary().keyFiles[1].nodeBuffer.data();
    r.recordBuffer = DefaultLibrary().dataFiles[1].recordBuffer.data();
    r.keyHeader = DefaultLibrary().keyFiles[1].header.data();
    r.dataHeader = DefaultLibrary().dataFiles[1].header.data();
    r.keyArg = otherKeyArg.data();
    r.recordArg = otherRecordArg.data();
    r.keyDrive = 77;
    r.dataDrive = 88;
    r.recordNo = 12345;
    DefaultLibrary().keyArgBuffer.fill('Q');
    DefaultLibrary().recordArgBuffer.fill('Q');
    DefaultLibrary().recordArgInUse = DefaultLibrary().recordArgBuffer.size();  // none of it spaces now
    const engine::EngineRequest before = r;

    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(r.op, c.op);
    auto expect = [&](int field, const void* now, const void* was, const void* own) {
      EXPECT_EQ(now, (c.set & field) ? own : was) << "field " << field;
    };
    expect(kNode, r.nodeBuffer, before.nodeBuffer, DefaultLibrary().keyFiles[0].nodeBuffer.data());
    expect(kRecBuf, r.recordBuffer, before.recordBuffer, DefaultLibrary().dataFiles[0].recordBuffer.data());
    expect(kKeyHdr, r.keyHeader, before.keyHeader, DefaultLibrary().keyFiles[0].header.data());
    expect(kDataHdr, r.dataHeader, before.dataHeader, DefaultLibrary().dataFiles[0].header.data());
    expect(kKeyArg, r.keyArg, before.keyArg, DefaultLibrary().keyArgBuffer.data());
    expect(kRecArg, r.recordArg, before.recordArg, DefaultLibrary().recordArgBuffer.data());
    EXPECT_EQ(r.keyDrive, (c.set & kKeyDrv) ? DefaultLibrary().keyFiles[0].drive : 77);
    EXPECT_EQ(r.dataDrive, (c.set & kDataDrv) ? DefaultLibrary().dataFiles[0].drive : 88);
    EXPECT_EQ(r.recordNo, 12345);
    // A buffer the call does not fill keeps its contents (the engine may
    // still write a found key or record into it).
    if (!c.fillsRecordArg && c.op != 2 && c.op != 3) {
      EXPECT_EQ(DefaultLibrary().recordArgBuffer[0], 'Q');
    }
    if (!c.fillsKeyArg && c.op != 2 && c.op != 3) {
      EXPECT_EQ(DefaultLibrary().keyArgBuffer[0], 'Q');
    }
    if (c.fillsKeyArg) {
      EXPECT_EQ(DefaultLibrary().keyArgBuffer[63], ' ');
    }
    if (c.fillsRecordArg) {
      EXPECT_EQ(DefaultLibrary().recordArgBuffer[2047], ' ');
    }
  }
  EXPECT_NE(DefaultLibrary().keyFiles[0].drive, 77);
}

}  // namespace
}  // namespace tarnix::testing
