// SPDX-License-Identifier: MIT
//
// Host failures under a tnx::Session: in a child process (so that a
// failure the layer did not catch ends only the child), a failing read or
// write of one file comes out as tnx::Error with status 0 and the system's
// error code; that file may then only be closed, closing it works, and the
// other files go on working. The child writes every check that fails to a
// pipe; the test shows them.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "library/classic/state.h"
#include "engine/codec.h"
#include "engine/key_format.h"
#include "host/files.h"
#include "tests/support/sim_host.h"
#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

// A simulated host that fails the next open, read or write of one file,
// named by its path, with EIO.
class FailingHost : public host::SimHost {
 public:
  enum Op { kOpen, kRead, kWrite };
  void FailNext(const std::string& path, Op op) {
    path_ = path;
    op_ = op;
    armed_ = true;
  }

  int Open(const char* path, host::ShareMode mode, int& err) override {
    if (Hit(path, kOpen)) {
      err = EIO;
      return -1;
    }
    const int h = SimHost::Open(path, mode, err);
    if (h >= 0) paths_[h] = path;
    return h;
  }
  int OpenExisting(const char* path, host::ShareMode mode, int& err) override {
    if (Hit(path, kOpen)) {
      err = EIO;
      return -1;
    }
    const int h = SimHost::OpenExisting(path, mode, err);
    if (h >= 0) paths_[h] = path;
    return h;
  }
  bool ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) override {
    if (Hit(paths_[handle], kRead)) {
      err = EIO;
      return false;
    }
    return SimHost::ReadAt(handle, offset, buffer, n, err);
  }
  bool WriteAt(int handle, std::uint64_t offset, const void* buffer, std::size_t n, int& err) override {
    if (Hit(paths_[handle], kWrite)) {
      err = EIO;
      return false;
    }
    return SimHost::WriteAt(handle, offset, buffer, n, err);
  }

 private:
  bool Hit(const std::string& path, Op op) {
    if (!armed_ || op != op_ || path != path_) return false;
    armed_ = false;
    return true;
  }
  std::map<int, std::string> paths_;
  std::string path_;
  Op op_ = kOpen;
  bool armed_ = false;
};

// What the child found wrong, one line a check.
class Checks {
 public:
  void operator()(bool ok, const std::string& what) {
    if (!ok) failures_ += what + "\n";
  }
  // The Error `body` throws must be a host failure of `call` on `path`.
  void HostFailure(const std::function<void()>& body, const std::string& call, const std::string& path) {
    try {
      body();
      (*this)(false, call + ": no Error");
    } catch (const tnx::Error& e) {
      (*this)(e.status() == 0, call + ": status " + std::to_string(e.status()));
      (*this)(e.code() == std::error_code(EIO, std::system_category()), call + ": code " + e.code().message());
      (*this)(e.call() == call, call + ": call " + e.call());
      (*this)(e.path() == path, call + ": path " + e.path());
      (*this)(std::string(e.what()).find(path) != std::string::npos, call + ": what() " + e.what());
    } catch (const std::exception& e) {
      (*this)(false, call + ": " + e.what());
    }
  }
  const std::string& failures() const { return failures_; }

 private:
  std::string failures_;
};

