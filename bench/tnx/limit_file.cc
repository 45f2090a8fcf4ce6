// SPDX-License-Identifier: MIT
// Makes the key file that tnx's speed is measured on: random 9-byte keys
// stored one by one, in random order, until the file has used every node
// number it can (about 1.6 million keys in 65,534 nodes).
// Usage: tnx_limit_file PATH [SEED]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "tarnix/tarnix.h"

int main(int argc, char** argv) {
  using namespace tarnix;
  if (argc < 2) {
    std::fprintf(stderr, "usage: tnx_limit_file PATH [SEED]\n");
    return 2;
  }
  const std::string path = argv[1];
  const unsigned long seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
  if (InitTARNIX(1, 1) != kOk || CreateKeyFile(path, 9) != kOk || OpenKeyFile(path, 0) != kOk) {
    std::fprintf(stderr, "tnx_limit_file: cannot create %s\n", path.c_str());
    return 1;
  }
  std::mt19937_64 random(seed);
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string key(9, ' ');
  std::int32_t stored = 0;
  for (;;) {
    std::uint64_t bits = random();
    key[0] = kLetters[bits % 26];
    for (std::size_t i = 1; i < key.size(); ++i) {
      bits /= 36;
      key[i] = kLetters[bits % 36];
    }
    const std::int16_t status = StoreKey(0, key, stored + 1);
    if (status == kOk) {
      ++stored;
    } else if (status != kDuplicateKey) {
      break;  // 205: no node number is left
    }
  }
  CloseKeyFile(0);
  std::printf("%s: %d keys stored\n", path.c_str(), stored);
  return 0;
}
