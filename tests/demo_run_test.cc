// SPDX-License-Identifier: MIT
// Whole runs of DEMOTNX on the headless console against real files in a
// temporary directory: what the list windows show at every pause is checked
// against what the library holds, and the files are checked afterwards.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo_state.h"
#include "demo/headless_console.h"
#include "demo/run.h"
#include "demo/screen.h"
#include "tests/support/sim_host.h"
#include "tarnix/tarnix.h"
#include "support/temp_dir.h"

namespace tarnix::demo {
namespace {

using tarnix::testing::InTempDir;

// The text of a list window's rows 4 to 19 at its entry column (trailing
// blanks removed; blank rows give "").
std::vector<std::string> Window(const HeadlessConsole& con, int window) {
  std::vector<std::string> rows;
  for (int row = kListTop; row < kListTop + kListHeight; ++row) {
    std::string text = con.Text(row, ListColumn(window), kListWidth - 1);
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

std::vector<std::string> Blank() { return std::vector<std::string>(kListHeight); }

// The status line of row 24, trailing blanks removed.
std::string Status(const HeadlessConsole& con) {
  std::string text = con.Text(24, 22, 59);
  return text.erase(text.find_last_not_of(' ') + 1);
}

// Every key of an open key file in ascending order, by the index-only calls.
std::vector<std::string> Keys(std::int16_t kfile) {
  std::vector<std::string> keys;
  std::string key;
  std::int32_t recno = 0;
  for (std::int16_t s = RetrieveFirst(kfile, key, recno); s == kOk; s = RetrieveNext(kfile, key, recno)) keys.push_back(key);
  return keys;
}

// (key, record) pairs of a key file and the data file, in key order.
std::vector<std::pair<std::string, std::string>> Records(std::int16_t kfile) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string key, record;
  for (std::int16_t s = GetFirst(kfile, 0, key, record); s == kOk; s = GetNext(kfile, 0, key, record)) {
    pairs.emplace_back(key, record);
  }
  return pairs;
}

// The last n elements.
template <typename T>
std::vector<T> Tail(const std::vector<T>& all, std::size_t n = kListHeight) {
  std::vector<T> rows(all.end() - static_cast<long>(std::min(n, all.size())), all.end());
  return rows;
}

std::vector<std::string> Column(const std::vector<std::pair<std::string, std::string>>& pairs, bool records) {
  std::vector<std::string> out;
  for (const auto& p : pairs) out.push_back(records ? p.second : p.first);
  return out;
}

// A reverse listing of fewer than 16 entries, as its window shows it: the
// entries on the lowest rows.
std::vector<std::string> FromBottom(const std::vector<std::string>& entries) {
  std::vector<std::string> rows(kListHeight - entries.size());
  rows.insert(rows.end(), entries.begin(), entries.end());
  return rows;
}

class RunTest : public InTempDir {
 protected:
  RunTest() {
    // The screen at the first clock reading after each new status line: the
    // pause that follows every listing.
    con_.OnClock([this] {
      const std::string status = Status(con_);
      if (order_.empty() || order_.back() != status) {
        order_.push_back(status);
        if (onPause_) onPause_(status);
      }
    });
  }

  HeadlessConsole con_;
  std::vector<std::string> order_;
  std::function<void(const std::string&)> onPause_;
};

TEST_F(RunTest, DefaultRun) {
  // At each pause the windows are compared with the open files, through the
  // library. Every later step starts its walks from the first or last key,
  // so these reads leave the run as it was.
  std::map<std::string, std::vector<std::string>> w1, w2, w3, expect1, expect2, expect3;
  std::size_t twoBeforeDelete = 0;
  onPause_ = [&](const std::string& status) {
    w1[status] = Window(con_, 1);
    w2[status] = Window(con_, 2);
    w3[status] = Window(con_, 3);
    if (status == "Storing 500 rnd 9-byte keys to \"KEYONE.I\"") {
      // The last 16 stored keys in the order stored, with record numbers
      // 484 to 499.
      for (int i = 0; i < kListHeight; ++i) {
        std::int32_t recno = -1;
        EXPECT_EQ(RetrieveEqual(0, w1[status][i], recno), kOk) << w1[status][i];
        EXPECT_EQ(recno, 484 + i) << w1[status][i];
      }
      EXPECT_EQ(Keys(0).size(), 500u);
    } else if (status == "Reading the stored keys from \"KEYONE.I\"" ||
               status == "Reading the remaining keys from \"KEYONE.I\"") {
      expect1[status] = Tail(Keys(0));
    } else if (status.rfind("Adding 500", 0) == 0) {
      for (int i = 0; i < kListHeight; ++i) {
        std::string record;
        EXPECT_EQ(GetEqual(0, 0, w1[status][i], record), kOk) << w1[status][i];
        EXPECT_EQ(record, w3[status][i]);
        EXPECT_EQ(GetEqual(1, 0, w2[status][i], record), kOk) << w2[status][i];
        EXPECT_EQ(record, w1[status][i] + "-" + w2[status][i]);
      }
    } else if (status == "Reading the data records indexed by \"KEYONE.II\"") {
      const auto records = Tail(Records(0));
      expect1[status] = Column(records, false);
      expect3[status] = Column(records, true);
    } else if (status == "Reading the same data records indexed by \"KEYTWO.II\"") {
      const auto all = Records(1);
      twoBeforeDelete = all.size();
      expect2[status] = Column(Tail(all), false);
      expect3[status] = Column(Tail(all), true);
    } else if (status == "Reading the remaining keys from \"KEYTWO.II\" and its data") {
      auto all = Records(1);
      all.resize(std::min<std::size_t>(all.size(), kListHeight));
      expect2[status] = Column(all, false);
      expect3[status] = Column(all, true);
      EXPECT_EQ(all.size(), 16u);
      EXPECT_EQ(con_.Text(25, 22, 25), "from \"DATA.II\" in REVERSE");
    }
  };
  con_.Script({Key('\r'), Key('B')});
  EXPECT_EQ(RunDemo(con_, ""), 0);

  const std::vector<std::string> expectedOrder = {
      "",  // the start screen's pause: the disk lines are on row 24
      "Allocating buffer areas for 2 key and 1 data file.",
      "Creating and opening \"KEYONE.I\"",
      "Storing 500 rnd 9-byte keys to \"KEYONE.I\"",
      "Reading the stored keys from \"KEYONE.I\"",
      "Deleting every other key in \"KEYONE.I\"",
      "Reading the remaining keys from \"KEYONE.I\"",
      "Closing \"KEYONE.I\"",
      "Creating and opening \"KEYONE.II\"",
      "Creating and opening \"KEYTWO.II\"",
      "Creating and opening \"DATA.II\"",
      "Adding 500 rnd 7-byte keys to \"KEYONE.II\", 500 rnd 8-",
      "Reading the data records indexed by \"KEYONE.II\"",
      "Reading the same data records indexed by \"KEYTWO.II\"",
      "Deleting every third key in \"KEYTWO.II\" and its data",
      "Reading the remaining keys from \"KEYTWO.II\" and its data",
      "Closing \"KEYONE.II\"",
      "Closing \"KEYTWO.II\"",
      "Closing \"DATA.II\"",
  };
  ASSERT_EQ(order_.size(), expectedOrder.size());
  for (std::size_t i = 1; i < order_.size(); ++i) EXPECT_EQ(order_[i], expectedOrder[i]);

  const std::string reading = "Reading the stored keys from \"KEYONE.I\"";
  const std::string remaining = "Reading the remaining keys from \"KEYONE.I\"";
  const std::string deleting = "Deleting every other key in \"KEYONE.I\"";
  const std::string byOne = "Reading the data records indexed by \"KEYONE.II\"";
  const std::string byTwo = "Reading the same data records indexed by \"KEYTWO.II\"";
  const std::string third = "Deleting every third key in \"KEYTWO.II\" and its data";
  const std::string reverse = "Reading the remaining keys from \"KEYTWO.II\" and its data";
  for (const auto* expected : {&expect1[reading], &expect1[remaining], &expect1[byOne], &expect3[byOne],
                               &expect2[byTwo], &expect3[byTwo], &expect2[reverse], &expect3[reverse]}) {
    EXPECT_EQ(expected->size(), 16u);
  }
  EXPECT_EQ(w1[reading], expect1[reading]);
  EXPECT_TRUE(std::is_sorted(w1[reading].begin(), w1[reading].end()));
  EXPECT_EQ(w1[deleting], w1[reading]);  // nothing shown while deleting
  EXPECT_EQ(w1[remaining], expect1[remaining]);
  EXPECT_NE(w1[remaining], w1[reading]);

  EXPECT_EQ(w1[byOne], expect1[byOne]);
  EXPECT_EQ(w3[byOne], expect3[byOne]);
  EXPECT_EQ(w2[byOne], Blank());
  EXPECT_EQ(w1[byTwo], Blank());
  EXPECT_EQ(w2[byTwo], expect2[byTwo]);
  EXPECT_EQ(w3[byTwo], expect3[byTwo]);
  for (const std::string& key : w2[byTwo]) EXPECT_EQ(key.back(), '*');
  EXPECT_EQ(w2[third], w2[byTwo]);
  EXPECT_EQ(w2[reverse], expect2[reverse]);  // the first 16 keys, the smallest on row 4
  EXPECT_EQ(w3[reverse], expect3[reverse]);
  EXPECT_EQ(w1[reverse], Blank());

  // The ending: every step done, row 25 blank, the cursor at row 24 column 1.
  EXPECT_EQ(con_.ReadCell(kAboutRow, 2).ch, kDoneMark);
  for (int step = 1; step <= 9; ++step) EXPECT_EQ(con_.ReadCell(StepRow(step), 2).ch, kDoneMark) << step;
  EXPECT_EQ(con_.RowText(25), "");
  EXPECT_EQ(con_.ReadCell(25, 1).attr, 0x07);
  EXPECT_EQ(con_.CursorRow(), 24);
  EXPECT_EQ(con_.CursorColumn(), 1);
  EXPECT_EQ(con_.Text(2, 23, 15), "File: KEYONE.II");
  EXPECT_EQ(con_.Text(2, 43, 15), "File: KEYTWO.II");
  EXPECT_EQ(con_.Text(2, 63, 13), "File: DATA.II");

  // The files as they stay on disk.
  ASSERT_EQ(OpenKeyFile("KEYONE.I", 0), kOk);
  const std::vector<std::string> one = Keys(0);
  EXPECT_EQ(one.size(), 250u);
  EXPECT_EQ(Tail(one), w1[remaining]);
  EXPECT_EQ(CloseKeyFile(0), kOk);

  ASSERT_EQ(OpenKeyFile("KEYONE.II", 0), kOk);
  ASSERT_EQ(OpenKeyFile("KEYTWO.II", 1), kOk);
  ASSERT_EQ(OpenDataFile("DATA.II", 0), kOk);
  const std::size_t deleted = twoBeforeDelete / 3;
  const auto two = Records(1);
  EXPECT_EQ(twoBeforeDelete, 500u);
  EXPECT_EQ(two.size(), 500u - deleted);
  for (const auto& [key, record] : two) EXPECT_EQ(record.substr(8), key);
  const std::vector<std::string> keysOne = Keys(0);
  EXPECT_GE(keysOne.size(), 500u);
  std::int16_t reclength = 0, bfileno = 0;
  std::int32_t recs = 0;
  ASSERT_EQ(StatDataFile(0, reclength, recs, bfileno), kOk);
  EXPECT_EQ(reclength, 16);
  EXPECT_EQ(static_cast<std::size_t>(recs), keysOne.size() - deleted);
}

TEST_F(RunTest, SameKeysOnEveryRun) {
  con_.Script({Key('\r'), Key('B')});
  ASSERT_EQ(RunDemo(con_, "/K=30 /2=0"), 0);
  ASSERT_EQ(OpenKeyFile("KEYONE.I", 0), kOk);
  const std::vector<std::string> first = Keys(0);
  ASSERT_EQ(CloseKeyFile(0), kOk);
  ASSERT_EQ(ExitTARNIX(), kOk);  // a new program run starts without the library

  // The old file is deleted and made anew with the same keys.
  HeadlessConsole again;
  again.Script({Key('\r'), Key('B')});
  ASSERT_EQ(RunDemo(again, "/K=30 /2=0"), 0);
  ASSERT_EQ(OpenKeyFile("KEYONE.I", 0), kOk);
  EXPECT_EQ(Keys(0), first);
  EXPECT_EQ(first.size(), 15u);
}

TEST_F(RunTest, SmallKeyCountsInBothTests) {
  const struct {
    const char* arguments;
    std::size_t stored, keptOne, keptTwo;
  } cases[] = {
      {"/K=0", 1, 1, 1},  // at least one key is stored or added
      {"/K=-3", 1, 1, 1},
      {"/K=1", 1, 1, 1},
      {"/K=2", 2, 1, 2},  // test I deletes the second; test II has no third
      {"/K=3", 3, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    HeadlessConsole con;
    con.Script({Key('\r'), Key('b')});
    ASSERT_EQ(RunDemo(con, c.arguments), 0);
    for (int step = 1; step <= 9; ++step) EXPECT_EQ(con.ReadCell(StepRow(step), 2).ch, kDoneMark) << step;

    ASSERT_EQ(OpenKeyFile("KEYONE.I", 0), kOk);
    EXPECT_EQ(Keys(0).size(), c.keptOne);
    ASSERT_EQ(CloseKeyFile(0), kOk);

    ASSERT_EQ(OpenKeyFile("KEYONE.II", 0), kOk);
    ASSERT_EQ(OpenKeyFile("KEYTWO.II", 1), kOk);
    ASSERT_EQ(OpenDataFile("DATA.II", 0), kOk);
    EXPECT_EQ(Keys(0).size(), c.stored);
    const auto two = Records(1);
    EXPECT_EQ(two.size(), c.keptTwo);
    std::int16_t reclength = 0, bfileno = 0;
    std::int32_t recs = 0;
    ASSERT_EQ(StatDataFile(0, reclength, recs, bfileno), kOk);
    EXPECT_EQ(static_cast<std::size_t>(recs), c.stored - (c.stored - c.keptTwo));
    // The reverse listing ends with the smallest key on the highest row used.
    EXPECT_EQ(Window(con, 2), FromBottom(Column(two, false)));
    EXPECT_EQ(Window(con, 3), FromBottom(Column(two, true)));
    ASSERT_EQ(CloseKeyFile(0), kOk);
    ASSERT_EQ(CloseKeyFile(1), kOk);
    ASSERT_EQ(CloseDataFile(0), kOk);
    ASSERT_EQ(ExitTARNIX(), kOk);  // the next run starts without the library
  }
}

TEST_F(RunTest, EscOnTheContentsEndsWithoutStartingTheLibrary) {
  con_.Script({Key('\r'), Key('3'), Key(27), Key(27)});
  EXPECT_EQ(RunDemo(con_, ""), 0);
  EXPECT_EQ(con_.ReadCell(kAboutRow, 2).ch, kDoneMark);
  EXPECT_EQ(con_.ReadCell(StepRow(1), 2).ch, ' ');
  EXPECT_EQ(InitTARNIX(2, 1), kOk);  // not started before
  EXPECT_EQ(FileExists("KEYONE.I"), 0);
  EXPECT_EQ(con_.RowText(25), "");
  EXPECT_EQ(con_.CursorRow(), 24);
  EXPECT_EQ(con_.CursorColumn(), 1);
}

TEST_F(RunTest, EscAtTheStartPromptEnds) {
  con_.Script({Key(27)});
  EXPECT_EQ(RunDemo(con_, ""), 0);
  EXPECT_EQ(con_.ReadCell(kAboutRow, 2).ch, ' ');  // no pages shown
  EXPECT_EQ(con_.RowText(25), "");
  EXPECT_EQ(con_.ReadCell(25, 80).attr, 0x07);
  EXPECT_EQ(con_.CursorRow(), 24);
  EXPECT_EQ(con_.CursorColumn(), 1);
  EXPECT_EQ(con_.Text(12, 29, 28), std::string(11, ' ') + "\xB3" + std::string(16, ' '));  // the prompt box is gone
}

TEST_F(RunTest, SkippingBothTestsRunsStepOneAlone) {
  con_.Script({Key('\r'), Key('B')});
  EXPECT_EQ(RunDemo(con_, "/1=0 /2=0"), 0);
  EXPECT_EQ(con_.ReadCell(StepRow(1), 2).ch, kDoneMark);
  for (int step = 2; step <= 9; ++step) EXPECT_EQ(con_.ReadCell(StepRow(step), 2).ch, ' ') << step;
  EXPECT_EQ(InitTARNIX(2, 1), kAlreadyInitialised);
  EXPECT_EQ(FileExists("KEYONE.I"), 0);
}

TEST_F(RunTest, TestTwoAfterASkippedTestOne) {
  con_.Script({Key('\r'), Key('B')});
  EXPECT_EQ(RunDemo(con_, "/1=0 /K=5"), 0);
  for (int step : {1, 6, 7, 8, 9}) EXPECT_EQ(con_.ReadCell(StepRow(step), 2).ch, kDoneMark) << step;
  for (int step : {2, 3, 4, 5}) EXPECT_EQ(con_.ReadCell(StepRow(step), 2).ch, ' ') << step;
  EXPECT_EQ(con_.Text(2, 29, 9), "KEYONE.II");
  EXPECT_EQ(FileExists("KEYONE.I"), 0);
}

TEST_F(RunTest, AFailingCreateReportsAndLeavesTheStepRunning) {
  host::SimHost sim;
  host::SetHost(&sim);
  sim.SetFreeClusters('C', 0);  // the drive is full
  con_.Script({Key('\r'), Key('B')});
  EXPECT_EQ(RunDemo(con_, ""), 1);
  host::SetHost(nullptr);
  EXPECT_EQ(con_.Bells(), 1);
  // The report's line feeds on the bottom row moved the screen up three
  // lines: the error line is now row 22, the quitting message row 23.
  EXPECT_EQ(con_.Text(22, 22, 18), "TARNIX error: 205 ");
  EXPECT_EQ(con_.Text(23, 22, 60), "This demo has met with fatal error 205 and is quitting.     ");
  EXPECT_EQ(con_.ReadCell(StepRow(1) - 3, 2).ch, kDoneMark);
  EXPECT_EQ(con_.ReadCell(StepRow(2) - 3, 2).ch, kRunningMark);
  EXPECT_EQ(con_.ReadCell(StepRow(3) - 3, 2).ch, ' ');
  EXPECT_EQ(FileExists("KEYONE.I"), 0);
}

TEST_F(RunTest, AFailingFileServiceEndsThroughTheConsole) {
  host::SimHost sim;
  host::SetHost(&sim);
  sim.FailFileOperationAfter(1);  // creating "KEYONE.I" cannot open it
  con_.Script({Key('\r'), Key('B')});
  EXPECT_EQ(RunDemo(con_, "/K=5"), 1);
  host::SetHost(nullptr);
  EXPECT_NE(con_.AbortMessage().find("KEYONE.I"), std::string::npos) << con_.AbortMessage();
  EXPECT_EQ(con_.ReadCell(StepRow(2), 2).ch, kRunningMark);
}

}  // namespace
}  // namespace tarnix::demo
