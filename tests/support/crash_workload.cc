// SPDX-License-Identifier: MIT
#include "tests/support/crash_workload.h"

#include <cstdio>
#include <functional>
#include <initializer_list>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix_files.h"

namespace tarnix::testing {

namespace {

// Drives the library through a repeatable list of calls and predicts what its files should hold.
// CrashWorkload builds the list, applying each change to a CrashModel as it goes because the next
// choice depends on what is held. RunCrashCall performs one entry on the real files, and
// ModelAfter replays a prefix of the list to get the expected state at that point. Observe reads
// the library's answers into the same ItemState form, so Differences can compare the two. The
// calls rely on fixed numbers: K0 and K1 open as key files 0 and 1, D0 as data file 0.
constexpr const char* kKeyFiles[] = {"K0", "K1"};
constexpr const char* kDataFile = "D0";

// The record number an observation gives a key whose record the data file
// does not hold: never one of the model's.
constexpr std::uint32_t kRecordRefused = 0xFFFFFFFF;

std::string Pad(std::string text, std::size_t length, char with) {
  text.resize(length, with);
  return text;
}

}  // namespace

std::string CrashKey(int file, int item) {
  char text[16];
  // Item 7 of file 0 becomes "A007" followed by 60 spaces. The zero padding makes the keys sort in
  // item order.
  std::snprintf(text, sizeof text, "%c%03d", file == 0 ? 'A' : 'B', item);
  return Pad(text, kCrashKeyLength, ' ');
}

std::string CrashRecord(int item, int version) {
  char text[40];
  std::snprintf(text, sizeof text, "item %03d version %04d ", item, version);
  return Pad(text, kCrashRecordLength, '.');
}

std::int16_t RunCrashCall(const CrashCall& call) {
  std::string record;
  // The first status of several that is not 0.
  auto first = [](std::initializer_list<std::int16_t> statuses) {
    for (const std::int16_t s : statuses) {
      if (s != kOk) return s;
    }
    return kOk;
  };
  switch (call.kind) {
    case CallKind::kCreateKey:
      return CreateKeyFile(kKeyFiles[call.item], kCrashKeyLength);
    case CallKind::kCreateData:
      return CreateDataFile(kDataFile, kCrashRecordLength);
    case CallKind::kOpen: {
      const std::int16_t init = InitTARNIX(1, 0);
      const std::int16_t k0 = OpenKeyFile(kKeyFiles[0], 0);
      const std::int16_t k1 = OpenKeyFile(kKeyFiles[1], 1);
      return first({init, k0, k1, OpenDataFile(kDataFile, 0)});
    }
    case CallKind::kAddKeyRecord:
      return AddKeyRecord(0, 0, CrashKey(0, call.item), CrashRecord(call.item, call.version));
    case CallKind::kAddKey:
      return AddKey(1, 0, CrashKey(1, call.item));
    case CallKind::kFind:
      return GetEqual(0, 0, CrashKey(0, call.item), record);
    case CallKind::kUpdate:
      return UpdateRecord(0, CrashRecord(call.item, call.version));
    case CallKind::kDeleteKey:
      return DeleteKey(1, CrashKey(1, call.item));
    case CallKind::kDeleteKeyRecord:
      return DeleteKeyRecord(0, 0, CrashKey(0, call.item));
    case CallKind::kFlush: {
      const std::int16_t k0 = FlushKeyFile(0, 1);
      const std::int16_t k1 = FlushKeyFile(1, 1);
      return first({k0, k1, FlushDataFile(0, 0)});
    }
    case CallKind::kClose: {
      const std::int16_t k0 = CloseKeyFile(0);
      const std::int16_t k1 = CloseKeyFile(1);
      const std::int16_t d0 = CloseDataFile(0);
      return first({k0, k1, d0, ExitTARNIX()});
    }
  }
  return kOk;
}

void CrashModel::Apply(const CrashCall& call) {
  // Calls that concern no item carry the default 0, so the index stays in range, and the default
  // case leaves that item untouched.
  ItemState& item = items_[static_cast<std::size_t>(call.item)];
  switch (call.kind) {
    case CallKind::kAddKeyRecord: {
      // If records 5 and then 2 were released, the next adds get 2, then 5, and only then a new
      // number from nextRecord_.
      std::uint32_t r = nextRecord_;
      if (!freeRecords_.empty()) {
        r = freeRecords_.back();
        freeRecords_.pop_back();
      } else {
        ++nextRecord_;
      }
      item.key0 = r;
      item.record = CrashRecord(call.item, call.version);
      current_ = r;
      break;
    }
    case CallKind::kAddKey:
      // The second key takes whatever record is current, so this call must follow its item's
      // kAddKeyRecord with no find or delete between them.
      item.key1 = current_;
      break;
    case CallKind::kFind:
      // 0 stands for no current record; real numbers start at 1.
      current_ = item.key0.value_or(0);
      break;
    case CallKind::kUpdate:
      // The record rewritten is the current one, whichever item owns it, while the new text is
      // made from call.item. The two agree only because ChangeToward sends a kFind for the same
      // item first.
      for (ItemState& other : items_) {
        if (other.key0 == current_ && current_ != 0) other.record = CrashRecord(call.item, call.version);
      }
      break;
    case CallKind::kDeleteKey:
      item.key1.reset();
      break;
    case CallKind::kDeleteKeyRecord:
      // The item must be held, as key0 is dereferenced unchecked. key1 is not cleared here, so
      // kDeleteKey has to come first.
      freeRecords_.push_back(*item.key0);
      item.key0.reset();
      item.record.clear();
      current_ = 0;
      break;
    default:
      break;
  }
}

int CrashModel::Held() const {
  int held = 0;
  for (const ItemState& item : items_) held += item.key0.has_value() ? 1 : 0;
  return held;
}

void ChangeToward(int target, const CrashModel& model, std::mt19937& rng, int& version, bool rewrite,
                  const std::function<void(const CrashCall&)>& add) {
  // A random item that is held, or one that is not.
  auto pick = [&](bool held) {
    // Draws until an item fits, so at least one must exist or the loop never ends. A target must
    // therefore not exceed kCrashItems, and a caller must not ask for a change when both the
    // target and the held count are 0.
    for (;;) {
      const int item = static_cast<int>(rng() % kCrashItems);
      if (model.Holds(item) == held) return item;
    }
  };
  if (model.Held() < target) {
    const int item = pick(false);
    add({CallKind::kAddKeyRecord, item, ++version});
    add({CallKind::kAddKey, item});
  } else {
    const int item = pick(true);
    add({CallKind::kDeleteKey, item});
    add({CallKind::kDeleteKeyRecord, item});
  }
  // This count already includes the change above, because add has applied it to the model. After
  // the last record is removed it is 0 and no rewrite is tried.
  if (rewrite && model.Held() > 0) {
    const int item = pick(true);
    add({CallKind::kFind, item});
    add({CallKind::kUpdate, item, ++version});
  }
}

std::vector<CrashCall> CrashWorkload() {
  // These go into the list without passing through the model, which ignores such kinds anyway.
  // Their number must match kCrashSetupCalls.
  std::vector<CrashCall> calls = {
      {CallKind::kCreateKey, 0}, {CallKind::kCreateKey, 1}, {CallKind::kCreateData}, {CallKind::kOpen}};
  // The fixed seed and the plain remainders taken from mt19937, whose output the standard defines,
  // give the same list on every run.
  std::mt19937 rng(11);
  CrashModel model;
  int version = 0;
  auto add = [&](const CrashCall& call) {
    calls.push_back(call);
    model.Apply(call);
  };
  int step = 0;
  // Each change moves the held count by one, so every target is met exactly: 42 + 38 + 32 + 36 +
  // 12 = 160 changes. step runs on across the targets, which puts a flush after changes 25, 50 and
  // so on up to 150.
  for (const int target : {42, 4, 36, 0, 12}) {
    while (model.Held() != target) {
      ChangeToward(target, model, rng, version, ++step % 6 == 0, add);
      if (step % 25 == 0) add({CallKind::kFlush});
    }
  }
  calls.push_back({CallKind::kClose});
  return calls;
}

CrashModel ModelAfter(const std::vector<CrashCall>& workload, std::size_t calls) {
  CrashModel model;
  // With n calls the result is the state before workload[n] runs; with n + 1, the state after it.
  // A count past the end gives the final state.
  for (std::size_t i = 0; i < calls && i < workload.size(); ++i) model.Apply(workload[i]);
  return model;
}

std::vector<ItemState> Observe() {
  std::vector<ItemState> seen(kCrashItems);
  for (int i = 0; i < kCrashItems; ++i) {
    ItemState& item = seen[static_cast<std::size_t>(i)];
    std::string record;
    const std::int16_t found = GetEqual(0, 0, CrashKey(0, i), record);
    if (found == kOk) {
      std::int32_t recno = 0;
      // Gives the number of the record that the GetEqual above made current, so nothing may move
      // the position in between.
      GetPosition(0, recno);
      item.key0 = static_cast<std::uint32_t>(recno);
      item.record = record;
    } else if (found != kKeyNotFound && found != kEmptyKeyFile) {
      // An unexpected status is stored as a number the model never hands out, so it shows up as a
      // difference and not as a missing key.
      item.key0 = kRecordRefused;
      item.record = "status " + std::to_string(found);
    }
    std::int32_t recno = 0;
    const std::int16_t retrieved = RetrieveEqual(1, CrashKey(1, i), recno);
    if (retrieved == kOk) {
      item.key1 = static_cast<std::uint32_t>(recno);
    } else if (retrieved != kKeyNotFound && retrieved != kEmptyKeyFile) {
      item.key1 = kRecordRefused;
    }
  }
  return seen;
}

std::string Differences(const std::vector<ItemState>& seen, const std::vector<ItemState>& wanted) {
  auto show = [](const ItemState& s) {
    auto number = [](const std::optional<std::uint32_t>& r) { return r ? std::to_string(*r) : std::string("-"); };
    // 22 characters cover "item 007 version 0012 " and leave out the dots that fill the record.
    return "K0 " + number(s.key0) + ", K1 " + number(s.key1) + ", \"" + s.record.substr(0, 22) + "\"";
  };
  std::string text;
  for (std::size_t i = 0; i < seen.size() && i < wanted.size(); ++i) {
    if (!(seen[i] == wanted[i])) {
      text += "item " + std::to_string(i) + ": " + show(seen[i]) + ", wanted " + show(wanted[i]) + "\n";
    }
  }
  return text;
}

void RecoverCrashFiles(const std::string& dir) {
  ASSERT_EQ(InitTARNIX(1, 0), kOk);
  // These checks do not stop the function, so ExitTARNIX still runs after a failed open and the
  // library is not left initialised for the next caller.
  EXPECT_EQ(OpenKeyFile(dir + "/" + kKeyFiles[0], 0), kOk);
  EXPECT_EQ(OpenKeyFile(dir + "/" + kKeyFiles[1], 1), kOk);
  EXPECT_EQ(OpenDataFile(dir + "/" + kDataFile, 0), kOk);
  EXPECT_EQ(ExitTARNIX(), kOk);
}

bool CheckCrashFiles(const std::string& dir, bool secondIndexesData, std::vector<std::string>& lines, bool& twice) {
  using files::Problem;
  files::KeyFile keys[2];
  files::DataFile data;
  std::string error;
  lines.clear();
  twice = false;
  for (int k = 0; k < 2; ++k) {
    if (!keys[k].Open(dir + "/" + kKeyFiles[k], error)) {
      lines.push_back(std::string("cannot open ") + kKeyFiles[k] + ": " + error);
      // A file that cannot be opened counts as damage, and the remaining checks are skipped.
      return true;
    }
  }
  if (!data.Open(dir + "/" + kDataFile, error)) {
    lines.push_back("cannot open D0: " + error);
    return true;
  }
  std::vector<Problem> problems = files::Check(keys[0]);
  std::vector<const files::KeyFile*> overData = {&keys[0]};
  if (secondIndexesData) overData.push_back(&keys[1]);
  for (const std::vector<Problem>& more :
       {files::Check(keys[1]), files::Check(data), files::CheckRecords(overData, data, nullptr)}) {
    problems.insert(problems.end(), more.begin(), more.end());
  }
  for (const Problem& p : problems) {
    lines.push_back(std::string(files::KindName(p.kind)) + ": " + p.file + ": " + p.message);
    twice = twice || p.kind == files::ProblemKind::kEntryTwice;
  }
  return !files::OnlyLeftovers(problems);
}

void MoreChanges(std::vector<ItemState>& state, int skip, std::mt19937& rng, int changes) {
  for (int n = 0; n < changes; ++n) {
    const int i = static_cast<int>(rng() % kCrashItems);
    // A draw of the skipped item still uses up a round, so `changes` is an upper limit.
    if (i == skip) continue;
    ItemState& item = state[static_cast<std::size_t>(i)];
    if (item.key0) {
      ASSERT_EQ(DeleteKey(1, CrashKey(1, i)), kOk) << "item " << i;
      ASSERT_EQ(DeleteKeyRecord(0, 0, CrashKey(0, i)), kOk) << "item " << i;
      item = ItemState{};
    } else {
      // Versions from 9000 up stand apart from the workload's own, which end at 112 (86 adds and
      // 26 rewrites), so a failure shows which of the two wrote a record.
      const std::string record = CrashRecord(i, 9000 + n);
      ASSERT_EQ(AddKeyRecord(0, 0, CrashKey(0, i), record), kOk) << "item " << i;
      ASSERT_EQ(AddKey(1, 0, CrashKey(1, i)), kOk) << "item " << i;
      std::int32_t recno = 0;
      GetPosition(0, recno);
      item.key0 = item.key1 = static_cast<std::uint32_t>(recno);
      item.record = record;
    }
  }
}

}  // namespace tarnix::testing
