// SPDX-License-Identifier: MIT
// A fixture for the tests of the index engine and the index-only calls: the
// library initialised on a simulated host in a fresh directory, helpers to
// make key files, look at their headers and nodes, list their keys and run
// the structural check.
#ifndef TARNIX_TESTS_SUPPORT_INDEX_FIXTURE_H
#define TARNIX_TESTS_SUPPORT_INDEX_FIXTURE_H

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/codec.h"
#include "engine/key_format.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tests/support/library_fixture.h"

namespace tarnix::testing {

class IndexTest : public LibraryTest {
 protected:
  IndexTest() { EXPECT_EQ(InitTARNIX(3, 3), kOk); }

  // Starts one case of a table afresh: the library ended and started again
  // as the fixture starts it, and the files the case before made removed.
  static ::testing::AssertionResult StartAfresh(std::initializer_list<const char*> paths = {"KEYS"}) {
    if (const std::int16_t s = ExitTARNIX(); s != kOk) return ::testing::AssertionFailure() << "ExitTARNIX: " << s;
    if (const std::int16_t s = InitTARNIX(3, 3); s != kOk) return ::testing::AssertionFailure() << "InitTARNIX: " << s;
    for (const char* path : paths) std::remove(path);
    return ::testing::AssertionSuccess();
  }

  // Creates the key file `path` with the key length and opens it as `kfile`.
  void NewKeyFile(int keyLength, std::int16_t kfile = 0, const std::string& path = "KEYS") {
    ASSERT_EQ(CreateKeyFile(path, static_cast<std::int16_t>(keyLength)), kOk);
    ASSERT_EQ(OpenKeyFile(path, kfile), kOk);
  }

  // The header as it stands in the file table.
  static engine::KeyHeader Header(std::int16_t kfile = 0) {
    engine::KeyHeader h;
    engine::DecodeKeyHeader(DefaultLibrary().keyFiles[kfile].header.data(), h);
    return h;
  }

  // Node n as it stands in the file.
  static std::vector<unsigned char> NodeOnDisk(std::uint16_t n, const std::string& path = "KEYS") {
    std::vector<unsigned char> file = ReadFileBytes(path);
    constexpr std::size_t kSize = engine::kNodeSize;
    if (file.size() < (n + 1u) * kSize) return {};
    return {file.begin() + static_cast<std::ptrdiff_t>(n * kSize),
            file.begin() + static_cast<std::ptrdiff_t>((n + 1) * kSize)};
  }

  // The keys of a node on disk, each cut to the key length.
  static std::vector<std::string> NodeKeys(std::uint16_t n, int keyLength,
                                           const std::string& path = "KEYS") {
    const std::vector<unsigned char> node = NodeOnDisk(n, path);
    std::vector<std::string> keys;
    if (node.empty()) return keys;
    for (int i = 0; i < node[0]; ++i) {
      const unsigned char* k = node.data() + engine::EntryOffset(keyLength, i);
      keys.emplace_back(reinterpret_cast<const char*>(k), static_cast<std::size_t>(keyLength));
    }
    return keys;
  }

  // child[i] of a node on disk.
  static std::uint16_t ChildOnDisk(std::uint16_t n, int keyLength, int i,
                                   const std::string& path = "KEYS") {
    const std::vector<unsigned char> node = NodeOnDisk(n, path);
    return engine::Get16(node.data() + engine::ChildOffset(keyLength, i));
  }

  // Every caller key in order, by RetrieveFirst and RetrieveNext.
  static std::vector<std::string> AllKeys(std::int16_t kfile = 0) {
    std::vector<std::string> keys;
    std::string key;
    std::int32_t recno = 0;
    for (std::int16_t s = RetrieveFirst(kfile, key, recno); s == kOk; s = RetrieveNext(kfile, key, recno)) {
      keys.push_back(key);
    }
    return keys;
  }

  // The structural check of an open key file, as a test assertion.
  static ::testing::AssertionResult Sound(std::int16_t kfile = 0) {
    std::string problem;
    if (CheckOpenKeyFile(kfile, problem)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << problem;
  }
};

}  // namespace tarnix::testing

#endif  // TARNIX_TESTS_SUPPORT_INDEX_FIXTURE_H
