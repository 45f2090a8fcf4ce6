// SPDX-License-Identifier: MIT
#include "fuzz/workdir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "fuzz/calls.h"
#include "tarnix/tarnix_files.h"

namespace tarnix::fuzz {

namespace {

// Gives a fuzz process one temporary directory to work in and has the checker judge the files left
// there. File names are relative, so EnterWorkDirectory must run before the others. The path kept
// here marks the directory as made and tells the exit handler what to remove.
std::string workDirectory;

void RemoveWorkDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(workDirectory, ignored);
}

}  // namespace

void EnterWorkDirectory() {
  if (!workDirectory.empty()) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnix-fuzz-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("tarnix fuzz: work directory");
    std::abort();
  }
  workDirectory = pattern;
  std::atexit(RemoveWorkDirectory);  // a run that ends normally leaves nothing behind
}

void RemoveFiles() {
  for (const char* path : {"K0", "K1", "D0"}) std::remove(path);
}

void CheckSound(const std::vector<std::string>& keys, const std::string& data, std::size_t overData) {
  // Sized once, so the pointers kept in over stay valid.
  std::vector<files::KeyFile> keyFiles(keys.size());
  files::DataFile dataFile;
  std::string error;
  std::vector<files::Problem> problems;
  std::vector<const files::KeyFile*> over;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!keyFiles[i].Open(keys[i], error)) Mismatch("the checker", keys[i] + ": " + error);
    for (const files::Problem& p : files::Check(keyFiles[i])) problems.push_back(p);
    // With K0, K1 and overData 1, K1 is checked by itself but not against the data file's records.
    if (i < overData) over.push_back(&keyFiles[i]);
  }
  if (!dataFile.Open(data, error)) Mismatch("the checker", data + ": " + error);
  for (const files::Problem& p : files::Check(dataFile)) problems.push_back(p);
  for (const files::Problem& p : files::CheckRecords(over, dataFile, nullptr)) problems.push_back(p);
  if (!problems.empty()) {
    Mismatch("the checker", std::string(files::KindName(problems[0].kind)) + ": " + problems[0].file + ": " +
                                problems[0].message);
  }
}

}  // namespace tarnix::fuzz
