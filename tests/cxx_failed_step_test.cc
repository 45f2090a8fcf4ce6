// SPDX-License-Identifier: MIT
//
// Iterators whose step threw: the failed call may have left the file's
// position anywhere, so such an iterator never steps on from there, even
// once the file works again; and the first step of a traversal names the
// call it makes.
//
// The failure here is the program closing a file's number behind the
// layer's back with the classic call (222), and opening it again on the same
// number, which resets the position.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

class FailedStep : public InTempDir {
 public:
  FailedStep() {
    for (const char* key : {"A", "B", "C", "D"}) EXPECT_TRUE(file_.Insert(key, key[0]));
  }

  // Closes the key file's number with the classic call, so that the next
  // step fails, and returns a call that opens it again.
  std::function<void()> CloseBehindTheLayer(tnx::KeyFile& file) {
    const std::int16_t number = file.Number();
    EXPECT_EQ(tarnix::CloseKeyFile(number), kOk);
    return [number, path = file.Path()] { EXPECT_EQ(tarnix::OpenKeyFile(path, number), kOk); };
  }

  tnx::Session session_{2, 1};
  tnx::KeyFile file_ = tnx::KeyFile::Create("F.KEY", 4);
};

// The status of the Error that ++it throws, or what it gave instead.
template <typename It>
std::string StepOf(It& it) {
  try {
    ++it;
  } catch (const tnx::Error& e) {
    return "Error " + std::to_string(e.status());
  }
  return it == It() ? "the end" : "an entry";
}

// Steps an iterator of `file` to its second entry, fails its next step,
// opens the file again and steps once more, and a copy too.
template <typename It>
void FailAndStepAgain(FailedStep& test, tnx::KeyFile& file, It it) {
  ++it;   // B, or C
  const std::function<void()> reopen = test.CloseBehindTheLayer(file);
  EXPECT_EQ(StepOf(it), "Error 222");
  reopen();
  // The position was reset: stepping on from it would give the first key
  // again, or the end.
  It copy = it;
  EXPECT_EQ(StepOf(it), "Error 222");
  EXPECT_EQ(StepOf(copy), "Error 222");
  // A new traversal goes on.
  EXPECT_EQ(file.EntriesFrom("C").begin()->key, "C");
}

TEST_F(FailedStep, AnIteratorWhoseStepThrewThrowsAgainInsteadOfSteppingOnFromWhereverItWasLeft) {
  {
    SCOPED_TRACE("forward (the inline step)");
    FailAndStepAgain(*this, file_, file_.Entries().begin());
  }
  {
    SCOPED_TRACE("backward (the general step)");
    FailAndStepAgain(*this, file_, file_.EntriesBackward().begin());
  }
  {
    SCOPED_TRACE("forward, without copies");
    FailAndStepAgain(*this, file_, file_.EntryViews().begin());
  }
}

TEST_F(FailedStep, ARecordIteratorWhoseStepThrewThrowsAgain) {
  tnx::DataFile data = tnx::DataFile::Create("F.DAT", 4);
  tnx::KeyFile names = tnx::KeyFile::Create("N.KEY", 4);
  tnx::Table table(data, {{&names, {0, 4}}});
  for (const char* record : {"A", "B", "C"}) ASSERT_TRUE(table.Insert(record));
  tnx::Table::Iterator it = table.Records(0).begin();
  ++it;   // B
  const std::function<void()> reopen = CloseBehindTheLayer(names);
  EXPECT_EQ(StepOf(it), "Error 222");
  reopen();
  EXPECT_EQ(StepOf(it), "Error 222");
}

TEST_F(FailedStep, TheFirstStepNamesTheCallItMakes) {
  struct Case {
    tnx::KeyFile::Range range;
    const char* call;
  };
  const std::vector<Case> cases = {{file_.Entries(), "RetrieveFirst"},
                                   {file_.EntriesFrom("B"), "RetrieveEqual"},
                                   {file_.EntriesBackward(), "RetrieveLast"}};
  file_.Close();
  for (const Case& c : cases) {
    try {
      (void)c.range.begin();
      ADD_FAILURE() << c.call << ": began on a closed file";
    } catch (const tnx::Error& e) {
      EXPECT_EQ(e.status(), kFileNotOpen) << c.call;
      EXPECT_EQ(e.call(), c.call);
    }
  }
}

}  // namespace
}  // namespace tarnix::testing
