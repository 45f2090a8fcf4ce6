// SPDX-License-Identifier: MIT
//
// The C++ layer's lifetimes: a Session starts and ends the library and
// closes what is left open; file objects close themselves, hand their
// numbers back, and are closed once moved from; statuses come out as
// Errors that name the call, the path and the status text.
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tests/support/status_thrown.h"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

using SessionTest = InTempDir;

// The first Session is the default library, which the classic calls reach;
// a second one while it lives, or one made while the classic calls run the
// default library, has a library of its own.
TEST_F(SessionTest, TheFirstIsTheDefaultLibraryAndTheLibraryEndsWithIt) {
  {
    tnx::Session session;
    EXPECT_TRUE(session.IsDefault());
    EXPECT_EQ(InitTARNIX(1, 1), kAlreadyInitialised);
    tnx::Session second;
    EXPECT_FALSE(second.IsDefault());
    tnx::KeyFile own = tnx::KeyFile::Create(second, "OWN.KEY", 4);
    std::int16_t keylength = 0, bfileno = 0;
    std::int32_t keys = 0;
    EXPECT_EQ(StatKeyFile(own.Number(), keylength, keys, bfileno), kFileNotOpen)
        << "the classic calls do not reach the second Session's files";
    tnx::KeyFile shared = tnx::KeyFile::Create(session, "SHARED.KEY", 4);
    EXPECT_EQ(StatKeyFile(shared.Number(), keylength, keys, bfileno), kOk);
    EXPECT_EQ(keylength, 4);
  }
  // ExitTARNIX ran: the classic calls may start the library again.
  EXPECT_EQ(InitTARNIX(1, 1), kOk);
  {
    tnx::Session over;
    EXPECT_FALSE(over.IsDefault()) << "the classic calls run the default library";
  }
  EXPECT_EQ(ExitTARNIX(), kOk);
  // The counts' caps: 252 together, 251 when one count is 0 (number 0 of
  // that kind still takes its place in the table).
  const struct {
    int keys, data;
    bool fits;
  } counts[] = {{-1, 1, false}, {1, -1, false}, {200, 53, false}, {200, 52, true},
                {252, 0, false}, {0, 252, false}, {251, 0, true}, {0, 251, true}};
  for (const auto& c : counts) {
    if (c.fits) {
      EXPECT_NO_THROW(tnx::Session(c.keys, c.data)) << c.keys << ", " << c.data;
    } else {
      EXPECT_THROW(tnx::Session(c.keys, c.data), std::invalid_argument) << c.keys << ", " << c.data;
    }
  }
}

TEST_F(SessionTest, NumbersAreHandedOutWithinTheMaximaAndGivenBackOnClose) {
  tnx::Session session(2, 1);
  tnx::KeyFile a = tnx::KeyFile::Create("A.KEY", 4);
  tnx::KeyFile b = tnx::KeyFile::Create("B.KEY", 4);
  tnx::DataFile d = tnx::DataFile::Create("D.DAT", 10);
  EXPECT_EQ(a.Number(), 0);
  EXPECT_EQ(b.Number(), 1);
  EXPECT_EQ(d.Number(), 0);
  EXPECT_EQ(StatusThrown([] { (void)tnx::KeyFile::Create("C.KEY", 4); }), kBadFileNumber);
  EXPECT_EQ(FileExists("C.KEY"), 0) << "nothing is made that could not be opened";
  EXPECT_EQ(StatusThrown([] { (void)tnx::DataFile::Open("D.DAT"); }), kBadFileNumber);
  a.Close();
  a.Close();  // idempotent
  EXPECT_EQ(a.Number(), -1);
  tnx::KeyFile c = tnx::KeyFile::Create("C.KEY", 4);
  EXPECT_EQ(c.Number(), 0);
  // The classic calls reach the same file under its number.
  EXPECT_EQ(StoreKey(c.Number(), "KEY", 7), kOk);
  EXPECT_EQ(c.Find("KEY"), 7);
}

TEST_F(SessionTest, AnIteratorThatOutlivedItsSessionThrowsInTheNext) {
  std::optional<tnx::KeyFile::Iterator> old;
  {
    tnx::Session session(1, 0);
    tnx::KeyFile file = tnx::KeyFile::Create("LIVES.KEY", 4);
    for (const char* key : {"A", "B", "C"}) ASSERT_TRUE(file.Insert(key, 1));
    old = file.Entries().begin();
  }
  // The same file under the same number, with an iterator that began
  // just as the old one did.
  tnx::Session session(1, 0);
  tnx::KeyFile file = tnx::KeyFile::Open("LIVES.KEY");
  tnx::KeyFile::Iterator fresh = file.Entries().begin();
  EXPECT_EQ(StatusThrown([&] { ++*old; }), kFileNotOpen);
  EXPECT_EQ((++fresh)->key, "B");
}

