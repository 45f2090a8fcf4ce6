// SPDX-License-Identifier: MIT
//
// A Session that reads a key file without locks while another Session, in
// another thread, changes it under SharedChange: every Find and every scan
// through the layer gives answers that were true at some moment (a key's
// record number is the one the writer gave it, a scan's keys ascend, a key
// never erased is found), or Error 207, after which a new scan begins.
// Runs under ThreadSanitizer too (the "threads" label).
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "tests/support/temp_dir.h"

namespace tarnix::testing {
namespace {

constexpr int kKeys = 2000;

std::string Key(int i) {
  char key[16];
  std::snprintf(key, sizeof key, "key%05d", i);
  return key;
}
std::int32_t RecnoOf(int i) { return 1000 + i; }
bool Permanent(int i) { return i % 8 == 0; }

using ThreadReaders = InTempDir;

TEST_F(ThreadReaders, AReaderWithoutLocksGetsTrueAnswersOr207) {
  {
    tnx::Session setup(1, 0);
    tnx::KeyFile file = tnx::KeyFile::Create(setup, "SHARED.KEY", 8);
    for (int i = 0; i < kKeys; i += 8) file.Insert(Key(i), RecnoOf(i));
  }
  std::atomic<bool> done{false};
  std::string writerFailure;
  std::thread writer([&] {
    try {
      tnx::Session session(1, 0);
      tnx::KeyFile file = tnx::KeyFile::Open(session, "SHARED.KEY");
      std::mt19937 random(3);
      for (int n = 0; n < 4000; ++n) {
        int i = static_cast<int>(random() % kKeys);
        if (Permanent(i)) ++i;
        tnx::SharedChange change(file);
        if (!file.Insert(Key(i), RecnoOf(i))) file.Erase(Key(i));
      }
    } catch (const std::exception& e) {
      writerFailure = e.what();
    }
    done = true;
  });

  std::vector<std::string> wrong;
  long answers = 0, changed = 0;
  try {
    tnx::Session session(1, 0);
    // The open reads the header too: beside a writer that changes the file
    // all the time (and under ThreadSanitizer's pace) it may answer 207 as
    // any read may, and is asked again.
    tnx::KeyFile file;
    for (;;) {
      try {
        file = tnx::KeyFile::Open(session, "SHARED.KEY");
        break;
      } catch (const tnx::Error& e) {
        if (e.status() != tarnix::kChangedUnderneath || done) throw;
        ++changed;
      }
    }
    std::mt19937 random(5);
    while (!done && wrong.size() < 10) {
      for (int n = 0; n < 20; ++n) {
        const int i = static_cast<int>(random() % kKeys);
        try {
          const std::optional<std::int32_t> found = file.Find(Key(i));
          if (found && *found != RecnoOf(i)) wrong.push_back(Key(i) + " has the wrong record number");
          if (!found && Permanent(i)) wrong.push_back(Key(i) + ", never erased, is missing");
          ++answers;
        } catch (const tnx::Error& e) {
          if (e.status() != tarnix::kChangedUnderneath) throw;
          ++changed;
        }
      }
      try {
        std::string previous;
        for (const tnx::Entry& e : file.Entries()) {
          if (!previous.empty() && e.key <= previous) wrong.push_back("a step from " + previous + " gave " + e.key);
          previous = e.key;
        }
        ++answers;
      } catch (const tnx::Error& e) {
        if (e.status() != tarnix::kChangedUnderneath) throw;
        ++changed;
      }
    }
  } catch (const std::exception& e) {
    wrong.push_back(std::string("the reader threw: ") + e.what());
  }
  writer.join();
  EXPECT_EQ(writerFailure, "");
  for (const std::string& w : wrong) ADD_FAILURE() << w;
  EXPECT_GT(answers, 0);
  std::printf("answers %ld, changed underneath %ld\n", answers, changed);
}

}  // namespace
}  // namespace tarnix::testing
