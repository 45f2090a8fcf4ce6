// SPDX-License-Identifier: MIT
#include "demo/key_record_steps.h"

#include <cstdint>

#include "demo/console.h"
#include "demo/demo_state.h"
#include "demo/error_report.h"
#include "demo/index_only_steps.h"
#include "demo/random.h"
#include "demo/screen.h"
#include "tarnix/tarnix.h"

namespace tarnix::demo {

namespace {

// Builds one data file with two indexes, reads it through each, thins it out and closes it.
// CreateOpenStepTwo opens the files under the numbers that the later steps use as literals, so the
// steps must run in the order create, add, delete, close. Key files and data files are numbered
// separately: the key files are 0 and 1, the data file is 0 as well. Each step marks its menu row
// while it runs and again when done.
constexpr int kStep6Row = StepRow(6), kStep7Row = StepRow(7), kStep8Row = StepRow(8), kStep9Row = StepRow(9);

// One letter and two numbers from 100 to 998 make 1 + 3 + 3 = 7 characters whatever is drawn.
// Separate statements fix the order of the draws, so the same seed gives the same keys.
std::string ThreeDigitKey() {
  std::string key(1, RandomLetter());
  key += RandomNumber(899, 100);
  key += RandomNumber(899, 100);
  return key;
}

// Lists the records in the order of key file kfile: the key in list window
// `keyWindow`, the record in window 3.
void ListRecords(std::int16_t kfile, int keyWindow) {
  Console& c = Con();
  int counter = kForwardStart;
  c.SetColours(kWhite, kBlue);
  std::string key, record;
  std::int16_t status = GetFirst(kfile, 0, key, record);
  while (status == kOk) {
    ListForward(counter, (keyWindow == 1 ? kWindow1 : kWindow2) | kWindow3);
    c.Locate(counter, ListColumn(keyWindow));
    c.Write(key);
    c.Locate(counter, ListColumn(3));
    c.Write(record);
    status = GetNext(kfile, 0, key, record);
  }
}

void CloseAll() {
  CloseKeyFile(0);
  CloseKeyFile(1);
  CloseDataFile(0);
}

// CloseKeyFile and CloseDataFile share this signature, so the caller picks one; the number must be
// the one the named file was opened under.
void CloseOne(const char* name, std::int16_t (*close)(std::int16_t), std::int16_t number) {
  StartStatus();
  Con().Write("Closing ");
  WriteQuoted(name);
  const std::int16_t status = close(number);
  if (status != kOk) ReportFatalError(status);
  PauseSeconds(1);
}

}  // namespace

std::string KeyOne() { return ThreeDigitKey(); }
std::string KeyTwo() { return ThreeDigitKey() + "*"; }

void CreateOpenStepTwo() {
  Console& c = Con();
  MarkStep(kStep6Row, Mark::kRunning);
  ClearStatusLines();
  for (int w = 1; w <= 3; ++w) ClearListWindow(w);
  c.Locate(24, 22);
  c.SetColours(kWhite, kBlack);

  struct File {
    const char* name;
    bool isKeyFile;
    std::int16_t length;
    std::int16_t number;
    int headingColumn;
  };
  // The heading columns follow the "File:" that DrawMainScreen writes at 23, 43 and 63: five
  // characters and a blank lead to 29, 49 and 69.
  const File files[] = {
      {kKeyFileOne, true, 7, 0, 29},
      {kKeyFileTwo, true, 8, 1, 49},
      {kDataFile, false, 16, 0, 69},
  };
  for (int i = 0; i < 3; ++i) {
    const File& f = files[i];
    RemoveOldFile(f.name);
    c.Write("Creating and opening ");
    WriteQuoted(f.name);
    std::int16_t status = f.isKeyFile ? CreateKeyFile(f.name, f.length) : CreateDataFile(f.name, f.length);
    if (status != kOk) ReportFatalError(status);
    status = f.isKeyFile ? OpenKeyFile(f.name, f.number) : OpenDataFile(f.name, f.number);
    if (status != kOk) ReportFatalError(status);
    c.SetColours(kWhite, kBlue);
    c.Locate(2, f.headingColumn);
    c.WriteLine(f.name);
    PauseSeconds(1);
    // Besides clearing the old text, this brings back the status cursor and colours after the
    // heading was written. The last file's text stays up until the next step.
    if (i < 2) StartStatus();
  }
  MarkStep(kStep6Row, Mark::kDone);
}

void AddReadStep() {
  Console& c = Con();
  MarkStep(kStep7Row, Mark::kRunning);
  StartStatus();
  c.Write("Adding");
  c.WriteNumber(Demo.KeyCount);
  c.Write("rnd 7-byte keys to ");
  WriteQuoted(kKeyFileOne);
  c.Write(",");
  c.WriteNumber(Demo.KeyCount);
  c.Write("rnd 8-");
  c.Locate(25, 22);
  c.Write("byte keys to ");
  WriteQuoted(kKeyFileTwo);
  c.Write(",");
  c.WriteNumber(Demo.KeyCount);
  c.Write("16-byte recs to ");
  WriteQuoted(kDataFile);

  int added = 0;
  int counter = kForwardStart;
  c.SetColours(kWhite, kBlue);
  // Only pairs for which both calls return kOk are counted and listed; after kDuplicateKey the
  // loop draws new keys. The test comes last, so at least one pair is tried.
  do {
    const std::string one = KeyOne();
    const std::string two = KeyTwo();
    // For example "K123456" and "B789012*" give "K123456-B789012*", 7 + 1 + 8 = 16 bytes, the
    // length the data file is created with.
    const std::string record = one + "-" + two;
    // This call goes first because it brings in the record; AddKey is handed only the second key.
    std::int16_t status = AddKeyRecord(0, 0, one, record);
    if (status == kOk) status = AddKey(1, 0, two);
    if (status == kOk) {
      ListForward(counter, kWindow1 | kWindow2 | kWindow3);
      c.Locate(counter, ListColumn(1));
      c.Write(one);
      c.Locate(counter, ListColumn(2));
      c.Write(two);
      c.Locate(counter, ListColumn(3));
      c.Write(record);
      ++added;
    } else if (status != kDuplicateKey) {
      CloseAll();
      ReportFatalError(status);
    }
  } while (added < Demo.KeyCount);
  PauseSeconds(2);
  for (int w = 1; w <= 3; ++w) ClearListWindow(w);

  StartStatus();
  c.Write("Reading the data records indexed by ");
  WriteQuoted(kKeyFileOne);
  ListRecords(0, 1);
  PauseSeconds(2);
  ClearListWindow(1);
  ClearListWindow(3);

  StartStatus();
  c.Write("Reading the same data records indexed by ");
  WriteQuoted(kKeyFileTwo);
  ListRecords(1, 2);
  PauseSeconds(2);
  MarkStep(kStep7Row, Mark::kDone);
}

void DeleteReadStepTwo() {
  Console& c = Con();
  MarkStep(kStep8Row, Mark::kRunning);
  StartStatus();
  c.Write("Deleting every third key in ");
  WriteQuoted(kKeyFileTwo);
  c.Write(" and its data");
  c.Locate(25, 22);
  c.Write("record in ");
  WriteQuoted(kDataFile);

  c.SetColours(kWhite, kBlue);
  std::string key, record;
  std::int16_t status = GetFirst(1, 0, key, record);
  // A pass begins with the first key of a group of three already read, by GetFirst or by the end
  // of the pass before. Two GetNext calls lead to the third key, which is deleted: of six keys in
  // index order, the third and the sixth go.
  while (status == kOk) {
    status = GetNext(1, 0, key, record);
    if (status == kOk) status = GetNext(1, 0, key, record);
    if (status == kOk) status = DeleteKeyRecord(1, 0, key);
    status = GetNext(1, 0, key, record);
  }
  PauseSeconds(2);
  ClearListWindow(2);
  ClearListWindow(3);

  StartStatus();
  c.Write("Reading the remaining keys from ");
  WriteQuoted(kKeyFileTwo);
  c.Write(" and its data");
  c.Locate(25, 22);
  c.Write("from ");
  WriteQuoted(kDataFile);
  c.Write(" in REVERSE");

  // The entries climb from row 19, so the highest key stands at the bottom and the list still
  // reads in ascending order from top to bottom.
  int counter = kReverseStart;
  c.SetColours(kWhite, kBlue);
  status = GetLast(1, 0, key, record);
  while (status == kOk) {
    ListReverse(counter, kWindow2 | kWindow3);
    c.Locate(counter, ListColumn(2));
    c.Write(key);
    c.Locate(counter, ListColumn(3));
    c.Write(record);
    status = GetPrev(1, 0, key, record);
  }
  PauseSeconds(3);
  MarkStep(kStep8Row, Mark::kDone);
}

void CloseStepTwo() {
  MarkStep(kStep9Row, Mark::kRunning);
  CloseOne(kKeyFileOne, CloseKeyFile, 0);
  CloseOne(kKeyFileTwo, CloseKeyFile, 1);
  CloseOne(kDataFile, CloseDataFile, 0);
  MarkStep(kStep9Row, Mark::kDone);
}

}  // namespace tarnix::demo