TEST_F(SessionTest, DestructorsAndTheSessionCloseWhatIsLeftOpen) {
  std::optional<tnx::KeyFile> outliving;
  {
    tnx::Session session(2, 2);
    tnx::KeyFile k = tnx::KeyFile::Create("K", 8);
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(k.Insert("key" + std::to_string(i), i));
    tnx::DataFile d = tnx::DataFile::Create("D", 5);
    // Left to the Session, which ends first.
    outliving = tnx::KeyFile::Create("OUT", 3);
    ASSERT_TRUE(outliving->Insert("abc", 1));
  }
  EXPECT_FALSE(outliving->IsOpen());
  EXPECT_EQ(StatusThrown([&] { (void)outliving->Size(); }), kFileNotOpen);

  tnx::Session session(2, 2);
  tnx::KeyFile k = tnx::KeyFile::Open("K");
  ASSERT_EQ(k.Number(), 0);
  outliving.reset();  // of the Session before: it leaves number 0 alone
  EXPECT_EQ(k.Size(), 300);
  EXPECT_EQ(k.Find("key299"), 299);
  EXPECT_EQ(tnx::KeyFile::Open("OUT").Find("abc"), 1);
  EXPECT_EQ(tnx::DataFile::Open("D").RecordLength(), 5);
}

TEST_F(SessionTest, AMovedFromObjectIsClosedAndAMovedToOneClosesItsOwnFirst) {
  tnx::Session session(2, 1);
  tnx::KeyFile first = tnx::KeyFile::Create("FIRST", 4);
  ASSERT_TRUE(first.Insert("one", 1));
  tnx::KeyFile moved = std::move(first);
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(first.Number(), -1);
  EXPECT_EQ(StatusThrown([&] { first.Insert("two", 2); }), kFileNotOpen);
  EXPECT_NO_THROW(first.Close());
  EXPECT_EQ(moved.Find("one"), 1);

  tnx::KeyFile second = tnx::KeyFile::Create("SECOND", 4);
  ASSERT_TRUE(second.Insert("two", 2));
  moved = std::move(second);  // FIRST is closed, its number given back
  EXPECT_EQ(moved.Find("two"), 2);
  tnx::KeyFile again = tnx::KeyFile::Open("FIRST");
  EXPECT_EQ(again.Find("one"), 1);

  tnx::DataFile data = tnx::DataFile::Create("DATA", 8);
  tnx::DataFile other = std::move(data);
  EXPECT_EQ(StatusThrown([&] { (void)data.RecordCount(); }), kFileNotOpen);
  EXPECT_EQ(other.RecordLength(), 8);
}

TEST_F(SessionTest, StatusesComeOutAsErrorsThatNameTheCallThePathAndTheText) {
  tnx::Session session(1, 1);
  try {
    (void)tnx::KeyFile::Open("MISSING.KEY");
    FAIL() << "no Error";
  } catch (const tnx::Error& e) {
    EXPECT_EQ(e.status(), kFileMissing);
    EXPECT_EQ(e.code(), std::error_code(kFileMissing, tnx::StatusCategory()));
    EXPECT_EQ(e.call(), "OpenKeyFile");
    EXPECT_EQ(e.path(), "MISSING.KEY");
    EXPECT_EQ(std::string(e.what()), "OpenKeyFile on MISSING.KEY: status 231: the file to open does not exist");
  }
  EXPECT_STREQ(tnx::StatusCategory().name(), "tarnix");
  EXPECT_EQ(tnx::StatusCategory().message(kLocked), StatusText(kLocked));

  (void)tnx::DataFile::Create("D", 3);
  EXPECT_EQ(StatusThrown([] { (void)tnx::DataFile::Create("D", 3); }), kFileExists);
  tnx::DataFile d = tnx::DataFile::Open("D");
  EXPECT_EQ(StatusThrown([&] { (void)d.Read(1); }), kBadRecordNumber);
  EXPECT_EQ(StatusThrown([&] { (void)d.Read(0); }), kBadRecordNumber);
  EXPECT_EQ(StatusThrown([] { (void)tnx::KeyFile::Open("D"); }), kNotTarnixFile);
}

TEST_F(SessionTest, WithoutASessionFilesCannotBeOpened) {
  EXPECT_EQ(StatusThrown([] { (void)tnx::KeyFile::Create("K", 4); }), kNotInitialised);
  EXPECT_EQ(FileExists("K"), 0);
}

}  // namespace
}  // namespace tarnix::testing
