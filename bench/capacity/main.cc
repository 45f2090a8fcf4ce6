// SPDX-License-Identifier: MIT
// How many keys a key file holds: stores keys into one key file until the
// library refuses the next for want of a node (status 205 once the node
// numbers run out at 65,534), for each key length asked for, with the keys
// in ascending and in random order. Prints a Markdown table.
//
// Usage: tarnix_capacity [KEYLENGTH...]   (default 4 9 16 32 64)
// It works in a fresh directory under the system's temporary folder, which
// needs up to 32 MiB free, and removes it afterwards.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tarnix/tarnix.h"

namespace {

constexpr const char* kFile = "CAPACITY.K";

[[noreturn]] void Die(const char* call, std::int16_t status) {
  std::fprintf(stderr, "tarnix_capacity: %s returned %d (%s)\n", call, status, tarnix::StatusText(status));
  std::exit(1);
}

// The i-th key in ascending order: i written in base 254 with the digits
// 1 to 254, most significant first, so that no byte is 0 or 255.
std::string AscendingKey(std::uint64_t i, int keyLength) {
  std::string key(static_cast<std::size_t>(keyLength), '\x01');
  for (int at = keyLength - 1; at >= 0 && i != 0; --at, i /= 254) {
    key[static_cast<std::size_t>(at)] = static_cast<char>(1 + i % 254);
  }
  return key;
}

// A random key: any bytes, the first one neither 0 nor 255.
std::string RandomKey(std::mt19937_64& random, int keyLength) {
  std::string key(static_cast<std::size_t>(keyLength), '\0');
  for (char& c : key) c = static_cast<char>(random() & 0xFF);
  key[0] = static_cast<char>(1 + random() % 254);
  return key;
}

// 1179650 as "1,179,650".
std::string Grouped(std::int32_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

// Stores keys until StoreKey refuses one with 205 and returns how many it
// stored; duplicates of random keys are skipped.
std::int32_t Fill(int keyLength, bool ascending) {
  std::int16_t s = tarnix::CreateKeyFile(kFile, static_cast<std::int16_t>(keyLength));
  if (s != tarnix::kOk) Die("CreateKeyFile", s);
  if ((s = tarnix::OpenKeyFile(kFile, 0)) != tarnix::kOk) Die("OpenKeyFile", s);
  std::mt19937_64 random(20260101u + static_cast<unsigned>(keyLength));
  for (std::uint64_t i = 0;; ++i) {
    const std::string key = ascending ? AscendingKey(i, keyLength) : RandomKey(random, keyLength);
    s = tarnix::StoreKey(0, key, static_cast<std::int32_t>(1 + i % 16777215));
    if (s == tarnix::kDiskFull) break;
    if (s != tarnix::kOk && s != tarnix::kDuplicateKey) Die("StoreKey", s);
  }
  std::int32_t keys = 0;
  std::int16_t keyLengthRead = 0, bfileno = 0;
  if ((s = tarnix::StatKeyFile(0, keyLengthRead, keys, bfileno)) != tarnix::kOk) Die("StatKeyFile", s);
  if ((s = tarnix::CloseKeyFile(0)) != tarnix::kOk) Die("CloseKeyFile", s);
  std::filesystem::remove(kFile);
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> lengths;
  for (int i = 1; i < argc; ++i) {
    const int length = std::atoi(argv[i]);
    if (length < 1 || length > 64) {
      std::fprintf(stderr, "usage: tarnix_capacity [KEYLENGTH...]   (key lengths 1 to 64)\n");
      return 2;
    }
    lengths.push_back(length);
  }
  if (lengths.empty()) lengths = {4, 9, 16, 32, 64};

  std::string dir = (std::filesystem::temp_directory_path() / "tarnix-capacity-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) {
    std::perror("tarnix_capacity: temporary directory");
    return 1;
  }
  std::int16_t s = tarnix::InitTARNIX(0, 0);
  if (s != tarnix::kOk) Die("InitTARNIX", s);

  std::printf("| key length | entries per node | keys, ascending order | keys, random order |\n");
  std::printf("|---:|---:|---:|---:|\n");
  for (int length : lengths) {
    const std::int32_t ascending = Fill(length, true);
    const std::int32_t random = Fill(length, false);
    std::printf("| %d | %d | %s | %s |\n", length, 509 / (length + 5), Grouped(ascending).c_str(),
                Grouped(random).c_str());
    std::fflush(stdout);
  }
  tarnix::ExitTARNIX();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
