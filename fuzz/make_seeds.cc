// SPDX-License-Identifier: MIT
// Writes the seed corpora of the fuzz targets into DIR/files and
// DIR/sequences: files made by the library itself (key lengths 1, 9 and 64,
// trees of one to three levels, free chains of nodes and records) followed
// by calls, and call sequences of every kind of call, so that fuzzing starts
// from inputs that reach deep into the tree code.
// Usage: fuzz_seeds DIR
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tarnix/tarnix.h"

using namespace tarnix;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Calls as fuzz/calls.h reads them: mostly adds, deletes, finds and steps on
// a few dozen items, the other calls now and then.
Bytes Calls(std::mt19937& rng, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    const unsigned pick = rng() % 100;
    const std::uint8_t op = pick < 30 ? 0 : pick < 45 ? 4 : pick < 55 ? 3 : pick < 62 ? 1 : static_cast<std::uint8_t>(rng() % 20);
    out.push_back(op);
    out.push_back(static_cast<std::uint8_t>(rng() % 48));  // an item
    out.push_back(static_cast<std::uint8_t>(rng()));
    out.push_back(static_cast<std::uint8_t>(rng()));
  }
  return out;
}

// Key and data files made by adding `keys` records and deleting every
// `thin`-th, as an input of the files target.
Bytes FilesSeed(int keyLength, int keys, int thin, std::mt19937& rng) {
  std::remove("K0");
  std::remove("D0");
  if (CreateKeyFile("K0", static_cast<std::int16_t>(keyLength)) != kOk || CreateDataFile("D0", 24) != kOk ||
      InitTARNIX(0, 0) != kOk || OpenKeyFile("K0", 0) != kOk || OpenDataFile("D0", 0) != kOk) {
    std::fprintf(stderr, "fuzz_seeds: cannot make the files\n");
    std::exit(1);
  }
  for (int i = 0; i < keys; ++i) AddKeyRecord(0, 0, "k" + std::to_string(i), "record " + std::to_string(i));
  for (int i = 0; thin > 0 && i < keys; i += thin) DeleteKeyRecord(0, 0, "k" + std::to_string(i));
  ExitTARNIX();
  Bytes seed;
  for (const char* path : {"K0", "D0"}) {
    const Bytes file = ReadAll(path);
    seed.push_back(static_cast<std::uint8_t>(file.size()));
    seed.push_back(static_cast<std::uint8_t>(file.size() >> 8));
    seed.insert(seed.end(), file.begin(), file.end());
  }
  const Bytes calls = Calls(rng, 60);
  seed.insert(seed.end(), calls.begin(), calls.end());
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path out = std::filesystem::absolute(argv[1]);
  std::filesystem::create_directories(out / "files");
  std::filesystem::create_directories(out / "sequences");
  const std::filesystem::path work = out / "work";
  std::filesystem::create_directories(work);
  if (chdir(work.c_str()) != 0) return 1;

  std::mt19937 rng(1);
  struct Shape {
    int keyLength, keys, thin;
  };
  int n = 0;
  for (const Shape s : {Shape{64, 5, 0}, Shape{64, 30, 3}, Shape{64, 60, 2}, Shape{9, 40, 0}, Shape{9, 200, 4},
                        Shape{1, 60, 5}, Shape{16, 120, 2}}) {
    WriteAll(out / "files" / ("seed-" + std::to_string(++n)), FilesSeed(s.keyLength, s.keys, s.thin, rng));
  }
  n = 0;
  for (const std::uint8_t keyLength : {63, 8, 0, 15}) {
    for (int calls : {40, 300}) {
      Bytes seed = {keyLength, static_cast<std::uint8_t>(rng() % 64), static_cast<std::uint8_t>(rng() % 120)};
      const Bytes body = Calls(rng, calls);
      seed.insert(seed.end(), body.begin(), body.end());
      WriteAll(out / "sequences" / ("seed-" + std::to_string(++n)), seed);
    }
  }
  std::filesystem::remove_all(work);
  return 0;
}
