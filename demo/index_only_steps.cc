// SPDX-License-Identifier: MIT
#include "demo/index_only_steps.h"

#include <cstdint>
#include <cstdio>

#include "demo/console.h"
#include "demo/demo_state.h"
#include "demo/error_report.h"
#include "demo/random.h"
#include "demo/screen.h"
#include "tarnix/tarnix.h"

namespace tarnix::demo {

namespace {

// Starts the library, then creates, fills, thins out and closes one key file. The steps depend on
// their order, as they share key file number 0, which CreateOpenStepOne opens and CloseStepOne
// closes. Each step marks its menu row as running and, at its end, as done; a status passed to
// ReportFatalError ends the program before that second mark.
constexpr int kStep1Row = StepRow(1), kStep2Row = StepRow(2), kStep3Row = StepRow(3), kStep4Row = StepRow(4),
              kStep5Row = StepRow(5);

// Lists the keys of key file 0 in ascending order in list window 1.
void ListIndex() {
  Console& c = Con();
  int counter = kForwardStart;
  c.SetColours(kWhite, kBlue);
  std::string key;
  std::int32_t recno = 0;
  std::int16_t status = RetrieveFirst(0, key, recno);
  // Any status but kOk ends the walk, so when RetrieveFirst finds no key nothing is listed.
  while (status == kOk) {
    ListForward(counter, kWindow1);
    c.Locate(counter, ListColumn(1));
    c.Write(key);
    status = RetrieveNext(0, key, recno);
  }
}

}  // namespace

std::string IndexKey() {
  // One letter and two four-digit numbers make nine characters, such as "Q48211007", in keeping
  // with the key length of 9 given to CreateKeyFile.
  std::string key(1, RandomLetter());
  key += RandomNumber(8999, 1000);
  key += RandomNumber(8999, 1000);
  return key;
}

void RemoveOldFile(const char* name) {
  // The program's files are plain names, in the current directory: the
  // current drive.
  if (FileExists(name)) std::remove(name);
}

void InitStep() {
  MarkStep(kStep1Row, Mark::kRunning);
  StartStatus();
  Con().Write("Allocating buffer areas for 2 key and 1 data file.");
  const std::int16_t status = InitTARNIX(2, 1);
  if (status != kOk) ReportFatalError(status);
  PauseSeconds(2);
  MarkStep(kStep1Row, Mark::kDone);
}

void CreateOpenStepOne() {
  Console& c = Con();
  MarkStep(kStep2Row, Mark::kRunning);
  StartStatus();
  RemoveOldFile(kIndexFile);
  c.Write("Creating and opening ");
  WriteQuoted(kIndexFile);
  std::int16_t status = CreateKeyFile(kIndexFile, 9);
  if (status != kOk) ReportFatalError(status);
  status = OpenKeyFile(kIndexFile, 0);
  if (status != kOk) ReportFatalError(status);
  c.SetColours(kWhite, kBlue);
  c.Locate(2, 29);
  c.WriteLine(kIndexFile);
  PauseSeconds(1);
  MarkStep(kStep2Row, Mark::kDone);
}

void StoreReadStep() {
  Console& c = Con();
  MarkStep(kStep3Row, Mark::kRunning);
  StartStatus();
  c.Write("Storing");
  c.WriteNumber(Demo.KeyCount);
  c.Write("rnd 9-byte keys to ");
  WriteQuoted(kIndexFile);

  // Serves as both the count and the record number, so the first key is stored with 0 and the next
  // with 1.
  std::int32_t stored = 0;
  int counter = kForwardStart;
  c.SetColours(kWhite, kBlue);
  do {
    const std::string key = IndexKey();
    // A duplicate leaves stored unchanged and the loop draws another key, so repeats do not count
    // towards KeyCount.
    const std::int16_t status = StoreKey(0, key, stored);
    if (status == kOk) {
      ListForward(counter, kWindow1);
      c.Locate(counter, ListColumn(1));
      c.Write(key);
      ++stored;
    } else if (status != kDuplicateKey) {
      // Closed first because ReportFatalError does not return and closes no files.
      CloseKeyFile(0);
      ReportFatalError(status);
    }
  } while (stored < Demo.KeyCount);
  PauseSeconds(2);
  ClearListWindow(1);

  StartStatus();
  c.Write("Reading the stored keys from ");
  WriteQuoted(kIndexFile);
  ListIndex();
  PauseSeconds(2);
  MarkStep(kStep3Row, Mark::kDone);
}

void DeleteReadStepOne() {
  Console& c = Con();
  MarkStep(kStep4Row, Mark::kRunning);
  StartStatus();
  c.Write("Deleting every other key in ");
  WriteQuoted(kIndexFile);
  c.SetColours(kWhite, kBlue);
  std::string key;
  std::int32_t recno = 0;
  std::int16_t status = RetrieveFirst(0, key, recno);
  // Each pass steps to the next key, deletes it, and steps again to a key that stays: of A, B, C,
  // D and E, B and D go. The second step relies on RetrieveNext carrying on from the place of the
  // deleted key. After a status other than kOk the remaining calls of the pass are skipped and the
  // loop ends.
  while (status == kOk) {
    status = RetrieveNext(0, key, recno);
    if (status == kOk) status = DeleteKey(0, key);
    if (status == kOk) status = RetrieveNext(0, key, recno);
  }
  PauseSeconds(2);
  ClearListWindow(1);

  StartStatus();
  c.Write("Reading the remaining keys from ");
  WriteQuoted(kIndexFile);
  ListIndex();
  PauseSeconds(2);
  MarkStep(kStep4Row, Mark::kDone);
}

void CloseStepOne() {
  MarkStep(kStep5Row, Mark::kRunning);
  StartStatus();
  Con().Write("Closing ");
  WriteQuoted(kIndexFile);
  const std::int16_t status = CloseKeyFile(0);
  if (status != kOk) ReportFatalError(status);
  PauseSeconds(1);
  MarkStep(kStep5Row, Mark::kDone);
}

}  // namespace tarnix::demo