// Runs `body` in a child process and returns what its checks found wrong,
// or a line saying how the child ended when it did not come back.
std::string InChild(const std::function<void(Checks&)>& body) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    Checks checks;
    try {
      body(checks);
    } catch (const std::exception& e) {
      checks(false, std::string("uncaught: ") + e.what());
    }
    const std::string& text = checks.failures();
    if (write(out[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    text += "the child ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "\n";
  }
  return text;
}

// The files every case starts with: an index-only key file and a table of
// 10-byte records over a key file of their first 4 bytes, deep enough that
// different keys lie in different leaves.
constexpr int kRecords = 1000;

struct Files {
  Files() {
    for (int i = 0; i < 200; ++i) words.Insert("word" + std::to_string(i), i);
    for (int i = 0; i < kRecords; ++i) table.Insert(std::to_string(1000 + i) + "record");
  }
  tnx::KeyFile words = tnx::KeyFile::Create("WORDS.KEY", 8);
  tnx::DataFile data = tnx::DataFile::Create("DATA.DAT", 10);
  tnx::KeyFile codes = tnx::KeyFile::Create("CODES.KEY", 4);
  tnx::Table table{data, {{&codes, {0, 4}}}};
};

// The first key of a key file's root node, as the file holds it.
std::string RootKey(tnx::KeyFile& file) {
  file.Flush();
  const std::vector<unsigned char> bytes = ReadFileBytes(file.Path());
  const std::size_t root = engine::Get16(&bytes[engine::key_header::kRootNode]);
  const int keyLength = file.KeyLength();
  const std::size_t at = root * engine::kNodeSize + engine::EntryOffset(keyLength, 0);
  return std::string(reinterpret_cast<const char*>(&bytes[at]), static_cast<std::size_t>(keyLength));
}

bool Sound(const tnx::KeyFile& file) {
  std::string problem;
  return CheckOpenKeyFile(file.Number(), problem);
}

class HostFailure : public InTempDir {
 protected:
  HostFailure() { host::SetHost(&host_); }
  ~HostFailure() override { host::SetHost(nullptr); }
  FailingHost host_;
};

TEST_F(HostFailure, AFailedKeyFileMayOnlyBeClosedAndTheOthersGoOn) {
  EXPECT_EQ(InChild([&](Checks& check) {
              tnx::Session session(4, 2);
              Files f;
              host_.FailNext("WORDS.KEY", FailingHost::kWrite);
              check.HostFailure([&] { f.words.Insert("new", 1); }, "StoreKey", "WORDS.KEY");
              try {
                (void)f.words.Find("word1");
                check(false, "a failed file still answers Find");
              } catch (const tnx::Error& e) {
                check(e.status() == 0 && e.path() == "WORDS.KEY", std::string("Find on the failed file: ") + e.what());
              }
              check(f.table.Insert("2000record"), "the table takes a record after the failure");
              check(f.table.Get(0, "1049") == "1049record", "the table finds its records");
              check(Sound(f.codes), "the other key file is sound");
              f.words.Close();
              check(!f.words.IsOpen(), "the failed file is closed");
              tnx::KeyFile again = tnx::KeyFile::Open("WORDS.KEY");
              check(again.Find("word199") == 199, "the reopened file has its keys");
              check(Sound(again), "the reopened file is sound");
            }),
            "");
}

TEST_F(HostFailure, AFailedKeyFilesIteratorsThrowInsteadOfStepping) {
  EXPECT_EQ(InChild([&](Checks& check) {
              tnx::Session session(4, 2);
              Files f;
              // A failure in another call between two steps.
              tnx::KeyFile::Iterator words = f.words.Entries().begin();
              host_.FailNext("WORDS.KEY", FailingHost::kWrite);
              check.HostFailure([&] { f.words.Flush(); }, "FlushKeyFile", "WORDS.KEY");
              check.HostFailure([&] { ++words; }, "RetrieveNext", "WORDS.KEY");
              // A failure within a step, reading the next leaf.
              tnx::KeyFile::Iterator codes = f.codes.Entries().begin();
              host_.FailNext("CODES.KEY", FailingHost::kRead);
              int steps = 0;
              try {
                for (; steps < kRecords; ++steps) ++codes;
              } catch (const tnx::Error& e) {
                check(e.status() == 0 && e.path() == "CODES.KEY", std::string("the step's failure: ") + e.what());
              }
              check(steps < kRecords, "no step read a leaf");
              check.HostFailure([&] { ++codes; }, "RetrieveNext", "CODES.KEY");
              check(f.data.RecordCount() == kRecords, "the data file goes on working");
            }),
            "");
}

TEST_F(HostFailure, ADataFileFailingInAKeyedCallLeavesItsIndexWorking) {
  EXPECT_EQ(InChild([&](Checks& check) {
              tnx::Session session(4, 2);
              Files f;
              // A search for a key of the root leaves the root in the index's
              // node buffer; the insertion's search has read a leaf into the
              // buffer when the record's write fails.
              check(f.table.Get(0, RootKey(f.codes)).has_value(), "the record of a key in the root");
              host_.FailNext("DATA.DAT", FailingHost::kWrite);
              check.HostFailure([&] { f.table.Insert("3000record"); }, "AddKeyRecord", "DATA.DAT");
              check(f.codes.Find("1003").has_value(), "the index finds a key of the leaf it held before");
              check(f.codes.Find("1990").has_value(), "and one of the leaf it read last");
              check(!f.codes.Find("3000").has_value(), "the key of the failed record is not there");
              check(Sound(f.codes), "the index is sound after the failed insertion");
              int n = 0;
              for (const tnx::Entry& e : f.codes.Entries()) n += e.key.size() == 4 ? 1 : 0;
              check(n == kRecords, "the index lists its keys: " + std::to_string(n));
              f.data.Close();
            }),
            "");
}

TEST_F(HostFailure, ADataFileFailingAfterItsIndexChangedLeavesTheIndexInStep) {
  EXPECT_EQ(InChild([&](Checks& check) {
              tnx::Session session(4, 2);
              Files f;
              // DeleteKeyRecord changes the index and writes the released
              // record's link; the write to the data file fails. Whether the
              // key went before it or not, the index must agree with itself.
              host_.FailNext("DATA.DAT", FailingHost::kWrite);
              check.HostFailure([&] { f.table.Erase(0, "1500"); }, "DeleteKeyRecord", "DATA.DAT");
              const bool gone = !f.codes.Find("1500").has_value();
              check(f.codes.Size() == kRecords - (gone ? 1 : 0), "the index counts its keys");
              int n = 0;
              for (const tnx::Entry& e : f.codes.Entries()) n += e.key.empty() ? 0 : 1;
              check(n == f.codes.Size(), "the index lists as many keys as it counts: " + std::to_string(n));
              check(Sound(f.codes), "the index is sound");
              check(f.codes.Insert("1500", 7) == gone, "and takes the key again only if it is gone");
              f.data.Close();
            }),
            "");
}

TEST_F(HostFailure, FailedOpensCreatesAndClosesLeaveNoFileHalfOpen) {
  EXPECT_EQ(InChild([&](Checks& check) {
              tnx::Session session(1, 1);
              const int freeHostFile = DefaultLibrary().files.LowestFreeFile();
              { (void)tnx::KeyFile::Create("K", 6); }
              host_.FailNext("K", FailingHost::kRead);
              check.HostFailure([] { (void)tnx::KeyFile::Open("K"); }, "OpenKeyFile", "K");
              check(DefaultLibrary().files.LowestFreeFile() == freeHostFile, "a failed open leaves no host file open");
              host_.FailNext("NEW", FailingHost::kWrite);
              check.HostFailure([] { (void)tnx::KeyFile::Create("NEW", 6); }, "CreateKeyFile", "NEW");
              check(DefaultLibrary().files.LowestFreeFile() == freeHostFile, "a failed create leaves no host file open");

              tnx::KeyFile k = tnx::KeyFile::Open("K");   // the Session's one key file number is free
              k.Insert("abc", 1);
              host_.FailNext("K", FailingHost::kWrite);
              check.HostFailure([&] { k.Close(); }, "CloseKeyFile", "K");
              check(!k.IsOpen(), "a close that failed still closes");
              check(DefaultLibrary().files.LowestFreeFile() == freeHostFile, "a failed close leaves no host file open");
              check(tnx::KeyFile::Open("K").KeyLength() == 6, "the number is free for another file");
            }),
            "");
}

TEST_F(HostFailure, TheSessionEndsTheLibraryAfterAFailure) {
  EXPECT_EQ(InChild([&](Checks& check) {
              {
                tnx::Session session(4, 2);
                Files f;
                host_.FailNext("CODES.KEY", FailingHost::kWrite);
                check.HostFailure([&] { f.table.Insert("4000record"); }, "AddKeyRecord", "CODES.KEY");
                // Everything is left to the destructors.
              }
              check(InitTARNIX(1, 1) == kOk, "ExitTARNIX ran: the library starts again");
              check(ExitTARNIX() == kOk, "and ends");
            }),
            "");
}

}  // namespace
}  // namespace tarnix::testing
