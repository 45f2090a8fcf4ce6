// SPDX-License-Identifier: MIT
// tnx reads a file whole or says so: a file shorter than its header says is
// refused by the commands that answer from it and named by check, and a
// file another program truncates while the tool reads it never kills the
// tool by a signal nor gives a partial answer with exit 0. And the smaller
// manners: check --json tells a file it cannot read, dump -o does not
// overwrite, --key-at binds to one key file, usage errors are one line.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tarnix/tarnix.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tnx_run.h"

namespace tarnix {
namespace {

using nlohmann::json;
using testing::Lines;
using testing::ReadFileBytes;
using testing::Slurp;
using testing::Tnx;
using testing::TnxResult;
using testing::WriteFileBytes;
using testing::WriteText;

using TnxReading = testing::ToolTest;

// Cut anywhere past its header, a file is refused (exit 1, "cut short",
// nothing on standard output) by every command that answers from it, and
// check names the cut as damage; cut into its header, it is no file of
// ours (exit 2). Never an answer from what is left with exit 0.
TEST_F(TnxReading, ACutFileIsRefusedOrNamedNeverAnswered) {
  testing::LeavesDamagedFiles();  // cut on purpose
  KeyedFiles(250);
  const std::vector<unsigned char> keys = ReadFileBytes("KEYS");
  const std::vector<unsigned char> data = ReadFileBytes("DATA");
  ASSERT_GT(keys.size(), 5000u);
  ASSERT_GT(data.size(), 5000u);
  const struct {
    const char* args;  // F is the cut file
    const std::vector<unsigned char>* whole;
  } commands[] = {
      {"stat F", &keys},         {"stat F --json", &keys},       {"dump F", &keys},
      {"dump F --format json", &keys}, {"tree F", &keys},        {"tree F --dot", &keys},
      {"check F", &keys},        {"check F --json", &keys},      {"stat F", &data},
      {"dump F", &data},         {"dump KEYS --data F", &data},  {"check F", &data},
      {"check KEYS --data F --key-at 0:8", &data},
  };
  for (const auto& c : commands) {
    const std::size_t size = c.whole->size();
    for (const std::size_t length : {std::size_t{20}, std::size_t{600}, std::size_t{5000},
                                     size / 2, size - 512, size - 1}) {
      SCOPED_TRACE(std::string(c.args) + " cut to " + std::to_string(length) + " of " + std::to_string(size));
      WriteFileBytes("F", std::vector<unsigned char>(c.whole->begin(), c.whole->begin() + length));
      const TnxResult r = Tnx(c.args);
      if (length == 20) {  // not even a header: not a file of ours
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        continue;
      }
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      if (std::string(c.args).rfind("check", 0) == 0) {
        EXPECT_NE(r.out.find("cut short"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("file-length"), std::string::npos) << r.out;
      } else {
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("F: cut short"), std::string::npos) << r.err;
      }
    }
  }
}

// check --json gives every file named a line of JSON, those it cannot read
// or that are not ours with the reason, and still exits 2.
TEST_F(TnxReading, CheckJsonTellsEveryFileEvenOneItCannotRead) {
  KeyedFiles(250);
  WriteText("NOTOURS", "plain text\n");
  const TnxResult r = Tnx("check MISSING KEYS NOTOURS --data NODATA --json");
  EXPECT_EQ(r.status, 2);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  const struct {
    const char* file;
    const char* error;  // part of the reason; nullptr: read and sound
  } expected[] = {{"MISSING", "cannot open"}, {"KEYS", nullptr}, {"NOTOURS", "not a key file or data file"},
                  {"NODATA", "cannot open"}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const json object = json::parse(lines[i]);
    EXPECT_EQ(object["file"], expected[i].file);
    EXPECT_EQ(object["sound"], expected[i].error == nullptr);
    if (expected[i].error != nullptr) {
      EXPECT_NE(object["error"].get<std::string>().find(expected[i].error), std::string::npos);
    } else {
      EXPECT_FALSE(object.contains("error"));
    }
  }
  // The messages still go to standard error, one a line.
  EXPECT_EQ(Lines(r.err).size(), 3u) << r.err;
}

// dump -o does not write over a file that exists; --force does. Other
// entries than regular files (a device) are written to as they are.
TEST_F(TnxReading, DumpOverwritesOnlyWhenForced) {
  KeyedFiles(250);
  WriteText("OUT", "kept\n");
  const TnxResult refused = Tnx("dump KEYS -o OUT");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("OUT: exists already"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(Slurp("OUT"), "kept\n");
  const TnxResult forced = Tnx("dump KEYS -o OUT --force");
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(Slurp("OUT"), Tnx("dump KEYS").out);
  EXPECT_EQ(Tnx("dump KEYS -o /dev/null").status, 0);
  EXPECT_EQ(Tnx("dump KEYS --force").status, 2);  // --force needs -o
}

// Two key files over one data file, each of its own field: --key-at binds
// to the key file it names, and one without a name binds only when a
// single key file is checked.
TEST_F(TnxReading, KeyAtBindsToOneKeyFile) {
  ASSERT_EQ(CreateKeyFile("NAMES", 8), kOk);
  ASSERT_EQ(CreateKeyFile("NUMBERS", 6), kOk);
  ASSERT_EQ(CreateDataFile("DATA", 20), kOk);
  ASSERT_EQ(OpenKeyFile("NAMES", 0), kOk);
  ASSERT_EQ(OpenKeyFile("NUMBERS", 1), kOk);
  ASSERT_EQ(OpenDataFile("DATA", 0), kOk);
  for (int i = 0; i < 40; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%06d", 999999 - i * 37);
    ASSERT_EQ(AddKeyRecord(0, 0, Name(i), Name(i) + " " + number), kOk);
    std::int32_t recno = 0;
    ASSERT_EQ(GetPosition(0, recno), kOk);
    ASSERT_EQ(StoreKey(1, number, recno), kOk);
  }
  ASSERT_EQ(CloseKeyFile(0), kOk);
  ASSERT_EQ(CloseKeyFile(1), kOk);
  ASSERT_EQ(CloseDataFile(0), kOk);
  const struct {
    const char* args;
    int status;
    const char* said;  // part of standard output or error, or nullptr
  } cases[] = {
      {"check NAMES NUMBERS --data DATA --key-at NAMES=0:8 --key-at NUMBERS=8:6", 0, nullptr},
      {"check NAMES NUMBERS --data DATA --key-at NAMES=0:8", 0, nullptr},
      {"check NAMES --data DATA --key-at 0:8", 0, nullptr},
      {"check NUMBERS --data DATA --key-at 8:6", 0, nullptr},
      {"check NAMES NUMBERS --data DATA --key-at 0:8", 2, "give --key-at KEYFILE=OFFSET:LENGTH"},
      {"check NAMES NUMBERS --data DATA --key-at NUMBERS=0:8", 1, "NUMBERS: node"},
      {"check NAMES --data DATA --key-at NUMBERS=8:6", 2, "not one of the key files checked"},
      {"check NAMES --data DATA --key-at NAMES=0:8 --key-at NAMES=0:4", 2, "given twice"},
      {"check NAMES --data DATA --key-at NAMES=0:30", 2, "reaches past the record length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const TnxResult r = Tnx(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.said != nullptr) {
      EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    }
    if (c.status == 1) {
      // The wrong place is told for the key file it was given for only.
      EXPECT_EQ(r.out.find("NAMES: node"), std::string::npos) << r.out;
    }
  }
}

// Every usage error the argument parser finds is one line on standard
// error, beginning "tnx: ", and exits 2.
TEST_F(TnxReading, UsageErrorsAreOneLineOfTheTool) {
  KeyedFiles(250);
  for (const char* args : {"", "frobnicate", "stat", "check KEYS --data", "check --bogus KEYS", "dump KEYS --format xml",
                           "tree KEYS --depth 0", "load NEW --key-length 99", "reindex DATA -o NEW"}) {
    SCOPED_TRACE(args);
    const TnxResult r = Tnx(args);
    EXPECT_EQ(r.status, 2);
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("tnx: ", 0), 0u) << r.err;
  }
}

// A FIFO named as a file is no file of ours (exit 2), told at once rather
// than waited on for data that never comes.
TEST_F(TnxReading, AFifoIsRefusedNotWaitedOn) {
  ASSERT_EQ(mkfifo("PIPE", 0600), 0);
  KeyedFiles(20);
  for (const char* args : {"stat PIPE", "check PIPE", "check KEYS --data PIPE", "dump PIPE", "dump KEYS --data PIPE",
                           "tree PIPE", "repair PIPE", "reindex PIPE --key-at 0:8 -o NEW"}) {
    SCOPED_TRACE(args);
    const int raw = std::system(("timeout 20 " + std::string(TNX_PATH) + " " + args + " >/dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 2);  // 124: timed out, waiting on the FIFO
  }
}

// What a run of tnx on a file cut while it ran came to.
struct CutRun {
  int status = -1;  // the exit status, or -1
  int signal = 0;   // the signal that ended it, or 0
  std::string out;
  std::string err;
};

// Runs tnx with `args` and, `delay` after it started, truncates `path` to
// `length` bytes from this process, as another program would.
CutRun RunWhileCut(const std::vector<std::string>& args, const std::string& path, std::chrono::microseconds delay,
                   off_t length) {
  std::vector<char*> argv{const_cast<char*>(TNX_PATH)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int out = open("cut.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("cut.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    execv(TNX_PATH, argv.data());
    _exit(127);
  }
  std::this_thread::sleep_for(delay);
  if (truncate(path.c_str(), length) != 0) ADD_FAILURE() << "cannot truncate " << path;
  int raw = 0;
  waitpid(child, &raw, 0);
  CutRun r;
  if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) r.signal = WTERMSIG(raw);
  r.out = Slurp("cut.out");
  r.err = Slurp("cut.err");
  return r;
}

// Another program truncates the file at any moment of the tool's run: the
// tool is never killed by a signal, and it either answers from the whole
// file (exactly what it answers from the file untouched) or says the file
// was cut short (exit 1). The cuts are spread over the time a whole run
// takes, so that many fall while the tool reads.
TEST_F(TnxReading, AFileTruncatedWhileReadNeverKillsTheToolNorAnswersFromPart) {
  testing::LeavesDamagedFiles();  // cut on purpose
  std::string dump = "VERSION=3\nformat=bytevalue\ntype=btree\nHEADER=END\n";
  char line[64];
  for (int i = 1; i <= 60000; ++i) {
    std::snprintf(line, sizeof line, " 4b%014x\n %08x\n", i, i);
    dump += line;
  }
  dump += "DATA=END\n";
  WriteText("BIG.dump", dump);
  ASSERT_EQ(Tnx("load BIG --key-length 8 -i BIG.dump").status, 0);
  const std::vector<unsigned char> whole = ReadFileBytes("BIG");
  int cutWhileRunning = 0;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"check", "F"}, {"stat", "F"}, {"dump", "F"},
                                              {"tree", "F"}}) {
    SCOPED_TRACE(args[0]);
    WriteFileBytes("F", whole);
    const auto started = std::chrono::steady_clock::now();
    const CutRun full = RunWhileCut(args, "F", std::chrono::microseconds(0), static_cast<off_t>(whole.size()));
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_EQ(full.status, 0) << full.err;
    constexpr int kRuns = 25;
    for (int run = 0; run < kRuns; ++run) {
      WriteFileBytes("F", whole);
      const auto delay = took * run / kRuns;
      const off_t length = static_cast<off_t>(1024 + (whole.size() - 1024) * (run % 5) / 5);
      SCOPED_TRACE("cut to " + std::to_string(length) + " after " + std::to_string(delay.count()) + " us");
      const CutRun r = RunWhileCut(args, "F", delay, length);
      EXPECT_EQ(r.signal, 0) << r.err;
      if (r.status == 0) {
        EXPECT_EQ(r.out, full.out);
      } else {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE((args[0] == "check" ? r.out : r.err).find("cut short"), std::string::npos) << r.out << r.err;
        ++cutWhileRunning;
      }
    }
  }
  EXPECT_GT(cutWhileRunning, 0);  // some cuts came before the end of a run
}

}  // namespace
}  // namespace tarnix
